#include "platform/Console.h"

#include "platform/Termination.h"

namespace veltrane::platform {

namespace {

// Text held before it is written even without an end of line.
constexpr std::size_t HeldBytes = 4096;

// The length of text without a UTF-8 character cut at its end.
std::size_t wholeCharacters(std::string_view text) {
    std::size_t start = text.size();
    // A character is at most four bytes: look at most three back for its lead.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0) == 0x80) {
            continue; // a continuation byte
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        start = text.size() - back;
        return length > back ? start : text.size();
    }
    return text.size(); // not UTF-8 at the end: written as it is
}

} // namespace

Utf8LineBuffer::~Utf8LineBuffer() {
    if (!pending_.empty()) {
        writer_(pending_);
    }
}

Utf8LineBuffer::int_type Utf8LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    pending_ += traits_type::to_char_type(c);
    if (pending_.back() == '\n' || pending_.size() >= HeldBytes) {
        handOn();
    }
    return c;
}

std::streamsize Utf8LineBuffer::xsputn(const char* text, std::streamsize count) {
    const std::string_view added(text, static_cast<std::size_t>(count));
    pending_ += added;
    if (added.find('\n') != std::string_view::npos || pending_.size() >= HeldBytes) {
        handOn();
    }
    return count;
}

int Utf8LineBuffer::sync() {
    handOn();
    return 0;
}

void Utf8LineBuffer::handOn() {
    const std::size_t length = wholeCharacters(pending_);
    if (length > 0) {
        writer_(std::string_view(pending_).substr(0, length));
        pending_.erase(0, length);
    }
}

StandardOutputStream::StandardOutputStream(StandardStream stream)
    : writing_(consoleWriting(stream)),
      buffer_([this, stream, writing = writing_](std::string_view utf8) {
          if (const std::error_code error = writeStandardStream(stream, writing, utf8)) {
              if (open_) {
                  stream_.setstate(std::ios::badbit);
              }
              // The log's reader gone ends the run; what goes to standard
              // output can still go to the log instead.
              if (stream == StandardStream::Error && isLostReader(error)) {
                  endOnLostReader();
              }
          }
      }),
      stream_(&buffer_) {}

// The buffer outlives the stream and writes what it still holds when it goes.
StandardOutputStream::~StandardOutputStream() {
    open_ = false;
}

} // namespace veltrane::platform
