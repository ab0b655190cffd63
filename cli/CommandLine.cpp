#include "cli/CommandLine.h"

#include "cli/Commands.h"
#include "cli/ExitStatus.h"

#include "text/ShownText.h"

#include <algorithm>
#include <exception>
#include <new>
#include <sstream>

namespace veltrane::cli {

int runCommandLine(const std::vector<std::string>& arguments, CommandContext& context) {
    CLI::App app{"Turns audio tracks into XA files for Driv3r and Driver Parallel Lines, and "
                 "inspects and extracts XA files.",
                 "veltrane"};
    app.set_version_flag("--version", std::string("veltrane ") + VELTRANE_VERSION);
    app.require_subcommand(1, 1);
    // Only words that begin with '-' are options, on Windows too: "/music/a.mp3"
    // is a path. Set before the subcommands, which take it over.
    app.allow_windows_style_options(false);
    app.footer(ExitStatusHelp);

    std::vector<std::unique_ptr<Command>> commands = makeCommands();
    std::vector<std::pair<CLI::App*, Command*>> subcommands;
    for (const auto& command : commands) {
        CLI::App* sub = app.add_subcommand(command->name(), command->summary());
        sub->footer(ExitStatusHelp);
        command->declareOptions(*sub);
        subcommands.emplace_back(sub, command.get());
    }

    try {
        // CLI11 takes a vector of words last to first.
        std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        // The parser's messages quote the words it was given, as they are.
        std::ostringstream message;
        const int status = app.exit(error, context.out, message);
        std::istringstream lines(message.str());
        for (std::string line; std::getline(lines, line);) {
            context.err << shownText(line) << "\n";
        }
        return status == 0 ? ExitSuccess : ExitUsage;
    }

    for (const auto& [sub, command] : subcommands) {
        if (sub->parsed()) {
            try {
                return command->run(context);
            } catch (const std::bad_alloc&) {
                context.err << "veltrane: out of memory\n";
                return ExitFailed;
            } catch (const std::exception& error) {
                context.err << "veltrane: " << shownText(error.what()) << "\n";
                return ExitFailed;
            }
        }
    }
    return ExitUsage;
}

} // namespace veltrane::cli
