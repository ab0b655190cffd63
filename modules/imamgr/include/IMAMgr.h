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

#if defined(__GNUC__)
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

#ifdef __cplusplus
extern "C" {
#endif

// The 16-byte identifier {472A60AB-896D-4E93-B769-59331647308D} in GUID memory
// layout: AB 60 2A 47 6D 89 93 4E B7 69 59 33 16 47 30 8D.

// Creates a manager. blockSize: bytes of one compressed block; it must hold the
// channel headers and at least one code per channel. flags: 0. channels: 1 or 2.
// identifier: address of the 16-byte identifier above.
// Result: a handle (0 or more), or a result code.
IMAMGR_EXPORT int32_t GetIMAManager(int32_t blockSize, int32_t flags, int32_t channels,
                                    const void* identifier);
// Destroys a manager and everything it holds.
IMAMGR_EXPORT int32_t ReleaseIMAManager(int32_t handle);

// Takes sampleCount interleaved 16-bit samples (all channels together; a whole
// number of frames) and encodes them before it returns; the caller's memory is
// not used afterwards. samples may be null only when sampleCount is 0.
IMAMGR_EXPORT int32_t IMALoadSamples(int32_t handle, const int16_t* samples, int32_t sampleCount);
// Drops the loaded samples (their compressed form).
IMAMGR_EXPORT int32_t IMAUnloadSamples(int32_t handle);
// Bytes of the compressed form of the loaded samples: whole blocks, the last
// one padded with silence.
IMAMGR_EXPORT int32_t IMAGetCompressedSize(int32_t handle);
// Writes IMAGetCompressedSize bytes to destination.
IMAMGR_EXPORT int32_t IMACompress(int32_t handle, void* destination);

// Takes byteLength bytes of compressed blocks for decoding (copied; a trailing
// partial block is ignored).
IMAMGR_EXPORT int32_t IMALoadCodes(int32_t handle, const void* codes, int32_t byteLength);
// Drops the loaded codes.
IMAMGR_EXPORT int32_t IMAUnloadCodes(int32_t handle);
// 16-bit samples (all channels) that the loaded codes decode to.
IMAMGR_EXPORT int32_t IMAGetDecompressedSize(int32_t handle);
// Writes IMAGetDecompressedSize samples, interleaved, to destination.
IMAMGR_EXPORT int32_t IMADecompress(int32_t handle, int16_t* destination);

// The manager's block size in bytes.
IMAMGR_EXPORT int32_t IMAGetCompBlockSize(int32_t handle);
// 16-bit samples (all channels) that one block decodes to.
IMAMGR_EXPORT int32_t IMAGetDecompBlockSize(int32_t handle);
// Bytes of compressed data (whole blocks) that sampleCount samples need.
IMAMGR_EXPORT int32_t IMAGetCompSizeBySize(int32_t handle, int32_t sampleCount);
// 16-bit samples (all channels) that byteLength compressed bytes stand for
// (whole blocks only).
IMAMGR_EXPORT int32_t IMAGetDecompSizeBySize(int32_t handle, int32_t byteLength);

// Encodes one block: IMAGetDecompBlockSize samples in, IMAGetCompBlockSize bytes out.
IMAMGR_EXPORT int32_t IMACompressBlock(int32_t handle, const int16_t* samples, void* block);
// Decodes one block: IMAGetCompBlockSize bytes in, IMAGetDecompBlockSize samples out.
IMAMGR_EXPORT int32_t IMADecompressBlock(int32_t handle, const void* block, int16_t* samples);

// 1 when identifier (16 bytes) is the one GetIMAManager serves, else 0.
IMAMGR_EXPORT int32_t IsHeaderSupported(const void* identifier);
// The module's version as 0xMMmmpppp (major, minor, patch).
IMAMGR_EXPORT int32_t GetDLLVersion(void);

#ifdef __cplusplus
}
#endif

#endif
