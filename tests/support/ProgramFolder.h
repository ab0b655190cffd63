// A temporary folder standing in for the program's folder, holding copies of
// the built modules that a front end loads from it. For test programs that
// link the engine, whose headers name the modules' files.
#pragma once

#include "tests/support/TestSupport.h"

#include "engine/Audiere.h"
#include "engine/IMAHeader.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace veltrane::test {

class ProgramFolder {
public:
    explicit ProgramFolder(bool withDecoder = true, bool withCompressor = true) {
        if (withDecoder) {
            copyModule(AudiereModuleName);
        }
        if (withCompressor) {
            copyModule(IMAManagerModuleName);
        }
    }
    const std::string& path() const { return folder_.path(); }
    std::string file(const std::string& name) const { return folder_.file(name); }
    // Every name in the folder, the modules left out, sorted.
    std::vector<std::string> otherFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder_.path()))) {
            const std::string name = utf8Path(entry.path().filename());
            if (name != AudiereModuleName && name != IMAManagerModuleName) {
                names.push_back(name);
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    void copyModule(const char* fileName) {
        std::filesystem::copy_file(fsPath(builtProgramFolder() + fileName),
                                   fsPath(folder_.file(fileName)));
    }
    TempFolder folder_;
};

} // namespace veltrane::test
