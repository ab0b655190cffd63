/*
 * Compares file identities, not path text, to tell whether the output or its scratch files would
 * land on one of the input tracks.
 */
#include "engine/RequestFiles.h"

namespace veltrane {

RequestFiles identifyRequestFiles(const ConversionRequest& request) {
    RequestFiles files;
    files.output = platform::fileIdentity(request.XAPath);
    files.scratch[0] = platform::fileIdentity(platform::scratchPathBeside(request.XAPath));
    // When the output path is a link, the scratch file goes beside the file it names, so both
    // places are checked.
    files.scratch[1] =
        platform::fileIdentity(platform::scratchPathBeside(platform::resolvedPath(request.XAPath)));
    const std::string* const tracks[] = {&request.Track0Path, &request.Track1Path};
    for (int index = 0; index < 2; ++index) {
        if (!tracks[index]->empty()) {
            files.tracks[index] = platform::fileIdentity(*tracks[index]);
        }
    }
    return files;
}

std::optional<int> trackNamedByOutput(const RequestFiles& files) {
    for (int index = 0; index < 2; ++index) {
        const std::optional<platform::FileIdentity>& track = files.tracks[index];
        // An unset track is ruled out first, since two empty optionals compare equal; if both
        // tracks match, index 0 is given.
        if (track &&
            (track == files.output || track == files.scratch[0] || track == files.scratch[1])) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<int> trackNamedByOutput(const ConversionRequest& request) {
    return trackNamedByOutput(identifyRequestFiles(request));
}

} // namespace veltrane
