// `tav --init-work DIR --road-layer NAME`: makes the work folder that the
// module's C:\work\ stands for, with the layer list naming the road-centre
// layer ("CL,NAME", code page 932, CRLF line end, as the module's own
// machines write it). An existing layer list is never overwritten.
#pragma once

#include <string>

namespace tav::cli {

// The layer list's name on disk (UTF-8).
inline constexpr char kLayerListName[] = "レイヤ名一覧.csv";

// Makes the folder (and its parents) when missing and writes the layer
// list in it. False with a one-line reason when the list exists already,
// the name cannot be written in code page 932 or holds a line end, or the
// folder or file cannot be made; `made` names the file written.
bool initWorkFolder(const std::string& folderUtf8, const std::string& roadLayerUtf8,
                    std::string& made, std::string& error);

}  // namespace tav::cli
