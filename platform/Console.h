// The program's standard output and error as streams of UTF-8 text. A
// Windows console is written in UTF-16 with the console's own call, so that
// it shows every character whatever its code page; a file, a pipe or a POSIX
// terminal gets the UTF-8 bytes.
#pragma once

#include "platform/Error.h"
#include "platform/Process.h"

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace veltrane::platform {

// How text reaches a standard stream.
enum class ConsoleWriting {
    Utf8Bytes,    // a file, a pipe or a POSIX terminal: the bytes as they are
    Utf16Console, // a Windows console: UTF-16 characters
};
// The way for the stream as it is now: a console only when the stream is a
// character device that answers as a console.
ConsoleWriting consoleWriting(StandardStream stream);

// Writes UTF-8 text to the stream the way given (on Windows, "\n" becomes
// "\r\n" in bytes, as text written by the C library is).
std::error_code writeStandardStream(StandardStream stream, ConsoleWriting writing,
                                    std::string_view utf8);

// True when error, from writeStandardStream, says the stream's reader is gone
// (a closed pipe).
bool isLostReader(std::error_code error);

// Turns on the handling of escape codes where the stream is a console that
// can do it (virtual-terminal processing on Windows): true when the stream
// takes escape codes such as "erase to the end of the line". On Windows a
// console that accepts the mode but would show the codes as text is found
// out by a harmless code whose text, if shown, is blanked again at once.
bool enableEscapeCodes(StandardStream stream);

// A stream buffer that hands its text on in whole UTF-8 characters: at each
// flush, at each end of line and when it holds much, everything up to the
// last complete character goes to the writer; a character cut between two
// writes waits for its end, since half a character would be shown as a
// replacement sign.
class Utf8LineBuffer : public std::streambuf {
public:
    using Writer = std::function<void(std::string_view utf8)>;
    explicit Utf8LineBuffer(Writer writer) : writer_(std::move(writer)) {}
    ~Utf8LineBuffer() override;
    Utf8LineBuffer(const Utf8LineBuffer&) = delete;
    Utf8LineBuffer& operator=(const Utf8LineBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void handOn();

    Writer writer_;
    std::string pending_;
};

// A standard stream of the program, written the way consoleWriting chooses
// when it is made. A failed write leaves the stream bad, so that nothing more
// is tried on it; standard error's reader gone ends the program
// (endOnLostReader).
class StandardOutputStream {
public:
    explicit StandardOutputStream(StandardStream stream);
    ~StandardOutputStream();
    StandardOutputStream(const StandardOutputStream&) = delete;
    StandardOutputStream& operator=(const StandardOutputStream&) = delete;
    std::ostream& stream() { return stream_; }
    ConsoleWriting writing() const { return writing_; }

private:
    ConsoleWriting writing_;
    bool open_ = true;
    Utf8LineBuffer buffer_;
    std::ostream stream_;
};

} // namespace veltrane::platform
