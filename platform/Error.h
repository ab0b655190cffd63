// How the platform layer reports a failure: a std::error_code, either the
// system's own code (errno on POSIX, GetLastError() on Windows) in
// std::system_category(), or one of the conditions below, which no system
// names by a single code. An operation that gives back a value gives an
// Expected<T>: the value or the error.
#pragma once

#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

namespace veltrane::platform {

// The layer's own conditions; their words are in the table of ErrorText.cpp.
enum class Errc {
    NotRegularFile = -1,    // a folder, a FIFO, a device or another special file
    AlreadyExists = -2,     // something, a link included, stands at the path
    FileInUse = -3,         // another running program holds the file
    ForeignLink = -4,       // a symbolic link made by another user, not followed
    IsFolder = -5,          // a folder where a file was expected
    BackupNameTooLong = -6, // the file's backup copy would need a name too long for its folder
    ForeignHardLink = -7,   // another user's file with other names in a folder open to all
    TargetChanged = -8,     // the name now names another file than the one checked
    ReadOnlyFile = -9,      // a file marked read-only, refused even where the user may write it
};

} // namespace veltrane::platform

template <> struct std::is_error_code_enum<veltrane::platform::Errc> : std::true_type {};

namespace veltrane::platform {

const std::error_category& platformCategory();

inline std::error_code make_error_code(Errc condition) {
    return {static_cast<int>(condition), platformCategory()};
}

// The system's code as an error.
inline std::error_code systemError(int code) {
    return {code, std::system_category()};
}

// What went wrong, in the terms a user acts on: each system's codes (errno,
// Win32 errors) and the conditions above map onto one of these, so that the
// same fault reads the same on every system.
enum class ErrorCondition {
    None,
    NoSuchFile,
    NotAFolder,
    PermissionDenied,
    ReadOnlyFile,
    ReadOnlyFileSystem,
    DiskFull,
    QuotaExceeded,
    FileTooLarge,
    InUse,
    AnotherConversion,
    AlreadyExists,
    IsFolder,
    NotRegularFile,
    ForeignLink,
    ForeignHardLink,
    TargetChanged,
    BackupNameTooLong,
    NameTooLong,
    InvalidName,
    TooManyLinks,
    InputOutput,
    DeviceNotReady,
    NetworkFailure,
    OtherDisk,
    TooManyOpenFiles,
    OutOfMemory,
    Interrupted,
    ReaderGone,
    NotSupported,
    FolderNotEmpty,
    NotOpen,
    InvalidArgument,
    Unknown, // a code that the table does not know
};
ErrorCondition errorConditionOf(std::error_code error);

// The words for a condition, in English on every system, without a final
// period ("No such file or directory", "The disk is full"); empty for None
// and Unknown.
std::string conditionWords(ErrorCondition condition);

// The user's words for an error, UTF-8: the condition's words, or for a code
// that the table does not know the system's English text with the code.
std::string errorText(std::error_code error);

// Why a file cannot be written, in the few kinds that a user can act on.
enum class WriteRefusal {
    MissingFolder,     // the folder does not exist
    AccessDenied,      // no permission, a read-only file or file system
    InUse,             // another program holds the file (on Windows, a sharing violation)
    DiskFull,          // no room left, or the user's quota is used up
    Folder,            // the path names a folder
    NotAFile,          // a device, a FIFO or another special file
    ForeignLink,       // a symbolic link that another user made
    BackupNameTooLong, // no backup copy can be named beside the file
    ForeignHardLink,   // another user's hard link in a folder open to all
    TargetChanged,     // the name was given to another file while the run wrote
    Other,
};
WriteRefusal writeRefusalOf(std::error_code error);

// True when a file could not be created because its folder takes no new file
// (no permission, a name too long for another one beside it), as opposed to
// a missing folder or a full disk.
bool isRefusedByFolder(std::error_code error);

// A value, or the error that kept it from being made.
template <typename T> class [[nodiscard]] Expected {
public:
    Expected(T value) : value_(std::move(value)) {}
    Expected(std::error_code error) : error_(error) {}
    Expected(Errc error) : error_(error) {}

    explicit operator bool() const { return value_.has_value(); }
    std::error_code error() const { return error_; }

    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    // The value, or fallback when there is none.
    T valueOr(T fallback) && { return value_ ? std::move(*value_) : std::move(fallback); }

private:
    std::optional<T> value_;
    std::error_code error_;
};

} // namespace veltrane::platform
