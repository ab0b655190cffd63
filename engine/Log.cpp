#include "engine/Log.h"

#include <utility>

namespace veltrane {

namespace {
thread_local LogSink currentSink;
}

void LogLine(const std::string& text) {
    if (currentSink) {
        currentSink(text);
    }
}

ScopedLogSink::ScopedLogSink(LogSink sink)
    : previous_(std::exchange(currentSink, std::move(sink))) {}

ScopedLogSink::~ScopedLogSink() {
    currentSink = std::move(previous_);
}

} // namespace veltrane
