// The engine's only reporting channel.
#pragma once

#include <functional>
#include <string>

namespace veltrane {

using LogSink = std::function<void(const std::string& text)>;

// Appends one text as a new line to the log of the current thread's front end.
// A text may hold "\r\n", which a log view shows as two lines; any other
// control character, and any byte that is not UTF-8, reaches the sink escaped
// (as \xNN). Without a sink the line is dropped.
void LogLine(const std::string& text);

// Connects a front end's log view to LogLine for the current thread for as
// long as it lives; the previous sink comes back afterwards. Conversions on
// other threads (a batch) each connect their own.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink previous_;
};

} // namespace veltrane
