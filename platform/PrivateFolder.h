// Folders of the program's own for scratch work: created inside the user's
// temporary folder, readable by the user alone, and removed with everything
// in them when they are done with. One that a killed process left behind is
// recognised by its name and by a lock that only a living owner holds.
#pragma once

#include "platform/Error.h"

#include <memory>
#include <string>

namespace veltrane::platform {

// The user's folder for temporary files, without a separator at its end:
// %TEMP% on Windows, $TMPDIR or else /tmp elsewhere.
std::string userTempFolder();

class PrivateFolder {
public:
    // Creates a new folder in parent named prefix + "-" + a unique part,
    // readable and writable by the user alone, holding a lock file that this
    // object keeps locked while it lives; or why the folder cannot be made.
    static Expected<std::unique_ptr<PrivateFolder>> create(const std::string& parent,
                                                           const std::string& prefix);
    // Removes the folder and everything in it.
    ~PrivateFolder();
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    // The folder's full path, without a separator at its end.
    const std::string& path() const { return path_; }

private:
    struct Lock;
    PrivateFolder(std::string path, std::unique_ptr<Lock> lock);
    std::string path_;
    std::unique_ptr<Lock> lock_;
};

// Removes the folders in parent that PrivateFolder::create made with prefix
// and whose owner has ended without removing them: only folders of this user
// (never a link), with their lock file present and no longer held. Folders
// in use, half-made ones and anything else are left alone. Returns how many
// were removed.
int removeStalePrivateFolders(const std::string& parent, const std::string& prefix);

// The name of the lock file inside each private folder.
inline constexpr char PrivateFolderLockName[] = ".owner-lock";

} // namespace veltrane::platform
