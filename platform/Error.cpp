// What the layer's errors mean to a writer, the same on every system; their
// words are in ErrorText.cpp, the system's own codes are read in posix/ and
// windows/.
#include "platform/Error.h"

namespace veltrane::platform {

namespace {

class PlatformCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "veltrane.platform"; }
    std::string message(int value) const override { return errorText({value, *this}); }
};

} // namespace

const std::error_category& platformCategory() {
    static const PlatformCategory category;
    return category;
}

WriteRefusal writeRefusalOf(std::error_code error) {
    switch (errorConditionOf(error)) {
    case ErrorCondition::NoSuchFile:
        return WriteRefusal::MissingFolder;
    case ErrorCondition::PermissionDenied:
    case ErrorCondition::ReadOnlyFile:
    case ErrorCondition::ReadOnlyFileSystem:
        return WriteRefusal::AccessDenied;
    case ErrorCondition::InUse:
    case ErrorCondition::AnotherConversion:
        return WriteRefusal::InUse;
    // A quota that is used up stops the writing exactly as a full disk does.
    case ErrorCondition::DiskFull:
    case ErrorCondition::QuotaExceeded:
        return WriteRefusal::DiskFull;
    case ErrorCondition::IsFolder:
        return WriteRefusal::Folder;
    case ErrorCondition::NotRegularFile:
        return WriteRefusal::NotAFile;
    case ErrorCondition::ForeignLink:
        return WriteRefusal::ForeignLink;
    case ErrorCondition::BackupNameTooLong:
        return WriteRefusal::BackupNameTooLong;
    case ErrorCondition::ForeignHardLink:
        return WriteRefusal::ForeignHardLink;
    case ErrorCondition::TargetChanged:
        return WriteRefusal::TargetChanged;
    default:
        return WriteRefusal::Other;
    }
}

bool isRefusedByFolder(std::error_code error) {
    if (error.category() != std::system_category()) {
        return false;
    }
    switch (errorConditionOf(error)) {
    case ErrorCondition::PermissionDenied:
    case ErrorCondition::NameTooLong:
    case ErrorCondition::InvalidName:
        return true;
    default:
        return false;
    }
}

} // namespace veltrane::platform
