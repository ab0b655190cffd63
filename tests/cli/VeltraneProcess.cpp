/*
 * Runs a program as a child process with an empty standard input and returns its output, error
 * text and exit status. The Windows and POSIX halves follow the same order: create two pipes,
 * start the child on their write ends, close the parent's copies of those ends, read until both
 * streams end, then wait for the exit. Both streams are drained side by side, because a child
 * blocked on one full pipe would never finish the other; Windows uses a second thread for this,
 * POSIX uses poll. Only the POSIX half can send a signal during the run.
 */
#include "tests/cli/VeltraneProcess.h"

#include "tests/support/TestSupport.h"

#include <array>
#include <stdexcept>

#ifdef _WIN32
#include "platform/windows/Win32Api.h"

#include <thread>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; it is passed on so that the child gets the test's
// own environment.
extern char** environ;
#endif

namespace veltrane::test {

#ifdef _WIN32

namespace {

// Sole owner of a Win32 handle. Copying is deleted because two owners would close the same handle
// twice.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    // For calls that store a new handle through a pointer. Use it only while empty, since a handle
    // already held would be overwritten without being closed.
    HANDLE* out() { return &handle_; }
    void reset() {
        // Both values mean no handle: CreateFileW reports failure with INVALID_HANDLE_VALUE, other
        // calls leave null.
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

// One word of a command line as the C runtime's argument parser reads it back:
// quoted, with backslashes doubled only where they precede a quote.
std::wstring quotedWord(const std::wstring& word) {
    // An empty word needs its quotes too, or it would vanish from the command line.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return word;
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : word) {
        // Backslashes are only counted here; what follows them decides how many are written.
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
        // backslash and a quote come out as three and a quote. Before other characters they stay
        // as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    // Backslashes at the end now precede the closing quote, so they are doubled to keep it from
    // being escaped.
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

// Returns once ReadFile fails, as it does when the last write end of the pipe is closed and its
// data is used up.
void readAll(HANDLE pipe, std::string& text) {
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &count, nullptr) && count > 0) {
        text.append(buffer, count);
    }
}

// The program writes text mode: "\r\n" ends its lines on Windows.
std::string withUnixLineEnds(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return only directly before a newline; one standing alone is part of
        // the text and stays.
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            result.push_back(text[i]);
        }
    }
    return result;
}

} // namespace

ProcessResult runProcess(const std::string& programPath, const std::vector<std::string>& arguments,
                         const std::optional<Interruption>& interruption) {
    // Refused before anything is started, so a test that needs an interruption cannot pass without
    // one.
    if (interruption) {
        throw std::logic_error("console control events cannot be sent to a program under test");
    }
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle outRead, outWrite, errRead, errWrite;
    if (!CreatePipe(outRead.out(), outWrite.out(), &inheritable, 0) ||
        !CreatePipe(errRead.out(), errWrite.out(), &inheritable, 0)) {
        throw std::runtime_error("cannot create a pipe");
    }
    // Only the child's ends are inherited.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    Handle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                           OPEN_EXISTING, 0, nullptr));

    const std::wstring program = fsPath(programPath).wstring();
    std::wstring commandLine = quotedWord(program);
    for (const std::string& argument : arguments) {
        commandLine += L' ' + quotedWord(fsPath(argument).wstring());
    }

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three standard handles set below are ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.get();
    startup.hStdOutput = outWrite.get();
    startup.hStdError = errWrite.get();
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer because CreateProcessW may modify it. TRUE
    // lets the child inherit the handles marked inheritable.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start " + programPath);
    }
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);
    // The child has its own copies by now. While the parent kept a write end open, readAll would
    // wait for ever.
    outWrite.reset();
    errWrite.reset();
    nul.reset();

    ProcessResult result;
    // The thread touches only result.err and this one only result.out until the join, so no lock
    // is needed.
    std::thread errReader([&] { readAll(errRead.get(), result.err); });
    readAll(outRead.get(), result.out);
    errReader.join();
    // The streams can end before the process does, and asking then would give STILL_ACTIVE instead
    // of an exit code.
    WaitForSingleObject(processHandle.get(), INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(processHandle.get(), &exitCode);
    // An exception code (0xC0000005 and the like) means the program crashed.
    result.exitStatus = exitCode >= 0xC0000000u ? -1 : static_cast<int>(exitCode);
    // Converted only when complete, so a line end split between two reads is still recognised.
    result.out = withUnixLineEnds(result.out);
    result.err = withUnixLineEnds(result.err);
    return result;
}

#else

namespace {

class Pipe {
public:
    Pipe() {
        // O_CLOEXEC closes the original descriptors in the child; the copies made by dup2 for its
        // standard streams do not carry the flag and stay open.
        if (::pipe2(ends_.data(), O_CLOEXEC) != 0) {
            throw std::runtime_error("cannot create a pipe");
        }
    }
    ~Pipe() {
        closeEnd(0);
        closeEnd(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return ends_[0]; }
    int writeEnd() const { return ends_[1]; }
    void closeEnd(int end) {
        if (ends_[end] >= 0) {
            ::close(ends_[end]);
            // Marks the end as closed, so the destructor does not close a number that may since
            // belong to another file.
            ends_[end] = -1;
        }
    }

private:
    std::array<int, 2> ends_{-1, -1};
};

} // namespace

ProcessResult runProcess(const std::string& programPath, const std::vector<std::string>& arguments,
                         const std::optional<Interruption>& interruption) {
    Pipe out;
    Pipe err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);

    std::vector<std::string> words{programPath};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        // argv points into words, which must not grow or change from here until the child is
        // started.
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn returns the error number itself, not -1 with errno.
    const int spawned =
        posix_spawn(&pid, programPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start " + programPath);
    }
    // End of file arrives only when no write end is left open, the parent's included.
    out.closeEnd(1);
    err.closeEnd(1);

    // Reads both streams as the program writes them, so that neither pipe
    // fills up and the interruption's trigger is seen when it is printed.
    using Clock = std::chrono::steady_clock;
    constexpr auto never = Clock::time_point::max();
    auto signalAt = never;
    ProcessResult result;
    std::array<pollfd, 2> readers{pollfd{out.readEnd(), POLLIN, 0},
                                  pollfd{err.readEnd(), POLLIN, 0}};
    std::array<std::string*, 2> texts{&result.out, &result.err};
    int open = 2;
    while (open > 0) {
        const auto now = Clock::now();
        // The child has not been waited for yet, so its pid cannot have passed to another process
        // even if it has ended.
        if (!result.signalSent && now >= signalAt) {
            ::kill(pid, interruption->signalNumber);
            result.signalSent = true;
        }
        int timeoutMs = -1;
        // With a signal pending, poll waits no longer than the time left, rounded down: 12.7 ms
        // gives 12, and the loop comes round again for the rest. Otherwise it waits for output
        // without limit.
        if (!result.signalSent && signalAt != never) {
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(signalAt - now).count());
        }
        if (::poll(readers.data(), readers.size(), timeoutMs) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (std::size_t i = 0; i < readers.size(); ++i) {
            // Any event counts, not just POLLIN: a closed pipe may report only POLLHUP, and the
            // read below then finds its end.
            if (readers[i].fd < 0 || readers[i].revents == 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t count = ::read(readers[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                // poll skips negative descriptors, so the finished stream drops out while the
                // other is read on; Pipe still owns and closes the real descriptor.
                readers[i].fd = -1;
                --open;
            }
        }
        // Searches all the error text so far, so a trigger split between two reads is found. Once
        // signalAt is set, later matches do not move it.
        if (interruption && signalAt == never &&
            result.err.find(interruption->trigger) != std::string::npos) {
            signalAt = Clock::now() + interruption->delay;
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal gives -1; one that catches the signal and exits keeps its own
    // status.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

#endif

ProcessResult runVeltraneProgram(const std::vector<std::string>& arguments,
                                 const std::optional<Interruption>& interruption) {
    // The two strings are joined as they are, so the folder must already end with a separator.
    return runProcess(builtProgramFolder() + veltraneFileName, arguments, interruption);
}

} // namespace veltrane::test
