#include "cli/JobsFile.h"

#include "engine/RequestFiles.h"
#include "platform/FileSystem.h"
#include "text/ShownText.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>

namespace veltrane::cli {

namespace {

// True for a path that names its place without the current folder: on
// Windows a share (\\server\share\...) and a device path (\\?\D:\...) too,
// which the library does not always take for absolute.
bool isAbsolute(const std::string& path) {
    if (platform::toPath(path).is_absolute()) {
        return true;
    }
#ifdef _WIN32
    const auto isSeparator = [](char c) { return c == '\\' || c == '/'; };
    return path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]);
#else
    return false;
#endif
}

std::string resolved(const std::string& path, const std::string& baseFolder) {
    if (path.empty() || baseFolder.empty() || isAbsolute(path)) {
        return path;
    }
    return platform::fromPath(platform::toPath(baseFolder) / platform::toPath(path));
}

// Where the first byte that is not part of a valid UTF-8 character is, if
// any: overlong forms, UTF-16 surrogates and code points beyond Unicode
// included.
std::optional<std::size_t> firstInvalidUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = byte(i);
        std::size_t length = 1;
        char32_t code = lead;
        if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            length = lead <= 0xEF ? 3 : 0;
            code = lead & 0x0F;
        } else if (lead >= 0xC2) {
            length = 2;
            code = lead & 0x1F;
        } else if (lead >= 0x80) {
            length = 0;
        }
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
                !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        if (!valid) {
            return i;
        }
        i += length;
    }
    return std::nullopt;
}

// Text saved as UTF-16 without a byte-order mark: most characters of a jobs
// file are ASCII, so one byte of each pair is NUL, always the same one. A
// stray NUL in UTF-8 text is no such pattern, and is reported on its line.
enum class NulPattern { None, LittleEndian, BigEndian };

NulPattern utf16NulPattern(std::string_view text) {
    std::size_t nulsAt[2] = {0, 0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        nulsAt[i % 2] += text[i] == '\0' ? 1 : 0;
    }
    const std::size_t pairs = text.size() / 2;
    const auto pattern = [&](std::size_t many, std::size_t few) {
        return many > 0 && many >= pairs / 4 && few <= many / 16;
    };
    if (pattern(nulsAt[1], nulsAt[0])) {
        return NulPattern::LittleEndian;
    }
    if (pattern(nulsAt[0], nulsAt[1])) {
        return NulPattern::BigEndian;
    }
    return NulPattern::None;
}

constexpr std::string_view utf8ByteOrderMark = "\xEF\xBB\xBF";

// How the whole text seems to be saved when it is not UTF-8 at all: one
// reason for the file instead of one for each of its lines.
std::optional<std::string> encodingProblem(std::string_view text) {
    const std::string saveAsUtf8 = "; save it as UTF-8";
    const std::string littleEndian = "UTF-16 (\"Unicode\" in Notepad)";
    const std::string bigEndian = "UTF-16 big-endian (\"Unicode big endian\" in Notepad)";
    if (text.starts_with("\xFF\xFE")) {
        return "seems to be saved as " + littleEndian + saveAsUtf8;
    }
    if (text.starts_with("\xFE\xFF")) {
        return "seems to be saved as " + bigEndian + saveAsUtf8;
    }
    switch (utf16NulPattern(text)) {
    case NulPattern::LittleEndian:
        return "seems to be saved as " + littleEndian + saveAsUtf8;
    case NulPattern::BigEndian:
        return "seems to be saved as " + bigEndian + saveAsUtf8;
    case NulPattern::None:
        break;
    }
    if (text.starts_with(utf8ByteOrderMark)) {
        text.remove_prefix(utf8ByteOrderMark.size());
    }
    const std::optional<std::size_t> at = firstInvalidUtf8(text);
    if (!at) {
        return std::nullopt;
    }
    const std::string_view before = text.substr(0, *at);
    const std::size_t lineStart = before.rfind('\n');
    const std::size_t line =
        static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
    const std::size_t column = lineStart == std::string_view::npos ? *at + 1 : *at - lineStart;
    return "is not UTF-8 text (line " + std::to_string(line) + ", column " +
           std::to_string(column) +
           "): it seems to be saved in a legacy code page such as Windows-1252 (\"ANSI\" in "
           "Notepad)" +
           saveAsUtf8;
}

// Why the parser's extra words cannot be taken: an option it does not know,
// or paths beyond OUT TRACK0 [TRACK1], most often one path with blanks that
// was not quoted.
std::string extraWordsError(const std::vector<std::string>& words,
                            const std::vector<std::string>& extras) {
    for (const std::string& extra : extras) {
        if (extra.starts_with("-")) {
            return "unknown option " + quotedName(extra);
        }
    }
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--game") {
            ++i;
        } else if (!words[i].starts_with("-")) {
            paths.push_back(quotedName(words[i]));
        }
    }
    std::string listed;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        listed += (i == 0 ? "" : ", ") + paths[i];
    }
    return std::to_string(paths.size()) + " paths (" + listed +
           "), but a job takes its XA file and one or two tracks: put a path that holds blanks "
           "in double quotes";
}

ConversionJob parseJobWords(const std::vector<std::string>& words) {
    CLI::App parser{"jobs line"};
    parser.set_help_flag();
    // Only words that begin with '-' are options: "/music/a.mp3" is a path.
    parser.allow_windows_style_options(false);
    // Extra words are explained below rather than by the parser.
    parser.allow_extras();
    std::string xaPath;
    ConversionJobOptions options;
    parser.add_option("OUT", xaPath)->required()->check(NonEmptyPath);
    options.declare(parser);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        parser.parse(reversed);
    } catch (const CLI::ParseError& error) {
        throw JobLineError(error.what());
    }
    if (const std::vector<std::string> extras = parser.remaining(); !extras.empty()) {
        throw JobLineError(extraWordsError(words, extras));
    }
    return options.job(xaPath);
}

// A backslash takes the character after it as it is; at the end of the line
// (a CR LF line end included) there is none, and the path was most likely
// written the Windows way.
void refuseTrailingBackslash(const std::string& line, std::size_t at) {
    const std::string_view rest = std::string_view(line).substr(at + 1);
    if (rest.empty() || rest == "\r") {
        throw JobLineError("a backslash at column " + std::to_string(at + 1) +
                           " ends the line: it escapes the character after it, and there is "
                           "none (write \\\\ for a backslash, or / between folders)");
    }
}

void splitPosix(const std::string& line, std::size_t& i, std::string& word) {
    const char c = line[i];
    if (c == '"') {
        for (++i;; ++i) {
            if (i >= line.size()) {
                throw JobLineError("unterminated \" quote");
            }
            if (line[i] == '"') {
                break;
            }
            if (line[i] == '\\' && i + 1 < line.size() &&
                (line[i + 1] == '"' || line[i + 1] == '\\')) {
                ++i;
            }
            word += line[i];
        }
    } else if (c == '\'') {
        const std::size_t end = line.find('\'', i + 1);
        if (end == std::string::npos) {
            throw JobLineError("unterminated ' quote");
        }
        word += line.substr(i + 1, end - i - 1);
        i = end;
    } else if (c == '\\') {
        refuseTrailingBackslash(line, i);
        word += line[++i];
    } else {
        word += c;
    }
}

void splitWindows(const std::string& line, std::size_t& i, std::string& word) {
    if (line[i] != '"') {
        word += line[i];
        return;
    }
    const std::size_t end = line.find('"', i + 1);
    if (end == std::string::npos) {
        throw JobLineError("unterminated \" quote");
    }
    word += line.substr(i + 1, end - i - 1);
    i = end;
}

} // namespace

std::vector<std::string> splitJobWords(const std::string& line, JobsFileSyntax syntax) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                word.clear();
                inWord = false;
            }
        } else if (c == '#' && !inWord) {
            break;
        } else {
            inWord = true;
            if (syntax == JobsFileSyntax::Windows) {
                splitWindows(line, i, word);
            } else {
                splitPosix(line, i, word);
            }
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

JobsFileContent parseJobsFile(std::istream& in, const std::string& baseFolder,
                              JobsFileSyntax syntax) {
    JobsFileContent content;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (std::optional<std::string> problem = encodingProblem(text)) {
        content.encodingError = std::move(*problem);
        return content;
    }
    std::istringstream lines(text);
    std::vector<RequestFiles> files;
    std::string line;
    for (int lineNumber = 1; std::getline(lines, line); ++lineNumber) {
        // The byte-order mark that some editors put before UTF-8 text.
        if (lineNumber == 1 && line.starts_with(utf8ByteOrderMark)) {
            line.erase(0, utf8ByteOrderMark.size());
        }
        try {
            // A NUL byte would cut a path short at the system call.
            if (const std::size_t nul = line.find('\0'); nul != std::string::npos) {
                throw JobLineError("a NUL byte at column " + std::to_string(nul + 1));
            }
            const std::vector<std::string> words = splitJobWords(line, syntax);
            if (words.empty()) {
                continue;
            }
            ConversionJob job = parseJobWords(words);
            ConversionRequest& request = job.request;
            request.XAPath = resolved(request.XAPath, baseFolder);
            request.Track0Path = resolved(request.Track0Path, baseFolder);
            request.Track1Path = resolved(request.Track1Path, baseFolder);
            // Looked up once: the collisions between jobs below use them too.
            RequestFiles identities = identifyRequestFiles(request);
            if (const std::optional<int> index = trackNamedByOutput(identities)) {
                throw JobLineError(trackReplacedByOutput(job, *index));
            }
            content.jobs.push_back({lineNumber, std::move(job)});
            files.push_back(std::move(identities));
        } catch (const JobLineError& error) {
            content.errors.push_back(std::to_string(lineNumber) + ": " + error.what());
        }
    }

    // Jobs run in parallel: two of them on one output would write the same
    // file at once, and a job reading another's output would read it half
    // done. Files are compared by identity, not by spelling: "o.xa" and
    // "./o.xa", or two hard links of one file, are one file.
    std::unordered_map<platform::FileIdentity, std::size_t, platform::FileIdentityHash> writers;
    for (std::size_t i = 0; i < content.jobs.size(); ++i) {
        if (!files[i].output) {
            continue;
        }
        const auto [first, isNew] = writers.try_emplace(*files[i].output, i);
        if (!isNew) {
            const JobsFileJob& entry = content.jobs[i];
            content.errors.push_back(std::to_string(entry.lineNumber) + ": " +
                                     quotedName(entry.job.request.XAPath) +
                                     " is also written by line " +
                                     std::to_string(content.jobs[first->second].lineNumber));
        }
    }
    for (std::size_t i = 0; i < content.jobs.size(); ++i) {
        const JobsFileJob& entry = content.jobs[i];
        const std::string* const tracks[] = {&entry.job.request.Track0Path,
                                             &entry.job.request.Track1Path};
        for (int index = 0; index < 2; ++index) {
            if (!files[i].tracks[index]) {
                continue;
            }
            const auto writer = writers.find(*files[i].tracks[index]);
            if (writer != writers.end()) {
                content.errors.push_back(std::to_string(entry.lineNumber) + ": " +
                                         quotedName(*tracks[index]) + " is the output of line " +
                                         std::to_string(content.jobs[writer->second].lineNumber));
            }
        }
    }
    return content;
}

} // namespace veltrane::cli
