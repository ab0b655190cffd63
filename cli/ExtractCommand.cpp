/*
 * Inspects an XA file and writes its tracks out as WAV files, one after another. The run has two
 * phases: first all checks on the format, rate, sizes and existing files, which fill wavPaths,
 * then the writing. wavPaths runs parallel to inspection.tracks, and an empty entry marks a track
 * with nothing to write. Each WAV file is staged under a scratch name, filled by extractTrack()
 * through a WavWriter, finished, and then moved to its real name. The helpers report failure by
 * throwing std::runtime_error, which run() turns into a message and a status.
 */
#include "cli/ExtractCommand.h"

#include "cli/ExitStatus.h"
#include "cli/ExtractionLimits.h"
#include "cli/ModuleSession.h"
#include "cli/WavWriter.h"
#include "engine/OutputFile.h"
#include "xa/TrackExtraction.h"
#include "xa/XAInspection.h"

#include "platform/FileSystem.h"
#include "platform/Termination.h"
#include "text/Counted.h"
#include "text/ShownText.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace veltrane::cli {

namespace {

// The WAV files are named after the XA file: "music.xa" gives
// "music.track0.wav" and "music.track1.wav".
std::string wavPathFor(const std::string& outputFolder, const std::string& xaPath, int index) {
    // stem() drops the folder and only the last extension: "in/a.b.xa" gives "a.b", and so
    // "a.b.track0.wav" in the output folder.
    const std::string stem = platform::fromPath(platform::toPath(xaPath).stem());
    return platform::fromPath(platform::toPath(outputFolder) /
                              platform::toPath(stem + ".track" + std::to_string(index) + ".wav"));
}

// Stages the WAV file at wavPath beside it; throws with the reason when the
// folder takes no new file or another running program writes the same file.
void stageWav(StagedOutputFile& staged, const std::string& wavPath) {
    // An error_code counts as true only when it holds an error, so the body runs on failure alone.
    if (const std::error_code error = staged.create(wavPath)) {
        throw std::runtime_error("cannot create " + quotedName(staged.scratchPath()) + ": " +
                                 platform::errorText(error));
    }
}

// Puts the complete WAV file at wavPath. Without replace, a file that already
// stands there is kept and the WAV file is not written.
void publishWav(StagedOutputFile& staged, const std::string& wavPath, bool replace) {
    // Copied before the file is moved, so that a failed close can still be reported under the
    // scratch name.
    const std::string scratchPath = staged.scratchPath();
    const StagedOutputFile::Result result = staged.putInPlace([&](const std::string& scratch) {
        // renameNoReplace also catches a file that appeared after run() looked for one, which that
        // earlier check cannot see.
        return replace ? platform::renameOver(scratch, wavPath)
                       : platform::renameNoReplace(scratch, wavPath);
    });
    if (result.interrupted) {
        throw std::runtime_error("interrupted before " + quotedName(wavPath) + " was written");
    }
    if (result.closeError) {
        throw std::runtime_error("cannot write " + quotedName(scratchPath) + ": " +
                                 platform::errorText(result.closeError));
    }
    // Tested before the general move error, because this case has a remedy to name: --force.
    if (result.moveError == platform::Errc::AlreadyExists) {
        throw std::runtime_error(quotedName(wavPath) +
                                 " already exists; use --force to replace it");
    }
    if (result.moveError) {
        throw std::runtime_error("cannot write " + quotedName(wavPath) + ": " +
                                 platform::errorText(result.moveError));
    }
}

} // namespace

std::string ExtractCommand::summary() const {
    return "Write each track of an XA file as a 16-bit stereo WAV file at the header's rate";
}

void ExtractCommand::declareOptions(CLI::App& command) {
    command.add_option("FILE", xaPath_, "The XA file to extract")->required();
    command.add_option("-o,--output", outputFolder_,
                       "Folder for the WAV files, created when missing (default: the current "
                       "folder). They are named FILE's name + .track0.wav / .track1.wav");
    command.add_flag("--force", force_, "Replace WAV files that already exist");
    command.footer("Compressed tracks are decoded by the compressor module, with the header's "
                   "block size. Nothing is written when the file breaks the format; of a file "
                   "cut short, what it holds is written and the exit status is 3. A WAV file "
                   "appears only once it is complete.\n\n" +
                   std::string(ExitStatusHelp));
}

int ExtractCommand::run(CommandContext& context) {
    // Optional so that it can be constructed inside the try block, where a failed open is caught,
    // and still be read from when the tracks are extracted.
    std::optional<xa::FileByteSource> source;
    xa::XAInspection inspection;
    try {
        source.emplace(xaPath_);
        inspection = xa::inspectXA(*source);
    } catch (const xa::ByteSourceError& error) {
        context.err << "veltrane: " << error.what() << "\n";
        return ExitBadInput;
    }
    // Printed before any decision, so the user sees the warnings of a good file as well as the
    // reasons for a refusal.
    for (const xa::XAProblem& problem : inspection.problems) {
        context.err << (problem.severity == xa::Severity::Error ? "error: " : "warning: ")
                    << problem.text << "\n";
    }
    if (!inspection.isXA) {
        context.err << "veltrane: " << quotedName(xaPath_)
                    << " is not an XA file; nothing was extracted\n";
        return ExitBadInput;
    }
    // A file cut short still gives what it holds; any other error, nothing.
    if (!inspection.onlyTruncated()) {
        context.err << "veltrane: " << quotedName(xaPath_)
                    << " is not a valid XA file; nothing was extracted\n";
        return ExitBadInput;
    }
    // The XA file itself may be fine here; it is the WAV output that cannot be made, hence
    // ExitWriteFailed and not ExitBadInput.
    if (const auto rateProblem = wavRateProblem(inspection.header->SampleRate)) {
        context.err << "veltrane: " << quotedName(xaPath_) << ": " << *rateProblem
                    << "; nothing was extracted\n";
        return ExitWriteFailed;
    }

    // Declared before decoder, so that the decoder is destroyed first, while the session still
    // exists.
    ModuleSession modules;
    std::unique_ptr<xa::ImaBlockDecoder> decoder;
    // For any other format no module is loaded and decoder stays null; it is passed on as null to
    // extractedFrameCount() and extractTrack().
    if (inspection.format == xa::XATrackFormat::ImaAdpcm) {
        if (!modules.loadCompressor(context)) {
            return ExitModuleMissing;
        }
        try {
            decoder = std::make_unique<xa::ImaBlockDecoder>(inspection.header->BlockSize,
                                                            xa::XAChannelCount);
        } catch (const xa::ImaDecoderError& error) {
            context.err << "veltrane: " << quotedName(xaPath_) << ": " << error.what() << "\n";
            return ExitBadInput;
        }
    }

    // Everything that can be refused is refused before the first file is made.
    std::vector<std::string> wavPaths;
    for (const xa::XATrackLayout& track : inspection.tracks) {
        // The empty entry keeps the indexes of wavPaths and inspection.tracks in step; leaving it
        // out would give the next track the wrong name.
        if (track.truncated && track.presentByteLength == 0) {
            wavPaths.emplace_back(); // nothing of it is in the file
            continue;
        }
        const std::string wavPath = wavPathFor(outputFolder_, xaPath_, track.index);
        // The size after decoding, not the size in the XA file. A 16-bit stereo frame takes 4
        // bytes, so 1000 frames come to 4000 bytes.
        const std::int64_t dataByteLength =
            xa::extractedFrameCount(inspection, track, decoder.get()) * xa::XAPcmFrameByteLength;
        if (dataByteLength > WavWriter::MaxDataByteLength) {
            context.err << "veltrane: track " << track.index << " decodes to " << dataByteLength
                        << " bytes, more than a WAV file can hold\n";
            return ExitWriteFailed;
        }
        std::error_code ignored;
        // The overload with an error_code does not throw for a failed lookup but answers false;
        // publishWav() still refuses to replace a file in that case.
        if (!force_ && std::filesystem::exists(platform::toPath(wavPath), ignored)) {
            context.err << "veltrane: " << quotedName(wavPath)
                        << " already exists; use --force to replace it\n";
            return ExitWriteFailed;
        }
        wavPaths.push_back(wavPath);
    }
    platform::endCleanlyOnInterrupt();
    std::error_code folderError;
    // A folder that already exists is not an error.
    std::filesystem::create_directories(platform::toPath(outputFolder_), folderError);
    if (folderError) {
        context.err << "veltrane: cannot create the folder " << quotedName(outputFolder_) << ": "
                    << folderError.message() << "\n";
        return ExitWriteFailed;
    }

    // Tracks are finished one by one, so when the second fails, the WAV file of the first is
    // already in place and stays.
    for (std::size_t i = 0; i < inspection.tracks.size(); ++i) {
        const xa::XATrackLayout& track = inspection.tracks[i];
        if (wavPaths[i].empty()) {
            context.out << "Track #" << track.index << ": not written, none of its "
                        << counted(track.byteLength, "byte") << " is in the file\n";
            continue;
        }
        try {
            // The writer works on staged.file(), so staged comes first and outlives it. Publishing
            // must be the last step: once the file is moved, its name promises complete content.
            StagedOutputFile staged;
            stageWav(staged, wavPaths[i]);
            WavWriter writer(staged.file(), wavPaths[i], inspection.header->SampleRate,
                             xa::XAChannelCount);
            xa::extractTrack(*source, inspection, track, decoder.get(), writer);
            writer.finish();
            publishWav(staged, wavPaths[i], force_);
        } catch (const xa::ByteSourceError& error) {
            context.err << "veltrane: " << error.what() << "\n";
            return ExitBadInput;
        } catch (const xa::ImaDecoderError& error) {
            context.err << "veltrane: " << quotedName(xaPath_) << ": " << error.what() << "\n";
            return ExitBadInput;
        } catch (const std::runtime_error& error) {
            // Failures from stageWav() and publishWav() land here. An exception such as
            // std::bad_alloc is no runtime_error and passes on to runCommandLine(), which returns
            // ExitFailed.
            context.err << "veltrane: " << error.what() << "\n";
            return ExitWriteFailed;
        }
        context.out << "Track #" << track.index << ": " << shownText(wavPaths[i]) << ", "
                    << counted(xa::extractedFrameCount(inspection, track, decoder.get()), "frame")
                    << ", " << inspection.header->SampleRate << " Hz";
        if (track.truncated) {
            // With 10000 bytes declared and 6000 present, this reports 4000 as missing.
            context.out << ", cut short: " << track.byteLength - track.presentByteLength << " of "
                        << counted(track.byteLength, "byte") << " missing";
        }
        context.out << "\n";
    }
    // Other errors returned before anything was written, so only truncation can be left here. The
    // status is ExitBadInput although the WAV files were written, so that a script notices the
    // loss.
    if (inspection.hasErrors()) {
        context.err << "veltrane: " << quotedName(xaPath_)
                    << " is truncated; what it holds was extracted\n";
        return ExitBadInput;
    }
    return ExitSuccess;
}

} // namespace veltrane::cli
