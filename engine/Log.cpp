#include "engine/Log.h"

#include "text/ShownText.h"

#include <utility>

namespace veltrane {

namespace {
thread_local LogSink currentSink;
}

// Entries carry file names, which may hold control characters or bytes that
// are not UTF-8: they are shown escaped, never acted on by a terminal.
void LogLine(const std::string& text) {
    if (currentSink) {
        currentSink(shownLogText(text));
    }
}

ScopedLogSink::ScopedLogSink(LogSink sink)
    : previous_(std::exchange(currentSink, std::move(sink))) {}

ScopedLogSink::~ScopedLogSink() {
    currentSink = std::move(previous_);
}

} // namespace veltrane
