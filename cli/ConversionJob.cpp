#include "cli/ConversionJob.h"

#include "cli/ExitStatus.h"

#include "engine/ConversionRun.h"
#include "engine/Log.h"
#include "platform/FileSystem.h"

#include <map>
#include <new>

namespace veltrane::cli {

namespace {

const std::map<std::string, TGame> gamesByName = {
    {"driv3r", gmDriv3r},
    {"dpl", gmDriverParallelLines},
};

} // namespace

void ConversionJobOptions::declare(CLI::App& app) {
    app.add_option("TRACKS", trackPaths_,
                   "TRACK0 [TRACK1]: the input tracks (MP3, WAVE, Ogg Vorbis, FLAC, AIFF), "
                   "16-bit stereo at one sample rate")
        ->required()
        ->expected(1, 2);
    app.add_option("--game", gameName_,
                   "The game the file is for: driv3r (Driv3r) or dpl (Driver Parallel Lines)")
        ->required()
        ->check(CLI::IsMember({"driv3r", "dpl"}, CLI::ignore_case));
    CLI::Option* compress =
        app.add_flag("--compress", compress_,
                     "Compress the tracks to IMA ADPCM; the sample rate is fitted to the "
                     "compressor's block grid (relabelled, with a warning of the distortion)");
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
    ConversionJob job;
    job.xaPath = xaPath;
    job.track0Path = trackPaths_.at(0);
    job.track1Path = trackPaths_.size() > 1 ? trackPaths_[1] : std::string();
    std::string game = gameName_;
    for (char& c : game) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    job.game = gamesByName.at(game);
    job.compress = compress_;
    job.resample = resample_;
    job.adapt = adapt_;
    job.keepPreviousFile = !noBackup_;
    return job;
}

std::string trackReplacedByOutput(const ConversionJob& job, int index) {
    return "the XA file \"" + job.xaPath + "\" would replace track " + std::to_string(index) +
           " (\"" + (index == 0 ? job.track0Path : job.track1Path) + "\")";
}

std::optional<std::string> outputReplacesInput(const ConversionJob& job) {
    const std::string* const tracks[] = {&job.track0Path, &job.track1Path};
    for (int index = 0; index < 2; ++index) {
        const std::string& track = *tracks[index];
        if (!track.empty() && platform::isSameFile(job.xaPath, track)) {
            return trackReplacedByOutput(job, index);
        }
    }
    return std::nullopt;
}

int runConversionJob(const ConversionJob& job, const JobReport& report,
                     const ConversionProgress& progress) {
    // The engine's own message for an input it cannot open is the window's,
    // which cannot tell a missing file from an unreadable one; a name typed on
    // the command line is most often simply wrong.
    for (const std::string* track : {&job.track0Path, &job.track1Path}) {
        if (!track->empty() && platform::pathIsMissing(*track)) {
            report("Error: \"" + *track + "\" does not exist.");
            return ExitFailed;
        }
    }
    const ScopedLogSink sink(report);
    ConversionRequest request{job.xaPath,   job.track0Path, job.track1Path,
                              job.compress, job.game,       {}};
    request.Options.ResampleToFittedRate = job.resample;
    request.Options.AdaptTracks = job.adapt;
    request.Options.Progress = progress;
    DiskOutputFile file;
    file.keepPreviousFile(job.keepPreviousFile);
    try {
        switch (ConvertToXAWithOutcome(request, file)) {
        case ConversionOutcome::Written:
            return ExitSuccess;
        case ConversionOutcome::NotWritten:
            return ExitFailed;
        case ConversionOutcome::WriteFailed:
            return ExitWriteFailed;
        }
    } catch (const XAIOError& error) {
        report("Error: Closing \"" + job.xaPath + "\" failed: " + error.what() + ".");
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
