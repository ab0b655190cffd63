// Feeds arbitrary bytes to the XA inspection and to both of `info`'s reports.
#include "cli/InspectionReport.h"
#include "fuzz/AllocationGuard.h"
#include "xa/XAInspection.h"

#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veltrane;
    // Texts and the report grow with the number of problems, never with what
    // the header claims.
    const fuzz::AllocationGuard guard(size + 64 * 1024);
    const xa::MemoryByteSource source({data, size});
    const xa::XAInspection inspection = xa::inspectXA(source);
    std::ostringstream report;
    cli::writeInspectionText(report, "fuzz.xa", inspection);
    cli::writeInspectionJson(report, "fuzz.xa", inspection);
    return 0;
}
