/*
 * Counts tracks from the highest slot down, and empties a run by swapping buffers away so their
 * capacity goes too.
 */
#include "engine/RunState.h"

#include "engine/TrackBuffer.h"

namespace veltrane {

int RunState::presentTrackCount() const {
    return Tracks[1].isPresent() ? 2 : Tracks[0].isPresent() ? 1 : 0;
}

void RunState::release() {
    for (RunTrack& track : Tracks) {
        ReleaseTrackBuffer(track.Buffer);
    }
    Tracks[1].Source.release();
    Tracks[0].Source.release();
}

} // namespace veltrane
