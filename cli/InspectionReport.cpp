/*
 * Turns an inspection result into a text report or a JSON object. Both writers take the same
 * fields and share the helpers for the magic bytes, the format and the durations, but differ on
 * missing values: the text leaves them out or says "unknown", while the JSON keeps the key and
 * writes null. Neither writer changes the result or decides an exit status. The JSON string
 * quoting is also used by the folder listing.
 */
#include "cli/InspectionReport.h"
#include "text/Counted.h"
#include "text/ShownText.h"

#include <cctype>
#include <cstdio>
#include <iomanip>
#include <sstream>

namespace veltrane::cli {

namespace {

using xa::Severity;
using xa::XAInspection;
using xa::XATrackFormat;
using xa::XATrackLayout;

// Two uppercase digits a byte with the separator only between bytes: 0A 41 42 43 with a blank,
// 0A414243 with an empty separator.
std::string magicHex(const std::array<std::uint8_t, 4>& magic, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < magic.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", magic[i]);
        // The conversion to std::string is what makes the + a concatenation; two plain character
        // pointers cannot be added.
        text += (i > 0 ? separator : "") + std::string(byte);
    }
    return text;
}

// Adds the bytes as characters only if all four are printable, so that control bytes do not reach
// the terminal: 41 42 43 44 gives 41 42 43 44 ("ABCD").
std::string magicText(const std::array<std::uint8_t, 4>& magic) {
    std::string text = magicHex(magic, " ");
    bool printable = true;
    for (std::uint8_t byte : magic) {
        printable = printable && std::isprint(byte) != 0;
    }
    if (printable) {
        text += " (\"" + std::string(magic.begin(), magic.end()) + "\")";
    }
    return text;
}

// The wording for people; formatKey gives the identifiers for scripts. A new format needs a case
// in both, or it is shown as unknown.
std::string formatName(XATrackFormat format) {
    switch (format) {
    case XATrackFormat::Pcm16:
        return "16-bit PCM";
    case XATrackFormat::ImaAdpcm:
        return "IMA ADPCM";
    case XATrackFormat::Unknown:
        break;
    }
    return "unknown format";
}

// Scripts may compare these strings, so changing one breaks them even where the wording for people
// could change freely.
std::string formatKey(XATrackFormat format) {
    switch (format) {
    case XATrackFormat::Pcm16:
        return "pcm16";
    case XATrackFormat::ImaAdpcm:
        return "ima-adpcm";
    case XATrackFormat::Unknown:
        break;
    }
    return "unknown";
}

// The classic locale fixes the decimal separator as a point and leaves out digit grouping. JSON
// needs this: 1234.5 has to be written as 1234.500, not as 1.234,500.
std::string seconds(double value) {
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::fixed << std::setprecision(3) << value;
    return text.str();
}

const char* severityName(Severity severity) {
    return severity == Severity::Error ? "error" : "warning";
}

} // namespace

std::string jsonString(const std::string& text) {
    std::string quoted = "\"";
    // JSON is UTF-8: a byte that is not (a file name on Linux may hold any)
    // becomes U+FFFD.
    for (const char c : validUtf8(text)) {
        // Where char is signed, a byte of a multi-byte character is negative and would pass the
        // control character test below; as unsigned it is 0x80 or more and is copied.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

void writeInspectionText(std::ostream& out, const std::string& path,
                         const XAInspection& inspection) {
    // The width applies only to the next item written, so it is set again for each row. The
    // longest names, such as Track0Offset, have 12 characters and keep two blanks before the
    // value.
    const auto row = [&out](const std::string& name, const std::string& value) {
        out << std::left << std::setw(14) << name << value << "\n";
    };
    row("File", shownText(path) + ", " + counted(inspection.fileByteLength, "byte"));
    // Without a header there is nothing to show for the game, the fields or the tracks, and the
    // report goes straight on to the problems.
    if (const auto& header = inspection.header) {
        row("Game", inspection.game ? xa::gameName(*inspection.game) : "unknown");
        row("Magic", magicText(header->Magic));
        row("FixedTwo", std::to_string(header->FixedTwo));
        row("SampleRate", std::to_string(header->SampleRate) + " Hz");
        row("Compressed",
            std::to_string(header->Compressed) + " (" + formatName(inspection.format) + ")");
        row("Track0Offset", std::to_string(header->Track0Offset));
        row("Track1Offset", std::to_string(header->Track1Offset));
        row("Track0Size", std::to_string(header->Track0Size));
        row("Track1Size", std::to_string(header->Track1Size));
        row("StreamRate", std::to_string(header->StreamRate));
        row("BlockSize", std::to_string(header->BlockSize));
        for (const XATrackLayout& track : inspection.tracks) {
            std::string value = "offset " + std::to_string(track.offset) + ", " +
                                counted(track.byteLength, "byte") + ", " +
                                formatName(inspection.format) + " stereo";
            // An unknown frame count or duration is left out of the line rather than shown as
            // zero.
            if (track.frameCount) {
                value += ", " + counted(*track.frameCount, "frame");
            }
            if (const auto duration = inspection.durationSeconds(track)) {
                value += ", " + seconds(*duration) + " s";
            }
            row("Track " + std::to_string(track.index), value);
        }
    }
    // Warnings count here as well, so a file without errors can still lack this line.
    if (inspection.problems.empty()) {
        row("Invariants", "all hold");
        return;
    }
    row("Problems", std::to_string(inspection.problems.size()));
    for (const xa::XAProblem& problem : inspection.problems) {
        out << "  " << severityName(problem.severity) << ": " << problem.text << "\n";
    }
}

void writeInspectionJson(std::ostream& out, const std::string& path,
                         const XAInspection& inspection) {
    // Each member ends with its own comma and "problems" always comes last without one, so an
    // optional member can stand anywhere before it.
    out << "{\n";
    out << "  \"file\": " << jsonString(path) << ",\n";
    // A name that is not UTF-8 is also given byte for byte, in hexadecimal,
    // so that a script can still find the file.
    if (!isValidUtf8(path)) {
        std::string hex;
        for (const char c : path) {
            char byte[4];
            // Without the cast a byte such as C3 could be sign-extended and print as ffffffc3, cut
            // to ffffff by the buffer.
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned char>(c));
            hex += byte;
        }
        out << "  \"fileBytes\": " << jsonString(hex) << ",\n";
    }
    out << "  \"byteLength\": " << inspection.fileByteLength << ",\n";
    // Only errors make this false; a file with nothing but warnings is valid, and those are still
    // listed under "problems".
    out << "  \"valid\": " << (inspection.hasErrors() ? "false" : "true") << ",\n";
    out << "  \"game\": "
        << (inspection.game
                ? jsonString(*inspection.game == gmDriverParallelLines ? "dpl" : "driv3r")
                : "null")
        << ",\n";
    if (const auto& header = inspection.header) {
        // The keys are the header's own field names, and the numbers are written as stored, even
        // where the inspection reports a problem with them.
        out << "  \"header\": {\n"
            << "    \"Magic\": " << jsonString(magicHex(header->Magic, "")) << ",\n"
            << "    \"FixedTwo\": " << header->FixedTwo << ",\n"
            << "    \"SampleRate\": " << header->SampleRate << ",\n"
            << "    \"Compressed\": " << header->Compressed << ",\n"
            << "    \"Track0Offset\": " << header->Track0Offset << ",\n"
            << "    \"Track1Offset\": " << header->Track1Offset << ",\n"
            << "    \"Track0Size\": " << header->Track0Size << ",\n"
            << "    \"Track1Size\": " << header->Track1Size << ",\n"
            << "    \"StreamRate\": " << header->StreamRate << ",\n"
            << "    \"BlockSize\": " << header->BlockSize << "\n"
            << "  },\n";
    } else {
        out << "  \"header\": null,\n";
    }
    out << "  \"tracks\": [";
    for (std::size_t i = 0; i < inspection.tracks.size(); ++i) {
        const XATrackLayout& track = inspection.tracks[i];
        const auto duration = inspection.durationSeconds(track);
        // The comma goes before each entry except the first, which leaves none after the last,
        // where JSON does not allow one.
        out << (i > 0 ? "," : "") << "\n    {\"index\": " << track.index
            << ", \"offset\": " << track.offset << ", \"byteLength\": " << track.byteLength
            << ", \"format\": " << jsonString(formatKey(inspection.format))
            << ", \"channels\": " << xa::XAChannelCount << ", \"frameCount\": "
            << (track.frameCount ? std::to_string(*track.frameCount) : "null")
            << ", \"durationSeconds\": " << (duration ? seconds(*duration) : "null")
            << ", \"withinFile\": " << (track.withinFile ? "true" : "false") << "}";
    }
    // The line break is written only after entries, so an empty list closes as [] on one line.
    out << (inspection.tracks.empty() ? "" : "\n  ") << "],\n";
    out << "  \"problems\": [";
    for (std::size_t i = 0; i < inspection.problems.size(); ++i) {
        const xa::XAProblem& problem = inspection.problems[i];
        out << (i > 0 ? "," : "") << "\n    {\"severity\": \"" << severityName(problem.severity)
            << "\", \"text\": " << jsonString(problem.text) << "}";
    }
    out << (inspection.problems.empty() ? "" : "\n  ") << "]\n}\n";
}

} // namespace veltrane::cli
