#include "JobsFile.h"

#include <FileSystem.h>

namespace veltrane::cli {

namespace {

std::string resolved(const std::string& path, const std::string& baseFolder) {
    if (path.empty() || baseFolder.empty() || platform::toPath(path).is_absolute()) {
        return path;
    }
    return platform::fromPath(platform::toPath(baseFolder) / platform::toPath(path));
}

ConversionJob parseJobWords(const std::vector<std::string>& words) {
    CLI::App parser{"jobs line"};
    parser.set_help_flag();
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

} // namespace

std::vector<std::string> splitJobWords(const std::string& line) {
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
        } else if (c == '"') {
            inWord = true;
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
            inWord = true;
            const std::size_t end = line.find('\'', i + 1);
            if (end == std::string::npos) {
                throw JobLineError("unterminated ' quote");
            }
            word += line.substr(i + 1, end - i - 1);
            i = end;
        } else if (c == '\\' && i + 1 < line.size()) {
            inWord = true;
            word += line[++i];
        } else {
            inWord = true;
            word += c;
        }
    }
    if (inWord) {
        words.push_back(word);
    }
    return words;
}

JobsFileContent parseJobsFile(std::istream& in, const std::string& baseFolder) {
    JobsFileContent content;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        try {
            const std::vector<std::string> words = splitJobWords(line);
            if (words.empty()) {
                continue;
            }
            ConversionJob job = parseJobWords(words);
            job.xaPath = resolved(job.xaPath, baseFolder);
            job.track0Path = resolved(job.track0Path, baseFolder);
            job.track1Path = resolved(job.track1Path, baseFolder);
            if (const std::optional<std::string> refusal = outputReplacesInput(job)) {
                throw JobLineError(*refusal);
            }
            content.jobs.push_back({lineNumber, std::move(job)});
        } catch (const JobLineError& error) {
            content.errors.push_back(std::to_string(lineNumber) + ": " + error.what());
        }
    }

    // Jobs run in parallel: two of them on one output would write the same
    // file at once, and a job reading another's output would read it half
    // done. Files are compared by identity, not by spelling: "o.xa" and
    // "./o.xa", or two hard links of one file, are one file.
    const auto writerOf = [&](const std::string& path, std::size_t before) -> const JobsFileJob* {
        for (std::size_t i = 0; i < before; ++i) {
            if (platform::isSameFile(content.jobs[i].job.xaPath, path)) {
                return &content.jobs[i];
            }
        }
        return nullptr;
    };
    const std::size_t jobCount = content.jobs.size();
    for (std::size_t i = 0; i < jobCount; ++i) {
        const JobsFileJob& entry = content.jobs[i];
        if (const JobsFileJob* writer = writerOf(entry.job.xaPath, i)) {
            content.errors.push_back(std::to_string(entry.lineNumber) + ": \"" + entry.job.xaPath +
                                     "\" is also written by line " +
                                     std::to_string(writer->lineNumber));
        }
    }
    for (const JobsFileJob& entry : content.jobs) {
        for (const std::string& input : {entry.job.track0Path, entry.job.track1Path}) {
            if (input.empty()) {
                continue;
            }
            if (const JobsFileJob* writer = writerOf(input, jobCount)) {
                content.errors.push_back(std::to_string(entry.lineNumber) + ": \"" + input +
                                         "\" is the output of line " +
                                         std::to_string(writer->lineNumber));
            }
        }
    }
    return content;
}

} // namespace veltrane::cli
