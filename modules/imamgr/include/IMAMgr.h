// The IMA ADPCM compressor module's C interface.
//
// Every entry point returns a signed 32-bit result: 0 or more is success (a
// handle, a size or a count), below 0 a result code of the table below. A
// handle comes from GetIMAManager and is checked by every entry point that
// takes one. No entry point crashes on bad arguments.
//
// Compressed form: a sequence of blocks of BlockSize bytes. For C channels a
// block holds, for each channel in turn, a 4-byte header (first sample as a
// signed 16-bit little-endian value, the step index 0..88 as one byte, one zero
// byte), then for each channel in turn (BlockSize - 4C) / C bytes of 4-bit
// codes for that channel alone, two codes a byte, the low nibble first. A
// block decodes per channel to the header sample followed by one sample per
// code. Samples are counted as 16-bit samples of all channels together.
#ifndef IMAMGR_H
#define IMAMGR_H

#include <stdint.h>

#if defined(_WIN32)
// The DLL's export table lists exactly the entry points, by their plain names
// (a module-definition file made from IMAMGR_ENTRY_POINTS, as the ELF export
// map is).
#define IMAMGR_EXPORT
#elif defined(__GNUC__)
#define IMAMGR_EXPORT __attribute__((visibility("default")))
#else
#define IMAMGR_EXPORT
#endif

// Result codes.
#define IMA_HANDLER_SUCCESS ((int32_t)0)
#define IMA_HANDLER_INVALID_HANDLE ((int32_t)0x80010001)
#define IMA_HANDLER_OUT_OF_MEMORY ((int32_t)0x80010002)
// An argument out of range: a null address, a bad block size or channel count,
// a sample count that is not a whole number of frames.
#define IMA_HANDLER_INVALID_ARGUMENT ((int32_t)0x80010003)
// GetIMAManager was given an identifier it does not serve.
#define IMA_HANDLER_UNKNOWN_INTERFACE ((int32_t)0x80010004)
// A call out of order, such as IMACompress with no samples loaded.
#define IMA_HANDLER_NOTHING_LOADED ((int32_t)0x80010005)

// A constant of this header: every file that includes it has its own copy, so
// no module exports it; in C++ it can be read at compile time.
#ifdef __cplusplus
#define IMAMGR_CONSTANT static constexpr
#else
#define IMAMGR_CONSTANT static const
#endif

// The 16-byte identifier that GetIMAManager serves:
// {472A60AB-896D-4E93-B769-59331647308D} in GUID memory layout (the 32-bit and
// the two 16-bit fields little-endian, then the eight single bytes).
IMAMGR_CONSTANT uint8_t IMAManagerIdentifier[16] = {0xAB, 0x60, 0x2A, 0x47, 0x6D, 0x89, 0x93, 0x4E,
                                                    0xB7, 0x69, 0x59, 0x33, 0x16, 0x47, 0x30, 0x8D};

// The module's 18 entry points, X(name) for each, in the order a binding
// resolves them. The build makes the export map and the Windows definition
// file from this list, and bindings make their tables of entry points from it.
#define IMAMGR_ENTRY_POINTS(X)                                                                     \
    X(GetIMAManager)                                                                               \
    X(ReleaseIMAManager)                                                                           \
    X(IMALoadSamples)                                                                              \
    X(IMAUnloadSamples)                                                                            \
    X(IMALoadCodes)                                                                                \
    X(IMAUnloadCodes)                                                                              \
    X(IMAGetCompBlockSize)                                                                         \
    X(IMAGetDecompBlockSize)                                                                       \
    X(IMAGetCompressedSize)                                                                        \
    X(IMAGetDecompressedSize)                                                                      \
    X(IMAGetCompSizeBySize)                                                                        \
    X(IMAGetDecompSizeBySize)                                                                      \
    X(IMACompressBlock)                                                                            \
    X(IMADecompressBlock)                                                                          \
    X(IMACompress)                                                                                 \
    X(IMADecompress)                                                                               \
    X(IsHeaderSupported)                                                                           \
    X(GetDLLVersion)

#ifdef __cplusplus
extern "C" {
#endif

// Managers. A manager holds one block layout and, independently, the samples
// loaded for compression and the codes loaded for decoding. Different managers
// may be used from different threads at the same time; calls on one manager
// from several threads are taken one after the other.

// Creates a manager. blockSize: bytes of one compressed block, from 5C (the C
// channel headers and one byte of codes per channel) to 65536. flags: 0.
// channels: 1 or 2. identifier: address of the 16 bytes of IMAManagerIdentifier.
// Result: the handle, the lowest one free, 0 or more; IMA_HANDLER_INVALID_ARGUMENT
// for a null identifier, a block size out of range, a channel count other than
// 1 or 2, or flags other than 0; IMA_HANDLER_UNKNOWN_INTERFACE for another
// identifier; IMA_HANDLER_OUT_OF_MEMORY when no manager can be made.
IMAMGR_EXPORT int32_t GetIMAManager(int32_t blockSize, int32_t flags, int32_t channels,
                                    const void* identifier);
// Destroys a manager and everything it holds; its handle may then be given out
// again. Result: IMA_HANDLER_SUCCESS, or IMA_HANDLER_INVALID_HANDLE (also when
// the manager was released already).
IMAMGR_EXPORT int32_t ReleaseIMAManager(int32_t handle);

// Compression. Every entry point below that takes a handle gives
// IMA_HANDLER_INVALID_HANDLE for an unknown one, and IMA_HANDLER_OUT_OF_MEMORY
// when the memory it needs cannot be had.

// Takes sampleCount interleaved 16-bit samples (all channels together, a whole
// number of frames) and encodes them before it returns, in place of any
// samples loaded before; the caller's memory is not used afterwards. samples
// may be null only when sampleCount is 0, which loads an empty track.
// Result: IMA_HANDLER_SUCCESS; IMA_HANDLER_INVALID_ARGUMENT for a null address
// with samples, a negative count, a count that is not a whole number of frames,
// or a count whose compressed size would exceed 2^31 - 1 bytes. A refused call
// leaves what was loaded before as it was.
IMAMGR_EXPORT int32_t IMALoadSamples(int32_t handle, const int16_t* samples, int32_t sampleCount);
// Drops the loaded samples (their compressed form). Result: IMA_HANDLER_SUCCESS,
// also when nothing was loaded.
IMAMGR_EXPORT int32_t IMAUnloadSamples(int32_t handle);
// Result: the length in bytes of the compressed form of the loaded samples:
// whole blocks, the last one padded with silence (0 for an empty track); or
// IMA_HANDLER_NOTHING_LOADED.
IMAMGR_EXPORT int32_t IMAGetCompressedSize(int32_t handle);
// Writes IMAGetCompressedSize bytes to destination, which may be null when
// that is 0. Result: the bytes written; IMA_HANDLER_NOTHING_LOADED;
// IMA_HANDLER_INVALID_ARGUMENT for a null destination with bytes to write.
IMAMGR_EXPORT int32_t IMACompress(int32_t handle, void* destination);

// Decoding.

// Takes a copy of byteLength bytes of compressed blocks, in place of any codes
// loaded before; a trailing partial block is ignored. codes may be null only
// when byteLength is 0. Result: IMA_HANDLER_SUCCESS; IMA_HANDLER_INVALID_ARGUMENT
// for a null address with bytes, a negative length, or blocks that would
// decode to more than 2^31 - 1 samples.
IMAMGR_EXPORT int32_t IMALoadCodes(int32_t handle, const void* codes, int32_t byteLength);
// Drops the loaded codes. Result: IMA_HANDLER_SUCCESS, also when none were loaded.
IMAMGR_EXPORT int32_t IMAUnloadCodes(int32_t handle);
// Result: the 16-bit samples (all channels) that the loaded codes decode to,
// IMAGetDecompBlockSize per whole block; or IMA_HANDLER_NOTHING_LOADED.
IMAMGR_EXPORT int32_t IMAGetDecompressedSize(int32_t handle);
// Writes IMAGetDecompressedSize samples, interleaved, to destination, which may
// be null when that is 0. A step index above 88 in a damaged block header is
// taken as 88. Result: the samples written; IMA_HANDLER_NOTHING_LOADED;
// IMA_HANDLER_INVALID_ARGUMENT for a null destination with samples to write.
IMAMGR_EXPORT int32_t IMADecompress(int32_t handle, int16_t* destination);

// Block sizes.

// Result: the manager's block size in bytes.
IMAMGR_EXPORT int32_t IMAGetCompBlockSize(int32_t handle);
// Result: the 16-bit samples (all channels) that one block decodes to: C times
// (1 + 2 * ((blockSize - 4C) / C)); 4082 for 2048-byte stereo blocks.
IMAMGR_EXPORT int32_t IMAGetDecompBlockSize(int32_t handle);
// Result: the bytes of compressed data, in whole blocks, that sampleCount
// samples (all channels) need; IMA_HANDLER_INVALID_ARGUMENT for a negative
// count, one that is not a whole number of frames, or a size above 2^31 - 1.
IMAMGR_EXPORT int32_t IMAGetCompSizeBySize(int32_t handle, int32_t sampleCount);
// Result: the 16-bit samples (all channels) that the whole blocks in byteLength
// bytes decode to (a trailing partial block counts for nothing);
// IMA_HANDLER_INVALID_ARGUMENT for a negative length or a count above 2^31 - 1.
IMAMGR_EXPORT int32_t IMAGetDecompSizeBySize(int32_t handle, int32_t byteLength);

// Single blocks.

// Encodes one block: IMAGetDecompBlockSize interleaved samples in,
// IMAGetCompBlockSize bytes out, exactly as IMALoadSamples encodes that block.
// Result: the bytes written; IMA_HANDLER_INVALID_ARGUMENT for a null address.
IMAMGR_EXPORT int32_t IMACompressBlock(int32_t handle, const int16_t* samples, void* block);
// Decodes one block: IMAGetCompBlockSize bytes in, IMAGetDecompBlockSize
// interleaved samples out. Result: the samples written;
// IMA_HANDLER_INVALID_ARGUMENT for a null address.
IMAMGR_EXPORT int32_t IMADecompressBlock(int32_t handle, const void* block, int16_t* samples);

// Result: 1 when identifier (16 bytes) is the one GetIMAManager serves, else 0
// (also for null).
IMAMGR_EXPORT int32_t IsHeaderSupported(const void* identifier);
// Result: the module's version as 0xMMmmpppp (major, minor, patch): 0x01000000.
IMAMGR_EXPORT int32_t GetDLLVersion(void);

#ifdef __cplusplus
}
#endif

#endif
