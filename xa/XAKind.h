// What kind of XA file a path holds (game, number of tracks, compression), and
// the one warning every front end logs before a conversion replaces a valid XA
// file with one of another kind, which the game may refuse or play wrongly.
#pragma once

#include "xa/XAInspection.h"

#include "engine/ConversionRun.h"
#include "format/XAHeader.h"

#include <optional>
#include <string>

namespace veltrane::xa {

struct XAKind {
    TGame game = gmDriv3r;
    int trackCount = 1;
    bool compressed = false;

    bool operator==(const XAKind&) const = default;
};

// An XA file as read from disk: its inspection, and why it is not a valid XA
// file (empty when it is one, warnings allowed).
struct CheckedXAFile {
    XAInspection inspection;
    std::string problem; // the read error, or the format's first error
    bool isValid() const { return problem.empty(); }
};
// Never throws.
CheckedXAFile checkXAFile(const std::string& path);

// Whether a file name ends in ".xa", in any case: how a folder's XA files are
// told from the rest.
bool hasXAExtension(const std::string& name);

// The kind of an inspected file; empty unless it is a valid XA file (warnings
// allowed).
std::optional<XAKind> kindOf(const XAInspection& inspection);
// The kind of the valid XA file at path; empty when nothing readable stands
// there or it is not a valid XA file. Never throws.
std::optional<XAKind> readXAKind(const std::string& path);

// The kind of file that the request writes.
XAKind kindWrittenBy(const ConversionRequest& request);

// "a Driv3r file with 2 tracks", and "a compressed ..." or "a PCM ..." when
// withCompression.
std::string describeXAKind(const XAKind& kind, bool withCompression);

// The "Warning: " line for a request whose XA file already exists as a valid
// XA file of another kind; empty for a like-for-like replacement, a new file,
// or a file that is not a valid XA file. It only warns: the run goes on.
std::optional<std::string> replacementKindWarning(const ConversionRequest& request);

} // namespace veltrane::xa
