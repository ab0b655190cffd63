// How widely the search (StepTrellis.h) looks: the settings that its driver
// holds and that every build of its step (TrellisKernel.h) reads.
#pragma once

namespace veltrane::ima {

struct TrellisSettings {
    // States whose error exceeds the best one's by more than this many
    // sixteenths of the best state's squared step are dropped (of their own
    // squared step, for states whose step is larger).
    int marginSixteenths = 64;
    // At most this many step indices below and above the best state's are
    // searched (below the lowest and above the highest of several that tie
    // for best): few paths whose step is far below the best one's ever win,
    // many whose step is larger do, before a loud attack.
    int windowBelow = 4;
    int windowAbove = 6;
    // Where the target or a live state's predictor lies near a rail (see
    // kRailDistance), this many step indices below the best are searched
    // instead. There the best path often rides the clamp at a large step,
    // while the paths that will follow the signal when it creeps along
    // inside the rail or slowly leaves it have small steps, far below the
    // best one's. On music on a DC offset that clips, keeping them gains a
    // quarter of a dB; elsewhere few samples lie near a rail.
    int railWindowBelow = 12;
    // The search knows the samples ahead: the window also reaches up to the
    // step index whose largest change covers the largest jump between the
    // next reachFrames samples (0: it does not look ahead). A path that
    // keeps its step up through a quiet stretch for the attack that ends it
    // is then still there when the attack comes, wherever the best one is.
    int reachFrames = 8;

    bool operator==(const TrellisSettings&) const = default;
};

} // namespace veltrane::ima
