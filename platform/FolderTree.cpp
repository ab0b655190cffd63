/*
 * Tests for a folder and lists the regular files below one, holding each path as its components
 * until the list is sorted and only then joining them with '/'.
 */
#include "platform/FolderTree.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <filesystem>

namespace veltrane::platform {

bool folderExists(const std::string& path) {
    std::error_code error;
    // With the error argument, a path that cannot be examined gives false instead of an exception.
    return std::filesystem::is_directory(toPath(path), error);
}

Expected<std::vector<std::string>> filesUnder(const std::string& folder) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator entries(toPath(folder), error);
    if (error) {
        return error;
    }
    std::vector<std::vector<std::string>> found; // the components of each path
    for (; entries != std::filesystem::recursive_directory_iterator(); entries.increment(error)) {
        if (error) {
            return error;
        }
        // Kept apart from the walk's error, so an entry whose type cannot be read is skipped
        // without ending the walk.
        std::error_code typeError;
        if (!entries->is_regular_file(typeError)) {
            continue;
        }
        std::vector<std::string> components;
        for (const std::filesystem::path& component :
             entries->path().lexically_relative(toPath(folder))) {
            components.push_back(fromPath(component));
        }
        found.push_back(std::move(components));
    }
    // A failed increment leaves the end iterator, which stops the loop; without this check a
    // partial list would pass as complete.
    if (error) {
        return error;
    }
    // Compared component by component, so "a/b" comes before "a-c" although
    // '-' sorts before '/'.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    paths.reserve(found.size());
    for (const std::vector<std::string>& components : found) {
        std::string path;
        for (const std::string& component : components) {
            path += (path.empty() ? "" : "/") + component;
        }
        paths.push_back(std::move(path));
    }
    return paths;
}

} // namespace veltrane::platform
