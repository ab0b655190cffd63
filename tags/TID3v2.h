// The ID3v2 tag unit: takes a leading ID3v2 tag off a file in place.
#pragma once

#include <string>

namespace veltrane {

class TID3v2 {
public:
    // When the file begins with "ID3", replaces its content by the bytes that
    // follow the tag. The tag length is 10 plus the header's four size bytes
    // weighted by 2^21, 2^14, 2^7 and 1, each byte taken whole; a footer is
    // not counted, and a length beyond the file's end counts as 0. The rest
    // is written to the scratch file path + "~", which then takes the file's
    // place. The file keeps what makes it that file: a symbolic link is
    // followed (the link stays; the scratch file is made beside the file it
    // names), other hard links, the owner and the mode bits stay, and a
    // read-only file is made writable for the removal and read-only again
    // afterwards, whatever the result. True only when the file was rewritten;
    // on any failure its content is as it was and no scratch file of ours
    // remains.
    bool StripID3v2Tag(const std::string& path);
};

} // namespace veltrane
