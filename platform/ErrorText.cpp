// The one table of the words for what went wrong. Each system's codes are
// first mapped onto a condition (posix/ErrorCodes.cpp, windows/ErrorCodes.cpp),
// so that a full disk reads "The disk is full" on Linux and on Windows alike,
// never in the system's own, possibly translated, text.
#include "platform/Error.h"

#include "platform/SystemCalls.h"

namespace veltrane::platform {

namespace {

// One row of the table. The words must be a non-null string, since conditionWords builds a
// std::string straight from the pointer.
struct ConditionWords {
    ErrorCondition condition;
    const char* words;
};

// Rows are found by their condition, not by position, so their order is free; with two rows for
// one condition the first would win. None and Unknown have no row on purpose: errorText takes the
// resulting empty text as its sign to fall back on the code itself. A new condition without a row
// would take that path too.
constexpr ConditionWords wordsTable[] = {
    {ErrorCondition::NoSuchFile, "No such file or directory"},
    {ErrorCondition::NotAFolder, "A part of the path is not a folder"},
    {ErrorCondition::PermissionDenied, "Permission denied"},
    {ErrorCondition::ReadOnlyFile, "The file is read-only"},
    {ErrorCondition::ReadOnlyFileSystem, "The disk or file system is read-only"},
    {ErrorCondition::DiskFull, "The disk is full"},
    {ErrorCondition::QuotaExceeded, "The disk quota is used up"},
    {ErrorCondition::FileTooLarge, "The file is too large for the file system"},
    {ErrorCondition::InUse, "The file is in use by another program"},
    {ErrorCondition::AnotherConversion, "Another conversion is writing the file"},
    {ErrorCondition::AlreadyExists, "A file or folder with that name already exists"},
    {ErrorCondition::IsFolder, "The path names a folder"},
    {ErrorCondition::NotRegularFile, "The path names a folder, a device or a pipe, not a file"},
    {ErrorCondition::ForeignLink,
     "The path is a symbolic link that another user made; it is not followed"},
    {ErrorCondition::ForeignHardLink, "The file is another user's and has other names in a "
                                      "folder open to all; it is not written through"},
    {ErrorCondition::TargetChanged, "The path was given to another file while the conversion "
                                    "ran; it is not written through"},
    {ErrorCondition::BackupNameTooLong,
     "The name is too long to keep the previous file beside it as its \".bak\" copy"},
    {ErrorCondition::NameTooLong, "The name is too long"},
    {ErrorCondition::InvalidName, "The name is not valid"},
    {ErrorCondition::TooManyLinks, "Too many levels of symbolic links"},
    {ErrorCondition::InputOutput, "Input/output error (the disk or its connection failed)"},
    {ErrorCondition::DeviceNotReady, "The drive or device is not ready"},
    {ErrorCondition::NetworkFailure, "The network connection to the file failed"},
    {ErrorCondition::OtherDisk, "The file cannot be moved to another disk"},
    {ErrorCondition::TooManyOpenFiles, "Too many open files"},
    {ErrorCondition::OutOfMemory, "Not enough memory"},
    {ErrorCondition::Interrupted, "Interrupted"},
    {ErrorCondition::ReaderGone, "The reader of the output is gone"},
    {ErrorCondition::NotSupported, "The file system does not support this"},
    {ErrorCondition::FolderNotEmpty, "The folder is not empty"},
    {ErrorCondition::NotOpen, "The file is not open"},
    {ErrorCondition::InvalidArgument, "Invalid argument"},
};

// Maps the layer's own codes one to one. The switch has no default, so a compiler that checks enum
// switches can point out a new Errc value that was not added here.
ErrorCondition conditionOfOwn(Errc error) {
    switch (error) {
    case Errc::NotRegularFile:
        return ErrorCondition::NotRegularFile;
    case Errc::AlreadyExists:
        return ErrorCondition::AlreadyExists;
    case Errc::FileInUse:
        // Not InUse, which speaks of another program: this code gets the words about another
        // conversion. writeRefusalOf still treats both as the same refusal.
        return ErrorCondition::AnotherConversion;
    case Errc::ForeignLink:
        return ErrorCondition::ForeignLink;
    case Errc::IsFolder:
        return ErrorCondition::IsFolder;
    case Errc::BackupNameTooLong:
        return ErrorCondition::BackupNameTooLong;
    case Errc::ForeignHardLink:
        return ErrorCondition::ForeignHardLink;
    case Errc::TargetChanged:
        return ErrorCondition::TargetChanged;
    case Errc::ReadOnlyFile:
        return ErrorCondition::ReadOnlyFile;
    }
    // Reached when the number cast to Errc in errorConditionOf is none of its values, for example
    // -42.
    return ErrorCondition::Unknown;
}

} // namespace

ErrorCondition errorConditionOf(std::error_code error) {
    // Tests the value alone, so a zero code means None in whatever category it comes.
    if (!error) {
        return ErrorCondition::None;
    }
    // The category decides how the number is read: the same value may mean different things in two
    // categories. Categories compare by identity, not by name.
    if (error.category() == std::system_category()) {
        return native::errorCondition(error.value());
    }
    if (error.category() == platformCategory()) {
        return conditionOfOwn(static_cast<Errc>(error.value()));
    }
    // Codes of other categories, std::generic_category() among them, are not translated, even
    // where their numbers equal errno values.
    return ErrorCondition::Unknown;
}

std::string conditionWords(ErrorCondition condition) {
    for (const ConditionWords& entry : wordsTable) {
        if (entry.condition == condition) {
            return entry.words;
        }
    }
    return {};
}

// PlatformCategory::message calls this function, so calling error.message() here for a code of
// that category would recurse without end. Example: Errc::IsFolder is -5, becomes
// ErrorCondition::IsFolder and reads "The path names a folder".
std::string errorText(std::error_code error) {
    if (std::string words = conditionWords(errorConditionOf(error)); !words.empty()) {
        return words;
    }
    if (error.category() == std::system_category()) {
        return native::untabledErrorText(error.value());
    }
    // Built from the category's name and the number, for example "generic error 5" for value 5 in
    // std::generic_category().
    return error.category().name() + std::string(" error ") + std::to_string(error.value());
}

} // namespace veltrane::platform
