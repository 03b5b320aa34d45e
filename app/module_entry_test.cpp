// Loading and unloading the module: the command table it registers, the
// dynamic linker's switches, and messages that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/module_entry.h"

namespace tav {
namespace {

// Looks the command up afresh at each call, because an unload takes it off the command stack.
const AcEdCommand* registeredTav() { return acedRegCmds->lookupCommand("TAV"); }
// The command table's entries, registered and removed together.
const char* const kCommandNames[] = {"TAV", "TAVALL", "TAVDIST", "TAVCHECK"};

class ModuleTest : public ::testing::Test {
 protected:
  // Unloading here keeps a test that stopped at a failed assertion from leaving its commands
  // registered for the next one. The check skips tests that never loaded the module or have
  // already unloaded it.
  void TearDown() override {
    if (host::isModuleLoaded(acrxEntryPoint)) host::unloadModule(acrxEntryPoint);
  }
  void load() {
    std::string reason;
    // A fatal assertion ends only load(), not the test that called it.
    ASSERT_TRUE(host::loadModule(acrxEntryPoint, DllMain, &reason)) << reason;
  }
};

TEST_F(ModuleTest, RegistersRemovesAndRegistersAgain) {
  ASSERT_EQ(registeredTav(), nullptr);
  // The second round shows that an unload leaves the names free to be registered again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    load();
    for (const char* name : kCommandNames) {
      SCOPED_TRACE(name);
      const AcEdCommand* command = acedRegCmds->lookupCommand(name);
      ASSERT_NE(command, nullptr);
      EXPECT_EQ(command->groupName(), "QVA5TAV");
      EXPECT_STREQ(command->globalName(), name);
      EXPECT_STREQ(command->localName(), name);
      EXPECT_EQ(command->commandFlags(), ACRX_CMD_TRANSPARENT);
      EXPECT_NE(command->functionAddr(), nullptr);
      EXPECT_EQ(command->UIContext(), nullptr);
      EXPECT_EQ(command->functionCode(), -1);
      // The table gives null here, so this shows that the instance handle from DllMain has taken
      // its place.
      EXPECT_NE(command->resourceHandle(), nullptr);
    }

    const host::AppId* app = host::loadedAppId(acrxEntryPoint);
    ASSERT_NE(app, nullptr);
    EXPECT_FALSE(acrxDynamicLinker->isApplicationLocked(app));
    EXPECT_TRUE(acrxDynamicLinker->isAppMDIAware(app));

    std::string reason;
    ASSERT_TRUE(host::unloadModule(acrxEntryPoint, &reason)) << reason;
    for (const char* name : kCommandNames) EXPECT_EQ(acedRegCmds->lookupCommand(name), nullptr);
  }
}

TEST_F(ModuleTest, OtherMessagesChangeNothing) {
  load();
  // Pointers are compared in order, so a command replaced by an equal one would also show.
  const std::vector<const AcEdCommand*> before = acedRegCmds->commands();
  const host::AppId* app = host::loadedAppId(acrxEntryPoint);
  // The codes up to 15 reach the application object's handlers; 16, 99 and -1 lie outside that
  // range.
  for (int code : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 99, -1}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(acrxEntryPoint(static_cast<AcRx::AppMsgCode>(code), const_cast<host::AppId*>(app)),
              AcRx::kRetOK);
    EXPECT_EQ(acedRegCmds->commands(), before);
  }
}

TEST_F(ModuleTest, ProcessEntryAnswersSuccessForEveryReason) {
  // Process attach is left out because it would store this null handle in the application object.
  for (DWORD reason : {DLL_PROCESS_DETACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH}) {
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), TRUE);
  }
}

}  // namespace
}  // namespace tav
