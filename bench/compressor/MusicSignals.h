// Synthetic stereo music of several characters, standing in for real
// recordings when the compressor's quality and speed are measured.
// Deterministic: the same genre, rate and length always give the same
// samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::bench {

enum class Genre {
    LoudRock,
    QuietAmbient,
    Electronic,
    Orchestral,
    // Cymbals and distorted guitars, squashed by a hard limiter.
    DenseBright,
    // Electronic music mastered into hard clipping at full scale.
    LoudFullScale,
    // Bass-heavy music on a DC offset of 0.4 of full scale, clipped at the
    // top rail in long plateaus, with passages that creep along just below
    // the rail: the hardest case for a search that rides the clamp.
    OffsetClipped,
    // Loud rock as an MP3 at 22.05 kHz gives it back: everything above
    // 8 kHz cut away by a steep lowpass, mastered loud, the overs that the
    // cut leaves clipped at full scale.
    BandLimitedRock,
    // Quiet music on a DC offset of 0.45 of full scale whose kicks and
    // swells hit the top rail and stay there in flat plateaus, with a slow
    // wobble of the offset underneath.
    OffsetPlateaus,
};

inline constexpr Genre kAllGenres[] = {
    Genre::LoudRock,      Genre::QuietAmbient,    Genre::Electronic,
    Genre::Orchestral,    Genre::DenseBright,     Genre::LoudFullScale,
    Genre::OffsetClipped, Genre::BandLimitedRock, Genre::OffsetPlateaus};

std::string genreName(Genre genre);

// Interleaved 16-bit stereo samples, frameCount frames at sampleRate Hz.
std::vector<std::int16_t> renderGenre(Genre genre, int sampleRate, std::int64_t frameCount);

} // namespace veltrane::bench
