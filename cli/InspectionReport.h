// How `info` shows an inspected XA file: as text for people, as JSON for scripts.
#pragma once

#include "xa/XAInspection.h"

#include <ostream>
#include <string>

namespace veltrane::cli {

void writeInspectionText(std::ostream& out, const std::string& path,
                         const xa::XAInspection& inspection);
void writeInspectionJson(std::ostream& out, const std::string& path,
                         const xa::XAInspection& inspection);

// The text as a JSON string literal, quotes included.
std::string jsonString(const std::string& text);

} // namespace veltrane::cli
