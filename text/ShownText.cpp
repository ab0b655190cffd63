/*
 * Walks text one UTF-8 character at a time to escape, check or repair it. One decoder,
 * utf8CharacterLength, decides what counts as a character, so all three jobs agree on where each
 * one ends. It returns 0 for a bad byte; the escaping and repairing loops then advance by a single
 * byte, which keeps them moving and lets them find a valid character that starts right after it.
 */
#include "text/ShownText.h"

#include <cstdint>
#include <cstdio>

namespace veltrane {

namespace {

// Length of the valid UTF-8 character at text[at], or 0 when the byte there
// does not begin one.
std::size_t utf8CharacterLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The smallest code point that needs this many bytes. Anything lower is an overlong form: C0
    // 80 decodes to 0, below 0x80, and is refused.
    std::uint32_t lowest = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        lowest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        lowest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        lowest = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop below, which would otherwise read past the end of a character that
    // is cut short.
    if (at + length > text.size()) {
        return 0;
    }
    // Keeps the lead byte's payload bits; each later byte adds six. E2 82 AC gives 0x2, then 0x82,
    // then 0x20AC.
    std::uint32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return length;
}

void appendEscapedByte(std::string& shown, std::uint8_t byte) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
    shown += escaped;
}

std::string shown(std::string_view text, bool keepLineBreaks) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        // Tested before the control characters, or both bytes would be escaped. A lone \r or \n
        // still is.
        if (keepLineBreaks && text.substr(at, 2) == "\r\n") {
            result += "\r\n";
            at += 2;
            continue;
        }
        const std::size_t length = utf8CharacterLength(text, at);
        if (length == 0 || (length == 1 && (byte < 0x20 || byte == 0x7F))) {
            appendEscapedByte(result, byte);
            at += 1;
        } else if (length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) < 0xA0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X",
                          static_cast<std::uint8_t>(text[at + 1]));
            result += escaped;
            at += 2;
        } else {
            result.append(text.substr(at, length));
            at += length;
        }
    }
    return result;
}

} // namespace

std::string shownText(std::string_view text) {
    return shown(text, false);
}

std::string quotedName(std::string_view name) {
    return "\"" + shownText(name) + "\"";
}

std::string shownLogText(std::string_view text) {
    return shown(text, true);
}

bool isValidUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterLength(text, at);
        if (length == 0) {
            return false;
        }
        at += length;
    }
    return true;
}

std::string validUtf8(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8CharacterLength(text, at);
        if (length == 0) {
            result += "\xEF\xBF\xBD";
            at += 1;
        } else {
            result.append(text.substr(at, length));
            at += length;
        }
    }
    return result;
}

} // namespace veltrane
