#include "tools/archivers/adapter.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/program_path.h"

extern char** environ;

namespace zm::adapter {

namespace {

// A DOS archiver's name and the command it runs when none is given.
struct DosProgram {
  const char* name = nullptr;
  char defaultCommand = 'e';
};

using ExtractFunction = int (*)(const std::string& archive, const std::string& member,
                                const std::string& out, bool all);
using CommandFunction = int (*)(const Invocation& inv);

// One archive format: the DOS programs that stand for it, Debian's programs
// that do the work and what each command runs. kTools holds a row for every
// format; a new format is a new row.
struct ToolRow {
  Tool tool;
  std::array<DosProgram, 5> dosPrograms;  // the unused ones have no name
  bool takesCommand = true;               // a letter first: ARJ e, LHA e
  bool takesTrailingComment = false;      // PKZIP ... -z
  const char* realPrograms;               // as named in messages
  const char* linkName;                   // the archive's name for them
  ExtractFunction extract;
  CommandFunction add = nullptr;   // nullptr: 'a' is not supported
  CommandFunction list = nullptr;  // nullptr: 'l' is not supported
  const char* moreUsage = "";      // the --help lines of add and list
};

const ToolRow& RowFor(Tool tool);

constexpr int kExitNotFound = 1;
constexpr int kExitUsage = 2;
constexpr int kExitToolFailed = 3;

// Set when the door passes a hang-up on: the tool is stopped and no other
// is started, so that the private directory in the target goes with the
// adapter instead of staying behind half unpacked.
volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

// Set when a tool was stopped for writing past the file size limit that the
// adapter runs under: the adapter then ends the same way, so that whoever
// set the limit learns that the output was too large, not damaged.
bool toolPassedSizeLimit = false;

int ToolStatus(int status) {
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) toolPassedSizeLimit = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A tool that meets the limit in the middle of a write gets a short write,
// no signal, and reports a full disk: a file below `dir` as large as the
// limit tells the two apart.
off_t sizeLimitSeen = 0;
bool sizeLimitReached = false;

int NoteFileAtLimit(const char*, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_F && st->st_size >= sizeLimitSeen) sizeLimitReached = true;
  return 0;
}

void NoteSizeLimitIn(const std::string& dir) {
  struct rlimit bound {};
  if (getrlimit(RLIMIT_FSIZE, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY) return;
  sizeLimitSeen = off_t(bound.rlim_cur);
  sizeLimitReached = false;
  nftw(dir.c_str(), NoteFileAtLimit, 16, FTW_PHYS);
  if (sizeLimitReached) toolPassedSizeLimit = true;
}

// Ends the adapter as a program ends that writes past the file size limit,
// without a core file.
[[noreturn]] void EndAtSizeLimit() {
  prctl(PR_SET_DUMPABLE, 0);
  signal(SIGXFSZ, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGXFSZ);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(SIGXFSZ);
  _exit(kExitToolFailed);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGHUP, SIGTERM, SIGINT}) sigaction(s, &action, nullptr);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsSwitch(const std::string& a) {
  if (a.size() >= 2 && a[0] == '-') return true;
  // DOS switches written with a slash ("/y", "/m1"); a host path has more.
  return a.size() >= 2 && a.size() <= 3 && a[0] == '/' && a.find('/', 1) == std::string::npos;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char buf[PATH_MAX];
  if (getcwd(buf, sizeof buf) == nullptr) return path;
  return std::string(buf) + "/" + path;
}

std::string WithoutTrailingSlashes(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void RemoveTree(const std::string& dir) {
  nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// A private directory that is removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& parent) {
    std::string pattern = WithoutTrailingSlashes(parent) + "/.zm-adapter-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) != nullptr) path_ = buf.data();
  }
  ~TempDir() {
    if (!path_.empty()) RemoveTree(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  bool Ok() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The real tool's file on PATH, or on the system's default path where PATH
// is unset or empty (see platform/program_path.h).
std::string ToolPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return zm::FindProgramOnPath(name, getenv("PATH"));
}

std::string TempParent() {
  const char* t = getenv("TMPDIR");
  return (t != nullptr && *t != '\0') ? t : "/tmp";
}

// Every regular file below `dir` (symbolic links and devices never count).
void CollectFiles(const std::string& dir, std::vector<std::string>& out, int depth = 0) {
  if (depth > 32) return;
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  for (const auto& n : names) {
    std::string p = dir + "/" + n;
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      CollectFiles(p, out, depth + 1);
    else if (S_ISREG(st.st_mode))
      out.push_back(p);
  }
}

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string WithoutControls(const std::string& s) {
  std::string out;
  for (char c : s)
    if (!IsControl(static_cast<unsigned char>(c))) out += c;
  return out;
}

// The name without its bytes above 7Fh, and with "?" for each of them.
std::string WithoutHighBytes(const std::string& name) {
  std::string out;
  for (char c : name)
    if (static_cast<unsigned char>(c) <= 0x7F) out += c;
  return out;
}
std::string AnyForHighBytes(std::string pattern) {
  for (char& c : pattern)
    if (static_cast<unsigned char>(c) > 0x7F) c = '?';
  return pattern;
}

// How well a stored or written name `base` stands for `member`, best first:
// the exact name, the name without regard to case, a long name that the
// door shows shortened, the name with its control bytes dropped (unzip
// writes such names so), the name with "?" for each control byte (the ARJ
// listing shows such names so), the name with any byte where the member
// has one above 7Fh (unzip writes the names of DOS and Windows archives in
// Latin-1, not in their code page). 0: no match.
int MatchRank(const std::string& base, const std::string& member) {
  if (base == member) return 1;
  const std::string upper = Upper(member);
  if (Upper(base) == upper) return 2;
  std::string cut = base.substr(0, 12);
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  if (base.size() > 12 && Upper(cut) == upper) return 3;
  if (Upper(ShortDosName(base)) == upper) return 3;
  const std::string bareMember = WithoutControls(member);
  if (bareMember != member && Upper(WithoutControls(base)) == Upper(bareMember)) return 4;
  if (base.size() == member.size()) {
    bool same = true;
    for (size_t i = 0; same && i < base.size(); ++i)
      same = std::toupper(static_cast<unsigned char>(base[i])) ==
                 std::toupper(static_cast<unsigned char>(member[i])) ||
             (member[i] == '?' && IsControl(static_cast<unsigned char>(base[i])));
    if (same) return 5;
    same = true;
    for (size_t i = 0; same && i < base.size(); ++i)
      same = std::toupper(static_cast<unsigned char>(base[i])) ==
                 std::toupper(static_cast<unsigned char>(member[i])) ||
             static_cast<unsigned char>(member[i]) > 0x7F;
    if (same && member != WithoutHighBytes(member)) return 6;
  }
  return 0;
}
constexpr int kWorstRank = 6;

// The extracted file for `member`: the best match of MatchRank.
std::optional<std::string> FindMemberFile(const std::string& dir, const std::string& member) {
  std::vector<std::string> files;
  CollectFiles(dir, files);
  for (int rank = 1; rank <= kWorstRank; ++rank)
    for (const auto& f : files)
      if (MatchRank(BaseName(f), member) == rank) return f;
  return std::nullopt;
}

// The extracted file for `member`, a stored name with or without folders:
// where a tool that keeps the folders (unar) wrote it, when every folder on the way
// is a real directory (never a link out of the private directory), and
// otherwise FindMemberFile's best match of its file name, so that of two
// namesakes in different folders the one asked for is taken.
std::optional<std::string> FindStoredFile(const std::string& dir, const std::string& member) {
  std::string path = dir;
  size_t start = 0;
  for (size_t slash; (slash = member.find('/', start)) != std::string::npos; start = slash + 1) {
    path += "/" + member.substr(start, slash - start);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return FindMemberFile(dir, BaseName(member));
  }
  path += "/" + member.substr(start);
  if (IsRegularFile(path)) return path;
  return FindMemberFile(dir, BaseName(member));
}

// Places the extracted file as TARGET/MEMBER.
bool MoveIntoTarget(const std::string& from, const std::string& targetDir,
                    const std::string& member) {
  std::string to = WithoutTrailingSlashes(targetDir) + "/" + member;
  struct stat st {};
  if (lstat(to.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return false;
  if (rename(from.c_str(), to.c_str()) != 0) return false;
  mode_t mask = umask(0);
  umask(mask);
  chmod(to.c_str(), 0666 & ~mask);
  return IsRegularFile(to);
}

// unzip reads member names as wildcard patterns and a leading '-' as an
// option; a backslash makes every such character literal.
std::string UnzipLiteral(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '[' || c == ']' || c == '*' || c == '?' || c == '\\' || (i == 0 && c == '-'))
      out += '\\';
    out += c;
  }
  return out;
}

// nomarch has no "--": a leading '-' becomes the wildcard '?', which the
// exact match afterwards narrows down again.
std::string NomarchPattern(const std::string& name) {
  if (!name.empty() && name[0] == '-') return "?" + name.substr(1);
  return name;
}

// Links the archive into `dir` under a plain name, so that no tool reads
// wildcards in its name or appends an extension to it.
std::string LinkArchive(const std::string& archive, const std::string& dir, const char* name) {
  std::string link = dir + "/" + name;
  if (symlink(Absolute(archive).c_str(), link.c_str()) != 0) return {};
  return link;
}

// p7zip's 7z, for what the format's own tool cannot unpack: `e` drops the
// stored folders, -spd reads the member's name literally (no wildcards), and
// a name without folders matches only the member at the top. `--` ends the
// switches before the archive and the name. A member that needs a password
// fails at once, as 7z reads it from /dev/null.
int SevenZipExtract(const std::string& archive, const std::string& member, const std::string& out,
                    bool all) {
  std::vector<std::string> argv = {"7z", "e", "-y", "-bd", "-spd", "-o" + out, "--", archive};
  if (!all) argv.push_back(member);
  return RunTool(argv, out);
}

// bsdtar takes member names as patterns: "*", "?", "[" and "\\" stand for
// themselves behind a backslash.
std::string BsdtarLiteral(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Each format's extraction runs the real tools into `out`: `all` extracts
// every member, otherwise only the named one. The exit code of the tool's
// last run, the one whose output counts.
int ExtractZip(const std::string& archive, const std::string& member, const std::string& out,
               bool all) {
  // -UU: the names of the header's name field, which the door lists,
  // not those of a Unicode extra field, which can spell them otherwise.
  std::vector<std::string> argv = {"unzip", "-qq", "-UU", "-o", "-j", "-C", "-d", out, archive};
  // unzip's 1 is a warning with every member whole: a self-extractor's
  // program in front of an archive whose offsets count from its own start.
  auto unzip = [&](const std::vector<std::string>& args) {
    int rc = RunTool(args, out);
    return rc == 1 ? 0 : rc;
  };
  // unzip cannot unpack the methods of later archivers (LZMA, PPMd, xz,
  // zstd; bzip2 where it was built without it) and names no member it
  // skipped: whenever its run leaves no file of the member, 7z is asked.
  auto orSevenZip = [&](int rc) {
    if (FindMemberFile(out, BaseName(member))) return rc;
    RemoveTree(out);
    mkdir(out.c_str(), 0700);
    return SevenZipExtract(archive, member, out, all);
  };
  if (all) return orSevenZip(unzip(argv));
  // The member at the top first: -j puts a namesake stored under a
  // directory in the same place, and the last one unpacked would win.
  std::vector<std::string> top = argv;
  top.push_back(UnzipLiteral(member));
  int rc = unzip(top);
  if (FindMemberFile(out, BaseName(member)) || member.find('/') != std::string::npos)
    return orSevenZip(rc);
  std::vector<std::string> below = argv;
  below.push_back("*/" + UnzipLiteral(member));
  rc = unzip(below);
  if (FindMemberFile(out, BaseName(member)) || member == WithoutHighBytes(member))
    return orSevenZip(rc);
  // unzip turns the code page of a name from DOS or Windows into Latin-1
  // before it compares: every byte above 7Fh is matched as any one.
  argv.push_back(AnyForHighBytes(UnzipLiteral(member)));
  return orSevenZip(unzip(argv));
}

int ExtractArj(const std::string& archive, const std::string& member, const std::string& out,
               bool all) {
  std::vector<std::string> argv = {"arj", "e", "-y", "-i", "-+", "-!", "-ht" + out + "/"};
  if (all) {
    argv.insert(argv.end(), {"--", archive});
    return RunTool(argv, out);
  }
  // arj e matches the name in every directory and puts all matches in
  // one place: match the whole stored path (-p) first, so that the
  // member at the top wins over its namesakes.
  std::vector<std::string> top = argv;
  top.insert(top.end(), {"-p", "--", archive, member});
  int rc = RunTool(top, out);
  if (FindMemberFile(out, BaseName(member))) return rc;
  argv.insert(argv.end(), {"--", archive, member});
  return RunTool(argv, out);
}

int ExtractLha(const std::string& archive, const std::string& member, const std::string& out,
               bool all) {
  std::vector<std::string> argv = {"lhasa", "xifqw=" + out, archive};
  if (!all) {
    argv.push_back(member);
    if (Lower(member) != member) argv.push_back(Lower(member));
  }
  int rc = RunTool(argv, out);
  if (FindMemberFile(out, BaseName(member))) return rc;
  // lhasa does not find the archive behind every self-extractor's
  // program (ExpLZH's for Windows); 7z does.
  RemoveTree(out);
  mkdir(out.c_str(), 0700);
  return SevenZipExtract(archive, member, out, all);
}

int ExtractArc(const std::string& archive, const std::string& member, const std::string& out,
               bool all) {
  std::vector<std::string> argv = {"nomarch", "-U", archive};
  if (!all) argv.push_back(NomarchPattern(member));
  return RunTool(argv, out, -1, {"POSIXLY_CORRECT=1"});
}

int ExtractRar(const std::string& archive, const std::string& member, const std::string& out,
               bool all) {
  // unrar-free leaves an empty file behind for a member it fails to
  // unpack (newer methods, Unicode names): its output counts only when
  // it reports success. unar reads the rest.
  if (all) return RunTool({"unar", "-q", "-f", "-D", "-o", out, archive}, out);
  int rc = RunTool(
      {"unrar-free", "-x", "-f", "--extract-no-paths", "--", archive, member, out + "/"}, out);
  if (rc != 0) {
    RemoveTree(out);
    mkdir(out.c_str(), 0700);
  }
  return rc;
}

int ExtractZoo(const std::string& archive, const std::string& /*member*/, const std::string& out,
               bool all) {
  // unar selects members by pattern only: no member is asked for alone, so
  // that everything is extracted and the member picked from it.
  if (!all) return kExitNotFound;
  return RunTool({"unar", "-q", "-f", "-D", "-o", out, archive}, out);
}

int ExtractSevenZip(const std::string& archive, const std::string& member, const std::string& out,
                    bool all) {
  // -spd: the name is no wildcard; a password is never asked for (the
  // standard input is /dev/null, so an encrypted member fails).
  std::vector<std::string> argv = {"7z",    "x",    "-y",       "-bd", "-bso0",
                                   "-bsp0", "-spd", "-o" + out, "--",  archive};
  if (!all) argv.push_back(member);
  // 7z's 1 is a warning with every member whole (bytes behind the
  // archive, a program in front of it).
  int rc = RunTool(argv, out);
  return rc == 1 ? 0 : rc;
}

int ExtractTar(const std::string& archive, const std::string& member, const std::string& out,
               bool all) {
  // bsdtar unpacks gzip, xz and bzip2 by their magic, refuses names with
  // ".." or a leading "/" and never writes through a link it unpacked.
  std::vector<std::string> argv = {
      "bsdtar", "-x", "--no-same-owner", "--no-same-permissions", "-f", archive, "-C", out, "--"};
  if (!all) argv.push_back(BsdtarLiteral(member));
  return RunTool(argv, out);
}

// A member's stored name: folders and a file with "/" between them, no
// part empty, "." or "..", so nothing it names can lie outside the target.
bool ValidMemberName(const std::string& m) {
  if (m.find('\0') != std::string::npos) return false;
  size_t start = 0;
  for (;;) {
    size_t slash = m.find('/', start);
    const std::string part = m.substr(start, slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    start = slash + 1;
  }
}

int Extract(const AdapterInfo& info, const Invocation& inv) {
  if (inv.operands.size() < 3) {
    fprintf(stderr, "%s: usage: %s ARCHIVE MEMBER TARGETDIR/\n", info.name, info.name);
    return kExitUsage;
  }
  const std::string archive = Absolute(inv.operands.front());
  const std::string target = Absolute(inv.operands.back());
  const std::string member = MemberOperand(inv);
  if (!ValidMemberName(member)) {
    fprintf(stderr, "%s: refusing member name '%s'\n", info.name, member.c_str());
    return kExitUsage;
  }
  // Stored folders are dropped: the member lands as TARGETDIR/its file name.
  const std::string file = BaseName(member);
  if (!IsDirectory(target)) {
    fprintf(stderr, "%s: no target directory %s\n", info.name, target.c_str());
    return kExitUsage;
  }
  struct stat st {};
  if (stat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "%s: cannot find archive %s\n", info.name, archive.c_str());
    return kExitNotFound;
  }
  TempDir tmp(target);
  if (!tmp.Ok()) return kExitNotFound;
  std::string in = tmp.Path() + "/in";
  std::string out = tmp.Path() + "/out";
  if (mkdir(in.c_str(), 0700) != 0 || mkdir(out.c_str(), 0700) != 0) return kExitNotFound;
  const ToolRow& row = RowFor(info.tool);
  std::string link = LinkArchive(archive, in, row.linkName);
  if (link.empty()) return kExitNotFound;

  int rc = row.extract(link, member, out, false);
  if (rc != 0) NoteSizeLimitIn(out);
  if (stopRequested || toolPassedSizeLimit) return kExitNotFound;
  std::optional<std::string> found = FindStoredFile(out, member);
  if (!found) {
    // Wildcards, case and shortened names can defeat the tool's own
    // matching: take everything and choose here.
    RemoveTree(out);
    mkdir(out.c_str(), 0700);
    rc = row.extract(link, member, out, true);
    if (rc != 0) NoteSizeLimitIn(out);
    if (stopRequested || toolPassedSizeLimit) return kExitNotFound;
    found = FindStoredFile(out, member);
  }
  if (found && rc != 0) {
    // A full disk or damaged data: what the tool wrote is not the member.
    fprintf(stderr, "%s: extracting %s failed (%s exit code %d)\n", info.name, member.c_str(),
            row.realPrograms, rc);
    return kExitToolFailed;
  }
  if (!found || !MoveIntoTarget(*found, target, file)) {
    fprintf(stderr, "%s: %s not found in %s\n", info.name, member.c_str(), archive.c_str());
    return kExitNotFound;
  }
  return 0;
}

int ReadAll(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t got = read(fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? -1 : 0;
    out.append(buf, static_cast<size_t>(got));
  }
}

// The directory of an absolute archive name.
std::string ArchiveDirectory(const std::string& archive) {
  return archive.substr(0, archive.find_last_of('/') + 1);
}

int AddZip(const Invocation& inv) {
  if (inv.operands.empty()) {
    fprintf(stderr, "PKZIP: usage: PKZIP ARCHIVE [FILE...] [-z]\n");
    return kExitUsage;
  }
  const std::string archive = Absolute(inv.operands.front());
  int rc = 0;
  if (inv.operands.size() > 1) {
    // zip builds the new archive in a temporary file beside the old one; a
    // private directory there (the same file system, so the finished
    // archive is renamed, not copied) takes it, and goes with whatever a
    // failed run left in it.
    TempDir scratch(ArchiveDirectory(archive));
    if (!scratch.Ok()) return kExitNotFound;
    std::vector<std::string> argv = {"zip", "-j", "-q", "-b", scratch.Path(), archive, "--"};
    for (size_t i = 1; i < inv.operands.size(); ++i) argv.push_back(Absolute(inv.operands[i]));
    rc = RunTool(argv);
    if (rc != 0) return rc;
  }
  if (!inv.zipComment) return rc;
  std::string text;
  ReadAll(STDIN_FILENO, text);
  std::string comment = CleanComment(text);
  // zip reads the comment from its standard input; a private file keeps
  // the comment free of anything the caller's input may add.
  TempDir tmp(TempParent());
  if (!tmp.Ok()) return kExitNotFound;
  std::string file = tmp.Path() + "/comment";
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return kExitNotFound;
  (void)!write(fd, comment.data(), comment.size());
  close(fd);
  const std::string zip = ToolPath("zip");
  if (zip.empty()) return 127;
  TempDir scratch(ArchiveDirectory(archive));
  if (!scratch.Ok()) return kExitNotFound;
  fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return kExitNotFound;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDIN_FILENO);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execl(zip.c_str(), "zip", "-q", "-b", scratch.Path().c_str(), archive.c_str(), "-z",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fd);
  int status = 0;
  if (pid < 0) return 127;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ToolStatus(status);
}

// arj reads "* ? [..]" in a name as wildcards and a leading '!' as a list
// file. Each file is copied alone into a private directory and named there
// by a pattern with '?' in place of those characters, which can only match
// the one file.
std::string ArjLiteralPattern(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == '*' || out[i] == '?' || out[i] == '[' || out[i] == ']' ||
        (i == 0 && out[i] == '!'))
      out[i] = '?';
  return out;
}

bool CopyFile(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  bool ok = out >= 0;
  char buf[65536];
  while (ok) {
    ssize_t got = read(in, buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = write(out, buf, static_cast<size_t>(got)) == got;
  }
  close(in);
  if (out >= 0) close(out);
  struct stat st {};
  if (ok && stat(from.c_str(), &st) == 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, 0);
  }
  return ok;
}

int AddArj(const Invocation& inv) {
  if (inv.operands.size() < 2) {
    fprintf(stderr, "ARJ: usage: ARJ a ARCHIVE FILE...\n");
    return kExitUsage;
  }
  std::string archive = Absolute(inv.operands.front());
  // arj appends ".arj" to a name without extension; a final dot stops it.
  if (BaseName(archive).find('.') == std::string::npos) archive += ".";
  for (size_t i = 1; i < inv.operands.size(); ++i) {
    std::string file = Absolute(inv.operands[i]);
    std::string name = BaseName(file);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      fprintf(stderr, "ARJ: cannot find %s\n", file.c_str());
      return kExitNotFound;
    }
    TempDir tmp(Absolute(TempParent()));
    if (!tmp.Ok() || !CopyFile(file, tmp.Path() + "/" + name)) return kExitNotFound;
    int rc =
        RunTool({"arj", "a", "-e", "-y", "-i", "-+", "-2d", "--", archive, ArjLiteralPattern(name)},
                tmp.Path());
    if (rc != 0) return rc;
  }
  return 0;
}

int ListArj(const Invocation& inv) {
  if (inv.operands.size() != 1) {
    fprintf(stderr, "ARJ: usage: ARJ l ARCHIVE\n");
    return kExitUsage;
  }
  TempDir tmp(Absolute(TempParent()));
  if (!tmp.Ok()) return kExitNotFound;
  std::string link = LinkArchive(inv.operands.front(), tmp.Path(), "archive.arj");
  if (link.empty()) return kExitNotFound;
  const std::string arj = ToolPath("arj");
  if (arj.empty()) return 127;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return kExitNotFound;
  std::string output;
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[1]);
    if (chdir(tmp.Path().c_str()) != 0) _exit(127);
    execl(arj.c_str(), "arj", "l", "-ja1", "-+", "-y", "--", link.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[1]);
  if (pid > 0) ReadAll(pipeFds[0], output);
  close(pipeFds[0]);
  int status = 0;
  if (pid < 0) return 127;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Show the archive under the name it was given, not the private link.
  for (size_t at = output.find(link); at != std::string::npos; at = output.find(link, at))
    output.replace(at, link.size(), inv.operands.front());
  std::string listing = JoinArjListing(output);
  // The listing is read as a DOS text: a CR, ^Z or NUL in a name would end
  // its line or the file. "?" stands in, and the extraction finds the
  // member by it again.
  for (char& c : listing)
    if (c == '\r' || c == '\x1a' || c == '\0') c = '?';
  fwrite(listing.data(), 1, listing.size(), stdout);
  fflush(stdout);
  return ToolStatus(status);
}

bool IsNumberField(const std::string& s) {
  bool digit = false;
  for (char c : s) {
    if (c == ' ') continue;
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    digit = true;
  }
  return digit;
}

const ToolRow kTools[] = {
    {.tool = Tool::Zip,
     .dosPrograms = {{{"PKUNZIP"}, {"PKZIP", 'a'}}},
     .takesCommand = false,
     .takesTrailingComment = true,
     .realPrograms = "unzip/7z",
     .linkName = "archive.zip",
     .extract = ExtractZip,
     .add = AddZip,
     .moreUsage = "  add:     PKZIP [SWITCHES] ARCHIVE [FILE...] [-z < COMMENT]\n"},
    {.tool = Tool::Arj,
     .dosPrograms = {{{"ARJ"}}},
     .realPrograms = "arj",
     .linkName = "archive.arj",
     .extract = ExtractArj,
     .add = AddArj,
     .list = ListArj,
     .moreUsage = "  add:     ARJ a ARCHIVE FILE...\n  list:    ARJ l ARCHIVE\n"},
    {.tool = Tool::Lha,
     .dosPrograms = {{{"LHA"}, {"LHARC"}}},
     .realPrograms = "lhasa/7z",
     .linkName = "archive.lzh",
     .extract = ExtractLha},
    {.tool = Tool::Arc,
     .dosPrograms = {{{"ARC"}, {"PKUNPAK"}, {"PKPAK"}, {"PKXARC"}, {"PAK"}}},
     .realPrograms = "nomarch",
     .linkName = "archive.arc",
     .extract = ExtractArc},
    {.tool = Tool::Zoo,
     .dosPrograms = {{{"ZOO"}}},
     .realPrograms = "unar",
     .linkName = "archive.zoo",
     .extract = ExtractZoo},
    {.tool = Tool::Rar,
     .dosPrograms = {{{"UNRAR"}, {"RAR"}}},
     .realPrograms = "unrar-free/unar",
     .linkName = "archive.rar",
     .extract = ExtractRar},
    // Named .7z, 7z would only try a 7-Zip archive at the file's start and
    // miss one behind a self-extractor's program.
    {.tool = Tool::SevenZip,
     .dosPrograms = {{{"7Z"}}},
     .realPrograms = "7z",
     .linkName = "archive",
     .extract = ExtractSevenZip},
    {.tool = Tool::Tar,
     .dosPrograms = {{{"TAR"}}},
     .realPrograms = "bsdtar",
     .linkName = "archive.tar",
     .extract = ExtractTar},
};

const ToolRow& RowFor(Tool tool) {
  for (const ToolRow& row : kTools)
    if (row.tool == tool) return row;
  // Every AdapterInfo comes from a row (Adapters()), so this is never reached.
  fprintf(stderr, "archiver adapter: no table row for tool %d\n", static_cast<int>(tool));
  abort();
}

}  // namespace

const std::vector<AdapterInfo>& Adapters() {
  static const std::vector<AdapterInfo> adapters = [] {
    std::vector<AdapterInfo> all;
    for (const ToolRow& row : kTools)
      for (const DosProgram& program : row.dosPrograms)
        if (program.name != nullptr)
          all.push_back({program.name, row.tool, row.takesCommand, program.defaultCommand});
    return all;
  }();
  return adapters;
}

const AdapterInfo* FindAdapter(const std::string& name) {
  std::string upper = Upper(name);
  for (const auto& a : Adapters())
    if (upper == a.name) return &a;
  return nullptr;
}

Invocation ParseArguments(const AdapterInfo& info, const std::vector<std::string>& args) {
  Invocation inv;
  size_t i = 0;
  if (info.takesCommand && i < args.size() && args[i].size() == 1 &&
      std::isalpha(static_cast<unsigned char>(args[i][0]))) {
    inv.command = static_cast<char>(std::tolower(static_cast<unsigned char>(args[i][0])));
    ++i;
  }
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      ++i;
      break;
    }
    if (!IsSwitch(args[i])) break;
    inv.switches.push_back(args[i]);
  }
  for (; i < args.size(); ++i) inv.operands.push_back(args[i]);
  // PKZIP's comment switch comes after the archive and the files.
  if (RowFor(info.tool).takesTrailingComment && !inv.operands.empty() &&
      (inv.operands.back() == "-z" || inv.operands.back() == "-Z")) {
    inv.zipComment = true;
    inv.operands.pop_back();
  }
  if (inv.command == 0) inv.command = info.defaultCommand;
  return inv;
}

std::string MemberOperand(const Invocation& inv) {
  std::string m;
  for (size_t i = 1; i + 1 < inv.operands.size(); ++i) {
    if (i > 1) m += ' ';
    m += inv.operands[i];
  }
  return m;
}

std::string ShortDosName(const std::string& name) {
  size_t dot = name.find('.');
  std::string stem = name.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : name.substr(dot);
  return stem.substr(0, 8) + ext.substr(0, 4);
}

int RunTool(const std::vector<std::string>& argv, const std::string& workDir, int outputFd,
            const std::vector<std::string>& extraEnv) {
  if (stopRequested) return 128;
  const std::string program = argv.empty() ? std::string() : ToolPath(argv[0]);
  if (program.empty()) return 127;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, STDIN_FILENO);
    int out = outputFd >= 0 ? outputFd : open("/dev/null", O_WRONLY);
    if (out >= 0) dup2(out, STDOUT_FILENO);
    // The real tools' complaints ("filename not matched") are expected on
    // the way to the exact member; ZM_ADAPTER_VERBOSE shows them.
    if (getenv("ZM_ADAPTER_VERBOSE") == nullptr) {
      int null = open("/dev/null", O_WRONLY);
      if (null >= 0) dup2(null, STDERR_FILENO);
    }
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(127);
    for (const auto& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
    execv(program.c_str(), args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    if (stopRequested) kill(pid, SIGTERM);
  }
  return ToolStatus(status);
}

std::string JoinArjListing(const std::string& arjOutput) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < arjOutput.size()) {
    size_t nl = arjOutput.find('\n', start);
    if (nl == std::string::npos) nl = arjOutput.size();
    std::string line = arjOutput.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  std::string out;
  int separators = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.compare(0, 12, "------------") == 0) ++separators;
    bool inTable = separators == 1 && line.compare(0, 12, "------------") != 0;
    if (inTable && i + 1 < lines.size()) {
      const std::string& next = lines[i + 1];
      bool nextIsNumbers = next.size() >= 23 && next.compare(0, 13, std::string(13, ' ')) == 0 &&
                           IsNumberField(next.substr(13, 10));
      if (nextIsNumbers) {
        std::string name = line;
        while (!name.empty() && name.back() == ' ') name.pop_back();
        name = name.substr(0, 12);
        name.resize(12, ' ');
        out += name + next.substr(12) + "\n";
        ++i;
        continue;
      }
    }
    out += line;
    if (i + 1 < lines.size() || arjOutput.empty() || arjOutput.back() == '\n') out += "\n";
  }
  return out;
}

std::string CleanComment(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  while (!out.empty() && out.back() == '\x1a') out.pop_back();
  return out;
}

namespace {

int RunCommand(const AdapterInfo& info, const std::vector<std::string>& args) {
  const ToolRow& row = RowFor(info.tool);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h" || args[0] == "/?")) {
    printf("%s: the door's archiver stand-in (see tools/archivers/README.md)\n", info.name);
    printf("  extract: %s [e] [SWITCHES] ARCHIVE MEMBER TARGETDIR/\n", info.name);
    fputs(row.moreUsage, stdout);
    return 0;
  }
  CatchStopSignals();
  Invocation inv = ParseArguments(info, args);
  switch (inv.command) {
    case 'e':
    case 'x':
      return Extract(info, inv);
    case 'a':
      if (row.add != nullptr) return row.add(inv);
      break;
    case 'l':
    case 'v':
      if (row.list != nullptr) return row.list(inv);
      break;
    default:
      break;
  }
  fprintf(stderr, "%s: command '%c' is not supported\n", info.name, inv.command);
  return kExitUsage;
}

}  // namespace

int AdapterMain(const AdapterInfo& info, const std::vector<std::string>& args) {
  const int rc = RunCommand(info, args);
  // The private directories are gone by now.
  if (toolPassedSizeLimit) EndAtSizeLimit();
  return rc;
}

}  // namespace zm::adapter
