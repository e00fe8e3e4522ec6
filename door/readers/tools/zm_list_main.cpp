// zm_list: lists archives as the door lists them for a caller, or as plain
// tab-separated facts, for the sysop, scripts and benchmarks.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/shown_text.h"
#include "door/readers/archive_reader.h"
#include "door/readers/listing_view.h"
#include "door/readers/reader_selection.h"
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
    "Usage: zm_list [--plain] FILE...\n"
    "\n"
    "Lists each archive as the door shows it to a caller: the header block\n"
    "and one line per member, with the caller's colour sequences and CR LF\n"
    "line ends, written to standard output without page pauses.\n"
    "\n"
    "  --plain  one tab-separated line of archive facts (ShortName,\n"
    "           Compressor, SelfExtractor yes/no, InfoLine, start offset),\n"
    "           then one line per member (Name, OrigSize, PackSize, Method,\n"
    "           CrcText, EntryDate, EntryTime, Security, Remark), control\n"
    "           bytes in caret notation (^[ for ESC); a file that no reader\n"
    "           recognises gives the line \"no reader\".\n"
    "  --help   this text.\n"
    "\n"
    "FILE is a host path (/srv/files/GAME.ZIP) or a DOS path (D:\\GAME.ZIP).\n"
    "\n"
    "Environment:\n"
    "  ZM_DRIVE_<L>  host directory of DOS drive L (A to Z; Z: is / unless\n"
    "                mapped).\n"
    "\n"
    "Exit codes: 0 every file was listed; 1 a file could not be read or no\n"
    "reader recognised it; 2 usage error.\n";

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

void ListPlain(ArchiveReader& r, PlainOutput& out) {
  r.PreScan();
  out.Field(r.ShortName).Field(r.Compressor).Field(r.SelfExtractor ? "yes" : "no");
  out.Field(r.InfoLine).Number(r.ReadPos).EndLine();
  r.ReadFirst();
  while (!r.AtEnd) {
    const ArchiveEntry& e = r.Entry;
    out.Field(e.Name).Number(e.OrigSize).Number(e.PackSize).Field(e.Method).Field(e.CrcText);
    out.Field(r.EntryDate()).Field(r.EntryTime()).Field(e.Security).Field(e.Remark).EndLine();
    r.ReadNext();
  }
}

// The walk of the archive screens, with the page counter held past the
// pause line so that no answer is ever awaited.
void ListAsCaller(ArchiveReader& r) {
  constexpr uint8_t kNeverPauses = 24;
  StdoutListing line;
  r.PreScan();
  ShowHeader(r, line);
  r.LineCount = kNeverPauses;
  r.ReadFirst();
  while (!r.AtEnd) {
    ShowEntry(r, line);
    r.ReadNext();
  }
}

int Main(int argc, char** argv) {
  bool plain = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    }
    if (arg == "--plain") {
      plain = true;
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
      std::fprintf(stderr, "zm_list: cannot read %s\n", file.c_str());
      continue;
    }
    probe.Close();
    ArchiveReader* reader = nullptr;
    if (!SelectReader(dosPath, reader) || reader == nullptr) {
      status = kExitSomeNotListed;
      if (plain) {
        plainOut.Field("no reader").EndLine();
      } else {
        std::fprintf(stderr, "zm_list: %s: no reader\n", file.c_str());
      }
      continue;
    }
    if (plain) {
      ListPlain(*reader, plainOut);
    } else {
      ListAsCaller(*reader);
    }
  }
  plainOut.Flush();
  std::fflush(stdout);
  return status;
}

}  // namespace
}  // namespace zm

int main(int argc, char** argv) { return zm::Main(argc, argv); }
