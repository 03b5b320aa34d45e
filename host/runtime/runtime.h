// The application runtime a module talks to: the application message codes,
// the dynamic linker and the system registry, the command stack on which a
// module registers its commands, the application framework (AcRxDbxApp,
// AcRxArxApp) that turns messages into handler calls, and the document
// manager with the per-drawing data map. The host side (loading a module,
// looking a command up by name) is in namespace host at the end.
//
// Owned by the host; the module derives its application class from
// AcRxArxApp and hands it a command table. Strings are code page 932.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/database/database.h"
#include "host/database/rx.h"

// --- The process entry of a module (the stand-in of a DLL's). ---

typedef void* HINSTANCE;
typedef int BOOL;
typedef unsigned long DWORD;
typedef void* LPVOID;
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define WINAPI
#define APIENTRY
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// --- Application messages. ---

namespace AcRx {
// A fixed underlying type, so that a code outside 0..15 is still a value.
enum AppMsgCode : int {
  kInitAppMsg = 0,
  kUnloadAppMsg = 1,
  kLoadDwgMsg = 2,
  kUnloadDwgMsg = 3,
  kInvkSubrMsg = 4,
  kCfgMsg = 5,
  kEndMsg = 6,
  kQuitMsg = 7,
  kSaveMsg = 8,
  kDependencyMsg = 9,
  kNoDependencyMsg = 10,
  kOleUnloadAppMsg = 11,
  kPreQuitMsg = 12,
  kInitDialogMsg = 13,
  kEndDialogMsg = 14,
  kSuspendMsg = 15
};
enum AppRetCode : int { kRetOK = 0, kRetError = 3 };
}  // namespace AcRx

// What a module defines and the host calls (the host takes them by pointer,
// see host::loadModule, so a test may load a module under other names).
extern "C" AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* packet);
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

// Supplied by the runtime library for every module, as its exports.
extern "C" int acrxGetApiVersion();
extern "C" void _SetacrxPtp(void* pointer);

// --- The system registry. ---

#define ACRX_DYNAMIC_LINKER "DynamicLinker"
#define ACRX_COMMAND_DOCK "ACAD_REGISTERED_COMMANDS"

// The registry's dictionary: named service objects. at() answers nullptr
// for a name it does not hold.
class AcRxDictionary : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcRxDictionary)
  AcRxObject* at(const char* key) const;
  // Host use: registers a service object (not owned).
  void atPut(const char* key, AcRxObject* object);

 private:
  std::map<std::string, AcRxObject*> entries_;
};
AcRxDictionary* acrxSysRegistry();

// The dynamic linker: remembers, per application (its id is the packet of
// kInitAppMsg), whether it may be unloaded while the host runs and whether
// it works with several open drawings.
class AcRxDynamicLinker : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcRxDynamicLinker)
  static AcRxDynamicLinker* cast(AcRxObject* object);
  // Both answer false for a null id.
  bool unlockApplication(void* appId);
  bool lockApplication(void* appId);
  bool registerAppMDIAware(void* appId);
  // Host use.
  bool isApplicationLocked(const void* appId) const;
  bool isAppMDIAware(const void* appId) const;
  void forget(const void* appId);

 private:
  std::set<const void*> unlocked_;
  std::set<const void*> mdiAware_;
};
#define acrxDynamicLinker (AcRxDynamicLinker::cast(acrxSysRegistry()->at(ACRX_DYNAMIC_LINKER)))

// --- The command stack. ---

typedef void (*AcRxFunctionPtr)();
class AcEdUIContext;  // a module's context menu; opaque to this host

#define ACRX_CMD_MODAL 0
#define ACRX_CMD_TRANSPARENT 1

// One registered command; names are kept as the module gave them.
class AcEdCommand {
 public:
  AcEdCommand(std::string group, std::string globalName, std::string localName, int flags,
              AcRxFunctionPtr function, AcEdUIContext* uiContext, int functionCode,
              HINSTANCE resource);
  const std::string& groupName() const { return group_; }
  const char* globalName() const { return globalName_.c_str(); }
  const char* localName() const { return localName_.c_str(); }
  int commandFlags() const { return flags_; }
  AcRxFunctionPtr functionAddr() const { return function_; }
  AcEdUIContext* UIContext() const { return uiContext_; }
  int functionCode() const { return functionCode_; }
  HINSTANCE resourceHandle() const { return resource_; }

 private:
  std::string group_;
  std::string globalName_;
  std::string localName_;
  int flags_;
  AcRxFunctionPtr function_;
  AcEdUIContext* uiContext_;
  int functionCode_;
  HINSTANCE resource_;
};

// Commands by group, in the order they were added. Group and command names
// are matched without regard to the letter case of ASCII letters.
class AcEdCommandStack : public AcRxObject {
 public:
  ACRX_DECLARE_MEMBERS(AcEdCommandStack)
  static AcEdCommandStack* cast(AcRxObject* object);

  // eDuplicateRecordName when the group already has that global name (the
  // first registration stays); eInvalidInput for a null or empty name or a
  // null function. cmdPtrRet, when given, receives the new command (owned
  // by the stack, valid until removed).
  Acad::ErrorStatus addCommand(const char* cmdGroupName, const char* cmdGlobalName,
                               const char* cmdLocalName, int commandFlags,
                               AcRxFunctionPtr functionAddr, AcEdUIContext* UIContext = nullptr,
                               int fcode = -1, HINSTANCE hResourceHandle = nullptr,
                               AcEdCommand** cmdPtrRet = nullptr);
  // eKeyNotFound when the group or the command is not there.
  Acad::ErrorStatus removeCmd(const char* cmdGroupName, const char* cmdGlobalName);
  Acad::ErrorStatus removeGroup(const char* groupName);

  // Host use: the command whose global or local name is `name` (as typed),
  // groups searched in the order they were first used; nullptr when none.
  const AcEdCommand* lookupCommand(const char* name) const;
  // Every registered command, group by group.
  std::vector<const AcEdCommand*> commands() const;

 private:
  struct Group {
    std::string name;
    std::vector<std::unique_ptr<AcEdCommand>> commands;
  };
  Group* findGroup(const char* name);
  std::vector<Group> groups_;
};
#define acedRegCmds (AcEdCommandStack::cast(acrxSysRegistry()->at(ACRX_COMMAND_DOCK)))

// --- The application framework. ---

// One entry of a module's command table, in the fields' addCommand order.
// resource: nullptr means the module's own instance handle (m_hdllInstance
// as the process entry stored it), which is what a table written before
// the module is attached can only say.
struct AcRxArxCommandEntry {
  const char* group;
  const char* globalName;
  const char* localName;
  int flags;
  AcRxFunctionPtr function;
  AcEdUIContext* uiContext;
  int functionCode;
  HINSTANCE resource;
};

// The base of every application object: one handler per message code, each
// answering kRetOK unless a derived class says otherwise.
class AcRxDbxApp {
 public:
  AcRxDbxApp() = default;
  virtual ~AcRxDbxApp() = default;
  AcRxDbxApp(const AcRxDbxApp&) = delete;
  AcRxDbxApp& operator=(const AcRxDbxApp&) = delete;

  // Calls RegisterServerComponents.
  virtual AcRx::AppRetCode On_kInitAppMsg(void* pkt);
  virtual AcRx::AppRetCode On_kUnloadAppMsg(void* pkt);
  virtual AcRx::AppRetCode On_kLoadDwgMsg(void* pkt);
  virtual AcRx::AppRetCode On_kUnloadDwgMsg(void* pkt);
  virtual AcRx::AppRetCode On_kInvkSubrMsg(void* pkt);
  virtual AcRx::AppRetCode On_kCfgMsg(void* pkt);
  virtual AcRx::AppRetCode On_kEndMsg(void* pkt);
  virtual AcRx::AppRetCode On_kQuitMsg(void* pkt);
  virtual AcRx::AppRetCode On_kSaveMsg(void* pkt);
  virtual AcRx::AppRetCode On_kDependencyMsg(void* pkt);
  virtual AcRx::AppRetCode On_kNoDependencyMsg(void* pkt);
  virtual AcRx::AppRetCode On_kOleUnloadAppMsg(void* pkt);
  virtual AcRx::AppRetCode On_kPreQuitMsg(void* pkt);
  virtual AcRx::AppRetCode On_kInitDialogMsg(void* pkt);
  virtual AcRx::AppRetCode On_kEndDialogMsg(void* pkt);
  virtual AcRx::AppRetCode On_kSuspendMsg(void* pkt);
  // Where a module registers its COM server components; nothing by default.
  virtual void RegisterServerComponents();

  HINSTANCE m_hdllInstance = nullptr;  // stored by the module's process entry
  bool m_bUnlocked = true;             // unlock the application on load
  bool m_bMDIAware = true;             // register it as working with several drawings
};

// An application with commands. On kInitAppMsg: unlocks the application
// (m_bUnlocked) and registers it MDI-aware (m_bMDIAware) through the dynamic
// linker with the packet, calls the AcRxDbxApp handler, then adds every
// entry of the command table to the command stack; the answer is kRetError
// when the stack refused one (the others stay added). On kUnloadAppMsg:
// removes the table's commands (those already gone are skipped).
class AcRxArxApp : public AcRxDbxApp {
 public:
  AcRxArxApp() = default;
  AcRx::AppRetCode On_kInitAppMsg(void* pkt) override;
  AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override;

 protected:
  // The table is not copied: it must outlive the application object (a
  // static array). Call it from the derived constructor.
  void setCommandTable(const AcRxArxCommandEntry* entries, std::size_t count);

 private:
  const AcRxArxCommandEntry* commandTable_ = nullptr;
  std::size_t commandCount_ = 0;
};

// Passes codes 0..15 to the matching handler; any other code is answered
// kRetOK at once.
AcRx::AppRetCode dispatchAppMsg(AcRxDbxApp& app, AcRx::AppMsgCode message, void* pkt);

// --- Documents. ---

// An open drawing. The host owns it; it names the database it shows.
class AcApDocument {
 public:
  explicit AcApDocument(AcDbDatabase* database) : database_(database) {}
  AcDbDatabase* database() const { return database_; }

 private:
  AcDbDatabase* database_;
};

class AcApDocManagerReactor {
 public:
  virtual ~AcApDocManagerReactor() = default;
  virtual void documentCreated(AcApDocument* document);
  // Called before the document goes; the pointer is still valid here.
  virtual void documentToBeDestroyed(AcApDocument* document);
};

class AcApDocManager {
 public:
  // Reactors are not owned. Adding one twice keeps one entry; removing an
  // absent one does nothing.
  void addReactor(AcApDocManagerReactor* reactor);
  void removeReactor(AcApDocManagerReactor* reactor);
  // The current document, or nullptr when no drawing is open.
  AcApDocument* curDocument() const;

  // Host use: opens a document for the database (not owned) and makes it
  // current; tells the reactors.
  AcApDocument* openDocument(AcDbDatabase* database);
  // Tells the reactors, then destroys the document; the current document
  // becomes the last one opened that is still open.
  void closeDocument(AcApDocument* document);
  std::size_t reactorCount() const { return reactors_.size(); }

 private:
  std::vector<AcApDocManagerReactor*> reactors_;
  std::vector<std::unique_ptr<AcApDocument>> documents_;
};
// The one document manager; usable from static constructors of a module.
AcApDocManager* acDocManagerPtr();
#define acDocManager (acDocManagerPtr())

// One T per open document, made on first use. Adds itself to the document
// manager as a reactor when constructed, drops a document's entry when the
// document is about to be destroyed, and removes itself when destroyed.
template <class T>
class AcApDataManager : public AcApDocManagerReactor {
 public:
  AcApDataManager() { acDocManagerPtr()->addReactor(this); }
  ~AcApDataManager() override { acDocManagerPtr()->removeReactor(this); }
  AcApDataManager(const AcApDataManager&) = delete;
  AcApDataManager& operator=(const AcApDataManager&) = delete;

  void documentToBeDestroyed(AcApDocument* document) override { data_.erase(document); }
  T& docData(AcApDocument* document) { return data_[document]; }
  // The entry of the current document.
  T& docData() { return docData(acDocManagerPtr()->curDocument()); }
  std::size_t dataCount() const { return data_.size(); }

 private:
  std::map<AcApDocument*, T> data_;
};

// --- Host side: loading modules. ---

namespace host {

using EntryPoint = AcRx::AppRetCode (*)(AcRx::AppMsgCode message, void* packet);
using DllMainFn = BOOL (*)(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The packet of kInitAppMsg and kUnloadAppMsg: identifies one loaded module
// to the dynamic linker.
struct AppId {
  EntryPoint entry;
};

// Attaches the module (its process entry, when given, gets DLL_PROCESS_ATTACH
// with an instance handle of its own) and sends kInitAppMsg with the module's
// AppId. Loading a module that is loaded does nothing. Returns false, with a
// reason, when the process entry fails or the init message is not answered
// kRetOK (the module is then detached again).
bool loadModule(EntryPoint entry, DllMainFn dllMain = nullptr, std::string* reason = nullptr);
// Sends kUnloadAppMsg, then DLL_PROCESS_DETACH. Returns false, with a reason,
// and sends nothing when the module is not loaded or has not unlocked
// itself; a module that answers the unload message with an error stays
// loaded.
bool unloadModule(EntryPoint entry, std::string* reason = nullptr);
bool isModuleLoaded(EntryPoint entry);
// The AppId the module was loaded with, or nullptr.
const AppId* loadedAppId(EntryPoint entry);

}  // namespace host
