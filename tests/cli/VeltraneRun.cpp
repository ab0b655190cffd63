#include "tests/cli/VeltraneRun.h"

#include "cli/CommandLine.h"
#include "tests/support/TestSupport.h"

#include <sstream>

namespace veltrane::test {

VeltraneRun runVeltrane(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    // Like the program's standard error in a pipe: no terminal, so no bar.
    cli::CommandContext context{out, err, false, builtProgramFolder()};
    VeltraneRun run;
    run.exitStatus = cli::runCommandLine(arguments, context);
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace veltrane::test
