/*
 * Turns the parsed options of one conversion into a request for the engine, runs it, and reduces
 * each way it can end to an ExitStatus. declare() binds the members to a CLI11 parser, so job()
 * gives a meaningful result only after that parser has run. ConvertCommand then asks
 * outputReplacesInput() before it calls runConversionJob(), which relies on that check having been
 * made. Text leaves the run only through the report callback, and printableLogText() prepares it
 * for a terminal.
 */
#include "cli/ConversionJob.h"

#include "cli/ExitStatus.h"

#include "engine/AcceptedInputs.h"
#include "engine/ConversionRun.h"
#include "engine/Log.h"
#include "engine/RequestFiles.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "text/ShownText.h"
#include "xa/XAKind.h"

#include <map>
#include <new>

namespace veltrane::cli {

namespace {

// The keys are in lower case because job() folds the name before the lookup. A game added here
// must also be added to the IsMember list in declare(), or the parser refuses it.
const std::map<std::string, TGame> gamesByName = {
    {"driv3r", gmDriv3r},
    {"dpl", gmDriverParallelLines},
};

} // namespace

// CLI11 reads the returned string as the error message, so an empty result means that the path is
// accepted.
const CLI::Validator NonEmptyPath(
    [](const std::string& path) {
        return path.empty() ? std::string("an empty path names no file") : std::string();
    },
    "", "non-empty path");

// CLI11 keeps references to the members passed here, so this object must stay alive and in place
// until the parse is over.
void ConversionJobOptions::declare(CLI::App& app) {
    app.add_option("TRACK0", track0Path_,
                   "The first input track (" + acceptedInputNames() +
                       "; told apart by its content), 16-bit stereo")
        ->required()
        ->check(NonEmptyPath);
    app.add_option("TRACK1", track1Path_,
                   "The second input track, if any, at the first one's sample rate")
        ->check(NonEmptyPath);
    app.add_option("--game", gameName_,
                   "The game the file is for: driv3r (Driv3r) or dpl (Driver Parallel Lines)")
        ->required()
        ->check(CLI::IsMember({"driv3r", "dpl"}, CLI::ignore_case));
    CLI::Option* compress =
        app.add_flag("--compress", compress_,
                     "Compress the tracks to IMA ADPCM; the sample rate is fitted to the "
                     "compressor's block grid (relabelled, with a warning of the distortion)");
    // needs() makes --resample without --compress a usage error during the parse, so job() need
    // not check the pair.
    app.add_flag("--resample", resample_,
                 "With --compress: resample the audio to the fitted rate (libsoxr, high "
                 "quality) instead of relabelling it, so that pitch and tempo are kept")
        ->needs(compress);
    app.add_flag("--adapt", adapt_,
                 "Accept and fix what the window refuses: a mono track is duplicated to two "
                 "channels, 8-bit samples are widened to 16 bits, a TRACK1 at another rate is "
                 "resampled to TRACK0's rate");
    app.add_flag("--no-backup", noBackup_,
                 "Do not keep the file that the conversion replaces; by default it is kept "
                 "beside it as NAME.bak, unless a NAME.bak already exists (which is never "
                 "replaced)");
}

ConversionJob ConversionJobOptions::job(const std::string& xaPath) const {
    std::string game = gameName_;
    // The check on --game ignores case, so "DPL" can arrive here as typed and becomes "dpl", the
    // key in the map. The cast matters because std::tolower is undefined for a negative char.
    for (char& c : game) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    ConversionJob job;
    ConversionRequest& request = job.request;
    request.XAPath = xaPath;
    request.Track0Path = track0Path_;
    request.Track1Path = track1Path_;
    request.Compress = compress_;
    // at() throws std::out_of_range for an unknown name, an empty one included; the required and
    // checked --game option keeps that from happening after a successful parse.
    request.Game = gamesByName.at(game);
    request.Options.ResampleToFittedRate = resample_;
    request.Options.AdaptTracks = adapt_;
    job.keepPreviousFile = !noBackup_;
    return job;
}

std::string trackReplacedByOutput(const ConversionJob& job, int index) {
    const ConversionRequest& request = job.request;
    return "the XA file " + quotedName(request.XAPath) + " would replace track " +
           std::to_string(index) + " (" +
           quotedName(index == 0 ? request.Track0Path : request.Track1Path) + ")";
}

std::optional<std::string> outputReplacesInput(const ConversionJob& job) {
    if (const std::optional<int> index = trackNamedByOutput(job.request)) {
        return trackReplacedByOutput(job, *index);
    }
    return std::nullopt;
}

// Works in two stages: the tracks are probed first, with messages of their own, and only then does
// the engine run. Failures of the engine that arrive as exceptions derived from std::exception are
// reported and turned into a status here.
int runConversionJob(const ConversionJob& job, const JobReport& report,
                     const ConversionProgress& progress, const JobReport& interruptReport) {
    // The engine's own message for an input it cannot open is the window's,
    // which cannot tell a missing file from an unreadable one; a name typed on
    // the command line is most often simply wrong.
    for (const std::string* track : {&job.request.Track0Path, &job.request.Track1Path}) {
        // An empty path is a TRACK1 that was not given, not an error.
        if (track->empty()) {
            continue;
        }
        if (platform::pathIsMissing(*track)) {
            // A relative name is told in full: where it was looked for.
            const std::string where = platform::toPath(*track).is_relative()
                                          ? " (" + quotedName(platform::absolutePath(*track)) + ")"
                                          : std::string();
            report("Error: " + quotedName(*track) + " does not exist" + where + ".");
            return ExitFailed;
        }
        // Opened only to learn whether it can be read, and why not; the request passes the engine
        // the path, not this handle.
        if (const auto input = platform::InputFile::open(*track); !input) {
            report("Error: Cannot read " + quotedName(platform::absolutePath(*track)) + ": " +
                   platform::errorText(input.error()) + ".");
            return ExitFailed;
        }
    }
    // Must stand before the first LogLine below, so that the kind warning and the engine's lines
    // reach report. It lasts until the function returns.
    const ScopedLogSink sink(report);
    if (const std::optional<std::string> warning = xa::replacementKindWarning(job.request)) {
        LogLine(*warning);
    }
    // A copy, because job is const and the progress callback has to be put into the options.
    ConversionRequest request = job.request;
    request.Options.Progress = progress;
    // Declared outside the try block, so it still exists while the handlers below report, and is
    // destroyed only on return.
    DiskOutputFile file;
    file.keepPreviousFile(job.keepPreviousFile);
    if (interruptReport) {
        file.reportOnInterrupt(interruptReport);
    }
    try {
        // No default case: an outcome not listed here falls out of the switch and ends as
        // ExitFailed at the bottom.
        switch (ConvertToXAWithOutcome(request, file)) {
        case ConversionOutcome::Written:
            return ExitSuccess;
        case ConversionOutcome::NotWritten:
            return ExitFailed;
        case ConversionOutcome::WriteFailed:
            return ExitWriteFailed;
        }
    } catch (const XAIOError& error) {
        report(XAIOErrorLine(error));
        if (!error.previousFileLine().empty()) {
            report(error.previousFileLine());
        }
        return ExitWriteFailed;
    } catch (const std::bad_alloc&) {
        report("Error: Out of memory.");
        return ExitFailed;
    } catch (const std::exception& error) {
        report(std::string("Error: ") + error.what() + ".");
        return ExitFailed;
    }
    return ExitFailed;
}

// Drops a '\r' only when a '\n' follows directly: "a\r\nb" becomes "a\nb", while a lone '\r', also
// one at the very end, is kept.
std::string printableLogText(const std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        lines += text[i];
    }
    return lines;
}

} // namespace veltrane::cli
