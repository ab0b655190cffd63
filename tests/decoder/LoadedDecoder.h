// The real decoder module, loaded at run time from the program's folder as
// the program loads it, and small tools around its sources.
#pragma once

#include "engine/Audiere.h"
#include "modules/audiere/include/audiere.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace veltrane::test {

// The module's path in the program's folder.
std::string decoderModulePath();

// The entry points of the loaded module, which is held until the test
// program ends; throws when the module or an entry point is missing.
const AudiereEntryPoints& decoder();

// Holds one reference to a source (taken on construction) and gives it back.
class SourceRef {
public:
    explicit SourceRef(audiere::SampleSource* source);
    ~SourceRef();
    SourceRef(const SourceRef&) = delete;
    SourceRef& operator=(const SourceRef&) = delete;
    audiere::SampleSource* get() const { return source_; }
    audiere::SampleSource* operator->() const { return source_; }
    explicit operator bool() const { return source_ != nullptr; }

private:
    audiere::SampleSource* source_;
};

// Opens a file with FF_AUTODETECT (or the given format) and takes a reference.
SourceRef openSource(const std::string& path, audiere::FileFormat format = audiere::FF_AUTODETECT);

struct SourceFormat {
    int channelCount = 0;
    int sampleRate = 0;
    audiere::SampleFormat sampleFormat = audiere::SF_S16;
};
SourceFormat formatOf(audiere::SampleSource* source);

// Every byte the source delivers from its position to its end, read in
// chunks of chunkFrameCount frames as a streaming caller would.
std::vector<std::uint8_t> readToEnd(audiere::SampleSource* source, int chunkFrameCount = 4096);

// The same bytes as 16-bit samples.
std::vector<std::int16_t> asSamples16(const std::vector<std::uint8_t>& bytes);

// Everything written to stdout and stderr (the file descriptors, so that
// output of C libraries is caught too) while action runs.
std::string capturedOutputOf(const std::function<void()>& action);

} // namespace veltrane::test
