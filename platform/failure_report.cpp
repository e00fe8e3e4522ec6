/*
 * Builds one-line reports about failures and passes them to ReportOnStandardError. ReportIoError
 * turns an error number and a DOS path into the parts of a report for ReportFailure, which stores
 * a reason for FailureReason before WriteReport joins the parts and makes control bytes visible.
 * ReportWarning takes the same route but leaves the stored reason alone. DosAndHostPath supplies
 * the path text by resolving one component at a time, to tell how much of the path exists on the
 * host.
 */
#include "platform/failure_report.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos_errors.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/host_terminal.h"
#include "platform/machine.h"

namespace zm {

namespace {

// The one stored reason, written by ReportFailure and read by FailureReason. As a function-local
// static it is built on first use, so a report made during static initialisation finds it ready.
std::string& Reason() {
  static std::string reason;
  return reason;
}

char UpperLetter(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (UpperLetter(text[i]) != UpperLetter(prefix[i])) return false;
  return true;
}

// The components of a full DOS path after "X:\".
std::vector<std::string> Components(const std::string& full) {
  std::vector<std::string> parts;
  // Skips the three characters of "X:\"; a shorter path gives no components. Doubled or closing
  // backslashes add no empty entry: "C:\EZY\\A\" gives "EZY" and "A".
  size_t start = 3;
  while (start < full.size()) {
    size_t end = full.find('\\', start);
    if (end == std::string::npos) end = full.size();
    if (end > start) parts.push_back(full.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool IsDirectory(const ResolvedPath& resolved) {
  return resolved.error == kDosOk && resolved.exists;
}

}  // namespace

std::string DriveVariableOf(std::string_view dosPath) {
  std::string full = FullDosPath(dosPath);
  // The path is completed first, so a name without a drive is reported under the drive that
  // FullDosPath gives it; C stands in when no full path results.
  return std::string("ZM_DRIVE_") + UpperLetter(full.empty() ? 'C' : full[0]);
}

std::string DosAndHostPath(std::string_view dosPath) {
  const std::string full = FullDosPath(dosPath);
  const std::string& shown = full;
  const char drive = full.empty() ? 'C' : full[0];
  const std::string root = DriveRoot(drive);
  // The unmapped drive and the missing root directory are told apart before the walk, because each
  // has its own remedy and the walk needs an existing root to start from.
  if (root.empty())
    return shown + " (drive " + drive + ": is not mapped: " + DriveVariableOf(full) +
           " is not set)";
  ResolvedPath rootDir = ResolveDosPath(full.substr(0, 3));
  if (!IsDirectory(rootDir))
    return shown + " (host " + root + ", the directory that " + DriveVariableOf(full) +
           " names, does not exist)";
  // Walk down as far as the path exists; a missing file in an existing
  // directory is named by the host path that was tried.
  const std::vector<std::string> parts = Components(full);
  // A closing backslash means the last component must be a directory, so when it is missing the
  // report names the parent that lacks it and not a host path that was tried.
  const bool namesDirectory = !full.empty() && full.back() == '\\';
  std::string reached = rootDir.host;
  std::string prefix = full.substr(0, 2);
  for (size_t i = 0; i < parts.size(); ++i) {
    prefix += "\\" + parts[i];
    ResolvedPath step = ResolveDosPath(prefix);
    if (step.error == kDosOk && step.exists) {
      reached = step.host;
      continue;
    }
    // With C:\EZY present, "C:\EZY\A.CFG" stops at i = 1, the last of 2 parts, and shows the host
    // path tried for A.CFG; "C:\EZY\NEW\" stops at the same i but shows the host path of C:\EZY
    // "has no NEW".
    if (i + 1 == parts.size() && !namesDirectory) return shown + " (host " + step.host + ")";
    return shown + " (host " + reached + " has no " + parts[i] + ")";
  }
  return shown + " (host " + reached + ")";
}

std::string IoErrorText(int code) {
  switch (code) {
    case kDosFileNotFound:
      return "file not found";
    case kDosPathNotFound:
      return "path not found";
    case kDosTooManyOpenFiles:
      return "too many open files";
    case kDosAccessDenied:
      return "access denied (no permission, a directory of that name, or locked)";
    case kDosInvalidHandle:
      return "invalid handle";
    case kDosInsufficientMemory:
      return "not enough memory";
    case kRtDiskRead:
      return "read error (the file is shorter than its record, or unreadable)";
    case kRtDiskWrite:
      return "write error (disk full or not writable)";
    case kRtFileNotOpen:
      return "file not open";
    default:
      return "input/output error";
  }
}

namespace {

// What to look at for an input/output error on a file.
std::string IoErrorAdvice(int code, std::string_view dosPath) {
  switch (code) {
    case kDosFileNotFound:
    case kDosPathNotFound:
      return "check the path where it is configured and the drive map (" +
             DriveVariableOf(dosPath) + ")";
    case kDosAccessDenied:
      return "give the program's user access to it (a file, not a directory)";
    case kRtDiskRead:
      return "the file is damaged or was written by another program: write it again";
    case kRtDiskWrite:
      return "free space on that file system or make the directory writable";
    default:
      return "check the file and the directory that holds it";
  }
}

std::string BaseName(std::string_view dosPath) {
  // In "C:\EZY\CONFIG.EZY" the last separator is at 6, so the name starts at 7. The colon counts
  // too, which turns "C:A.CFG" into "A.CFG"; a path that ends in a separator gives an empty name.
  size_t cut = dosPath.find_last_of("\\:/");
  return std::string(cut == std::string_view::npos ? dosPath : dosPath.substr(cut + 1));
}

void WriteReport(std::string_view what, std::string_view detail, std::string_view change) {
  std::string line(program_invocation_short_name);
  line += ": ";
  line += what;
  if (!detail.empty()) {
    line += ": ";
    line += detail;
  }
  if (!change.empty()) {
    line += "; ";
    line += change;
  }
  // A path can hold a member's name: its control bytes in caret notation
  // and the C1 controls (80h to 9Fh) as \xNN, so that none reaches the
  // sysop's terminal as a command.
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (char c : line) {
    unsigned char u = static_cast<unsigned char>(c);
    // 9Bh becomes "\x9B" from its two halves, 9 and Bh. Bytes from A0h up pass unchanged through
    // the next branch.
    if (u >= 0x80 && u <= 0x9F) {
      shown += "\\x";
      shown += kHex[u >> 4];
      shown += kHex[u & 0xF];
    } else if (u >= 0x20 && u != 0x7F) {
      shown += c;
    } else {
      shown += '^';
      // Flipping bit 6 gives the caret letter: ESC, 1Bh, becomes 5Bh and shows as "^[", and DEL,
      // 7Fh, becomes 3Fh and shows as "^?".
      shown += char(u ^ 0x40);
    }
  }
  ReportOnStandardError(shown);
}

}  // namespace

void ReportFailure(std::string_view what, std::string_view detail, std::string_view change,
                   std::string_view logReason) {
  // An own copy is stored because the views may point at temporaries, as those from ReportIoError
  // do, which are gone once the call returns.
  Reason() = std::string(logReason.empty() ? what : logReason);
  WriteReport(what, detail, change);
}

void ReportWarning(std::string_view what, std::string_view detail, std::string_view change) {
  WriteReport(what, detail, change);
}

void ReportIoError(int code, std::string_view dosPath) {
  const std::string number = std::to_string(code);
  // The full text goes to standard error, while the kept reason is the short form without
  // directories: code 5 on C:\EZY\CONFIG.EZY leaves "I/O error 5 on CONFIG.EZY".
  ReportFailure("Runtime error " + number + ": I/O error on " + DosAndHostPath(dosPath),
                IoErrorText(code), IoErrorAdvice(code, dosPath),
                "I/O error " + number + " on " + BaseName(FullDosPath(dosPath)));
}

const std::string& FailureReason() { return Reason(); }

void WarnUnknownOptions(std::initializer_list<std::string_view> known, std::string_view usage) {
  const Environment& env = *TheMachine().environment;
  // Starts at 1 because parameter 0 is the program itself. The machine's environment must be set
  // before this is called.
  for (int i = 1; i <= env.ParamCount(); ++i) {
    const std::string word = env.ParamStr(i);
    if (word.empty() || word[0] != '-') continue;
    bool recognised = false;
    // A prefix is enough, so that an option can carry its value in the same word: a known "-n"
    // accepts "-N2", but also "-nothing".
    for (std::string_view option : known) recognised = recognised || StartsWithNoCase(word, option);
    if (recognised) continue;
    std::string line(program_invocation_short_name);
    line += ": unknown option " + word + " ignored";
    if (!usage.empty()) line += " (" + std::string(usage) + ")";
    ReportOnStandardError(line);
  }
}

}  // namespace zm
