// The errno values that the program meets, mapped onto the conditions whose
// words the log shows.
#include "platform/SystemCalls.h"

#include <cerrno>
#include <cstring>

namespace veltrane::platform {

// Codes share a condition where one message serves them all.
ErrorCondition native::errorCondition(int code) {
    switch (code) {
    case 0:
        return ErrorCondition::None;
    case ENOENT:
        return ErrorCondition::NoSuchFile;
    case ENOTDIR:
        return ErrorCondition::NotAFolder;
    case EACCES:
    case EPERM:
        return ErrorCondition::PermissionDenied;
    case EROFS:
        return ErrorCondition::ReadOnlyFileSystem;
    case ENOSPC:
        return ErrorCondition::DiskFull;
    case EDQUOT:
        return ErrorCondition::QuotaExceeded;
    case EFBIG:
        return ErrorCondition::FileTooLarge;
    case ETXTBSY:
    case EBUSY:
        return ErrorCondition::InUse;
    case EEXIST:
        return ErrorCondition::AlreadyExists;
    case EISDIR:
        return ErrorCondition::IsFolder;
    case ENAMETOOLONG:
        return ErrorCondition::NameTooLong;
    case EILSEQ:
        return ErrorCondition::InvalidName;
    // An open with O_NOFOLLOW also gives ELOOP when the path's last part is itself a symbolic
    // link.
    case ELOOP:
        return ErrorCondition::TooManyLinks;
    case EIO:
        return ErrorCondition::InputOutput;
    // An ENXIO from opening a file for writing does not come this far: writeOpenError in File.cpp
    // makes it NotRegularFile.
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
        return ErrorCondition::DeviceNotReady;
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ECONNRESET:
    case ETIMEDOUT:
    case ESTALE:
        return ErrorCondition::NetworkFailure;
    case EXDEV:
        return ErrorCondition::OtherDisk;
    case EMFILE:
    case ENFILE:
        return ErrorCondition::TooManyOpenFiles;
    case ENOMEM:
        return ErrorCondition::OutOfMemory;
    // The read and write loops retry EINTR themselves, so this serves calls made without such a
    // loop.
    case EINTR:
        return ErrorCondition::Interrupted;
    case EPIPE:
        return ErrorCondition::ReaderGone;
    // On Linux EOPNOTSUPP has the same value as ENOTSUP, so a case of its own would be a duplicate
    // label.
    case ENOTSUP:
    case ENOSYS:
        return ErrorCondition::NotSupported;
    case ENOTEMPTY:
        return ErrorCondition::FolderNotEmpty;
    case EBADF:
        return ErrorCondition::NotOpen;
    case EINVAL:
        return ErrorCondition::InvalidArgument;
    // EAGAIN, for one, has no case and ends here.
    default:
        return ErrorCondition::Unknown;
    }
}

std::string native::untabledErrorText(int code) {
    // Never translated, unlike strerror under a user's locale.
    const char* description = ::strerrordesc_np(code);
    const std::string number = "system error " + std::to_string(code);
    // The description is null for a number the C library does not know: 10 (ECHILD) gives "No
    // child processes (system error 10)", 9999 just "system error 9999".
    return description != nullptr ? std::string(description) + " (" + number + ")" : number;
}

} // namespace veltrane::platform
