/*
 * Runs the conversions of a jobs file on several threads, with a log per job on standard error and
 * the totals on standard output. The whole file is read and parsed first, and one bad line stops
 * the batch before any job starts. Workers then draw job numbers from a shared counter until none
 * are left. Each result goes into the slot of its job, under the one lock that also covers
 * printing, so an interrupt can sum up the finished jobs at any moment.
 */
#include "cli/BatchCommand.h"

#include "cli/ExitStatus.h"
#include "cli/JobsFile.h"
#include "cli/ModuleSession.h"

#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/Termination.h"
#include "text/Counted.h"
#include "text/ShownText.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <ostream>
#include <sstream>
#include <system_error>
#include <thread>

namespace veltrane::cli {

namespace {

// One slot per job, at the same index as in the parsed file. The status starts as failed, so a job
// that never got a result cannot pass for a success.
struct JobOutcome {
    int status = ExitFailed;
    bool finished = false; // set under the printing lock once the job's log is out
    std::vector<std::string> lines;
};

// The summary of the jobs that have finished: all of them after a full run,
// those done so far after an interrupt.
void printSummary(std::ostream& out, const JobsFileContent& content,
                  const std::vector<JobOutcome>& outcomes, bool interrupted) {
    const std::size_t jobCount = outcomes.size();
    std::size_t finishedCount = 0;
    std::size_t failedCount = 0;
    for (const JobOutcome& outcome : outcomes) {
        // Only finished jobs count as failed, so finished minus failed is the number written. With
        // 10 jobs, 6 finished and 2 of those failed, an interrupt reports 4 written, 2 failed and
        // 4 not done.
        finishedCount += outcome.finished ? 1 : 0;
        failedCount += outcome.finished && outcome.status != ExitSuccess ? 1 : 0;
    }
    if (interrupted) {
        out << "Batch: interrupted after " << finishedCount << " of " << counted(jobCount, "job")
            << ", " << finishedCount - failedCount << " written, " << failedCount << " failed, "
            << jobCount - finishedCount << " not done\n";
    } else {
        // Subtracting from the full job count is right only because every job has finished by now.
        out << "Batch: " << counted(jobCount, "job") << ", " << jobCount - failedCount
            << " written, " << failedCount << " failed\n";
    }
    for (std::size_t i = 0; i < jobCount; ++i) {
        if (outcomes[i].finished && outcomes[i].status != ExitSuccess) {
            out << "  failed: line " << content.jobs[i].lineNumber << ": "
                << shownText(content.jobs[i].job.request.XAPath) << "\n";
        }
    }
    // Pushes the text out now, so that a failed write shows in the stream's state, which
    // giveSummary tests next.
    out.flush();
}

// Standard error takes the summary when standard output cannot (its reader
// gone, its disk full).
void giveSummary(CommandContext& context, const JobsFileContent& content,
                 const std::vector<JobOutcome>& outcomes, bool interrupted) {
    printSummary(context.out, content, outcomes, interrupted);
    if (!context.out) {
        printSummary(context.err, content, outcomes, interrupted);
    }
}

// Only ExitWriteFailed means that part of a file was written; every other failure is reported as
// no file at all.
std::string statusText(int status) {
    switch (status) {
    case ExitSuccess:
        return "written";
    case ExitWriteFailed:
        return "failed: the file was written only in part";
    default:
        return "failed: no file written";
    }
}

// The whole jobs file, read without ever waiting on a FIFO or a device.
std::error_code readJobsFile(const std::string& path, std::string& text) {
    const platform::Expected<platform::InputFile> file = platform::InputFile::open(path);
    if (!file) {
        return file.error();
    }
    text.resize(static_cast<std::size_t>(file->byteLength()));
    const platform::Expected<std::int64_t> count = file->readAt(0, text.data(), file->byteLength());
    if (!count) {
        return count.error();
    }
    // Fewer bytes may arrive than the length promised; without the cut, the text would end in NUL
    // bytes that were never in the file.
    text.resize(static_cast<std::size_t>(*count));
    return {};
}

// Enough for any core count in use; beyond it, threads add only memory, as
// each job holds its decoded tracks.
constexpr unsigned maxParallelJobCount = 256;

// CLI11 takes an empty string as approval and any other text as the error message. The end check
// refuses trailing characters: "8" passes, while "0", "257", "4x" and "-1" are turned down.
const CLI::Validator parallelJobCountRange(
    [](const std::string& text) {
        unsigned count = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
        if (error == std::errc() && end == text.data() + text.size() && count >= 1 &&
            count <= maxParallelJobCount) {
            return std::string();
        }
        return quotedName(text) + " is not a whole number from 1 to " +
               std::to_string(maxParallelJobCount);
    },
    "", "job count");

} // namespace

std::string BatchCommand::summary() const {
    return "Run the conversions listed in a jobs file, several at a time";
}

void BatchCommand::declareOptions(CLI::App& command) {
    command.add_option("JOBS", jobsPath_, "The jobs file: one conversion per line")->required();
    // A typed 0 is refused, which leaves 0 free for run to read as one job per core.
    command
        .add_option("-j,--jobs", parallelJobCount_,
                    "Conversions to run at the same time, from 1 to " +
                        std::to_string(maxParallelJobCount) + " (default: one per processor core)")
        ->check(parallelJobCountRange);
    command.add_flag("--no-backup", noBackup_,
                     "Keep no file that a job replaces (by default each is kept beside it as "
                     "NAME.bak, unless a NAME.bak already exists)");
    // This text repeats rules that the code keeps elsewhere, such as the statuses that run
    // returns, and has to change along with them. Backslashes are doubled for C++, so the four
    // before "server" print as two.
    command.footer(
        "Jobs file: one conversion per line,\n"
        "  OUT.XA TRACK0 [TRACK1] --game driv3r|dpl [--compress] [--resample] [--adapt]\n"
        "Words are separated by blanks. A word that begins with # starts a comment; empty lines "
        "are skipped. The file is UTF-8 text (a byte-order mark and CR LF line ends are fine; a "
        "NUL byte is an error naming the line; a file saved as UTF-16 or in a legacy code page "
        "is refused as a whole). Relative paths are relative to "
        "the jobs file's folder. No two jobs may write the same file, and no job may read "
        "another's output.\n\n"
        "On Windows a backslash is a path separator, never an escape: quote a path that holds "
        "blanks with \"...\"; a single quote is an ordinary character:\n"
        "  music\\01.xa \"C:\\My Music\\01 Day.mp3\" --game dpl --compress\n"
        "  \\\\server\\share\\02.xa \\\\?\\D:\\tracks\\02.mp3 --game driv3r\n\n"
        "On Linux quote a path that holds blanks with \"...\" (where \\\" and \\\\ stand for \" "
        "and \\) or '...', or put a backslash before the blank:\n"
        "  music/01.xa \"tracks/01 Day.mp3\" --game dpl --compress\n"
        "  music/02.xa tracks/02\\ Night.mp3 \"tracks/it's.mp3\" --game driv3r\n\n"
        "A jobs file with a line that cannot be parsed runs nothing (status 2). Otherwise every "
        "job runs; the log of each job is printed in one piece on standard error as it ends, "
        "and a summary on standard output. The status is 1 when any job failed. "
        "Interrupted (Ctrl+C, SIGTERM, SIGHUP), the batch removes the scratch files of the "
        "jobs under way, keeps every previous file, prints the summary so far and exits with "
        "130 (129, 143).\n\n" +
        std::string(ExitStatusHelp));
}

// Works through checks that each end the command with a status of their own: unreadable file,
// wrong encoding, lines that do not parse, missing modules. Once jobs have run, the status only
// tells whether all of them succeeded.
int BatchCommand::run(CommandContext& context) {
    std::string text;
    if (const std::error_code error = readJobsFile(jobsPath_, text)) {
        context.err << "veltrane: cannot read " << quotedName(jobsPath_) << ": "
                    << platform::errorText(error) << "\n";
        return ExitBadInput;
    }
    std::istringstream in(text);
    // "lists/night.txt" gives "lists"; a bare "night.txt" gives an empty folder.
    const std::string baseFolder = platform::fromPath(platform::toPath(jobsPath_).parent_path());
    const JobsFileContent content = parseJobsFile(in, baseFolder);
    if (content.encodingError) {
        context.err << "veltrane: " << quotedName(jobsPath_) << " " << *content.encodingError
                    << "; nothing was converted\n";
        return ExitUsage;
    }
    if (!content.errors.empty()) {
        // A line's reason may quote its words, as the parser saw them.
        for (const std::string& error : content.errors) {
            context.err << shownText(jobsPath_) << ":" << shownText(error) << "\n";
        }
        context.err << "veltrane: nothing was converted\n";
        return ExitUsage;
    }
    // A file without jobs is a success and needs no modules.
    if (content.jobs.empty()) {
        context.out << "Batch: no jobs in " << quotedName(jobsPath_) << "\n";
        return ExitSuccess;
    }

    // Loaded once, before any worker starts, and in scope until run returns, by which time the
    // workers have been joined.
    ModuleSession modules;
    if (!modules.loadBoth(context)) {
        return ExitModuleMissing;
    }

    const std::size_t jobCount = content.jobs.size();
    // hardware_concurrency may return 0 when the number is unknown; one worker is then the least.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // Never more workers than jobs: on 8 cores, 3 jobs get 3 workers and 20 jobs get 8, or 4 with
    // -j 4.
    const std::size_t workerCount =
        std::min<std::size_t>(jobCount, parallelJobCount_ > 0 ? parallelJobCount_ : cores);
    // Sized once and not resized afterwards, since workers hold references to its elements.
    std::vector<JobOutcome> outcomes(jobCount);
    std::atomic<std::size_t> nextJob{0};
    // Guards the outcomes and the output streams, for the workers and the interrupt alike.
    std::mutex printing;
    platform::endCleanlyOnInterrupt();
    // Registered before any job's scratch file, so that an interrupt removes
    // those first and prints this last.
    const platform::TerminationCleanup summaryOnInterrupt([&] {
        const std::lock_guard lock(printing);
        context.err.flush();
        giveSummary(context, content, outcomes, true);
    });
    // The loop that every worker runs, the calling thread included. The atomic increment hands
    // each index to exactly one of them, and an index past the last job ends the loop.
    const auto work = [&] {
        for (std::size_t index = nextJob++; index < jobCount; index = nextJob++) {
            const JobsFileJob& entry = content.jobs[index];
            std::vector<std::string> lines;
            // A copy, because the parsed jobs are const and the next line changes a setting.
            ConversionJob job = entry.job;
            // --no-backup can only switch keeping off; a job that already asks for no backup stays
            // that way.
            job.keepPreviousFile = job.keepPreviousFile && !noBackup_;
            // An interrupt tells, for each job it cuts short, what became of
            // that job's previous file, before the summary.
            const JobReport interruptReport = [&](const std::string& text) {
                const std::lock_guard lock(printing);
                context.err << "== Job " << index + 1 << "/" << jobCount << " (line "
                            << entry.lineNumber << "): " << printableLogText(text) << "\n";
                context.err.flush();
            };
            // The printing lock must not be held during this call, since interruptReport takes it
            // and a std::mutex cannot be locked twice by one thread. Log lines therefore gather in
            // a vector of this job's own and are printed below.
            const int status = runConversionJob(
                job, [&lines](const std::string& text) { lines.push_back(printableLogText(text)); },
                {}, interruptReport);
            if (platform::isTerminating()) {
                return; // the interrupt's summary tells what became of this job
            }
            // Held to the end of the pass, so that the result and the whole log appear together
            // and no other job's lines fall between them.
            const std::lock_guard lock(printing);
            JobOutcome& outcome = outcomes[index];
            outcome.status = status;
            outcome.lines = std::move(lines);
            outcome.finished = true;
            context.err << "== Job " << index + 1 << "/" << jobCount << " (line "
                        << entry.lineNumber << "): " << shownText(entry.job.request.XAPath) << "\n";
            for (const std::string& line : outcome.lines) {
                context.err << line << "\n";
            }
            context.err << "== Job " << index + 1 << ": " << statusText(outcome.status) << "\n";
            context.err.flush();
        }
    };
    // Counting from 1 leaves a place for the calling thread: 4 workers are 3 new threads and this
    // one.
    std::vector<std::jthread> workers;
    for (std::size_t i = 1; i < workerCount; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the threads that did start, and this one, share the jobs
        }
    }
    work();
    // Destroying a jthread joins it, so this waits for the jobs still running. After it no worker
    // touches the outcomes, and they can be read without the lock.
    workers.clear();

    const bool anyFailed =
        std::any_of(outcomes.begin(), outcomes.end(),
                    [](const JobOutcome& outcome) { return outcome.status != ExitSuccess; });
    {
        // Keeps this summary from mixing with one that an interrupt prints at the same moment.
        const std::lock_guard lock(printing);
        giveSummary(context, content, outcomes, false);
    }
    return anyFailed ? ExitFailed : ExitSuccess;
}

} // namespace veltrane::cli
