// File names come from outside: they may hold control characters (an escape
// sequence that rewrites the terminal, a line break that forges a log line) or
// bytes that are not UTF-8. Wherever such text is shown, it goes through here.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

// The text as it can safely be shown on a terminal or in a log: valid UTF-8
// passes as it is, backslashes included (Windows paths); control characters
// (C0, DEL, C1) and bytes that are not UTF-8 are written as \xNN (a C1
// character as \u0080 to \u009F). Plain text is returned unchanged.
std::string shownText(std::string_view text);

// A name in double quotes, shown as by shownText: how messages name files.
std::string quotedName(std::string_view name);

// The same, for a log entry whose "\r\n" pairs are meant as line breaks:
// those pairs stay, everything else is escaped as by shownText.
std::string shownLogText(std::string_view text);

// Whether text is valid UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(std::string_view text);

// The text as valid UTF-8: each byte that is not part of a valid character
// becomes U+FFFD. Valid text is returned unchanged.
std::string validUtf8(std::string_view text);

} // namespace veltrane
