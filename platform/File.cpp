// What opening a scratch file means on every system; the system calls it
// rests on are in posix/ and windows/.
#include "platform/File.h"

#include "platform/FileSystem.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace veltrane::platform {

WritableFile WritableFile::createScratchFile(const std::string& target, std::string& scratchPath,
                                             int& error) {
    scratchPath = scratchPathBeside(target);
    WritableFile file = holdScratchFile(scratchPath, error);
    if (error != AlreadyExists) {
        return file;
    }
    // The plain name is taken by something that is not ours: a name nobody
    // can guess instead, created new, so nothing planted is ever written to.
    const std::string plain = scratchPath;
    const std::string stem = plain.substr(0, plain.size() - std::string(".part").size());
    std::random_device seed;
    std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        char number[20];
        std::snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(random()));
        scratchPath = stem + "." + number + ".part";
        file = createNew(scratchPath, error);
        if (error != AlreadyExists) {
            return file;
        }
    }
    return {};
}

} // namespace veltrane::platform
