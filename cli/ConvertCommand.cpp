/*
 * Runs a single conversion in the foreground and shows its log, with a progress bar when standard
 * error is a terminal. The job is built and checked against its own tracks first, then the codec
 * modules are loaded, and only then does runConversionJob() start. Its three callbacks share the
 * bar and the error stream, and each takes the same mutex before it touches them.
 */
#include "cli/ConvertCommand.h"

#include "cli/ExitStatus.h"
#include "cli/ModuleSession.h"
#include "cli/ProgressBar.h"

#include "platform/Termination.h"

#include <mutex>
#include <optional>

namespace veltrane::cli {

std::string ConvertCommand::summary() const {
    return "Convert one or two audio tracks into an XA file, as the window does";
}

void ConvertCommand::declareOptions(CLI::App& command) {
    options_.declare(command);
    command
        .add_option("-o,--output", xaPath_,
                    "The XA file to write; an existing file is replaced only once the new one "
                    "is complete")
        ->required()
        ->check(NonEmptyPath);
    command.footer("The run logs each step on standard error, with the window's lines. The "
                   "output is checked before any track is read. An existing output file is "
                   "left untouched when a track cannot be read, breaks the rules, or the new "
                   "file cannot be written whole; a device or a FIFO is refused as output. "
                   "Interrupted (Ctrl+C, SIGTERM, SIGHUP), the run removes its scratch file, "
                   "keeps the previous file and exits with 130 (129, 143).\n\n" +
                   std::string(ExitStatusHelp));
}

int ConvertCommand::run(CommandContext& context) {
    const ConversionJob job = options_.job(xaPath_);
    // Checked before the modules are loaded, so a wrong output name is a usage error even where a
    // module is missing.
    if (const std::optional<std::string> refusal = outputReplacesInput(job)) {
        context.err << "veltrane: " << *refusal << "\n";
        return ExitUsage;
    }
    ModuleSession modules;
    if (!modules.loadBoth(context)) {
        return ExitModuleMissing;
    }
    platform::endCleanlyOnInterrupt();
    std::optional<ProgressBar> bar;
    if (context.errIsTerminal) {
        bar.emplace(context.err, context.errTakesEscapeCodes);
    }
    // An interrupt prints from its own thread, while the run may be printing.
    std::mutex printing;
    // The callbacks capture bar and printing by reference, so both are declared before them and
    // outlive the run. The text is converted before the lock is taken, which keeps the locked part
    // short.
    const JobReport report = [&](const std::string& text) {
        const std::string lines = printableLogText(text);
        const std::lock_guard lock(printing);
        if (bar) {
            bar->printLine(lines);
        } else {
            context.err << lines << "\n";
        }
    };
    // Stays empty without a bar, and the run then gets no progress callback at all.
    ConversionProgress progress;
    if (bar) {
        progress = [&bar, &printing](ConversionStage stage, int trackIndex, double fraction) {
            const std::lock_guard lock(printing);
            // The label reads, for example, "Decoding track #0"; each stage other than Decoding is
            // shown as "Compressing".
            bar->update(
                std::string(stage == ConversionStage::Decoding ? "Decoding" : "Compressing") +
                    " track #" + std::to_string(trackIndex),
                fraction);
        };
    }
    // The bar stays as it was when the interrupt came, its line ended.
    const JobReport interruptReport = [&](const std::string& text) {
        const std::lock_guard lock(printing);
        if (bar) {
            bar->endLine();
        }
        context.err << printableLogText(text) << "\n";
        // Flushed at once, since the program is about to end and buffered text could be lost.
        context.err.flush();
    };
    const int status = runConversionJob(job, report, progress, interruptReport);
    if (bar) {
        bar->clear();
    }
    return status;
}

} // namespace veltrane::cli
