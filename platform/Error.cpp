// The user's words for the layer's errors and what they mean to a writer,
// the same on every system; the system's own codes are read in posix/ and
// windows/.
#include "platform/Error.h"

#include "platform/SystemCalls.h"

namespace veltrane::platform {

namespace {

class PlatformCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "veltrane.platform"; }
    std::string message(int value) const override {
        switch (static_cast<Errc>(value)) {
        case Errc::NotRegularFile:
            return "not a regular file";
        case Errc::AlreadyExists:
            return "File exists";
        case Errc::FileInUse:
            return "in use by another running program";
        case Errc::ForeignLink:
            return "a symbolic link made by another user";
        case Errc::IsFolder:
            return "a folder";
        case Errc::BackupNameTooLong:
            return "name too long for a backup copy";
        case Errc::ForeignHardLink:
            return "a hard link of another user's file in a shared folder";
        case Errc::TargetChanged:
            return "replaced by another file while it was written";
        }
        return "error " + std::to_string(value);
    }
};

} // namespace

const std::error_category& platformCategory() {
    static const PlatformCategory category;
    return category;
}

std::string errorText(std::error_code error) {
    if (error.category() == std::system_category()) {
        return native::errorMessage(error.value());
    }
    return error.message();
}

WriteRefusal writeRefusalOf(std::error_code error) {
    if (error.category() == std::system_category()) {
        return native::writeRefusal(error.value());
    }
    if (error == Errc::FileInUse) {
        return WriteRefusal::InUse;
    }
    if (error == Errc::NotRegularFile) {
        return WriteRefusal::NotAFile;
    }
    if (error == Errc::ForeignLink) {
        return WriteRefusal::ForeignLink;
    }
    if (error == Errc::IsFolder) {
        return WriteRefusal::Folder;
    }
    if (error == Errc::BackupNameTooLong) {
        return WriteRefusal::BackupNameTooLong;
    }
    if (error == Errc::ForeignHardLink) {
        return WriteRefusal::ForeignHardLink;
    }
    if (error == Errc::TargetChanged) {
        return WriteRefusal::TargetChanged;
    }
    return WriteRefusal::Other;
}

bool isRefusedByFolder(std::error_code error) {
    return error.category() == std::system_category() && native::refusesNewFile(error.value());
}

} // namespace veltrane::platform
