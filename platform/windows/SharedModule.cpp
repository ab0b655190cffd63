#include "platform/SharedModule.h"

#include "platform/SystemCalls.h"

#include "platform/windows/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <set>
#include <vector>

namespace veltrane::platform {

void SharedModule::Closer::operator()(void* handle) const {
    ::FreeLibrary(static_cast<HMODULE>(handle));
}

SharedModule SharedModule::load(const std::string& path) {
    SharedModule module;
    const std::wstring wide = toWide(path);
    // A module that is missing or broken is reported by the caller, never by
    // a system dialog box.
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    // With a folder in the path, the module's own dependencies are looked for
    // beside it first, as the dynamic linker does with $ORIGIN.
    const bool hasFolder = wide.find_first_of(L"\\/") != std::wstring::npos;
    module.handle_.reset(
        ::LoadLibraryExW(wide.c_str(), nullptr, hasFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0));
    ::SetThreadErrorMode(previousMode, nullptr);
    return module;
}

// The Windows release keeps its modules beside the program.
std::string native::installedModuleFolder(const std::string&) {
    return {};
}

void* SharedModule::symbol(const char* name) const {
    if (!handle_) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_.get()), name));
}

std::string moduleFileName(const std::string& baseName) {
    return baseName + ".dll";
}

namespace {

// A DLL is read whole to find its imports; none of ours comes near this.
constexpr LONGLONG largestModuleRead = 256LL * 1024 * 1024;

std::vector<std::uint8_t> readWholeFile(const std::wstring& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<std::uint8_t> bytes;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= largestModuleRead) {
        bytes.resize(static_cast<std::size_t>(size.QuadPart));
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD read = 0;
            const auto wanted =
                static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
            if (!::ReadFile(file, bytes.data() + done, wanted, &read, nullptr) || read == 0) {
                bytes.clear();
                break;
            }
            done += read;
        }
    }
    ::CloseHandle(file);
    return bytes;
}

// Little-endian fields of a PE image read from its file, every read checked
// against the file's end: a damaged file gives no names, never a fault.
class PortableExecutable {
public:
    explicit PortableExecutable(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

    // The file names of the DLLs in the import directory, in its order.
    std::vector<std::string> importedNames() const {
        std::vector<std::string> names;
        std::uint32_t peStart = 0;
        if (!has(0, 2) || bytes_[0] != 'M' || bytes_[1] != 'Z' || !read32(0x3C, peStart) ||
            !has(peStart, 24) || std::memcmp(&bytes_[peStart], "PE\0\0", 4) != 0) {
            return names;
        }
        std::uint16_t sectionCount = 0;
        std::uint16_t optionalHeaderSize = 0;
        std::uint16_t magic = 0;
        const std::size_t optionalHeader = std::size_t{peStart} + 24;
        if (!read16(peStart + 6, sectionCount) || !read16(peStart + 20, optionalHeaderSize) ||
            !read16(optionalHeader, magic)) {
            return names;
        }
        // The data directories follow the fields of PE32 or of PE32+.
        const std::size_t directoryCountAt = optionalHeader + (magic == 0x20B ? 108 : 92);
        std::uint32_t directoryCount = 0;
        std::uint32_t importRva = 0;
        if ((magic != 0x10B && magic != 0x20B) || !read32(directoryCountAt, directoryCount) ||
            directoryCount < 2 || !read32(directoryCountAt + 4 + 8, importRva) || importRva == 0) {
            return names;
        }
        sections_ = optionalHeader + optionalHeaderSize;
        sectionCount_ = sectionCount;
        std::size_t descriptor = 0;
        if (!fileOffset(importRva, descriptor)) {
            return names;
        }
        // 20-byte descriptors, the list ended by one that names nothing.
        for (std::uint32_t nameRva = 0; read32(descriptor + 12, nameRva) && nameRva != 0;
             descriptor += 20) {
            std::size_t nameAt = 0;
            if (!fileOffset(nameRva, nameAt)) {
                break;
            }
            const auto* const start = reinterpret_cast<const char*>(bytes_.data() + nameAt);
            const std::size_t room = bytes_.size() - nameAt;
            const std::size_t length = strnlen(start, room);
            if (length == room || length == 0) {
                break;
            }
            names.emplace_back(start, length);
        }
        return names;
    }

private:
    bool has(std::size_t offset, std::size_t length) const {
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    bool read16(std::size_t offset, std::uint16_t& value) const {
        if (!has(offset, 2)) {
            return false;
        }
        value = static_cast<std::uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
        return true;
    }
    bool read32(std::size_t offset, std::uint32_t& value) const {
        if (!has(offset, 4)) {
            return false;
        }
        value = 0;
        for (int i = 3; i >= 0; --i) {
            value = value << 8 | bytes_[offset + static_cast<std::size_t>(i)];
        }
        return true;
    }
    // Where the byte at a relative virtual address lies in the file.
    bool fileOffset(std::uint32_t rva, std::size_t& offset) const {
        for (std::size_t i = 0; i < sectionCount_; ++i) {
            const std::size_t header = sections_ + i * 40;
            std::uint32_t virtualSize = 0, virtualAddress = 0, rawSize = 0, rawStart = 0;
            if (!read32(header + 8, virtualSize) || !read32(header + 12, virtualAddress) ||
                !read32(header + 16, rawSize) || !read32(header + 20, rawStart)) {
                return false;
            }
            if (rva >= virtualAddress && rva - virtualAddress < rawSize) {
                offset = std::size_t{rawStart} + (rva - virtualAddress);
                return has(offset, 1);
            }
        }
        return false;
    }

    std::vector<std::uint8_t> bytes_;
    mutable std::size_t sections_ = 0;
    mutable std::size_t sectionCount_ = 0;
};

std::wstring lowerCase(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// True when the system's own search finds a DLL that is not in the
// program's folder: a system DLL, mostly already loaded.
bool systemFinds(const std::wstring& name) {
    if (::GetModuleHandleW(name.c_str()) != nullptr) {
        return true;
    }
    DWORD previousMode = 0;
    ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
    const HMODULE module = ::LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const DWORD error = ::GetLastError();
    ::SetThreadErrorMode(previousMode, nullptr);
    if (module != nullptr) {
        ::FreeLibrary(module);
        return true;
    }
    // Only a library that is not there counts as missing, not one that is
    // there and refused for another reason.
    return error != ERROR_MOD_NOT_FOUND && error != ERROR_FILE_NOT_FOUND;
}

// Imports chain only a few DLLs deep; the bound keeps a malformed set finite.
constexpr int deepestImport = 16;

void collectMissing(const std::wstring& folder, const std::wstring& fileName, int depth,
                    std::set<std::wstring>& visited, std::vector<MissingDependency>& missing) {
    if (depth > deepestImport) {
        return;
    }
    const PortableExecutable image(readWholeFile(folder + fileName));
    for (const std::string& imported : image.importedNames()) {
        const std::wstring name = toWide(imported);
        if (!visited.insert(lowerCase(name)).second) {
            continue;
        }
        if (isFile(folder + name)) {
            collectMissing(folder, name, depth + 1, visited, missing);
        } else if (!systemFinds(name)) {
            missing.push_back({imported, toUtf8(fileName)});
        }
    }
}

} // namespace

std::vector<MissingDependency> findMissingDependencies(const std::string& folder,
                                                       const std::string& fileName) {
    std::vector<MissingDependency> missing;
    if (folder.empty()) {
        return missing;
    }
    std::wstring wideFolder = toWide(folder);
    if (wideFolder.back() != L'\\' && wideFolder.back() != L'/') {
        wideFolder += L'\\';
    }
    const std::wstring wideName = toWide(fileName);
    if (!isFile(wideFolder + wideName)) {
        return missing;
    }
    std::set<std::wstring> visited{lowerCase(wideName)};
    collectMissing(wideFolder, wideName, 0, visited, missing);
    return missing;
}

} // namespace veltrane::platform
