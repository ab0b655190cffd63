/*
 * Lists the XA files under a folder and sums up their state in the exit status. Each name with an
 * XA extension becomes a row that holds either the file's details or the reason it is invalid, and
 * the finished rows go to the table writer or the JSON writer. Nothing is printed until all files
 * are checked, and the table needs that, because its first column is as wide as the longest name.
 * An invalid file does not stop the listing; it is counted, and the count is reported on the error
 * stream at the end.
 */
#include "cli/FolderListing.h"

#include "cli/ExitStatus.h"
#include "cli/InspectionReport.h"
#include "xa/BackupRestore.h"
#include "xa/XAKind.h"

#include "platform/FileSystem.h"
#include "platform/FolderTree.h"
#include "text/ShownText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace veltrane::cli {
namespace {

// One row of the listing.
struct FolderRow {
    std::string name; // relative to the folder, '/' between components
    // Set exactly when the file is valid; the writers and the invalid count test this, not the
    // problem text.
    std::optional<xa::XAKind> kind;
    std::int32_t sampleRate = 0;
    // In track order, with nullopt where the inspection gives no duration.
    std::vector<std::optional<double>> trackSeconds;
    bool replaced = false;
    std::string problem; // empty for a valid XA file
};

std::string gameKey(TGame game) {
    return game == gmDriverParallelLines ? "dpl" : "driv3r";
}

// Expects the folder to end in a separator, because the name is appended as it is. An invalid file
// returns early with only its name and problem filled in.
FolderRow rowFor(const std::string& folder, const std::string& name) {
    FolderRow row;
    row.name = name;
    const std::string path = folder + name;
    const xa::CheckedXAFile checked = xa::checkXAFile(path);
    if (!checked.isValid()) {
        row.problem = checked.problem;
        return row;
    }
    row.kind = xa::kindOf(checked.inspection);
    row.sampleRate = checked.inspection.header->SampleRate;
    for (const xa::XATrackLayout& track : checked.inspection.tracks) {
        row.trackSeconds.push_back(checked.inspection.durationSeconds(track));
    }
    row.replaced = xa::hasValidBackup(path);
    return row;
}

// Joins the lengths with commas: 185 seconds and an unknown length give "3:05, ?".
std::string lengthsText(const FolderRow& row) {
    std::string text;
    for (const std::optional<double>& seconds : row.trackSeconds) {
        text += (text.empty() ? "" : ", ") + (seconds ? minutesAndSeconds(*seconds) : "?");
    }
    return text;
}

void writeTable(std::ostream& out, const std::vector<FolderRow>& rows) {
    // Starts at the width of the heading "FILE", so that short names do not break the alignment.
    std::size_t nameWidth = 4;
    for (const FolderRow& row : rows) {
        nameWidth = std::max(nameWidth, shownText(row.name).size());
    }
    const auto cell = [&out](const std::string& text, std::size_t width) {
        // The comparison keeps the unsigned subtraction from wrapping. A text wider than its
        // column is printed whole and pushes the rest of its row to the right.
        out << text << std::string(width > text.size() ? width - text.size() : 0, ' ') << "  ";
    };
    cell("FILE", nameWidth);
    cell("GAME", 6);
    cell("TRACKS", 6);
    cell("RATE", 8);
    cell("AUDIO", 10);
    out << "LENGTH\n";
    for (const FolderRow& row : rows) {
        cell(shownText(row.name), nameWidth);
        // An invalid row has no values for the other columns, so the reason runs across them.
        if (!row.kind) {
            out << "invalid: " << shownText(row.problem) << "\n";
            continue;
        }
        cell(gameKey(row.kind->game), 6);
        cell(std::to_string(row.kind->trackCount), 6);
        cell(std::to_string(row.sampleRate) + " Hz", 8);
        cell(row.kind->compressed ? "compressed" : "PCM", 10);
        out << lengthsText(row) << (row.replaced ? "  replaced" : "") << "\n";
    }
}

void writeJson(std::ostream& out, const std::vector<FolderRow>& rows) {
    out << "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FolderRow& row = rows[i];
        out << (i > 0 ? "," : "") << "\n  {\n";
        out << "    \"file\": " << jsonString(row.name) << ",\n";
        out << "    \"valid\": " << (row.kind ? "true" : "false") << ",\n";
        if (!row.kind) {
            out << "    \"problem\": " << jsonString(row.problem) << "\n  }";
            continue;
        }
        out << "    \"game\": " << jsonString(gameKey(row.kind->game)) << ",\n";
        out << "    \"trackCount\": " << row.kind->trackCount << ",\n";
        out << "    \"sampleRate\": " << row.sampleRate << ",\n";
        out << "    \"compressed\": " << (row.kind->compressed ? "true" : "false") << ",\n";
        out << "    \"tracks\": [";
        for (std::size_t t = 0; t < row.trackSeconds.size(); ++t) {
            const std::optional<double>& seconds = row.trackSeconds[t];
            // This text stays when the duration is unknown, which gives a bare JSON null.
            char value[32] = "null";
            if (seconds) {
                std::snprintf(value, sizeof value, "%.3f", *seconds);
            }
            // Both forms come from the same value: 61.5 seconds gives 61.500 and "1:02".
            out << (t > 0 ? ", " : "") << "{\"index\": " << t << ", \"durationSeconds\": " << value
                << ", \"length\": " << (seconds ? jsonString(minutesAndSeconds(*seconds)) : "null")
                << "}";
        }
        out << "],\n";
        out << "    \"replaced\": " << (row.replaced ? "true" : "false") << "\n  }";
    }
    out << (rows.empty() ? "" : "\n") << "]\n";
}

} // namespace

// Rounds before splitting into minutes and seconds, so 59.6 becomes 60 and prints as 1:00, never
// as 0:60. A negative length counts as 0:00.
std::string minutesAndSeconds(double seconds) {
    const auto whole = static_cast<long long>(std::llround(std::max(seconds, 0.0)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

int listXAFolder(CommandContext& context, const std::string& folder, bool json) {
    platform::Expected<std::vector<std::string>> files = platform::filesUnder(folder);
    if (!files) {
        context.err << "veltrane: cannot read the folder " << quotedName(folder) << ": "
                    << platform::errorText(files.error()) << "\n";
        return ExitBadInput;
    }
    const std::string base = platform::withTrailingSeparator(folder);
    std::vector<FolderRow> rows;
    int invalid = 0;
    for (const std::string& name : *files) {
        if (xa::hasXAExtension(name)) {
            rows.push_back(rowFor(base, name));
            invalid += rows.back().kind ? 0 : 1;
        }
    }
    // JSON comes first so that a folder without XA files still gives a script an array, here an
    // empty one, and not the sentence meant for people.
    if (json) {
        writeJson(context.out, rows);
    } else if (rows.empty()) {
        context.out << "No XA files under " << quotedName(folder) << "\n";
    } else {
        writeTable(context.out, rows);
    }
    // The total counts only files with an XA extension, not everything in the folder. A folder
    // with none of them ends in success.
    if (invalid > 0) {
        context.err << "veltrane: " << invalid << " of " << rows.size() << " files "
                    << (invalid == 1 ? "is not a valid XA file" : "are not valid XA files") << "\n";
        return ExitBadInput;
    }
    return ExitSuccess;
}

} // namespace veltrane::cli
