// What one conversion run holds from its start to its end: its tracks, each
// with its decoder source and its samples, and the header's stream rate. Every
// stage of the run is a function over this state.
#pragma once

#include "engine/Types.h"

#include <array>
#include <cstdint>

namespace veltrane {

// One track of a run: the opened input and its samples (decoded PCM after
// loading, compressed bytes after compression).
struct RunTrack : TTrack {
    TBuffer Buffer;

    // Track 1 is absent while its Source is empty; track 0 is present once
    // its source is open.
    bool isPresent() const { return Source.isSet(); }
};

class RunState {
public:
    RunState() = default;
    // Gives back what is still held, in the run's order.
    ~RunState() { release(); }
    RunState(const RunState&) = delete;
    RunState& operator=(const RunState&) = delete;

    // Track 0, then track 1.
    std::array<RunTrack, 2> Tracks;
    // The header's StreamRate of a compressed file, set by CompressTracks.
    std::int32_t StreamRate = 0;

    // How many tracks are present, Tracks[0] to Tracks[count - 1]: none
    // before the sources are opened, then one or two.
    int presentTrackCount() const;

    // Gives back both buffers, then track 1's source, then track 0's: the one
    // order of every way out of a run. Harmless twice: an empty buffer or
    // source stays empty.
    void release();
};

// Releases the run (RunState::release) when a stage leaves its scope by a
// failure's early return or an exception, unless the stage kept what it
// holds (keep); so no way out of a stage can forget a release or change its
// order.
class ReleaseUnlessKept {
public:
    explicit ReleaseUnlessKept(RunState& run) : run_(run) {}
    ~ReleaseUnlessKept() {
        if (armed_) {
            run_.release();
        }
    }
    ReleaseUnlessKept(const ReleaseUnlessKept&) = delete;
    ReleaseUnlessKept& operator=(const ReleaseUnlessKept&) = delete;

    // The stage succeeded: what the run holds stays held.
    void keep() { armed_ = false; }

private:
    RunState& run_;
    bool armed_ = true;
};

} // namespace veltrane
