// The program's exit statuses, the same for every command.
#pragma once

namespace veltrane::cli {

enum ExitStatus : int {
    ExitSuccess = 0,
    // The conversion ran but wrote no file (the log says why), an input track
    // that cannot be read included; in a batch, at least one job failed; any
    // other failure that is not one of the below.
    ExitFailed = 1,
    // Unknown command or option, a missing or malformed argument, a jobs file
    // with a line that cannot be parsed.
    ExitUsage = 2,
    // The file that info or extract reads, or batch's jobs file, cannot be
    // read or is not a regular file, or an XA file breaks the format.
    ExitBadInput = 3,
    // The decoder or compressor module cannot be loaded from the program's
    // folder or the library path.
    ExitModuleMissing = 4,
    // An output file could not be written completely: a write, a positioning
    // or the closing failed, or a file to create already exists.
    ExitWriteFailed = 5,
};

// The table above as --help shows it.
inline constexpr const char* ExitStatusHelp = "Exit status:\n"
                                              "  0  success\n"
                                              "  1  the conversion wrote no file (the log says "
                                              "why, an unreadable track too); in a batch, a "
                                              "job failed\n"
                                              "  2  usage error: unknown command or option, bad "
                                              "argument, bad line in a jobs file\n"
                                              "  3  the XA file or jobs file cannot be read, or "
                                              "an XA file is invalid\n"
                                              "  4  a codec module cannot be loaded\n"
                                              "  5  an output file could not be written "
                                              "completely, or already exists";

} // namespace veltrane::cli
