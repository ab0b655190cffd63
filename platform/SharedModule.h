// A shared-library module loaded at run time, released when the object dies.
#pragma once

#include <memory>
#include <string>
#include <vector>

// The file name of a module on this platform, as a literal: "libNAME.so" on
// POSIX, "NAME.dll" on Windows.
#ifdef _WIN32
#define VELTRANE_MODULE_FILE_NAME(baseName) baseName ".dll"
#else
#define VELTRANE_MODULE_FILE_NAME(baseName) "lib" baseName ".so"
#endif

namespace veltrane::platform {

class SharedModule {
public:
    SharedModule() = default;

    // Loads the module at path (UTF-8; a path with a separator is taken as it
    // is; a bare file name goes through the system's standard library
    // search). Empty when it cannot be loaded.
    static SharedModule load(const std::string& path);

    // Loads fileName from folder first (a program's folder: a build tree, the
    // Windows release), then, on POSIX, from the installed module folder
    // beside it (folder/../lib/veltrane/ for a program in /usr/bin), then by
    // the standard search.
    static SharedModule loadPreferringFolder(const std::string& folder,
                                             const std::string& fileName);

    bool isLoaded() const { return handle_ != nullptr; }
    // The address of an exported symbol by its exact name, or null.
    void* symbol(const char* name) const;
    // Frees the module now; harmless when nothing is held.
    void free() { handle_.reset(); }

private:
    struct Closer {
        void operator()(void* handle) const;
    };
    std::unique_ptr<void, Closer> handle_;
};

// The file name of a module on this platform (see VELTRANE_MODULE_FILE_NAME).
std::string moduleFileName(const std::string& baseName);

// A library that a module imports and that the system cannot find.
struct MissingDependency {
    std::string name;     // the library's file name, as imported
    std::string neededBy; // the file name of the module that imports it
};

// Why the module fileName in folder fails to load, when it is there: the
// libraries it imports, directly or through the libraries beside it, that are
// neither in folder nor found by the system. Empty when fileName is not in
// folder or nothing is missing. Windows only: on POSIX the packages bring
// what a module imports, and the list is always empty.
std::vector<MissingDependency> findMissingDependencies(const std::string& folder,
                                                       const std::string& fileName);

} // namespace veltrane::platform
