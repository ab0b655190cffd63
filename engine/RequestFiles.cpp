#include "engine/RequestFiles.h"

namespace veltrane {

RequestFiles identifyRequestFiles(const ConversionRequest& request) {
    RequestFiles files;
    files.output = platform::fileIdentity(request.XAPath);
    const std::string* const tracks[] = {&request.Track0Path, &request.Track1Path};
    for (int index = 0; index < 2; ++index) {
        if (!tracks[index]->empty()) {
            files.tracks[index] = platform::fileIdentity(*tracks[index]);
        }
    }
    return files;
}

std::optional<int> trackNamedByOutput(const RequestFiles& files) {
    if (!files.output) {
        return std::nullopt;
    }
    for (int index = 0; index < 2; ++index) {
        if (files.tracks[index] == files.output) {
            return index;
        }
    }
    return std::nullopt;
}

std::optional<int> trackNamedByOutput(const ConversionRequest& request) {
    return trackNamedByOutput(identifyRequestFiles(request));
}

} // namespace veltrane
