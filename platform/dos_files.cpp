#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "platform/clock.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace zm {

uint8_t FileMode = 2;
int LastDosError = 0;

namespace {

constexpr uint32_t kShareRetryMs = 500;

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// Splits a host path at "/" and resolves "." and ".." without touching the disk.
std::vector<std::string> HostComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string part(path.substr(start, end - start));
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string HostFromComponents(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

std::string WorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return "/";
  buffer.resize(buffer.find('\0'));
  return buffer;
}

// An absolute, normalised host directory; symbolic links are resolved when
// it exists, so that it compares with what getcwd() reports.
std::string CanonicalHostDir(const std::string& dir) {
  std::string absolute = dir;
  if (absolute.empty() || absolute[0] != '/') absolute = JoinHost(WorkingDirectory(), absolute);
  if (char* real = realpath(absolute.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  return HostFromComponents(HostComponents(absolute));
}

// Length of `root` when it holds `path` (at a component boundary), else -1.
int RootMatch(const std::string& root, const std::string& path) {
  if (root.empty()) return -1;
  if (root == "/") return 1;
  if (path.compare(0, root.size(), root) != 0) return -1;
  if (path.size() != root.size() && path[root.size()] != '/') return -1;
  return int(root.size());
}

struct DriveMapState {
  std::array<std::string, 26> roots;
  const Environment* loadedFrom = nullptr;
  bool loaded = false;
};

DriveMapState& Drives() {
  static DriveMapState state;
  return state;
}

// Bumped by every change this process makes to the drive map or the
// directory tree, so that a remembered resolution is never used after it.
uint64_t pathGeneration = 0;

void LoadDrivesFrom(const Environment* env) {
  ++pathGeneration;
  DriveMapState& d = Drives();
  d.roots.fill(std::string());
  for (int i = 0; i < 26; ++i) {
    std::string value = env ? env->Get(std::string("ZM_DRIVE_") + char('A' + i)) : std::string();
    if (!value.empty()) d.roots[size_t(i)] = CanonicalHostDir(value);
  }
  if (d.roots[25].empty()) d.roots[25] = "/";
  d.loadedFrom = env;
  d.loaded = true;
}

DriveMapState& EnsureDrives() {
  DriveMapState& d = Drives();
  const Environment* env = TheMachine().environment;
  if (!d.loaded || d.loadedFrom != env) LoadDrivesFrom(env);
  return d;
}

// The drive holding a host path and the path's components below its root.
bool LocateHostPath(const std::string& hostPath, char& drive, std::vector<std::string>& rest) {
  DriveMapState& d = EnsureDrives();
  int best = -1, bestLength = -1;
  for (int i = 0; i < 26; ++i) {
    int length = RootMatch(d.roots[size_t(i)], hostPath);
    if (length > bestLength) {
      best = i;
      bestLength = length;
    }
  }
  if (best < 0) return false;
  drive = char('A' + best);
  const std::string& root = d.roots[size_t(best)];
  rest = HostComponents(root == "/" ? std::string_view(hostPath)
                                    : std::string_view(hostPath).substr(root.size()));
  return true;
}

struct CurrentLocation {
  char drive = 'C';
  std::vector<std::string> components;  // host spelling
};

CurrentLocation Current() {
  CurrentLocation here;
  if (LocateHostPath(WorkingDirectory(), here.drive, here.components)) return here;
  DriveMapState& d = EnsureDrives();
  here.drive = 'C';
  for (int i = 0; i < 26; ++i)
    if (!d.roots[size_t(i)].empty()) {
      here.drive = char('A' + i);
      break;
    }
  return here;
}

struct DosPathParts {
  char drive = 'C';
  std::vector<std::string> components;  // as typed, no "." or ".."
  bool trailingSeparator = false;
};

DosPathParts ParseDosPath(std::string_view path) {
  DosPathParts parts;
  bool haveDrive = path.size() >= 2 && path[1] == ':' &&
                   ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  std::string_view rest = path;
  CurrentLocation here = Current();
  if (haveDrive) {
    parts.drive = UpperChar(path[0]);
    rest = path.substr(2);
  } else {
    parts.drive = here.drive;
  }
  bool absolute = !rest.empty() && IsSeparator(rest[0]);
  if (!absolute && parts.drive == here.drive) parts.components = here.components;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    std::string part(rest.substr(start, end - start));
    if (part == "..") {
      if (!parts.components.empty()) parts.components.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.components.push_back(part);
    }
    start = end + 1;
  }
  parts.trailingSeparator = !rest.empty() && IsSeparator(rest.back()) && !parts.components.empty();
  return parts;
}

bool HostEntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

bool IsHostDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host spelling of `name` in `dir`: the exact name first, then the name
// in upper case, then the first entry that matches without regard to case.
bool FindEntry(const std::string& dir, const std::string& name, std::string& spelled) {
  if (HostEntryExists(JoinHost(dir, name))) {
    spelled = name;
    return true;
  }
  std::string upper = Upper(name);
  if (upper != name && HostEntryExists(JoinHost(dir, upper))) {
    spelled = upper;
    return true;
  }
  // Files that Linux programs wrote are mostly named in lower case: one
  // more probe spares a read of the whole directory.
  std::string lower = name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (lower != name && HostEntryExists(JoinHost(dir, lower))) {
    spelled = lower;
    return true;
  }
  DIR* handle = opendir(dir.c_str());
  if (!handle) return false;
  std::vector<std::string> matches;
  while (dirent* entry = readdir(handle)) {
    if (EqualsNoCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
  }
  closedir(handle);
  if (matches.empty()) return false;
  std::sort(matches.begin(), matches.end());
  spelled = matches.front();
  return true;
}

ResolvedPath ResolveParts(const DosPathParts& parts) {
  ResolvedPath result;
  std::string root = DriveRoot(parts.drive);
  if (root.empty()) {
    result.error = kDosPathNotFound;
    return result;
  }
  std::string host = root;
  for (size_t i = 0; i < parts.components.size(); ++i) {
    const std::string& name = parts.components[i];
    bool last = i + 1 == parts.components.size();
    if (name.find('\0') != std::string::npos) {
      result.error = last ? kDosFileNotFound : kDosPathNotFound;
      return result;
    }
    std::string spelled;
    if (!FindEntry(host, name, spelled)) {
      if (!last) {
        result.error = kDosPathNotFound;
        return result;
      }
      result.host = JoinHost(host, Upper(name));
      return result;
    }
    host = JoinHost(host, spelled);
    if (!last && !IsHostDirectory(host)) {
      result.error = kDosPathNotFound;
      return result;
    }
  }
  result.host = host;
  result.exists = parts.components.empty() ? IsHostDirectory(host) : true;
  if (parts.components.empty() && !result.exists) result.error = kDosPathNotFound;
  return result;
}

int ErrnoToDos(int error, int notFound = kDosFileNotFound) {
  switch (error) {
    case ENOENT:
      return notFound;
    case ENOTDIR:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyOpenFiles;
    case ENOMEM:
      return kDosInsufficientMemory;
    case EXDEV:
      return 17;  // not the same device
    default:
      return kDosAccessDenied;
  }
}

bool IsWritableByUs(const std::string& host, const struct stat& st) {
  if (!(st.st_mode & S_IWUSR)) return false;
  return access(host.c_str(), W_OK) == 0;
}

std::string BaseName(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

uint8_t AttributesOf(const std::string& host, const struct stat& st) {
  uint8_t attributes = 0;
  if (S_ISDIR(st.st_mode)) {
    attributes |= kAttrDirectory;
  } else {
    attributes |= kAttrArchive;
    if (!IsWritableByUs(host, st)) attributes |= kAttrReadOnly;
  }
  std::string base = BaseName(host);
  if (!base.empty() && base[0] == '.') attributes |= kAttrHidden;
  return attributes;
}

// stat() that still describes a dangling symbolic link (as a file).
bool StatEntry(const std::string& host, struct stat& st) {
  if (stat(host.c_str(), &st) == 0) return true;
  return lstat(host.c_str(), &st) == 0;
}

// Takes an OFD lock on the whole file without waiting; false on a conflict.
// File systems without OFD locks give no sharing and no error.
bool TakeLock(int fd, short type, bool& conflict) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  conflict = false;
  if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
  if (errno == EAGAIN || errno == EACCES) {
    conflict = true;
    return false;
  }
  return true;
}

// Whether any open of the file holds a lock on it.
bool HeldByAnotherOpen(const std::string& host) {
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  return held;
}

// One component of a DOS wildcard: "*" takes the rest, "?" takes one
// character or, at the end of the name, none.
bool MatchPart(std::string_view mask, std::string_view name) {
  size_t j = 0;
  for (size_t i = 0; i < mask.size(); ++i) {
    if (mask[i] == '*') return true;
    if (j >= name.size()) {
      if (mask[i] == '?') continue;
      return false;
    }
    if (mask[i] != '?' && mask[i] != name[j]) return false;
    ++j;
  }
  return j == name.size();
}

void SplitAtLastDot(std::string_view s, std::string_view& base, std::string_view& ext) {
  size_t dot = s.rfind('.');
  if (dot == std::string_view::npos) {
    base = s;
    ext = {};
    return;
  }
  base = s.substr(0, dot);
  ext = s.substr(dot + 1);
}

bool HasWildcards(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

}  // namespace

// Name and extension are matched apart, as DOS matches its 8.3 names; a lone
// "*" takes every name.
bool DosWildcardMatch(std::string_view mask, std::string_view name) {
  std::string m = Upper(mask), n = Upper(name);
  if (m == "*") return true;
  std::string_view mb, me, nb, ne;
  SplitAtLastDot(m, mb, me);
  SplitAtLastDot(n, nb, ne);
  return MatchPart(mb, nb) && MatchPart(me, ne);
}

// ----- drive map -----------------------------------------------------------

void LoadDriveMap() { LoadDrivesFrom(TheMachine().environment); }

void MapDrive(char letter, const std::string& hostDir) {
  char l = UpperChar(letter);
  if (l < 'A' || l > 'Z') return;
  ++pathGeneration;
  EnsureDrives().roots[size_t(l - 'A')] =
      hostDir.empty() ? std::string() : CanonicalHostDir(hostDir);
}

std::string DriveRoot(char letter) {
  char l = UpperChar(letter);
  if (l < 'A' || l > 'Z') return {};
  return EnsureDrives().roots[size_t(l - 'A')];
}

char CurrentDrive() { return Current().drive; }

std::string CurrentDosDir() {
  CurrentLocation here = Current();
  std::string out(1, here.drive);
  out += ":";
  if (here.components.empty()) return out + "\\";
  for (const auto& part : here.components) out += "\\" + Upper(part);
  return out;
}

std::string FullDosPath(std::string_view path) {
  DosPathParts parts = ParseDosPath(path);
  std::string out(1, parts.drive);
  out += ":";
  if (parts.components.empty()) return out + "\\";
  for (const auto& part : parts.components) out += "\\" + Upper(part);
  if (parts.trailingSeparator) out += "\\";
  return out;
}

std::string HostToDosPath(std::string_view path) {
  if (path.empty() || path[0] != '/') return std::string(path);
  std::string host = HostFromComponents(HostComponents(path));
  if (char* real = realpath(host.c_str(), nullptr)) {
    host = real;
    std::free(real);
  }
  char drive = 'Z';
  std::vector<std::string> rest;
  if (!LocateHostPath(host, drive, rest)) return std::string(path);
  std::string out(1, drive);
  out += ":";
  if (rest.empty()) return out + "\\";
  for (const auto& part : rest) out += "\\" + Upper(part);
  if (path.back() == '/') out += "\\";
  return out;
}

ResolvedPath ResolveDosPath(std::string_view dosPath) {
  return ResolveParts(ParseDosPath(dosPath));
}

// ----- files ---------------------------------------------------------------

DosFile::~DosFile() { Close(); }

DosFile::DosFile(DosFile&& other) noexcept
    : fd_(other.fd_), hostPath_(std::move(other.hostPath_)), shareConflict_(other.shareConflict_) {
  other.fd_ = -1;
}

DosFile& DosFile::operator=(DosFile&& other) noexcept {
  if (this == &other) return *this;
  Close();
  fd_ = other.fd_;
  hostPath_ = std::move(other.hostPath_);
  shareConflict_ = other.shareConflict_;
  other.fd_ = -1;
  return *this;
}

namespace {

// The last absolute DOS path opened shared read-only and the regular host
// file it named. The archive readers open one archive once per header, so
// resolving its path component by component every time would cost most of
// a listing.
struct ReadOpenMemo {
  std::string dosPath;
  std::string hostPath;
  uint64_t generation = 0;
  bool valid = false;
};
ReadOpenMemo readOpenMemo;

bool IsAbsoluteDosPath(std::string_view p) {
  return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
         p[1] == ':' && p[2] == '\\';
}

}  // namespace

int DosFile::OpenRemembered(std::string_view dosPath) {
  EnsureDrives();  // a new environment reloads the map and forgets the memo
  if (!readOpenMemo.valid || readOpenMemo.generation != pathGeneration ||
      readOpenMemo.dosPath != dosPath)
    return -1;
  int fd = open(readOpenMemo.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    readOpenMemo.valid = false;  // gone or moved: resolve it afresh
    return -1;
  }
  bool conflict = false;
  if (!TakeLock(fd, F_RDLCK, conflict)) {
    close(fd);
    shareConflict_ = conflict;
    return kDosAccessDenied;
  }
  fd_ = fd;
  hostPath_ = readOpenMemo.hostPath;
  return kDosOk;
}

int DosFile::Open(std::string_view dosPath, OpenFor how) {
  // File work is where the door spends its time between outputs: what it
  // wrote must not sit in the buffers meanwhile.
  FlushStaleOutput();
  Close();
  shareConflict_ = false;
  if (how == OpenFor::ReadShared) {
    int remembered = OpenRemembered(dosPath);
    if (remembered >= 0) return remembered;
  }
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  int result = OpenResolved(path, how);
  if (result == kDosOk && how == OpenFor::ReadShared && IsAbsoluteDosPath(dosPath))
    readOpenMemo = ReadOpenMemo{std::string(dosPath), path.host, pathGeneration, true};
  return result;
}

int DosFile::OpenHostPath(const std::string& hostPath, OpenFor how) {
  Close();
  shareConflict_ = false;
  ResolvedPath path;
  path.host = hostPath;
  path.exists = HostEntryExists(hostPath);
  return OpenResolved(path, how);
}

int DosFile::OpenResolved(const ResolvedPath& path, OpenFor how) {
  if (!path.exists && how != OpenFor::Rewrite) return kDosFileNotFound;
  if (path.exists && IsHostDirectory(path.host)) return kDosAccessDenied;

  int flags = O_CLOEXEC;  // a child program must not inherit the lock
  short lockType = F_WRLCK;
  switch (how) {
    case OpenFor::ReadShared:
      flags |= O_RDONLY;
      lockType = F_RDLCK;
      break;
    case OpenFor::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenFor::Rewrite:
      flags |= O_RDWR | O_CREAT;
      break;
    case OpenFor::Append:
      flags |= O_WRONLY | O_APPEND;
      break;
  }
  int fd = open(path.host.c_str(), flags, 0666);
  if (fd < 0) return ErrnoToDos(errno);
  bool conflict = false;
  if (!TakeLock(fd, lockType, conflict)) {
    close(fd);
    shareConflict_ = conflict;
    return kDosAccessDenied;
  }
  // Truncate only once the lock is ours, so no reader sees a half-written file.
  if (how == OpenFor::Rewrite && ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    return ErrnoToDos(error);
  }
  if (how == OpenFor::Append) lseek(fd, 0, SEEK_END);
  fd_ = fd;
  hostPath_ = path.host;
  return kDosOk;
}

int DosFile::ReadAt(int64_t position, std::span<uint8_t> out, size_t& got) {
  got = 0;
  FlushStaleOutput();
  if (fd_ < 0) return kRtFileNotOpen;
  if (position < 0) return kRtDiskRead;
  while (got < out.size()) {
    ssize_t n = pread(fd_, out.data() + got, out.size() - got, off_t(position) + off_t(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kRtDiskRead;
    if (n == 0) break;
    got += size_t(n);
  }
  return kDosOk;
}

int DosFile::Read(std::span<uint8_t> out, size_t& got) {
  got = 0;
  FlushStaleOutput();
  if (fd_ < 0) return kRtFileNotOpen;
  while (got < out.size()) {
    ssize_t n = read(fd_, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return kRtDiskRead;
    if (n == 0) break;
    got += size_t(n);
  }
  return kDosOk;
}

int DosFile::Write(std::span<const uint8_t> data) {
  FlushStaleOutput();
  if (fd_ < 0) return kRtFileNotOpen;
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd_, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return kRtDiskWrite;
    done += size_t(n);
  }
  return kDosOk;
}

int DosFile::Seek(int64_t position) {
  if (fd_ < 0) return kRtFileNotOpen;
  if (position < 0 || lseek(fd_, off_t(position), SEEK_SET) < 0) return kDosInvalidFunction;
  return kDosOk;
}

int64_t DosFile::Position() const {
  if (fd_ < 0) return -1;
  return int64_t(lseek(fd_, 0, SEEK_CUR));
}

int64_t DosFile::Size() const {
  struct stat st {};
  if (fd_ < 0 || fstat(fd_, &st) != 0) return -1;
  return int64_t(st.st_size);
}

int DosFile::Truncate() {
  if (fd_ < 0) return kRtFileNotOpen;
  off_t here = lseek(fd_, 0, SEEK_CUR);
  if (here < 0 || ftruncate(fd_, here) != 0) return kRtDiskWrite;
  return kDosOk;
}

void DosFile::Close() {
  if (fd_ >= 0) close(fd_);  // releases the lock with the description
  fd_ = -1;
  hostPath_.clear();
}

int OpenWithShareRetry(DosFile& file, std::string_view dosPath, OpenFor how) {
  for (;;) {
    int error = file.Open(dosPath, how);
    if (error != kDosAccessDenied || !file.ShareConflict()) return error;
    if (HangupRequested()) return error;
    TheMachine().clock->Delay(kShareRetryMs);
  }
}

OpenFor OpenForFileMode() {
  return (FileMode & 0x07) == 0 ? OpenFor::ReadShared : OpenFor::ReadWrite;
}

// ----- directory entries ---------------------------------------------------

int GetFileAttributes(std::string_view dosPath, uint8_t& attributes) {
  attributes = 0;
  ResolvedPath path = ResolveDosPath(dosPath);
  int error = path.error ? path.error : (path.exists ? kDosOk : kDosFileNotFound);
  struct stat st {};
  if (!error && !StatEntry(path.host, st)) error = kDosFileNotFound;
  if (!error) attributes = AttributesOf(path.host, st);
  LastDosError = error;
  return error;
}

int GetFileTime(std::string_view dosPath, uint32_t& packed) {
  packed = 0;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  struct stat st {};
  if (!path.exists || !StatEntry(path.host, st)) return kDosFileNotFound;
  packed = PackDosTime(int64_t(st.st_mtime));
  return kDosOk;
}

FileStamp StampOf(std::string_view dosPath) {
  FileStamp stamp;
  ResolvedPath path = ResolveDosPath(dosPath);
  struct stat st {};
  if (path.error != kDosOk || !path.exists || stat(path.host.c_str(), &st) != 0) return stamp;
  stamp.exists = true;
  stamp.inode = uint64_t(st.st_ino);
  stamp.size = int64_t(st.st_size);
  stamp.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
  stamp.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
  return stamp;
}

int SetFileTime(std::string_view dosPath, uint32_t packed) {
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists) return kDosFileNotFound;
  uint16_t date = uint16_t(packed >> 16), time = uint16_t(packed & 0xFFFF);
  tm local{};
  local.tm_year = 80 + (date >> 9);
  local.tm_mon = ((date >> 5) & 0x0F) - 1;
  local.tm_mday = date & 0x1F;
  local.tm_hour = time >> 11;
  local.tm_min = (time >> 5) & 0x3F;
  local.tm_sec = (time & 0x1F) * 2;
  local.tm_isdst = -1;
  time_t seconds = mktime(&local);
  if (seconds == time_t(-1)) return kDosInvalidFunction;
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  if (utimensat(AT_FDCWD, path.host.c_str(), times, 0) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

// Only the read-only bit has a host form (the owner's write permission);
// hidden follows the name and archive has no meaning here.
int SetFileAttributes(std::string_view dosPath, uint8_t attributes) {
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists) return kDosFileNotFound;
  struct stat st {};
  if (!StatEntry(path.host, st)) return kDosFileNotFound;
  if (S_ISDIR(st.st_mode) || (attributes & (kAttrDirectory | kAttrVolumeLabel)))
    return kDosAccessDenied;
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttrReadOnly) ? mode_t(mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                      : mode_t(mode | S_IWUSR);
  if (chmod(path.host.c_str(), mode) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

int DeleteDosFile(std::string_view dosPath) {
  ++pathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists) return kDosFileNotFound;
  struct stat st {};
  if (!StatEntry(path.host, st)) return kDosFileNotFound;
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  if (AttributesOf(path.host, st) & kAttrReadOnly) return kDosAccessDenied;
  // A file that another open holds cannot be deleted under DOS sharing.
  if (HeldByAnotherOpen(path.host)) return kDosAccessDenied;
  if (unlink(path.host.c_str()) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

int RenameDosFile(std::string_view from, std::string_view to) {
  ++pathGeneration;
  ResolvedPath source = ResolveDosPath(from);
  if (source.error) return source.error;
  if (!source.exists) return kDosFileNotFound;
  ResolvedPath target = ResolveDosPath(to);
  if (target.error) return target.error;
  if (target.exists) {
    if (target.host == source.host) return kDosOk;  // the same entry in another case
    return kDosAccessDenied;
  }
  if (rename(source.host.c_str(), target.host.c_str()) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

int MakeDosDir(std::string_view dosPath) {
  ++pathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (path.exists) return kDosAccessDenied;
  if (mkdir(path.host.c_str(), 0777) != 0) return ErrnoToDos(errno, kDosPathNotFound);
  return kDosOk;
}

int RemoveDosDir(std::string_view dosPath) {
  ++pathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists || !IsHostDirectory(path.host)) return kDosPathNotFound;
  if (CanonicalHostDir(path.host) == WorkingDirectory()) return 16;  // the current directory
  if (rmdir(path.host.c_str()) != 0) return ErrnoToDos(errno, kDosPathNotFound);
  return kDosOk;
}

int RemoveDosTree(std::string_view dosPath) {
  ++pathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists || !IsHostDirectory(path.host)) return kDosPathNotFound;
  if (CanonicalHostDir(path.host) == WorkingDirectory()) return 16;  // the current directory
  auto remove = [](const char* entry, const struct stat*, int, struct FTW*) {
    ::remove(entry);
    return 0;
  };
  nftw(path.host.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
  return IsHostDirectory(path.host) ? kDosAccessDenied : kDosOk;
}

int ChangeDosDir(std::string_view dosPath) {
  ++pathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists || !IsHostDirectory(path.host)) return kDosPathNotFound;
  if (chdir(path.host.c_str()) != 0) return kDosPathNotFound;
  return kDosOk;
}

bool ListDirectoryNames(std::string_view dosDir, std::vector<std::string>& names) {
  names.clear();
  ResolvedPath dir = ResolveDosPath(dosDir);
  if (dir.error || !dir.exists || !IsHostDirectory(dir.host)) return false;
  DIR* handle = opendir(dir.host.c_str());
  if (!handle) return false;
  while (dirent* entry = readdir(handle)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(handle);
  return true;
}

int DosFind::First(std::string_view pattern, uint8_t attributes, DosSearchRec& rec) {
  FlushStaleOutput();
  names_.clear();
  next_ = 0;
  attributes_ = attributes;
  size_t cut = pattern.find_last_of("\\/");
  if (cut == std::string_view::npos && pattern.size() >= 2 && pattern[1] == ':') cut = 1;
  std::string_view dirPart =
      cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  mask_ = mask.empty() ? std::string("*.*") : Upper(mask);

  ResolvedPath dir = ResolveDosPath(dirPart);
  if (dir.error || !dir.exists || !IsHostDirectory(dir.host)) {
    LastDosError = kDosPathNotFound;
    return LastDosError;
  }
  dir_ = dir.host;
  if (!HasWildcards(mask_)) {
    std::string spelled;
    if (FindEntry(dir_, std::string(mask), spelled)) names_.push_back(spelled);
  } else if (DIR* handle = opendir(dir_.c_str())) {
    while (dirent* entry = readdir(handle)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names_.push_back(name);
    }
    closedir(handle);
    std::sort(names_.begin(), names_.end());
  }
  return Next(rec);
}

int DosFind::Next(DosSearchRec& rec) {
  // Hidden, system and directory entries are found only when asked for; a
  // search for the volume label alone finds nothing, as there is none.
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  FlushStaleOutput();
  while (attributes_ != kAttrVolumeLabel && next_ < names_.size()) {
    const std::string& name = names_[next_++];
    if (HasWildcards(mask_) && !DosWildcardMatch(mask_, name)) continue;
    std::string host = JoinHost(dir_, name);
    struct stat st {};
    if (!StatEntry(host, st)) continue;
    uint8_t attributes = AttributesOf(host, st);
    if ((attributes & special) & ~attributes_) continue;
    rec.name = Upper(name);
    rec.attributes = attributes;
    rec.size = S_ISDIR(st.st_mode) ? 0 : int64_t(st.st_size);
    rec.packedTime = PackDosTime(int64_t(st.st_mtime));
    LastDosError = kDosOk;
    return kDosOk;
  }
  LastDosError = kDosNoMoreFiles;
  return kDosNoMoreFiles;
}

uint32_t PackDosTime(int64_t unixSeconds) {
  time_t seconds = time_t(unixSeconds);
  tm local{};
  if (!localtime_r(&seconds, &local)) return (1u << 5 | 1u) << 16;
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;  // DOS dates start on 1-1-1980
  if (year > 2107)
    return (uint32_t(127) << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);
  uint32_t date =
      uint32_t(year - 1980) << 9 | uint32_t(local.tm_mon + 1) << 5 | uint32_t(local.tm_mday);
  uint32_t time =
      uint32_t(local.tm_hour) << 11 | uint32_t(local.tm_min) << 5 | uint32_t(local.tm_sec / 2);
  return date << 16 | time;
}

}  // namespace zm
