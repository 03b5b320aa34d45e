// The application framework as a module uses it: a small application with
// a command table, loaded, unloaded and loaded again; the command stack's
// rules; the per-document data map.
#include "host/runtime/runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int firstRuns = 0;
void firstCommand() { ++firstRuns; }
void secondCommand() {}

// The two rows differ on purpose: FIRST has a local name of its own, the transparent flag and code
// -1, while SECOND repeats its global name and carries 7. The tests below spell these values out,
// so a change here has to be made there too.
const AcRxArxCommandEntry kTable[] = {
    {"RTTEST", "FIRST", "ERSTE", ACRX_CMD_TRANSPARENT, firstCommand, nullptr, -1, nullptr},
    {"RTTEST", "SECOND", "SECOND", ACRX_CMD_MODAL, secondCommand, nullptr, 7, nullptr},
};

struct PerDrawing {
  int uses = 0;
};

class TestApp : public AcRxArxApp {
 public:
  // The row count comes from the array itself, so a new row is registered without touching this
  // line; the tests that expect exactly two commands would then need the new number.
  TestApp() { setCommandTable(kTable, sizeof kTable / sizeof kTable[0]); }
  // Counts first and then passes the message to the base class, whose answer is returned. The
  // count goes up whatever the base answers.
  AcRx::AppRetCode On_kInitAppMsg(void* pkt) override {
    ++inits;
    return AcRxArxApp::On_kInitAppMsg(pkt);
  }
  // Does not call the base class: the counter alone shows whether a message was routed here.
  AcRx::AppRetCode On_kLoadDwgMsg(void*) override {
    ++drawingLoads;
    return AcRx::kRetOK;
  }
  void RegisterServerComponents() override { ++serverRegistrations; }
  int inits = 0;
  int drawingLoads = 0;
  int serverRegistrations = 0;
};

// One application object serves all the tests of the process. Its counters are never reset, which
// is why a test notes a value before it loads and compares with that.
TestApp theApp;
AcApDataManager<PerDrawing> drawingData;

// The address of this function is also the module's identity: loading, unloading and finding the
// application id all take it as the key.
AcRx::AppRetCode testEntry(AcRx::AppMsgCode message, void* packet) {
  return dispatchAppMsg(theApp, message, packet);
}

int attaches = 0;
int detaches = 0;
// The handle is kept on attach because the load test compares it with the resource handle of a
// registered command. By the Windows convention, returning FALSE on attach would refuse the load.
BOOL WINAPI testDllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ++attaches;
    theApp.m_hdllInstance = instance;
  } else if (reason == DLL_PROCESS_DETACH) {
    ++detaches;
  }
  return TRUE;
}

class ModuleLoad : public ::testing::Test {
 protected:
  // The result of the unload is ignored, since a test that ended normally has already unloaded the
  // module. The call matters when an ASSERT leaves a test early. Both flags go back to true
  // because theApp outlives the test.
  void TearDown() override {
    host::unloadModule(testEntry);
    theApp.m_bUnlocked = true;
    theApp.m_bMDIAware = true;
  }
};

TEST_F(ModuleLoad, LoadRegistersTheTableUnloadRemovesItLoadAgainRestoresIt) {
  // The second round starts from what the first unload left behind, so a command that was not
  // removed, or a table that can be registered only once, shows up here.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(host::loadModule(testEntry, testDllMain));
    const AcEdCommand* first = acedRegCmds->lookupCommand("first");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->globalName(), "FIRST");
    EXPECT_STREQ(first->localName(), "ERSTE");
    EXPECT_EQ(first->groupName(), "RTTEST");
    EXPECT_EQ(first->commandFlags(), ACRX_CMD_TRANSPARENT);
    EXPECT_EQ(first->functionCode(), -1);
    // The table said "the module's own handle": the one its process entry got.
    EXPECT_NE(theApp.m_hdllInstance, nullptr);
    EXPECT_EQ(first->resourceHandle(), theApp.m_hdllInstance);
    EXPECT_EQ(acedRegCmds->lookupCommand("Erste"), first);  // the local name works too
    ASSERT_NE(acedRegCmds->lookupCommand("SECOND"), nullptr);
    EXPECT_EQ(acedRegCmds->lookupCommand("SECOND")->functionCode(), 7);

    const host::AppId* appId = host::loadedAppId(testEntry);
    ASSERT_NE(appId, nullptr);
    EXPECT_FALSE(acrxDynamicLinker->isApplicationLocked(appId));
    EXPECT_TRUE(acrxDynamicLinker->isAppMDIAware(appId));

    ASSERT_TRUE(host::unloadModule(testEntry));
    EXPECT_EQ(acedRegCmds->lookupCommand("FIRST"), nullptr);
    EXPECT_EQ(acedRegCmds->lookupCommand("SECOND"), nullptr);
    EXPECT_FALSE(host::isModuleLoaded(testEntry));
  }
  // The counters cover the whole process, so they are compared with each other and not with 2.
  EXPECT_EQ(attaches, detaches);
}

TEST_F(ModuleLoad, RepeatedLoadAndUnloadAreHarmless) {
  int initsBefore = theApp.inits;
  ASSERT_TRUE(host::loadModule(testEntry, testDllMain));
  EXPECT_TRUE(host::loadModule(testEntry, testDllMain));  // already loaded: nothing sent
  EXPECT_EQ(theApp.inits, initsBefore + 1);
  EXPECT_EQ(theApp.serverRegistrations, theApp.inits);
  // Two is the number of rows in kTable. It also depends on the other tests leaving no command
  // behind on the shared stack.
  EXPECT_EQ(acedRegCmds->commands().size(), 2u);
  ASSERT_TRUE(host::unloadModule(testEntry));
  std::string reason;
  EXPECT_FALSE(host::unloadModule(testEntry, &reason));
  EXPECT_EQ(reason, "the module is not loaded");
}

TEST_F(ModuleLoad, ALockedModuleStaysLoadedAndANonMdiOneIsNotRegisteredSo) {
  // Both flags have to be set before the load, as the linker is asked about them right after it.
  theApp.m_bUnlocked = false;
  theApp.m_bMDIAware = false;
  ASSERT_TRUE(host::loadModule(testEntry, testDllMain));
  const host::AppId* appId = host::loadedAppId(testEntry);
  EXPECT_TRUE(acrxDynamicLinker->isApplicationLocked(appId));
  EXPECT_FALSE(acrxDynamicLinker->isAppMDIAware(appId));
  std::string reason;
  EXPECT_FALSE(host::unloadModule(testEntry, &reason));
  EXPECT_EQ(reason, "the module is locked and cannot be unloaded");
  EXPECT_NE(acedRegCmds->lookupCommand("FIRST"), nullptr);
  // The unlock is what lets the next unload succeed. Without it TearDown would be refused as well
  // and the module would stay loaded for the tests that follow.
  acrxDynamicLinker->unlockApplication(const_cast<host::AppId*>(appId));
  EXPECT_TRUE(host::unloadModule(testEntry));
}

TEST_F(ModuleLoad, EveryOtherMessageIsAnsweredOkAndChangesNothing) {
  ASSERT_TRUE(host::loadModule(testEntry, testDllMain));
  void* packet = const_cast<host::AppId*>(host::loadedAppId(testEntry));
  for (int code = 2; code <= 15; ++code) {
    EXPECT_EQ(testEntry(static_cast<AcRx::AppMsgCode>(code), packet), AcRx::kRetOK) << code;
  }
  // These values lie outside the range of the first loop, one below it and two above, and get the
  // same answer.
  for (int code : {16, 99, -1}) {
    EXPECT_EQ(testEntry(static_cast<AcRx::AppMsgCode>(code), packet), AcRx::kRetOK) << code;
  }
  EXPECT_EQ(theApp.drawingLoads, 1);  // only code 2 reached its handler
  EXPECT_EQ(acedRegCmds->commands().size(), 2u);
}

TEST(CommandStack, RefusesDuplicatesAndBadNamesAndRemovesByGroup) {
  AcEdCommandStack* stack = acedRegCmds;
  EXPECT_EQ(stack->addCommand("G1", "ONE", "ONE", 0, firstCommand), Acad::eOk);
  // The same global name in the same group (any letter case) is refused and
  // the first registration stays.
  EXPECT_EQ(stack->addCommand("g1", "one", "uno", 0, secondCommand), Acad::eDuplicateRecordName);
  // The refused call offered secondCommand, so finding firstCommand here proves that the entry was
  // not overwritten.
  EXPECT_EQ(stack->lookupCommand("ONE")->functionAddr(), firstCommand);
  EXPECT_EQ(stack->addCommand("G2", "ONE", "ONE", 0, secondCommand), Acad::eOk);
  EXPECT_EQ(stack->addCommand("G1", "", "X", 0, firstCommand), Acad::eInvalidInput);
  EXPECT_EQ(stack->addCommand("G1", "NOFN", "NOFN", 0, nullptr), Acad::eInvalidInput);
  // A missing command in a known group and a group that does not exist give the same error.
  EXPECT_EQ(stack->removeCmd("G1", "MISSING"), Acad::eKeyNotFound);
  EXPECT_EQ(stack->removeCmd("G9", "ONE"), Acad::eKeyNotFound);

  EXPECT_EQ(stack->removeCmd("G1", "one"), Acad::eOk);
  ASSERT_NE(stack->lookupCommand("ONE"), nullptr);  // G2's is still there
  EXPECT_EQ(stack->lookupCommand("ONE")->functionAddr(), secondCommand);
  // Emptying the group also restores the shared stack for the tests that count its commands.
  EXPECT_EQ(stack->removeGroup("G2"), Acad::eOk);
  EXPECT_EQ(stack->lookupCommand("ONE"), nullptr);
  EXPECT_EQ(stack->removeGroup("G2"), Acad::eKeyNotFound);
}

TEST(CommandStack, TheRegistryHoldsTheLinkerAndTheStack) {
  EXPECT_NE(acrxDynamicLinker, nullptr);
  EXPECT_NE(acedRegCmds, nullptr);
  EXPECT_EQ(acrxSysRegistry()->at("NoSuchService"), nullptr);
  // Each service is what its name says and nothing else.
  EXPECT_EQ(AcEdCommandStack::cast(acrxSysRegistry()->at(ACRX_DYNAMIC_LINKER)), nullptr);
}

TEST(DocumentData, EachDrawingHasItsEntryUntilItIsDestroyed) {
  // drawingData registered itself when the program started.
  AcApDocManager* manager = acDocManagerPtr();
  AcDbDatabase first;
  AcDbDatabase second;
  AcApDocument* a = manager->openDocument(&first);
  // docData() follows the current document, so this 1 belongs to a. Opening b moves it to a new
  // entry, and closing b brings the 1 back, untouched by the 2 written in between.
  drawingData.docData().uses = 1;
  AcApDocument* b = manager->openDocument(&second);
  EXPECT_EQ(manager->curDocument(), b);
  EXPECT_EQ(drawingData.docData().uses, 0);  // a fresh entry for the new drawing
  drawingData.docData().uses = 2;
  EXPECT_EQ(drawingData.dataCount(), 2u);
  manager->closeDocument(b);
  EXPECT_EQ(manager->curDocument(), a);
  EXPECT_EQ(drawingData.docData().uses, 1);
  EXPECT_EQ(drawingData.dataCount(), 1u);
  manager->closeDocument(a);
  EXPECT_EQ(drawingData.dataCount(), 0u);
  EXPECT_EQ(manager->curDocument(), nullptr);
}

TEST(DocumentData, AMapRemovesItselfFromTheManagerWhenDestroyed) {
  // The count already includes drawingData, so only the difference made by the scoped map is
  // checked.
  std::size_t before = acDocManagerPtr()->reactorCount();
  {
    AcApDataManager<PerDrawing> scoped;
    EXPECT_EQ(acDocManagerPtr()->reactorCount(), before + 1);
  }
  EXPECT_EQ(acDocManagerPtr()->reactorCount(), before);
}

}  // namespace
