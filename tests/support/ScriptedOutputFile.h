// An output file on disk whose operations can be made to fail one by one, and
// which keeps a journal of what the run asked of it.
#pragma once

#include "engine/OutputFile.h"

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace veltrane::test {

class ScriptedOutputFile final : public OutputFile {
public:
    // Which calls fail, each counted from 1 among calls of its kind.
    std::set<int> failingWrites; // write nothing and report 0 bytes
    std::set<int> shortWrites;   // write the first half and report that
    std::set<int> failingSeeks;  // do not move and report failure
    bool failOpen = false;
    int closeError = 0;            // the system's code reported in place of the real close, whose
                                   // file is then dropped
    bool closeFailsInMove = false; // the close error comes from putting the file in place
    int writeErrorCode = 0;        // the system's code told for a failing write or seek

    // "open", "write N", "seek N", "close", "discard" in the order they came.
    std::vector<std::string> journal;
    // Told of each entry as it is made, to interleave it with other events.
    std::function<void(const std::string&)> onOperation;

    bool open(const std::string& path) override {
        note("open");
        return !failOpen && file_.open(path);
    }

    bool seekTo(std::int64_t offset) override {
        note("seek " + std::to_string(offset));
        if (failingSeeks.contains(++seekCount_)) {
            failed_ = true;
            return false;
        }
        return file_.seekTo(offset);
    }

    std::size_t write(const std::uint8_t* bytes, std::size_t byteLength) override {
        note("write " + std::to_string(byteLength));
        ++writeCount_;
        if (failingWrites.contains(writeCount_)) {
            failed_ = true;
            return 0;
        }
        if (shortWrites.contains(writeCount_)) {
            failed_ = true;
            return file_.write(bytes, byteLength / 2);
        }
        return file_.write(bytes, byteLength);
    }

    std::error_code close() override {
        note("close");
        if (closeError != 0) {
            file_.discard();
            return platform::systemError(closeError);
        }
        return file_.close();
    }

    void discard() override {
        note("discard");
        file_.discard();
    }

    bool isOpen() const override { return file_.isOpen(); }
    std::error_code openError() const override { return file_.openError(); }
    bool writesInPlace() const override { return file_.writesInPlace(); }
    std::string keptPreviousFile() const override { return file_.keptPreviousFile(); }
    std::error_code writeError() const override {
        return failed_ && writeErrorCode != 0 ? platform::systemError(writeErrorCode)
                                              : file_.writeError();
    }
    bool moveFailed() const override { return closeError != 0 && closeFailsInMove; }
    TargetAccount targetAccount() const override { return file_.targetAccount(); }

private:
    void note(const std::string& operation) {
        journal.push_back(operation);
        if (onOperation) {
            onOperation(operation);
        }
    }

    DiskOutputFile file_;
    int writeCount_ = 0;
    int seekCount_ = 0;
    bool failed_ = false;
};

} // namespace veltrane::test
