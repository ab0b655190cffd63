// The Win32 error codes that the program meets, mapped onto the conditions
// whose words the log shows: the same words as on POSIX, never the system's
// own text, which is in the language of the user's Windows.
#include "platform/SystemCalls.h"
#include "platform/windows/Utf16.h"

namespace veltrane::platform {

namespace {
// Not in every SDK's headers.
constexpr DWORD DiskQuotaExceeded = 1295; // ERROR_DISK_QUOTA_EXCEEDED
} // namespace

// Many system codes fold into one condition, so the answer tells what kind of failure it was but
// not which code caused it. The code arrives as an int and is compared as a DWORD, the type of the
// Win32 constants. A code without a case here becomes Unknown.
ErrorCondition native::errorCondition(int code) {
    switch (static_cast<DWORD>(code)) {
    case ERROR_SUCCESS:
        return ErrorCondition::None;
    // A drive, server or share that cannot be found counts as a missing file too, not as a device
    // or network failure.
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ErrorCondition::NoSuchFile;
    case ERROR_DIRECTORY:
        return ErrorCondition::NotAFolder;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_NETWORK_ACCESS_DENIED:
        return ErrorCondition::PermissionDenied;
    case ERROR_WRITE_PROTECT:
        return ErrorCondition::ReadOnlyFileSystem;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ErrorCondition::DiskFull;
    case DiskQuotaExceeded:
        return ErrorCondition::QuotaExceeded;
    case ERROR_FILE_TOO_LARGE:
        return ErrorCondition::FileTooLarge;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // A file that some process has mapped into memory cannot be cut short, so it is reported like
    // one that is locked.
    case ERROR_USER_MAPPED_FILE:
    case ERROR_BUSY:
        return ErrorCondition::InUse;
    // Creating with CREATE_NEW fails with the first code, making a hard link over an existing name
    // with the second; both have to mean the same.
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return ErrorCondition::AlreadyExists;
    case ERROR_FILENAME_EXCED_RANGE:
        return ErrorCondition::NameTooLong;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
        return ErrorCondition::InvalidName;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ErrorCondition::TooManyLinks;
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
        return ErrorCondition::InputOutput;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return ErrorCondition::DeviceNotReady;
    case ERROR_NETNAME_DELETED:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_SEM_TIMEOUT:
        return ErrorCondition::NetworkFailure;
    case ERROR_NOT_SAME_DEVICE:
        return ErrorCondition::OtherDisk;
    case ERROR_TOO_MANY_OPEN_FILES:
        return ErrorCondition::TooManyOpenFiles;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ErrorCondition::OutOfMemory;
    case ERROR_OPERATION_ABORTED:
        return ErrorCondition::Interrupted;
    // A pipe whose other end has closed gives either code, the same pair that isLostReader tests
    // for.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return ErrorCondition::ReaderGone;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return ErrorCondition::NotSupported;
    case ERROR_DIR_NOT_EMPTY:
        return ErrorCondition::FolderNotEmpty;
    case ERROR_INVALID_HANDLE:
        return ErrorCondition::NotOpen;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return ErrorCondition::InvalidArgument;
    default:
        return ErrorCondition::Unknown;
    }
}

// Builds the text from the system's English message with the number in brackets after it. For code
// 50 and a message "Some text.\r\n" the result is "Some text (system error 50)"; without a message
// it is "system error 50".
std::string native::untabledErrorText(int code) {
    const std::string number = "system error " + std::to_string(code);
    // English only: where Windows has no English texts, the code alone.
    wchar_t* message = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in message, hence
    // the cast of a pointer to a pointer; LocalFree has to release it. IGNORE_INSERTS leaves
    // placeholders such as %1 as they stand, since no arguments are passed for them.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    // Nothing was allocated in this case, so there is nothing to free.
    if (length == 0 || message == nullptr) {
        return number;
    }
    // Copied before the buffer is freed; length does not count the terminating null.
    std::string text = toUtf8(std::wstring(message, length));
    ::LocalFree(message);
    // The system's texts end in a period and a line break; ours go inside
    // sentences.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                             text.back() == '.')) {
        text.pop_back();
    }
    // A message made up of nothing but periods, spaces and line breaks is empty by now and gives
    // the number alone.
    return text.empty() ? number : text + " (" + number + ")";
}

} // namespace veltrane::platform
