// The module's C entry points: each checks its arguments and handle, hands
// the work to the manager, and turns a memory shortage into a result code so
// that no exception ever crosses the C interface.
#include "modules/imamgr/include/IMAMgr.h"

#include "modules/imamgr/codec/BlockLayout.h"
#include "modules/imamgr/src/Manager.h"
#include "modules/imamgr/src/ManagerTable.h"

#include <cstring>
#include <exception>
#include <new>

namespace {

using veltrane::imamgr::Manager;
using veltrane::imamgr::ManagerTable;

// The major number has to stay at 127 or below: a larger one would reach the sign bit, and callers
// read results below 0 as failures.
constexpr std::int32_t kVersion = (1 << 24) | (0 << 16) | 0;

ManagerTable& managers() {
    // Built on the first call, which C++ makes safe when several threads arrive together. Each use
    // lies inside guarded, so an exception from building the table also ends as a result code.
    static ManagerTable table;
    return table;
}

bool isManagerIdentifier(const void* identifier) {
    // The null test has to come first, because memcmp reads 16 bytes at the address; a caller's
    // non-null pointer must have that many readable.
    return identifier != nullptr &&
           std::memcmp(identifier, IMAManagerIdentifier, sizeof IMAManagerIdentifier) == 0;
}

// Runs work and maps what it may throw to a result code. Only memory (and,
// for the threads, other system resources) can run out; every other fault is
// a checked argument and never throws.
template <typename Work> std::int32_t guarded(Work&& work) noexcept {
    try {
        return work();
    } catch (...) {
        // The kind of exception is not looked at: std::bad_alloc from a buffer and
        // std::system_error from a mutex give the same code.
        return IMA_HANDLER_OUT_OF_MEMORY;
    }
}

// Runs work on the manager of handle, or gives IMA_HANDLER_INVALID_HANDLE.
template <typename Work> std::int32_t onManager(std::int32_t handle, Work&& work) noexcept {
    return guarded([&]() -> std::int32_t {
        // This local reference keeps the manager alive while work runs. Without it, a release on
        // another thread could destroy the manager, and the mutex inside it, in the middle of a
        // call.
        const std::shared_ptr<Manager> manager = managers().find(handle);
        if (!manager)
            return IMA_HANDLER_INVALID_HANDLE;
        return work(*manager);
    });
}

} // namespace

extern "C" {

IMAMGR_EXPORT int32_t GetIMAManager(int32_t blockSize, int32_t flags, int32_t channels,
                                    const void* identifier) {
    // Tested apart from the comparison below, which is false for null as well and would report a
    // missing address as an unknown interface.
    if (identifier == nullptr)
        return IMA_HANDLER_INVALID_ARGUMENT;
    if (!isManagerIdentifier(identifier))
        return IMA_HANDLER_UNKNOWN_INTERFACE;
    if (flags != 0)
        return IMA_HANDLER_INVALID_ARGUMENT;
    // The layout is settled before a manager exists, and Manager counts on it: it divides by the
    // channel count without checking for 0. Two channels need at least 10 bytes a block, so a
    // 9-byte stereo block ends here.
    const auto layout = veltrane::ima::BlockLayout::create(blockSize, channels);
    if (!layout)
        return IMA_HANDLER_INVALID_ARGUMENT;
    return guarded([&]() -> std::int32_t {
        const std::int32_t handle = managers().add(std::make_shared<Manager>(*layout));
        // Whatever negative value add gives is replaced, so that callers see only codes from the
        // header's table.
        return handle < 0 ? IMA_HANDLER_OUT_OF_MEMORY : handle;
    });
}

IMAMGR_EXPORT int32_t ReleaseIMAManager(int32_t handle) {
    return guarded([&]() -> std::int32_t {
        // A call still running on another thread holds its own reference from onManager, so the
        // manager outlives its handle until that call returns.
        return managers().remove(handle) ? IMA_HANDLER_SUCCESS : IMA_HANDLER_INVALID_HANDLE;
    });
}

IMAMGR_EXPORT int32_t IMALoadSamples(int32_t handle, const int16_t* samples, int32_t sampleCount) {
    // As in the wrappers below, the handle is looked up before the manager checks the other
    // arguments: a bad handle together with null samples gives the invalid-handle code.
    return onManager(handle, [&](Manager& m) { return m.loadSamples(samples, sampleCount); });
}

IMAMGR_EXPORT int32_t IMAUnloadSamples(int32_t handle) {
    return onManager(handle, [&](Manager& m) { return m.unloadSamples(); });
}

IMAMGR_EXPORT int32_t IMAGetCompressedSize(int32_t handle) {
    return onManager(handle, [&](Manager& m) { return m.compressedSize(); });
}

IMAMGR_EXPORT int32_t IMACompress(int32_t handle, void* destination) {
    return onManager(handle, [&](Manager& m) { return m.compress(destination); });
}

IMAMGR_EXPORT int32_t IMALoadCodes(int32_t handle, const void* codes, int32_t byteLength) {
    return onManager(handle, [&](Manager& m) { return m.loadCodes(codes, byteLength); });
}

IMAMGR_EXPORT int32_t IMAUnloadCodes(int32_t handle) {
    return onManager(handle, [&](Manager& m) { return m.unloadCodes(); });
}

IMAMGR_EXPORT int32_t IMAGetDecompressedSize(int32_t handle) {
    return onManager(handle, [&](Manager& m) { return m.decompressedSize(); });
}

IMAMGR_EXPORT int32_t IMADecompress(int32_t handle, int16_t* destination) {
    return onManager(handle, [&](Manager& m) { return m.decompress(destination); });
}

IMAMGR_EXPORT int32_t IMAGetCompBlockSize(int32_t handle) {
    return onManager(handle, [&](Manager& m) { return m.compBlockSize(); });
}

IMAMGR_EXPORT int32_t IMAGetDecompBlockSize(int32_t handle) {
    return onManager(handle, [&](Manager& m) { return m.decompBlockSize(); });
}

IMAMGR_EXPORT int32_t IMAGetCompSizeBySize(int32_t handle, int32_t sampleCount) {
    return onManager(handle, [&](Manager& m) { return m.compSizeBySize(sampleCount); });
}

IMAMGR_EXPORT int32_t IMAGetDecompSizeBySize(int32_t handle, int32_t byteLength) {
    return onManager(handle, [&](Manager& m) { return m.decompSizeBySize(byteLength); });
}

IMAMGR_EXPORT int32_t IMACompressBlock(int32_t handle, const int16_t* samples, void* block) {
    return onManager(handle, [&](Manager& m) { return m.compressBlock(samples, block); });
}

IMAMGR_EXPORT int32_t IMADecompressBlock(int32_t handle, const void* block, int16_t* samples) {
    return onManager(handle, [&](Manager& m) { return m.decompressBlock(block, samples); });
}

IMAMGR_EXPORT int32_t IsHeaderSupported(const void* identifier) {
    // Needs neither a manager nor guarded, since comparing bytes cannot throw.
    return isManagerIdentifier(identifier) ? 1 : 0;
}

IMAMGR_EXPORT int32_t GetDLLVersion(void) {
    return kVersion;
}

} // extern "C"
