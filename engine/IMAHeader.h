// Binding to the IMA ADPCM compressor module, loaded at run time.
#pragma once

#include <IMAMgr.h>

#include <array>
#include <cstdint>
#include <string>

namespace veltrane {

// The compressor module's file name on this platform.
// "libIMAMgr.so" (POSIX) or "IMAMgr.dll" (Windows): the file that is loaded.
extern const char* const IMAManagerModuleName;

// {472A60AB-896D-4E93-B769-59331647308D} in GUID memory layout.
extern const std::array<std::uint8_t, 16> IMAManagerGUID;

// The module's 18 entry points, resolved by exact name.
struct IMAManagerEntryPoints {
    decltype(&::GetIMAManager) GetIMAManager = nullptr;
    decltype(&::ReleaseIMAManager) ReleaseIMAManager = nullptr;
    decltype(&::IMALoadSamples) IMALoadSamples = nullptr;
    decltype(&::IMAUnloadSamples) IMAUnloadSamples = nullptr;
    decltype(&::IMALoadCodes) IMALoadCodes = nullptr;
    decltype(&::IMAUnloadCodes) IMAUnloadCodes = nullptr;
    decltype(&::IMAGetCompBlockSize) IMAGetCompBlockSize = nullptr;
    decltype(&::IMAGetDecompBlockSize) IMAGetDecompBlockSize = nullptr;
    decltype(&::IMAGetCompressedSize) IMAGetCompressedSize = nullptr;
    decltype(&::IMAGetDecompressedSize) IMAGetDecompressedSize = nullptr;
    decltype(&::IMAGetCompSizeBySize) IMAGetCompSizeBySize = nullptr;
    decltype(&::IMAGetDecompSizeBySize) IMAGetDecompSizeBySize = nullptr;
    decltype(&::IMACompressBlock) IMACompressBlock = nullptr;
    decltype(&::IMADecompressBlock) IMADecompressBlock = nullptr;
    decltype(&::IMACompress) IMACompress = nullptr;
    decltype(&::IMADecompress) IMADecompress = nullptr;
    decltype(&::IsHeaderSupported) IsHeaderSupported = nullptr;
    decltype(&::GetDLLVersion) GetDLLVersion = nullptr;
};

// Loads the compressor module from programFolder first, then by the standard
// library search, and looks up all 18 names (every one, also after one was
// missing). True only when all were found; on a missing name the module stays
// loaded until UnloadIMAManager.
bool LoadIMAManager(const std::string& programFolder);
bool LoadIMAManager();
void UnloadIMAManager();

// The resolved entry points; usable only after LoadIMAManager gave true.
const IMAManagerEntryPoints& IMAManagerEntries();

// "Handler_Success", "Handler_InvalidHandle", "Handler_OutOfMemory", or
// "unknown error code".
std::string IMAResultText(std::int32_t code);

} // namespace veltrane
