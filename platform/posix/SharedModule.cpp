#include "platform/SharedModule.h"

#include "platform/SystemCalls.h"

#include <dlfcn.h>

namespace veltrane::platform {

void SharedModule::Closer::operator()(void* handle) const {
    dlclose(handle);
}

SharedModule SharedModule::load(const std::string& path) {
    SharedModule module;
    // RTLD_LOCAL keeps the module's symbols out of the global namespace, so
    // two modules (or a test double) never resolve into each other.
    module.handle_.reset(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
    return module;
}

std::string native::installedModuleFolder(const std::string& folder) {
    return folder + VELTRANE_MODULES_FROM_PROGRAM "/";
}

void* SharedModule::symbol(const char* name) const {
    if (!handle_) {
        return nullptr;
    }
    return dlsym(handle_.get(), name);
}

std::string moduleFileName(const std::string& baseName) {
    return "lib" + baseName + ".so";
}

std::vector<MissingDependency> findMissingDependencies(const std::string&, const std::string&) {
    return {};
}

} // namespace veltrane::platform
