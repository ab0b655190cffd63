#include "engine/ConversionRun.h"

#include "engine/Log.h"
#include "engine/TrackCompression.h"
#include "engine/TrackSources.h"

#include "platform/FileSystem.h"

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

std::string CannotWriteReasonText(std::error_code error) {
    if (!error) {
        return {};
    }
    switch (platform::writeRefusalOf(error)) {
    case platform::WriteRefusal::MissingFolder:
        return "Reason: The folder does not exist.";
    case platform::WriteRefusal::AccessDenied:
        return "Reason: Access is denied.";
    case platform::WriteRefusal::InUse:
        return "Reason: The file is in use by another program (if it is the game's file, the "
               "game may be running).";
    case platform::WriteRefusal::DiskFull:
        return "Reason: The disk is full.";
    case platform::WriteRefusal::Folder:
        return "Reason: The path names a folder.";
    case platform::WriteRefusal::NotAFile:
        return "Reason: The path names a device or a pipe, not a file.";
    case platform::WriteRefusal::ForeignLink:
        return "Reason: The path is a symbolic link that another user made; it is not followed.";
    case platform::WriteRefusal::BackupNameTooLong:
        return "Reason: The name is too long to keep the previous file beside it as its \".bak\" "
               "copy; choose a shorter name, or convert with --no-backup on the command line.";
    case platform::WriteRefusal::ForeignHardLink:
        return "Reason: The file is another user's and has other names in a folder open to all; "
               "it is not written through.";
    case platform::WriteRefusal::TargetChanged:
        return "Reason: The path was given to another file while the conversion ran; it is not "
               "written through.";
    case platform::WriteRefusal::Other:
        break;
    }
    return "Reason: " + platform::errorText(error) + ".";
}

std::string XAIOErrorText(std::error_code error) {
    if (platform::writeRefusalOf(error) == platform::WriteRefusal::DiskFull) {
        return "Disk full";
    }
    return "I/O error " + std::to_string(error.value());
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
        if (const std::string reason = CannotWriteReasonText(file.openError()); !reason.empty()) {
            LogLine(reason);
        }
        return ConversionOutcome::NotWritten;
    }
    const DiscardUnlessClosed discardOnEarlyEnd(file);
    if (file.writesInPlace()) {
        LogLine("Warning: No new file can be made in the folder of \"" + XAPath +
                "\", so it is written in place: a failed write damages the previous file.");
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
        file.discard();
    }
    Run.release();
    if (closeError) {
        // A file rewritten in place may be damaged; its previous content is
        // then kept whole elsewhere, and the error says where.
        std::string text = XAIOErrorText(closeError);
        if (const std::string kept = file.keptPreviousFile(); !kept.empty()) {
            text += "; the previous file is kept as \"" + kept + "\"";
        }
        throw XAIOError(closeError, text);
    }
    // A run whose file is not whole ends on its error line: nothing was done.
    if (!allWritten) {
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
