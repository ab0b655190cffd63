// The conversion run as the front ends' tests drive it: the real run onto a
// file on disk, runs held at a gate, a run whose file fails on close, and a
// record of what a front end handed to the run.
#pragma once

#include "tests/support/Gate.h"
#include "tests/support/ScriptedOutputFile.h"
#include "tests/support/TestSupport.h"

#include "engine/ConversionRun.h"
#include "engine/OutputFile.h"

#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace veltrane::test {

// What a front end calls in place of the run (the form controller's hook).
using RunHook = std::function<void(const ConversionRequest& request)>;

// The real run onto the file on disk, as the window makes it.
inline ConversionOutcome runOnDisk(const ConversionRequest& request) {
    DiskOutputFile file;
    return ConvertToXAWithOutcome(request, file);
}

// The real run onto a file that takes every byte and then reports a full
// disk when it is closed: the run ends by raising XAIOError.
inline void runWithFullDiskOnClose(const ConversionRequest& request) {
    ScriptedOutputFile file;
    file.closeError = ENOSPC;
    ConvertToXAWithOutcome(request, file);
}

// A run held at its start until the test releases gate, then then (the real
// run unless told). The gate is shared, so that it outlives a test that ends
// before it releases the run.
inline RunHook heldRun(std::shared_ptr<Gate> gate, RunHook then = runOnDisk) {
    return [gate = std::move(gate), then = std::move(then)](const ConversionRequest& request) {
        gate->arriveAndWait();
        if (then) {
            then(request);
        }
    };
}

// The real run with progress reports (and none of the front end's other
// options), held at gate once it starts compressing track 1: long enough to
// watch a front end during a run.
inline RunHook heldWhileCompressingTrack1(std::shared_ptr<Gate> gate) {
    return [gate = std::move(gate)](const ConversionRequest& request) {
        ConversionRequest held{request.XAPath,   request.Track0Path, request.Track1Path,
                               request.Compress, request.Game,       {}};
        bool reached = false;
        held.Options.Progress = [&](ConversionStage stage, int trackIndex, double) {
            if (stage == ConversionStage::Compressing && trackIndex == 1 && !reached) {
                reached = true;
                gate->arriveAndWait();
            }
        };
        runOnDisk(held);
    };
}

// What a front end handed to the run, and the staged copies of its tracks
// as they stood while the run had them.
struct RunCall : ConversionRequest {
    std::vector<std::uint8_t> staged0;
    std::vector<std::uint8_t> staged1; // empty without track 1
};

inline RunCall recordRunCall(const ConversionRequest& request) {
    RunCall call{request, {}, {}};
    call.staged0 = readFileBytes(request.Track0Path);
    if (!request.Track1Path.empty()) {
        call.staged1 = readFileBytes(request.Track1Path);
    }
    return call;
}

} // namespace veltrane::test
