/*
 * Inspects one XA file and prints the report, or hands a folder over to the folder listing. For a
 * file, the inspection result is first extended with warnings about what extraction would refuse,
 * then written as text or JSON, and only then turned into an exit status. A file that cannot be
 * read ends the run before any report, with a message on the error stream alone.
 */
#include "cli/InfoCommand.h"

#include "cli/ExitStatus.h"
#include "cli/ExtractionLimits.h"
#include "cli/FolderListing.h"
#include "cli/InspectionReport.h"
#include "platform/FolderTree.h"
#include "text/ShownText.h"
#include "xa/XAInspection.h"

namespace veltrane::cli {

std::string InfoCommand::summary() const {
    return "Show an XA file's header, its tracks, and every rule of the format it breaks";
}

void InfoCommand::declareOptions(CLI::App& command) {
    command
        .add_option("PATH", xaPath_,
                    "The XA file to inspect, or a folder to list every XA file under")
        ->required();
    command.add_flag("--json", json_, "Print the report as JSON");
    command.footer("Exits with 0 when the file can be read (warnings allowed), 3 when it cannot "
                   "be read or breaks the format (the report still lists what is wrong).\n\n"
                   "For a folder: one row for each XA file under it, in path order (game, "
                   "tracks, rate, compressed or PCM, each track's length, \"replaced\" when a "
                   "valid NAME.bak stands beside it); a file that is not a valid XA file gets "
                   "a row with the reason, and the exit status is 3.\n\n" +
                   std::string(ExitStatusHelp));
}

int InfoCommand::run(CommandContext& context) {
    // Asked first, because PATH may name either; the listing then decides the exit status by
    // itself.
    if (platform::folderExists(xaPath_)) {
        return listXAFolder(context, xaPath_, json_);
    }
    xa::XAInspection inspection;
    try {
        const xa::FileByteSource source(xaPath_);
        inspection = xa::inspectXA(source);
    } catch (const xa::ByteSourceError& error) {
        context.err << "veltrane: " << error.what() << "\n";
        return ExitBadInput;
    }
    // What the format allows but extract cannot do is flagged as well.
    if (inspection.header && inspection.onlyTruncated()) {
        // A warning and not an error, since the file keeps to the format; a warning alone leaves
        // the exit status at 0.
        if (auto problem = wavRateProblem(inspection.header->SampleRate)) {
            inspection.problems.push_back(
                {xa::Severity::Warning, *problem + "; extract refuses it"});
        }
        if (auto problem = decodingProblem(context, inspection)) {
            inspection.problems.push_back({xa::Severity::Warning, std::move(*problem)});
        }
    }
    // Has to come after the checks above, so that their warnings are in the report, and before the
    // returns below, so that a file that fails still gets its report.
    if (json_) {
        writeInspectionJson(context.out, xaPath_, inspection);
    } else {
        writeInspectionText(context.out, xaPath_, inspection);
    }
    // Tested before the errors, so that a file of another kind is not called a broken XA file.
    if (!inspection.isXA) {
        context.err << "veltrane: " << quotedName(xaPath_) << " is not an XA file\n";
        return ExitBadInput;
    }
    if (inspection.hasErrors()) {
        context.err << "veltrane: " << quotedName(xaPath_) << " is not a valid XA file\n";
        return ExitBadInput;
    }
    return ExitSuccess;
}

} // namespace veltrane::cli
