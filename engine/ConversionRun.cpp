#include "engine/ConversionRun.h"

#include "engine/Log.h"
#include "engine/TrackCompression.h"
#include "engine/TrackSources.h"

#include "platform/FileSystem.h"
#include "text/ShownText.h"

namespace veltrane {

namespace {

// Discards the run's file on every way out that does not close it, so that a
// run that ends before writing leaves no scratch file and the previous file
// as it was.
class DiscardUnlessClosed {
public:
    explicit DiscardUnlessClosed(OutputFile& file) : file_(file) {}
    ~DiscardUnlessClosed() {
        if (file_.isOpen()) {
            file_.discard();
        }
    }
    DiscardUnlessClosed(const DiscardUnlessClosed&) = delete;
    DiscardUnlessClosed& operator=(const DiscardUnlessClosed&) = delete;

private:
    OutputFile& file_;
};

// " ("/full/path")" when the full path says more than the path as given: a
// relative path, or a link, told where the file was to go.
std::string namedIfOther(const std::string& shownPath, const std::string& fullPath) {
    const bool saysAsMuch =
        platform::toPath(shownPath).is_absolute() && fullPath == platform::absolutePath(shownPath);
    return fullPath.empty() || saysAsMuch ? std::string() : " (" + quotedName(fullPath) + ")";
}

bool writeAll(OutputFile& file, const std::uint8_t* bytes, std::size_t byteLength) {
    return file.write(bytes, byteLength) == byteLength;
}

// One positioning and one write, both attempted whatever the other gave: the
// run reports all failures of the file together, after its last write.
bool writeTrackAt(OutputFile& file, std::int64_t offset, const TBuffer& buffer) {
    const bool positioned = file.seekTo(offset);
    const bool written = writeAll(file, buffer.data(), buffer.size());
    return positioned && written;
}

} // namespace

std::string CannotWriteReasonText(std::error_code error, const std::string& XAPath,
                                  const std::string& fullPath) {
    if (!error) {
        return {};
    }
    if (error == platform::Errc::FileInUse) {
        return "Error: Another conversion is writing " +
               quotedName(fullPath.empty() ? XAPath : fullPath) + ".";
    }
    std::string words;
    switch (platform::errorConditionOf(error)) {
    case platform::ErrorCondition::NoSuchFile:
        words = "The folder does not exist";
        break;
    case platform::ErrorCondition::InUse:
        words = "The file is in use by another program (if it is the game's file, the game may "
                "be running)";
        break;
    case platform::ErrorCondition::BackupNameTooLong:
        words = platform::errorText(error) +
                "; choose a shorter name, or convert with --no-backup on the command line";
        break;
    default:
        words = platform::errorText(error);
        break;
    }
    return "Reason: " + words + namedIfOther(XAPath, fullPath) + ".";
}

std::string XAIOErrorText(std::error_code error, bool moveFailed, const std::string& fullPath) {
    if (!moveFailed && platform::writeRefusalOf(error) == platform::WriteRefusal::DiskFull) {
        return "Disk full";
    }
    const std::string name = fullPath.empty() ? std::string("the XA file") : quotedName(fullPath);
    return (moveFailed ? "Moving the new file to " + name : "Closing " + name) +
           " failed: " + platform::errorText(error);
}

std::string XAIOErrorLine(const XAIOError& error) {
    const std::string name =
        error.fullPath().empty() ? std::string("the XA file") : quotedName(error.fullPath());
    return "Error: " + (error.moveFailed() ? "Moving the new file to " + name : "Closing " + name) +
           " failed: " + platform::errorText(error.code()) + ".";
}

ConversionOutcome ConvertToXAWithOutcome(const ConversionRequest& request, OutputFile& file) {
    const std::string& XAPath = request.XAPath;
    const ConversionOptions& Options = request.Options;
    // The run's state gives back the buffers, track 1 and track 0 on every
    // way out: a stage that fails has done so already, the run's end does it
    // before the file's own result is told, and an exception passing through
    // does it once the file is discarded (that guard dies first).
    RunState Run;

    // The target is tried before any work: its scratch file is created now
    // and kept for the write, so that a file that cannot be written is told
    // at once, with its reason, and nothing is decoded for nothing.
    if (!OpenOutputFile(file, XAPath)) {
        // Two runs never write one file at once: the second is refused
        // before any work, and the first one's file is left alone.
        if (file.openError() == platform::Errc::FileInUse) {
            LogLine("Error: Another conversion is writing \"" + XAPath + "\".");
            return ConversionOutcome::NotWritten;
        }
        LogLine("Error: Cannot write to \"" + XAPath + "\".");
        if (const std::string reason =
                CannotWriteReasonText(file.openError(), XAPath, file.targetAccount().fullPath);
            !reason.empty()) {
            LogLine(reason);
        }
        return ConversionOutcome::NotWritten;
    }
    const DiscardUnlessClosed discardOnEarlyEnd(file);
    if (file.writesInPlace()) {
        LogLine("Warning: No new file can be made in the folder of \"" + XAPath +
                "\", so it is written in place: a failed write damages the previous file.");
    }
    if (const std::string warning = unkeptPreviousFileWarning(file.targetAccount());
        !warning.empty()) {
        LogLine(warning);
    }

    // The stages, in order; each logs its failure and releases the run.
    if (!OpenTrackSources(request.Track0Path, request.Track1Path, Run, Options) ||
        !CheckTrackFormats(Run, Options) || !LoadTrackSamples(Run, Options) ||
        (request.Compress && !CompressTracks(Run, Options)) || StopWasRequested(Options)) {
        return ConversionOutcome::NotWritten;
    }

    const TBuffer& Buffer0 = Run.Tracks[0].Buffer;
    const TBuffer& Buffer1 = Run.Tracks[1].Buffer;
    const bool hasTrack1 = Run.Tracks[1].isPresent();
    const std::optional<TXAHeader> header =
        FillXAHeader(request.Game, Run.Tracks[0].SampleRate, request.Compress, Run.StreamRate,
                     static_cast<std::int64_t>(Buffer0.size()),
                     hasTrack1 ? std::optional<std::int64_t>(Buffer1.size()) : std::nullopt);
    if (!header) {
        // Only a track of nearly 2 GB (or an absurd rate) gets here; writing
        // it would give offsets the header cannot hold, so the file is left
        // as it is.
        LogLine("Error: The tracks do not fit in an XA file: its header cannot hold their length "
                "or sample rate.");
        Run.release(); // before the file is discarded, as at the run's end
        return ConversionOutcome::NotWritten;
    }

    // The gaps in front of each track are skipped by positioning, never
    // written: the file sees at most five operations.
    const auto headerBytes = encodeXAHeader(*header);
    bool allWritten = writeAll(file, headerBytes.data(), headerBytes.size());
    LogLine("Track #0: Writing");
    const bool track0Written = writeTrackAt(file, header->Track0Offset, Buffer0);
    allWritten = allWritten && track0Written;
    if (StopWasRequested(Options)) {
        Run.release(); // before the file is discarded, as at the run's end
        return ConversionOutcome::NotWritten;
    }
    if (hasTrack1) {
        LogLine("Track #1: Writing");
        const bool track1Written = writeTrackAt(file, header->Track1Offset, Buffer1);
        allWritten = allWritten && track1Written;
    }
    // A file that is not whole is never put in the previous one's place.
    std::error_code closeError;
    if (allWritten) {
        closeError = file.close();
    } else {
        LogLine("Error: Writing to \"" + XAPath + "\" failed.");
        const std::string fullPath = file.targetAccount().fullPath;
        if (const std::error_code error = file.writeError()) {
            LogLine("Reason: " + platform::errorText(error) + namedIfOther(XAPath, fullPath) + ".");
        }
        file.discard();
    }
    Run.release();
    if (closeError) {
        const TargetAccount account = file.targetAccount();
        throw XAIOError(closeError, XAIOErrorText(closeError, file.moveFailed(), account.fullPath),
                        file.moveFailed(), account.fullPath, previousFileLine(account));
    }
    // A run whose file is not whole ends on what stands at its path now:
    // nothing was done.
    if (!allWritten) {
        if (const std::string line = previousFileLine(file.targetAccount()); !line.empty()) {
            LogLine(line);
        }
        return ConversionOutcome::WriteFailed;
    }
    if (const std::string kept = file.keptPreviousFile(); !kept.empty()) {
        LogLine("XA: Kept the previous file as \"" + kept + "\".");
    }
    LogLine("XA: Convertion done!");
    return ConversionOutcome::Written;
}

void ConvertToXA(const std::string& XAPath, const std::string& Track0Path,
                 const std::string& Track1Path, bool Compress, TGame Game) {
    DiskOutputFile file;
    ConvertToXAWithOutcome({XAPath, Track0Path, Track1Path, Compress, Game, {}}, file);
}

} // namespace veltrane
