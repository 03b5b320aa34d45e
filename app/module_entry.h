// The module's entry: the process entry (DllMain) and the entry point
// through which the host sends its application messages. On the init
// message the module registers its commands (TAV, TAVALL, TAVDIST, TAVCHECK) in the group
// "QVA5TAV"; on the unload message it removes them and gives back its
// road-centre state (the one RoadCentre its commands share).
// The `tav` program and the tests load the module through these two.
#pragma once

#include "hostapi/host.h"

// Answers kRetOK to every message: codes 0 to 15 go to the application
// object's handlers, any other code is answered at once.
extern "C" AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode msg, void* pkt);

// Stores the instance handle in the application object on process attach;
// answers success for every reason.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace tav {

// The command table's fixed names.
inline constexpr char kCommandGroup[] = "QVA5TAV";
inline constexpr char kCommandName[] = "TAV";
inline constexpr char kLabelAllCommandName[] = "TAVALL";
// The distance along the road between two picks (command/road_distance_command.h).
inline constexpr char kRoadDistanceCommandName[] = "TAVDIST";
inline constexpr char kCheckCommandName[] = "TAVCHECK";

}  // namespace tav
