// Why a program stops, told where the sysop of a BBS looks when the
// program ran without a terminal: one line on standard error that names
// what failed, the DOS path beside the host path it was tried at, and what
// to change (the variable, the file or the option). The screens keep their
// own texts; this line comes in addition.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>

namespace zm {

// A DOS path with the host path it stands for, as far as it resolves:
//   C:\EZY\CONFIG.EZY (host /srv/bbs/c/EZY/CONFIG.EZY)
//   C:\NOPE\CONFIG.EZY (host /srv/bbs/c has no NOPE)
//   C:\EZY\ (drive C: is not mapped: ZM_DRIVE_C is not set)
std::string DosAndHostPath(std::string_view dosPath);

// The variable that maps the drive of a DOS path ("ZM_DRIVE_C").
std::string DriveVariableOf(std::string_view dosPath);

// Writes "<program>: <what>: <detail>; <change>" on standard error and
// keeps `what` as the reason the program ends (for its last log line).
// While the program's screen is drawn on the terminal, the line waits
// until the terminal is put back at exit and then appears below the screen.
// `logReason`, when given, is kept instead of `what` (a log line is short).
void ReportFailure(std::string_view what, std::string_view detail, std::string_view change,
                   std::string_view logReason = {});

// The same line for something that went wrong without ending the program:
// the reason the program ends is left alone.
void ReportWarning(std::string_view what, std::string_view detail, std::string_view change);

// The line for an input/output error that ends the program with `code`:
// "Runtime error 5: I/O error on C:\EZY\CONFIG.EZY (host ...): access
// denied; ..." with what to look at for that kind of error.
void ReportIoError(int code, std::string_view dosPath);

// What the last ReportFailure said failed; empty when nothing did.
const std::string& FailureReason();

// The text of a DOS error or run-time I/O error number ("access denied").
std::string IoErrorText(int code);

// Warns on standard error about every command-line word that starts with
// "-" and begins with none of `known` (letters compared without regard to
// case); such words are otherwise ignored, as are words without a "-".
void WarnUnknownOptions(std::initializer_list<std::string_view> known, std::string_view usage);

}  // namespace zm
