// zm_list: lists archives as the door lists them for a caller, or as plain
// tab-separated facts, for the sysop, scripts and benchmarks.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.h"
#include "door/readers/archive_reader.h"
#include "door/readers/listing_view.h"
#include "door/readers/reader_selection.h"
#include "platform/caller_charset.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace zm {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitSomeNotListed = 1;
constexpr int kExitUsage = 2;

const char kUsage[] =
    "Usage: zm_list [--plain | --cp437] FILE...\n"
    "\n"
    "Lists each archive as the door shows it to a caller: the header block\n"
    "and one line per member, with the caller's colour sequences and CR LF\n"
    "line ends, written to standard output without page pauses. On a\n"
    "terminal the listing is written in the locale's character set (UTF-8\n"
    "on Debian) as a UTF-8 caller gets it, and the terminal's attributes\n"
    "are reset at the end; otherwise the door's code page 437 bytes go out\n"
    "as they are.\n"
    "\n"
    "  --cp437  the door's code page 437 bytes also on a terminal (for an\n"
    "           ANSI-BBS terminal such as SyncTERM).\n"
    "  --plain  one tab-separated line of archive facts (ShortName,\n"
    "           Compressor, SelfExtractor yes/no, InfoLine, start offset),\n"
    "           then one line per member (Name, OrigSize, PackSize, Method,\n"
    "           CrcText, EntryDate, EntryTime, Security, Remark), control\n"
    "           bytes in caret notation (^[ for ESC); a file that no reader\n"
    "           recognises gives the line \"no reader\".\n"
    "\n"
    "A file whose members cannot be listed (no reader knows it, or its headers\n"
    "are encrypted) is named on standard error with the reason.\n"
    "  --help   this text.\n"
    "\n"
    "FILE is a host path (/srv/files/GAME.ZIP) or a DOS path (D:\\GAME.ZIP).\n"
    "\n"
    "Environment:\n"
    "  ZM_DRIVE_<L>  host directory of DOS drive L (A to Z; Z: is / unless\n"
    "                mapped).\n"
    "\n"
    "Exit codes: 0 every file was listed; 1 a file could not be read, no\n"
    "reader recognised it or its headers are encrypted; 2 usage error.\n";

// The caller's line of the listing: every byte the door would send goes to
// standard output. Nobody answers a page pause; the listing never makes one.
class StdoutListing final : public ListingLine {
 public:
  void Write(std::string_view text) override { std::fwrite(text.data(), 1, text.size(), stdout); }
  void WriteLine(std::string_view text) override {
    Write(text);
    Write("\r\n");
  }
  char Choose(std::string_view, char) override { return 'N'; }
};

// The same listing for a terminal that speaks the locale's character set:
// code page 437 becomes Unicode as a UTF-8 caller gets it (colours without
// the faint parameter), then the locale's own encoding where that is not
// UTF-8, a character it lacks as the nearest it has.
class TerminalListing final : public ListingLine {
 public:
  explicit TerminalListing(std::string codeset) : codeset_(std::move(codeset)) {
    if (!IsUtf8(codeset_)) {
      convert_ = iconv_open((codeset_ + "//TRANSLIT").c_str(), "UTF-8");
      // iconv_open reports failure as the handle (iconv_t)-1.
      if (convert_ == reinterpret_cast<iconv_t>(-1))  // NOLINT(performance-no-int-to-ptr)
        convert_ = nullptr;
    }
  }
  ~TerminalListing() override {
    if (convert_ != nullptr) iconv_close(convert_);
  }
  TerminalListing(const TerminalListing&) = delete;
  TerminalListing& operator=(const TerminalListing&) = delete;

  void Write(std::string_view text) override {
    std::vector<uint8_t> utf8;
    for (char c : text) encoder_.Put(uint8_t(c), utf8);
    if (convert_ == nullptr) {
      std::fwrite(utf8.data(), 1, utf8.size(), stdout);
      return;
    }
    std::string out(utf8.size() * 4 + 16, '\0');
    char* in = reinterpret_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* to = out.data();
    size_t toLeft = out.size();
    while (inLeft > 0) {
      if (iconv(convert_, &in, &inLeft, &to, &toLeft) != size_t(-1)) break;
      if (errno != EILSEQ && errno != EINVAL) break;
      // A character the locale cannot show at all: a question mark.
      size_t skip = 1;
      while (skip < inLeft && (uint8_t(in[skip]) & 0xC0) == 0x80) ++skip;
      in += skip;
      inLeft -= skip;
      if (toLeft > 0) {
        *to++ = '?';
        --toLeft;
      }
    }
    std::fwrite(out.data(), 1, out.size() - toLeft, stdout);
  }
  void WriteLine(std::string_view text) override {
    Write(text);
    Write("\r\n");
  }
  char Choose(std::string_view, char) override { return 'N'; }

  static bool IsUtf8(const std::string& codeset) {
    return codeset == "UTF-8" || codeset == "utf8" || codeset == "UTF8" || codeset == "utf-8";
  }

 private:
  std::string codeset_;
  Utf8CallerEncoder encoder_;
  iconv_t convert_ = nullptr;
};

// The environment maps the DOS drives to host folders; the clock times the
// waits for a file that another program holds. No other service is used.
void InstallListingMachine(int argc, char** argv) {
  Machine m;
  m.environment = new HostEnvironment(argc, argv);
  m.clock = new HostClock;
  SetMachine(m);
  LoadDriveMap();
}

// The plain listing: tab-separated fields with control bytes in caret
// notation (tabs and line ends of a name would split the line; every other
// control byte would reach the terminal), collected in one buffer that goes
// to standard output in large writes.
class PlainOutput {
 public:
  PlainOutput() { buffer_.reserve(kFlushSize + 4096); }
  ~PlainOutput() { Flush(); }
  PlainOutput(const PlainOutput&) = delete;
  PlainOutput& operator=(const PlainOutput&) = delete;

  PlainOutput& Field(std::string_view text) {
    Separate();
    AppendCaretNotation(buffer_, text);
    return *this;
  }
  PlainOutput& Number(int64_t value) {
    Separate();
    char digits[24];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;  // 24 digits hold any 64-bit value
    buffer_.append(digits, end);
    return *this;
  }
  void EndLine() {
    buffer_ += '\n';
    lineStarted_ = false;
    if (buffer_.size() >= kFlushSize) Flush();
  }
  void Flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
  }

 private:
  static constexpr size_t kFlushSize = 1 << 16;
  void Separate() {
    if (lineStarted_) buffer_ += '\t';
    lineStarted_ = true;
  }
  std::string buffer_;
  bool lineStarted_ = false;
};

// Both listings return the number of members they walked.
int64_t ListPlain(ArchiveReader& r, PlainOutput& out) {
  r.PreScan();
  out.Field(r.ShortName).Field(r.Compressor).Field(r.SelfExtractor ? "yes" : "no");
  out.Field(r.InfoLine).Number(r.ReadPos).EndLine();
  int64_t members = 0;
  r.ReadFirst();
  while (!r.AtEnd) {
    const ArchiveEntry& e = r.Entry;
    out.Field(e.Name).Number(e.OrigSize).Number(e.PackSize).Field(e.Method).Field(e.CrcText);
    out.Field(r.EntryDate()).Field(r.EntryTime()).Field(e.Security).Field(e.Remark).EndLine();
    r.ReadNext();
    ++members;
  }
  return members;
}

// The walk of the archive screens, with the page counter held past the
// pause line so that no answer is ever awaited.
int64_t ListAsCaller(ArchiveReader& r, ListingLine& line) {
  constexpr uint8_t kNeverPauses = 24;
  r.PreScan();
  ShowHeader(r, line);
  r.LineCount = kNeverPauses;
  int64_t members = 0;
  for (r.ReadFirst(); !r.AtEnd; r.ReadNext(), ++members) ShowEntry(r, line);
  return members;
}

// Why a file cannot be read, in the system's words: the host file named
// directly, or the one the DOS path stands for.
std::string UnreadableReason(const std::string& hostPath, const std::string& dosPath) {
  std::string host = hostPath;
  if (host.empty() || host[0] != '/') host = ResolveDosPath(dosPath).host;
  if (host.empty()) return "its drive is not mapped (set ZM_DRIVE_" + dosPath.substr(0, 1) + ")";
  struct stat st {};
  if (stat(host.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "it is locked by another program";
}

int Main(int argc, char** argv) {
  bool plain = false;
  bool cp437 = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "--plain") {
      plain = true;
    } else if (arg == "--cp437") {
      cp437 = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) files.push_back(argv[i]);
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "zm_list: unknown option %s\n", arg.c_str());
      std::fputs(kUsage, stderr);
      return kExitUsage;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  InstallListingMachine(argc, argv);
  RegisterAllReaders();

  // A terminal gets its own character set; a pipe or file the door's bytes.
  const bool terminal = !plain && isatty(STDOUT_FILENO);
  std::unique_ptr<ListingLine> line;
  if (terminal && !cp437) {
    std::setlocale(LC_CTYPE, "");
    line = std::make_unique<TerminalListing>(nl_langinfo(CODESET));
  } else {
    line = std::make_unique<StdoutListing>();
  }

  PlainOutput plainOut;
  int status = kExitOk;
  for (const std::string& file : files) {
    // An absolute host path, so that the archive has one DOS name whatever
    // the current directory.
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(file, ec);
    std::string dosPath = HostToDosPath(ec ? file : absolute.string());
    DosFile probe;
    if (probe.Open(dosPath, OpenFor::ReadShared) != kDosOk) {
      status = kExitSomeNotListed;
      std::fprintf(stderr, "zm_list: cannot read %s: %s\n", file.c_str(),
                   UnreadableReason(ec ? file : absolute.string(), dosPath).c_str());
      continue;
    }
    probe.Close();
    ArchiveReader* reader = nullptr;
    if (!SelectReader(dosPath, reader) || reader == nullptr) reader = nullptr;
    int64_t members = 0;
    if (reader == nullptr) {
      if (plain) plainOut.Field("no reader").EndLine();
    } else if (plain) {
      members = ListPlain(*reader, plainOut);
    } else {
      members = ListAsCaller(*reader, *line);
    }
    if (const NotListed reason = NotListedReason(reader, members); reason != NotListed::No) {
      status = kExitSomeNotListed;
      plainOut.Flush();
      std::fflush(stdout);
      const std::string name = std::filesystem::path(file).filename().string();
      std::fprintf(stderr, "zm_list: %s\n", NotListedText(name, reason).c_str());
    }
  }
  // The listing's last colour stays with the terminal otherwise.
  if (terminal) std::fputs("\x1b[0m", stdout);
  plainOut.Flush();
  std::fflush(stdout);
  return status;
}

}  // namespace
}  // namespace zm

int main(int argc, char** argv) { return zm::Main(argc, argv); }
