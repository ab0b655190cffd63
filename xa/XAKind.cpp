/*
 * Reduces an XA file on disk and a conversion request to the same small value, so that the two can
 * be compared before one replaces the other. A path goes through checkXAFile, which turns
 * exceptions and format errors into text, and then kindOf, which yields a kind only for an
 * inspection without errors. replacementKindWarning sets that result beside kindWrittenBy and
 * words the difference.
 */
#include "xa/XAKind.h"

#include "platform/FileSystem.h"
#include "text/ShownText.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace veltrane::xa {

CheckedXAFile checkXAFile(const std::string& path) {
    CheckedXAFile checked;
    try {
        const FileByteSource source(path);
        // If opening or inspecting throws, this assignment does not happen: inspection keeps its
        // defaults, without a header, and kindOf gives nothing for it.
        checked.inspection = inspectXA(source);
    } catch (const std::exception& error) {
        checked.problem = error.what();
        return checked;
    }
    for (const XAProblem& problem : checked.inspection.problems) {
        if (problem.severity == Severity::Error) {
            checked.problem = problem.text;
            return checked;
        }
    }
    // An empty problem means valid, so an inspection that reports no error but yields no kind
    // needs a text here.
    if (!kindOf(checked.inspection)) {
        checked.problem = "it holds no track";
    }
    return checked;
}

bool hasXAExtension(const std::string& name) {
    // On a shorter name size() - 3 would wrap around and substr would throw; ".xa" alone passes.
    if (name.size() < 3) {
        return false;
    }
    std::string tail = name.substr(name.size() - 3);
    std::transform(tail.begin(), tail.end(), tail.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return tail == ".xa";
}

std::optional<XAKind> kindOf(const XAInspection& inspection) {
    // The header and game tests must come before the dereferences below.
    if (!inspection.isXA || !inspection.header || !inspection.game || inspection.hasErrors() ||
        inspection.tracks.empty()) {
        return std::nullopt;
    }
    return XAKind{*inspection.game, static_cast<int>(inspection.tracks.size()),
                  inspection.header->Compressed != 0};
}

std::optional<XAKind> readXAKind(const std::string& path) {
    if (!platform::fileExists(path)) {
        return std::nullopt;
    }
    // A file that cannot be read is no known kind; whoever reads or replaces
    // it next tells why.
    const CheckedXAFile checked = checkXAFile(path);
    return checked.isValid() ? kindOf(checked.inspection) : std::nullopt;
}

XAKind kindWrittenBy(const ConversionRequest& request) {
    return XAKind{request.Game, request.Track1Path.empty() ? 1 : 2, request.Compress};
}

std::string describeXAKind(const XAKind& kind, bool withCompression) {
    std::string text = "a ";
    if (withCompression) {
        text += kind.compressed ? "compressed " : "PCM ";
    }
    text += gameName(kind.game) + " file with " + std::to_string(kind.trackCount) +
            (kind.trackCount == 1 ? " track" : " tracks");
    return text;
}

std::optional<std::string> replacementKindWarning(const ConversionRequest& request) {
    // Reads the disk now, so call this before the conversion writes to XAPath.
    const std::optional<XAKind> existing = readXAKind(request.XAPath);
    if (!existing) {
        return std::nullopt;
    }
    const XAKind written = kindWrittenBy(request);
    if (*existing == written) {
        return std::nullopt;
    }
    // Compression is named only when it changes, so that the line stays short.
    const bool withCompression = existing->compressed != written.compressed;
    return "Warning: " + quotedName(request.XAPath) + " is " +
           describeXAKind(*existing, withCompression) + "; this conversion writes " +
           describeXAKind(written, withCompression) + ".";
}

} // namespace veltrane::xa
