#include "cli/JobsFile.h"

#include "engine/RequestFiles.h"
#include "platform/FileSystem.h"

#include <optional>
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

// Why the line's bytes cannot be a line of paths: a NUL byte would cut a path
// short at the system call, and anything that is not UTF-8 names no file.
std::optional<std::string> badText(const std::string& line) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(line[i]); };
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char lead = byte(i);
        if (lead == 0) {
            return "a NUL byte at column " + std::to_string(i + 1);
        }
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
        bool valid = length != 0 && i + length <= line.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (byte(i + k) & 0xC0) == 0x80;
            code = (code << 6) | (byte(i + k) & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points beyond Unicode.
        valid = valid && !(length == 3 && code < 0x800) && !(length == 4 && code < 0x10000) &&
                !(code >= 0xD800 && code <= 0xDFFF) && code <= 0x10FFFF;
        if (!valid) {
            return "not UTF-8 text at column " + std::to_string(i + 1);
        }
        i += length;
    }
    return std::nullopt;
}

ConversionJob parseJobWords(const std::vector<std::string>& words) {
    CLI::App parser{"jobs line"};
    parser.set_help_flag();
    // Only words that begin with '-' are options: "/music/a.mp3" is a path.
    parser.allow_windows_style_options(false);
    std::string xaPath;
    ConversionJobOptions options;
    parser.add_option("OUT", xaPath)->required();
    options.declare(parser);
    std::vector<std::string> reversed(words.rbegin(), words.rend());
    try {
        parser.parse(reversed);
    } catch (const CLI::ParseError& error) {
        throw JobLineError(error.what());
    }
    return options.job(xaPath);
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
    } else if (c == '\\' && i + 1 < line.size()) {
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
    std::vector<RequestFiles> files;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // The byte-order mark that some editors put before UTF-8 text.
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) {
            line.erase(0, 3);
        }
        try {
            if (const std::optional<std::string> problem = badText(line)) {
                throw JobLineError(*problem);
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
            content.errors.push_back(std::to_string(entry.lineNumber) + ": \"" +
                                     entry.job.request.XAPath + "\" is also written by line " +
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
                content.errors.push_back(std::to_string(entry.lineNumber) + ": \"" +
                                         *tracks[index] + "\" is the output of line " +
                                         std::to_string(content.jobs[writer->second].lineNumber));
            }
        }
    }
    return content;
}

} // namespace veltrane::cli
