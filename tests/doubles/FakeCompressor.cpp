// A scriptable stand-in for the IMA ADPCM compressor module: it answers what a
// test asks for (failing managers, odd block sizes, odd compressed sizes) and
// reports every call with its arguments. Built once per exported name set.
#include "tests/doubles/FakeModuleControl.h"

#include "modules/imamgr/include/IMAMgr.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// All state here is module-wide. Handles are only echoed in events, so several managers would
// share the same loads and scripts.
FakeEventSink eventSink = nullptr;
// A negative value stands for failure; anything else is the handle that GetIMAManager returns.
int32_t managerResult = 0;
int32_t blockSampleCount = 4082;
// Keyed by the zero-based index in loads, so a size can be scripted before its load happens.
std::map<int32_t, int32_t> scriptedCompressedSizes;
std::vector<std::vector<int16_t>> loads; // every IMALoadSamples, in call order
// Kept apart from loads, because unloading must not erase the history that tests inspect.
bool samplesLoaded = false;
int32_t openManagerCount = 0;

// The text lives only for the duration of the call, so a sink that keeps it must copy it.
void emit(const std::string& event) {
    if (eventSink != nullptr) {
        eventSink(event.c_str());
    }
}

std::string text(int32_t value) {
    return std::to_string(value);
}

// Gives -1 before the first load, which the callers use as the sign that there is nothing to look
// up.
int32_t currentLoadIndex() {
    return static_cast<int32_t>(loads.size()) - 1;
}

// A scripted size wins over the computed one and is returned as it is, even if zero, negative or
// not a whole number of blocks.
int32_t compressedSizeOfCurrentLoad() {
    const int32_t loadIndex = currentLoadIndex();
    if (loadIndex < 0) {
        return 0;
    }
    auto scripted = scriptedCompressedSizes.find(loadIndex);
    if (scripted != scriptedCompressedSizes.end()) {
        return scripted->second;
    }
    // The block size can be set by a test, so this also keeps the division below from dividing by
    // zero.
    if (blockSampleCount <= 0) {
        return 0;
    }
    const auto sampleCount = static_cast<std::int64_t>(loads.back().size());
    // Rounds up to whole 2048-byte blocks. With 4082 samples per block, 4082 samples give 2048
    // bytes, 4083 give 8164 / 4082 = 2 blocks or 4096 bytes, and an empty load gives 0. The
    // division must come before the multiplication for this to hold.
    return static_cast<int32_t>((sampleCount + blockSampleCount - 1) / blockSampleCount * 2048);
}

} // namespace

extern "C" {

void FakeCompressor_SetEventSink(FakeEventSink sink) {
    eventSink = sink;
}
void FakeCompressor_SetManagerResult(int32_t result) {
    managerResult = result;
}
void FakeCompressor_SetBlockSampleCount(int32_t sampleCount) {
    blockSampleCount = sampleCount;
}
void FakeCompressor_ScriptCompressedSize(int32_t loadIndex, int32_t byteLength) {
    scriptedCompressedSizes[loadIndex] = byteLength;
}
int32_t FakeCompressor_OpenManagerCount(void) {
    return openManagerCount;
}
// An unknown index gives -1, which keeps it distinct from a load that was recorded but empty.
int32_t FakeCompressor_LoadedSampleCount(int32_t loadIndex) {
    if (loadIndex < 0 || loadIndex > currentLoadIndex()) {
        return -1;
    }
    return static_cast<int32_t>(loads[static_cast<size_t>(loadIndex)].size());
}
// The pointer stays valid across later loads: entries are never removed, and growing the outer
// vector moves the inner ones without moving their buffers.
const int16_t* FakeCompressor_LoadedSamples(int32_t loadIndex) {
    if (loadIndex < 0 || loadIndex > currentLoadIndex()) {
        return nullptr;
    }
    return loads[static_cast<size_t>(loadIndex)].data();
}

// Null is ruled out before memcmp, and a non-null identifier must have 16 readable bytes. The
// event names the kind of identifier instead of its address, so tests can compare it as text.
int32_t GetIMAManager(int32_t blockSize, int32_t flags, int32_t channels, const void* identifier) {
    const char* id = identifier == nullptr                                    ? "null"
                     : std::memcmp(identifier, IMAManagerIdentifier, 16) == 0 ? "IMAManagerGUID"
                                                                              : "other-id";
    emit("GetIMAManager(" + text(blockSize) + ", " + text(flags) + ", " + text(channels) + ", " +
         id + ")");
    // Only successful calls count as open, so a scripted failure needs no matching release.
    if (managerResult >= 0) {
        ++openManagerCount;
    }
    return managerResult;
}

int32_t ReleaseIMAManager(int32_t handle) {
    emit("ReleaseIMAManager(" + text(handle) + ")");
    // Not clamped at zero, so an extra release shows up as a negative count.
    --openManagerCount;
    return 0;
}

// Each call adds one entry, even for null samples or a count of zero or less, so the load index
// always equals the number of earlier calls.
int32_t IMALoadSamples(int32_t handle, const int16_t* samples, int32_t sampleCount) {
    emit("IMALoadSamples(" + text(handle) + ", " + (samples == nullptr ? "null" : "samples") +
         ", " + text(sampleCount) + ")");
    // Copied now: the caller resizes the buffer before IMACompress.
    if (samples != nullptr && sampleCount > 0) {
        loads.emplace_back(samples, samples + sampleCount);
    } else {
        loads.emplace_back();
    }
    samplesLoaded = true;
    return 0;
}

int32_t IMAUnloadSamples(int32_t handle) {
    emit("IMAUnloadSamples(" + text(handle) + ")");
    // Only the flag changes; the recorded samples remain readable through
    // FakeCompressor_LoadedSamples.
    samplesLoaded = false;
    return 0;
}

int32_t IMAGetCompressedSize(int32_t handle) {
    emit("IMAGetCompressedSize(" + text(handle) + ")");
    return samplesLoaded ? compressedSizeOfCurrentLoad() : IMA_HANDLER_NOTHING_LOADED;
}

// Fills the destination with exactly the size that IMAGetCompressedSize reports while samples are
// loaded, so the caller's buffer must hold that many bytes, scripted sizes included.
int32_t IMACompress(int32_t handle, void* destination) {
    emit("IMACompress(" + text(handle) + ")");
    const int32_t byteLength = compressedSizeOfCurrentLoad();
    if (!samplesLoaded || destination == nullptr || byteLength <= 0) {
        // A size of zero returns 0 whatever the other arguments are. A negative size, a null
        // destination or unloaded samples with a non-zero size give the error code.
        return byteLength == 0 ? 0 : IMA_HANDLER_INVALID_ARGUMENT;
    }
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t index = 0; index < byteLength; ++index) {
        // The byte depends on both load and offset, so a test can recompute it with the same
        // function and notice blocks that are swapped or misplaced.
        out[index] = FakeCompressor_CompressedByte(currentLoadIndex(), index);
    }
    return byteLength;
}

int32_t IMAGetDecompSizeBySize(int32_t handle, int32_t byteLength) {
    emit("IMAGetDecompSizeBySize(" + text(handle) + ", " + text(byteLength) + ")");
    // The answer is one block's sample count whatever length is asked for; the length itself
    // appears only in the event.
    return blockSampleCount;
}

// The entry points the engine never calls: present, and reported if called.
int32_t IMALoadCodes(int32_t handle, const void*, int32_t) {
    emit("IMALoadCodes(" + text(handle) + ")");
    return 0;
}
int32_t IMAUnloadCodes(int32_t handle) {
    emit("IMAUnloadCodes(" + text(handle) + ")");
    return 0;
}
int32_t IMAGetDecompressedSize(int32_t handle) {
    emit("IMAGetDecompressedSize(" + text(handle) + ")");
    return 0;
}
int32_t IMADecompress(int32_t handle, int16_t*) {
    emit("IMADecompress(" + text(handle) + ")");
    return 0;
}
int32_t IMAGetCompBlockSize(int32_t handle) {
    emit("IMAGetCompBlockSize(" + text(handle) + ")");
    // Matches the block length used in compressedSizeOfCurrentLoad(); the two must change
    // together.
    return 2048;
}
int32_t IMAGetDecompBlockSize(int32_t handle) {
    emit("IMAGetDecompBlockSize(" + text(handle) + ")");
    return blockSampleCount;
}
int32_t IMAGetCompSizeBySize(int32_t handle, int32_t) {
    emit("IMAGetCompSizeBySize(" + text(handle) + ")");
    return 0;
}
int32_t IMACompressBlock(int32_t handle, const int16_t*, void*) {
    emit("IMACompressBlock(" + text(handle) + ")");
    return 0;
}
int32_t IMADecompressBlock(int32_t handle, const void*, int16_t*) {
    emit("IMADecompressBlock(" + text(handle) + ")");
    return 0;
}
int32_t IsHeaderSupported(const void* identifier) {
    emit("IsHeaderSupported()");
    return identifier != nullptr && std::memcmp(identifier, IMAManagerIdentifier, 16) == 0 ? 1 : 0;
}
int32_t GetDLLVersion(void) {
    emit("GetDLLVersion()");
    return 0x01000000;
}

} // extern "C"
