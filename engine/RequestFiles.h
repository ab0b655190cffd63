// The files a conversion request names, compared by the file itself: the one
// place that decides whether the XA file would replace one of the tracks.
#pragma once

#include "engine/ConversionRun.h"
#include "platform/FileSystem.h"

#include <optional>

namespace veltrane {

// The request's XA file and tracks as platform::fileIdentity gives them, each
// looked up once; empty for an absent track and for a path that cannot be
// resolved.
struct RequestFiles {
    std::optional<platform::FileIdentity> output;
    // The XA file's scratch name (".NAME.part") beside the path as given and
    // beside the file it names: a track there would be in the run's way.
    std::optional<platform::FileIdentity> scratch[2];
    std::optional<platform::FileIdentity> tracks[2];
};

RequestFiles identifyRequestFiles(const ConversionRequest& request);

// The first track (0, then 1) that is the XA file itself, whatever names it:
// another spelling of the path, a hard link, a symbolic link; or the XA
// file's scratch name. Writing the XA file would then destroy that track
// before the run has read it, or put it in the run's way. Empty when
// the XA file is none of the tracks, or cannot be resolved.
std::optional<int> trackNamedByOutput(const RequestFiles& files);
std::optional<int> trackNamedByOutput(const ConversionRequest& request);

} // namespace veltrane
