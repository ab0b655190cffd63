// One subcommand of the program: its options, bound to its members, and what
// it does with them.
#pragma once

#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

namespace veltrane::cli {

// What a command talks to. The streams are the program's standard output and
// error, or string streams when a test runs a command in-process.
struct CommandContext {
    std::ostream& out;
    std::ostream& err;
    // A progress bar is drawn on err only when it is a terminal.
    bool errIsTerminal = false;
    // Where the codec modules are loaded from first (ends in '/').
    std::string programFolder;
    // The bar erases its line with an escape code only where err takes them;
    // elsewhere it blanks the line with spaces.
    bool errTakesEscapeCodes = true;
};

class Command {
public:
    virtual ~Command() = default;
    virtual std::string name() const = 0;
    virtual std::string summary() const = 0;
    // Declares the command's arguments and options on its CLI11 subcommand.
    virtual void declareOptions(CLI::App& command) = 0;
    // Runs after a successful parse; the result is an ExitStatus.
    virtual int run(CommandContext& context) = 0;
};

} // namespace veltrane::cli
