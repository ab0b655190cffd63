// The kinds of audio file the program takes as tracks, from one table
// (engine/AcceptedInputs.def).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

struct AcceptedInput {
    std::string name;                    // "FLAC"
    std::vector<std::string> extensions; // ".flac": lower case, with the dot
    std::vector<std::string> mimeTypes;  // "audio/flac"; none for some kinds
};

// Every kind, in the table's order.
const std::vector<AcceptedInput>& acceptedInputs();

// Whether a file name extension (with its dot, in any case) is one of the
// table's.
bool isAcceptedInputExtension(std::string_view extension);

// "MP3, WAVE, Ogg Vorbis, ...": every kind's name.
std::string acceptedInputNames();
// ".mp3, .wav, .ogg, ...": every extension.
std::string acceptedInputExtensions();

} // namespace veltrane
