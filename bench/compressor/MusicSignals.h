// Synthetic stereo music of four characters, standing in for real recordings
// when the compressor's quality and speed are measured. Deterministic: the
// same genre and length always give the same samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::bench {

enum class Genre { LoudRock, QuietAmbient, Electronic, Orchestral };

inline constexpr Genre kAllGenres[] = {Genre::LoudRock, Genre::QuietAmbient, Genre::Electronic,
                                       Genre::Orchestral};

std::string genreName(Genre genre);

// Interleaved 16-bit stereo samples, frameCount frames at sampleRate Hz.
std::vector<std::int16_t> renderGenre(Genre genre, int sampleRate, std::int64_t frameCount);

} // namespace veltrane::bench
