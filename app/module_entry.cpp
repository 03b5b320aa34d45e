#include "app/module_entry.h"

#include "command/check_labels.h"
#include "command/label_all_command.h"
#include "command/road_distance_command.h"
#include "command/station_label_command.h"
#include "roadcentre/road_centre_state.h"

namespace tav {
namespace {

// The road-centre state of the module: made at load, used by every command
// run (each collects into it; what it found is kept between the labels of a
// run and on until the next), released at unload.
RoadCentre moduleRoadCentre;

// The command's routine as the command stack calls it: no arguments, no
// result.
void runStationLabelCommand() { stationLabelCommand(moduleRoadCentre); }
void runLabelAllCommand() { labelAllCommand(moduleRoadCentre); }
void runCheckCommand() { checkLabelsCommand(moduleRoadCentre); }
void runRoadDistanceCommand() { roadDistanceCommand(moduleRoadCentre); }

// The commands, all transparent, so they may start while another command
// waits.
// A null resource handle stands for the module's own instance handle, which
// the table cannot name before the process entry has stored it.
const AcRxArxCommandEntry kCommandTable[] = {
    {kCommandGroup, kCommandName, kCommandName, ACRX_CMD_TRANSPARENT, runStationLabelCommand,
     nullptr, -1, nullptr},
    {kCommandGroup, kLabelAllCommandName, kLabelAllCommandName, ACRX_CMD_TRANSPARENT,
     runLabelAllCommand, nullptr, -1, nullptr},
    {kCommandGroup, kRoadDistanceCommandName, kRoadDistanceCommandName, ACRX_CMD_TRANSPARENT,
     runRoadDistanceCommand, nullptr, -1, nullptr},
    {kCommandGroup, kCheckCommandName, kCheckCommandName, ACRX_CMD_TRANSPARENT, runCheckCommand,
     nullptr, -1, nullptr},
};

// Per-drawing data of the module: it holds nothing.
struct CDocData {};

class CTAVApp : public AcRxArxApp {
 public:
  CTAVApp() { setCommandTable(kCommandTable, sizeof kCommandTable / sizeof kCommandTable[0]); }

  AcRx::AppRetCode On_kInitAppMsg(void* pkt) override { return AcRxArxApp::On_kInitAppMsg(pkt); }

  AcRx::AppRetCode On_kUnloadAppMsg(void* pkt) override {
    AcRx::AppRetCode result = AcRxArxApp::On_kUnloadAppMsg(pkt);
    releaseRoadCentre(moduleRoadCentre);
    return result;
  }

  void RegisterServerComponents() override {}
};

CTAVApp theApp;
// Made at module load: adds itself to the document manager as a reactor.
AcApDataManager<CDocData> docDataManager;

}  // namespace
}  // namespace tav

extern "C" AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode msg, void* pkt) {
  // Registration problems are the host's to report; the module answers OK.
  dispatchAppMsg(tav::theApp, msg, pkt);
  return AcRx::kRetOK;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) tav::theApp.m_hdllInstance = instance;
  return TRUE;
}
