#include "platform/SharedModule.h"

#include "platform/SystemCalls.h"

#include "platform/windows/Utf16.h"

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

} // namespace veltrane::platform
