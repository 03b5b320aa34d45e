/*
 * Keeps the process-wide services a module works with and drives a module's life against them.
 * Loading attaches the process entry, then sends the init message whose packet, the address of the
 * module's AppId, is the key the dynamic linker files its flags under. An AcRxArxApp answering
 * that message marks itself unlocked and puts its command table on the stack; the unload message
 * takes the commands off again. The linker, the command stack, the document manager and the list
 * of loaded modules are function-local statics, so they exist from first use and are shared by all
 * callers.
 */
#include "host/runtime/runtime.h"

#include <algorithm>
#include <cstring>

#include "host/text/codepage.h"

ACRX_DEFINE_MEMBERS(AcRxDictionary, AcRxObject)
ACRX_DEFINE_MEMBERS(AcRxDynamicLinker, AcRxObject)
ACRX_DEFINE_MEMBERS(AcEdCommandStack, AcRxObject)

namespace {

// In code page 932 the second byte of a double-byte character can have the value of an ASCII
// letter, so folding case byte by byte could make two different names equal. The comparison is
// therefore left to the text helper that knows the code page.
bool sameName(const std::string& a, const char* b) {
  return host::text::equalsIgnoreAsciiCaseCp932(a, b);
}

// Callers test names with this before comparing or storing them, since a std::string cannot be
// built from a null pointer.
bool isEmpty(const char* text) { return text == nullptr || *text == '\0'; }

}  // namespace

// --- Exports of the runtime library. ---

extern "C" int acrxGetApiVersion() { return 16; }
// The pointer is neither read nor kept; the function exists so that a module calling it finds the
// export.
extern "C" void _SetacrxPtp(void* /*pointer*/) {}

// --- Registry. ---

AcRxObject* AcRxDictionary::at(const char* key) const {
  // A null key is answered here because the lookup would otherwise build a std::string from it.
  if (key == nullptr) return nullptr;
  auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : found->second;
}

// Storing under a name already present replaces the pointer; the earlier object is not deleted, as
// the dictionary does not own it.
void AcRxDictionary::atPut(const char* key, AcRxObject* object) { entries_[key] = object; }

AcRxDictionary* acrxSysRegistry() {
  // Built on first use so that a module's static constructors may reach it.
  static AcRxDynamicLinker linker;
  // Both services are built before the registry that holds their bare addresses, and statics are
  // destroyed in reverse order, so the registry goes first and does not outlive what it points to.
  static AcEdCommandStack commands;
  static AcRxDictionary registry = [] {
    AcRxDictionary made;
    made.atPut(ACRX_DYNAMIC_LINKER, &linker);
    made.atPut(ACRX_COMMAND_DOCK, &commands);
    return made;
  }();
  return &registry;
}

// --- Dynamic linker. ---

AcRxDynamicLinker* AcRxDynamicLinker::cast(AcRxObject* object) {
  // The run-time class is checked first because static_cast does not check: a registry entry of
  // another class gives nullptr, not a wrongly typed pointer.
  return object != nullptr && object->isKindOf(desc()) ? static_cast<AcRxDynamicLinker*>(object)
                                                       : nullptr;
}

bool AcRxDynamicLinker::unlockApplication(void* appId) {
  if (appId == nullptr) return false;
  // A set holds the ids, so unlocking twice leaves one entry and a single lockApplication undoes
  // it.
  unlocked_.insert(appId);
  return true;
}

bool AcRxDynamicLinker::lockApplication(void* appId) {
  if (appId == nullptr) return false;
  unlocked_.erase(appId);
  return true;
}

bool AcRxDynamicLinker::registerAppMDIAware(void* appId) {
  if (appId == nullptr) return false;
  mdiAware_.insert(appId);
  return true;
}

bool AcRxDynamicLinker::isApplicationLocked(const void* appId) const {
  // Locked is the default state: an id that was not unlocked, or has been forgotten, counts as
  // locked, and unloadModule then refuses it.
  return unlocked_.count(appId) == 0;
}

bool AcRxDynamicLinker::isAppMDIAware(const void* appId) const {
  return mdiAware_.count(appId) != 0;
}

void AcRxDynamicLinker::forget(const void* appId) {
  unlocked_.erase(appId);
  mdiAware_.erase(appId);
}

// --- Command stack. ---

AcEdCommand::AcEdCommand(std::string group, std::string globalName, std::string localName,
                         int flags, AcRxFunctionPtr function, AcEdUIContext* uiContext,
                         int functionCode, HINSTANCE resource)
    : group_(std::move(group)),
      globalName_(std::move(globalName)),
      localName_(std::move(localName)),
      flags_(flags),
      function_(function),
      uiContext_(uiContext),
      functionCode_(functionCode),
      resource_(resource) {}

AcEdCommandStack* AcEdCommandStack::cast(AcRxObject* object) {
  return object != nullptr && object->isKindOf(desc()) ? static_cast<AcEdCommandStack*>(object)
                                                       : nullptr;
}

// The pointer leads into groups_, so it holds only until a group is added or removed.
AcEdCommandStack::Group* AcEdCommandStack::findGroup(const char* name) {
  for (Group& group : groups_) {
    if (sameName(group.name, name)) return &group;
  }
  return nullptr;
}

Acad::ErrorStatus AcEdCommandStack::addCommand(const char* cmdGroupName, const char* cmdGlobalName,
                                               const char* cmdLocalName, int commandFlags,
                                               AcRxFunctionPtr functionAddr,
                                               AcEdUIContext* UIContext, int fcode,
                                               HINSTANCE hResourceHandle, AcEdCommand** cmdPtrRet) {
  if (isEmpty(cmdGroupName) || isEmpty(cmdGlobalName) || functionAddr == nullptr) {
    return Acad::eInvalidInput;
  }
  // Without a local name the global name serves for both, so lookupCommand and localName() have a
  // usable string.
  const char* localName = isEmpty(cmdLocalName) ? cmdGlobalName : cmdLocalName;
  Group* group = findGroup(cmdGroupName);
  if (group == nullptr) {
    // The group is created before the duplicate check, yet a refused command leaves no empty group
    // behind: a new group has no commands to clash with.
    groups_.push_back(Group{cmdGroupName, {}});
    group = &groups_.back();
  }
  // Only global names within this group are compared. The same global name in another group, or a
  // repeated local name, is accepted, and lookupCommand then picks the first match.
  for (const auto& command : group->commands) {
    if (sameName(command->globalName(), cmdGlobalName)) return Acad::eDuplicateRecordName;
  }
  group->commands.push_back(std::make_unique<AcEdCommand>(cmdGroupName, cmdGlobalName, localName,
                                                          commandFlags, functionAddr, UIContext,
                                                          fcode, hResourceHandle));
  // The command is held by unique_ptr, so this address stays good when the vectors grow and ends
  // when the command or its group is removed.
  if (cmdPtrRet != nullptr) *cmdPtrRet = group->commands.back().get();
  return Acad::eOk;
}

Acad::ErrorStatus AcEdCommandStack::removeCmd(const char* cmdGroupName, const char* cmdGlobalName) {
  if (isEmpty(cmdGroupName) || isEmpty(cmdGlobalName)) return Acad::eInvalidInput;
  Group* group = findGroup(cmdGroupName);
  if (group == nullptr) return Acad::eKeyNotFound;
  auto& commands = group->commands;
  auto found = std::find_if(commands.begin(), commands.end(), [&](const auto& command) {
    return sameName(command->globalName(), cmdGlobalName);
  });
  if (found == commands.end()) return Acad::eKeyNotFound;
  commands.erase(found);
  // A group goes with its last command. If the name is used again later, the group is new and is
  // searched after those still present. The reference to its commands is dead after this call.
  if (commands.empty()) removeGroup(cmdGroupName);
  return Acad::eOk;
}

Acad::ErrorStatus AcEdCommandStack::removeGroup(const char* groupName) {
  if (isEmpty(groupName)) return Acad::eInvalidInput;
  auto found = std::find_if(groups_.begin(), groups_.end(),
                            [&](const Group& group) { return sameName(group.name, groupName); });
  if (found == groups_.end()) return Acad::eKeyNotFound;
  groups_.erase(found);
  return Acad::eOk;
}

const AcEdCommand* AcEdCommandStack::lookupCommand(const char* name) const {
  if (isEmpty(name)) return nullptr;
  for (const Group& group : groups_) {
    for (const auto& command : group.commands) {
      // Position decides, not the kind of name: a command in the first group whose local name is
      // LINE is found before one in the second group whose global name is LINE.
      if (sameName(command->globalName(), name) || sameName(command->localName(), name)) {
        return command.get();
      }
    }
  }
  return nullptr;
}

// The list is a snapshot, but its pointers still belong to the stack and end when their commands
// are removed.
std::vector<const AcEdCommand*> AcEdCommandStack::commands() const {
  std::vector<const AcEdCommand*> all;
  for (const Group& group : groups_) {
    for (const auto& command : group.commands) all.push_back(command.get());
  }
  return all;
}

// --- Application framework. ---

AcRx::AppRetCode AcRxDbxApp::On_kInitAppMsg(void*) {
  // A virtual call, so a derived class's own registration runs here. For an AcRxArxApp that is
  // after the linker calls and before any command is added.
  RegisterServerComponents();
  return AcRx::kRetOK;
}
// Answering kRetOK matters here: unloadModule keeps the module loaded on any other answer.
AcRx::AppRetCode AcRxDbxApp::On_kUnloadAppMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kLoadDwgMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kUnloadDwgMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kInvkSubrMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kCfgMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kEndMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kQuitMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kSaveMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kDependencyMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kNoDependencyMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kOleUnloadAppMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kPreQuitMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kInitDialogMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kEndDialogMsg(void*) { return AcRx::kRetOK; }
AcRx::AppRetCode AcRxDbxApp::On_kSuspendMsg(void*) { return AcRx::kRetOK; }
void AcRxDbxApp::RegisterServerComponents() {}

void AcRxArxApp::setCommandTable(const AcRxArxCommandEntry* entries, std::size_t count) {
  commandTable_ = entries;
  // A null table forces the count to zero, so the loops that add and remove commands do not index
  // a null pointer.
  commandCount_ = entries == nullptr ? 0 : count;
}

AcRx::AppRetCode AcRxArxApp::On_kInitAppMsg(void* pkt) {
  AcRxDynamicLinker* linker = acrxDynamicLinker;
  // pkt is the id that unloadModule later asks about; without this call the module would count as
  // locked and could not be unloaded.
  if (m_bUnlocked) linker->unlockApplication(pkt);
  if (m_bMDIAware) linker->registerAppMDIAware(pkt);
  AcRx::AppRetCode result = AcRxDbxApp::On_kInitAppMsg(pkt);
  AcEdCommandStack* stack = acedRegCmds;
  for (std::size_t i = 0; i < commandCount_; ++i) {
    const AcRxArxCommandEntry& entry = commandTable_[i];
    // The handle is read now, not when the table was written, because loadModule runs the process
    // entry before it sends this message.
    HINSTANCE resource = entry.resource != nullptr ? entry.resource : m_hdllInstance;
    if (stack->addCommand(entry.group, entry.globalName, entry.localName, entry.flags,
                          entry.function, entry.uiContext, entry.functionCode,
                          resource) != Acad::eOk) {
      // The loop goes on after a refusal. With three entries and the second refused, the first and
      // third are added and the answer is kRetError, on which loadModule sends the unload message.
      // An error from the base handler also survives, as nothing here sets the result back to
      // kRetOK.
      result = AcRx::kRetError;
    }
  }
  return result;
}

AcRx::AppRetCode AcRxArxApp::On_kUnloadAppMsg(void* pkt) {
  AcEdCommandStack* stack = acedRegCmds;
  for (std::size_t i = 0; i < commandCount_; ++i) {
    // The result is ignored because a command may be gone already, for example when its entry was
    // refused or its group was removed.
    stack->removeCmd(commandTable_[i].group, commandTable_[i].globalName);
  }
  return AcRxDbxApp::On_kUnloadAppMsg(pkt);
}

AcRx::AppRetCode dispatchAppMsg(AcRxDbxApp& app, AcRx::AppMsgCode message, void* pkt) {
  switch (message) {
    case AcRx::kInitAppMsg:
      return app.On_kInitAppMsg(pkt);
    case AcRx::kUnloadAppMsg:
      return app.On_kUnloadAppMsg(pkt);
    case AcRx::kLoadDwgMsg:
      return app.On_kLoadDwgMsg(pkt);
    case AcRx::kUnloadDwgMsg:
      return app.On_kUnloadDwgMsg(pkt);
    case AcRx::kInvkSubrMsg:
      return app.On_kInvkSubrMsg(pkt);
    case AcRx::kCfgMsg:
      return app.On_kCfgMsg(pkt);
    case AcRx::kEndMsg:
      return app.On_kEndMsg(pkt);
    case AcRx::kQuitMsg:
      return app.On_kQuitMsg(pkt);
    case AcRx::kSaveMsg:
      return app.On_kSaveMsg(pkt);
    case AcRx::kDependencyMsg:
      return app.On_kDependencyMsg(pkt);
    case AcRx::kNoDependencyMsg:
      return app.On_kNoDependencyMsg(pkt);
    case AcRx::kOleUnloadAppMsg:
      return app.On_kOleUnloadAppMsg(pkt);
    case AcRx::kPreQuitMsg:
      return app.On_kPreQuitMsg(pkt);
    case AcRx::kInitDialogMsg:
      return app.On_kInitDialogMsg(pkt);
    case AcRx::kEndDialogMsg:
      return app.On_kEndDialogMsg(pkt);
    case AcRx::kSuspendMsg:
      return app.On_kSuspendMsg(pkt);
  }
  // Reached only by a code that matches no case, which the enum's fixed underlying type allows,
  // such as 16.
  return AcRx::kRetOK;
}

// --- Documents. ---

void AcApDocManagerReactor::documentCreated(AcApDocument*) {}
void AcApDocManagerReactor::documentToBeDestroyed(AcApDocument*) {}

void AcApDocManager::addReactor(AcApDocManagerReactor* reactor) {
  if (reactor == nullptr) return;
  // The check keeps one entry per reactor, so each is told once about a document.
  if (std::find(reactors_.begin(), reactors_.end(), reactor) == reactors_.end()) {
    reactors_.push_back(reactor);
  }
}

void AcApDocManager::removeReactor(AcApDocManagerReactor* reactor) {
  reactors_.erase(std::remove(reactors_.begin(), reactors_.end(), reactor), reactors_.end());
}

AcApDocument* AcApDocManager::curDocument() const {
  // The current document is the last in opening order. With A, B and C open, closing B leaves C
  // current, and closing C then makes A current.
  return documents_.empty() ? nullptr : documents_.back().get();
}

AcApDocument* AcApDocManager::openDocument(AcDbDatabase* database) {
  documents_.push_back(std::make_unique<AcApDocument>(database));
  AcApDocument* document = documents_.back().get();
  // A copy: a reactor may remove itself while being told.
  std::vector<AcApDocManagerReactor*> reactors = reactors_;
  // The document is already in the list, so a reactor that asks for curDocument() gets the new
  // one.
  for (AcApDocManagerReactor* reactor : reactors) reactor->documentCreated(document);
  return document;
}

void AcApDocManager::closeDocument(AcApDocument* document) {
  auto found = std::find_if(documents_.begin(), documents_.end(),
                            [&](const auto& open) { return open.get() == document; });
  // A pointer that is not in the list, null included, is ignored and no reactor is told.
  if (found == documents_.end()) return;
  std::vector<AcApDocManagerReactor*> reactors = reactors_;
  // Reactors are told before the erase because they may still use the document; AcApDataManager
  // drops its entry by this pointer. The loop runs over a copy, so a reactor may remove itself
  // meanwhile.
  for (AcApDocManagerReactor* reactor : reactors) reactor->documentToBeDestroyed(document);
  documents_.erase(found);
}

AcApDocManager* acDocManagerPtr() {
  // A data manager that is a static object calls this in its constructor, so the manager is
  // finished first and destroyed later, and the removeReactor call in that object's destructor
  // still finds it.
  static AcApDocManager manager;
  return &manager;
}

// --- Loading modules. ---

namespace host {
namespace {

// The address of appId is the module's id in the linker and that of instanceTag its instance
// handle, so a record must not move while the module is loaded.
struct LoadedModule {
  AppId appId;
  DllMainFn dllMain;
  // The module's instance handle: a distinct address per load.
  char instanceTag = 0;
};

// The records are held by pointer so that growing the vector, or erasing another module, leaves
// their addresses unchanged.
std::vector<std::unique_ptr<LoadedModule>>& loadedModules() {
  static std::vector<std::unique_ptr<LoadedModule>> modules;
  return modules;
}

// A module is identified by its entry function alone; the process entry plays no part in the
// match.
std::vector<std::unique_ptr<LoadedModule>>::iterator findModule(EntryPoint entry) {
  auto& modules = loadedModules();
  return std::find_if(modules.begin(), modules.end(),
                      [&](const auto& module) { return module->appId.entry == entry; });
}

void setReason(std::string* reason, const char* text) {
  if (reason != nullptr) *reason = text;
}

// Shared by unloading and by a failed initialisation; in both cases the unload message has been
// sent before.
void detach(LoadedModule& module) {
  if (module.dllMain != nullptr) {
    module.dllMain(&module.instanceTag, DLL_PROCESS_DETACH, nullptr);
  }
  // The flags must go before the record is freed: a later record could get the same address and
  // would start out unlocked.
  acrxDynamicLinker->forget(&module.appId);
}

}  // namespace

bool loadModule(EntryPoint entry, DllMainFn dllMain, std::string* reason) {
  if (entry == nullptr) {
    setReason(reason, "no entry point");
    return false;
  }
  // Already loaded counts as success: no message is sent, and the dllMain passed this time is
  // ignored.
  if (findModule(entry) != loadedModules().end()) return true;
  auto module = std::make_unique<LoadedModule>();
  module->appId.entry = entry;
  module->dllMain = dllMain;
  // Attaching comes before the init message so that the process entry can store the instance
  // handle the command table relies on. After a refusal nothing needs undoing, and the record is
  // simply freed.
  if (dllMain != nullptr && !dllMain(&module->instanceTag, DLL_PROCESS_ATTACH, nullptr)) {
    setReason(reason, "the module's process entry refused to attach");
    return false;
  }
  if (entry(AcRx::kInitAppMsg, &module->appId) != AcRx::kRetOK) {
    // Whatever it registered before failing goes with it.
    entry(AcRx::kUnloadAppMsg, &module->appId);
    // The answer to the unload message is not looked at, since the module is given up either way.
    detach(*module);
    setReason(reason, "the module failed its initialisation");
    return false;
  }
  // Listed only after a successful init, so isModuleLoaded answers false while the init message is
  // being handled. Moving the unique_ptr does not move the record, and the id given to the linker
  // stays valid.
  loadedModules().push_back(std::move(module));
  return true;
}

bool unloadModule(EntryPoint entry, std::string* reason) {
  auto found = findModule(entry);
  if (found == loadedModules().end()) {
    setReason(reason, "the module is not loaded");
    return false;
  }
  LoadedModule& module = **found;
  // Asked before any message goes out, so a locked module keeps its commands and carries on
  // undisturbed.
  if (acrxDynamicLinker->isApplicationLocked(&module.appId)) {
    setReason(reason, "the module is locked and cannot be unloaded");
    return false;
  }
  if (entry(AcRx::kUnloadAppMsg, &module.appId) != AcRx::kRetOK) {
    setReason(reason, "the module refused to unload");
    return false;
  }
  detach(module);
  // Frees the record, so it comes last: detach still needs the instance handle and the id. The
  // reference and any pointer from loadedAppId end here.
  loadedModules().erase(found);
  return true;
}

bool isModuleLoaded(EntryPoint entry) { return findModule(entry) != loadedModules().end(); }

const AppId* loadedAppId(EntryPoint entry) {
  auto found = findModule(entry);
  // The pointer is the same address the module received as its packet, so it can be used to ask
  // the linker about the module.
  return found == loadedModules().end() ? nullptr : &(*found)->appId;
}

}  // namespace host
