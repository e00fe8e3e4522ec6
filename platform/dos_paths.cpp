// The drive map and the resolution of DOS paths into host paths.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unordered_map>

#include "platform/dos_files.h"
#include "platform/dos_host.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace zm {

using namespace dos_host;

namespace {

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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

// Length of `root` when it holds `path` (at a component boundary), else -1.
int RootMatch(const std::string& root, const std::string& path) {
  if (root.empty()) return -1;
  if (root == "/") return 1;
  if (path.compare(0, root.size(), root) != 0) return -1;
  if (path.size() != root.size() && path[root.size()] != '/') return -1;
  return int(root.size());
}

}  // namespace

namespace dos_host {

uint64_t PathGeneration = 0;

bool HostEntryExists(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperChar(c);
  return out;
}

std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

std::string WorkingDirectory() {
  std::string buffer(PATH_MAX, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return "/";
  buffer.resize(buffer.find('\0'));
  return buffer;
}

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

bool IsHostDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// A directory's names by their upper-case form, each with its first
// spelling in byte order, read once and again only when the directory's
// stamps move. A directory changed less than kSettledSeconds before it was
// read may change again without moving its stamps (they are only as fine as
// the file system keeps them), so its index is read afresh for every lookup
// until it has settled.
constexpr int64_t kSettledSeconds = 2;
constexpr size_t kMaxIndexedDirectories = 64;

struct DirectoryStamp {
  timespec modified{}, changed{};
  ino_t inode = 0;
  dev_t device = 0;
  bool operator==(const DirectoryStamp& o) const {
    return modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec &&
           inode == o.inode && device == o.device;
  }
};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperChar(a[i]) != UpperChar(b[i])) return false;
  return true;
}

// FNV-1a over the name as DOS folds it.
uint64_t FoldedHash(std::string_view name) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ uint8_t(UpperChar(c))) * 1099511628211ull;
  return hash;
}

// The names are kept one after another in one string, and an open-addressed
// table holds where the first spelling of each upper-case form starts: a
// directory of a million names costs two allocations that grow, not one a
// name.
struct DirectoryIndex {
  DirectoryStamp stamp;
  bool settled = false;
  std::string names;            // every name, each closed by a NUL
  std::vector<uint32_t> slots;  // 1 + where a name starts; 0: an empty slot
  size_t used = 0;

  std::string_view NameAt(uint32_t slot) const {
    return std::string_view(names.c_str() + (slot - 1));
  }
  void Clear() {
    names.clear();
    slots.assign(1024, 0);
    used = 0;
  }
  void Place(uint32_t start) {
    const size_t mask = slots.size() - 1;
    size_t i = FoldedHash(NameAt(start)) & mask;
    while (slots[i] != 0) {
      const std::string_view kept = NameAt(slots[i]);
      const std::string_view name = NameAt(start);
      if (EqualsNoCase(kept, name)) {
        if (name < kept) slots[i] = start;
        return;
      }
      i = (i + 1) & mask;
    }
    slots[i] = start;
    ++used;
  }
  void Add(std::string_view name) {
    if ((used + 1) * 2 > slots.size()) {
      std::vector<uint32_t> old(slots.size() * 2, 0);
      old.swap(slots);
      used = 0;
      for (uint32_t start : old)
        if (start != 0) Place(start);
    }
    const uint32_t start = uint32_t(names.size()) + 1;
    names.append(name).push_back('\0');
    Place(start);
  }
  // The first spelling in byte order of `name` in any case; empty when none.
  std::string_view Find(std::string_view name) const {
    if (slots.empty()) return {};
    const size_t mask = slots.size() - 1;
    for (size_t i = FoldedHash(name) & mask; slots[i] != 0; i = (i + 1) & mask) {
      if (EqualsNoCase(NameAt(slots[i]), name)) return NameAt(slots[i]);
    }
    return {};
  }
};

std::unordered_map<std::string, DirectoryIndex>& Indexes() {
  static std::unordered_map<std::string, DirectoryIndex> indexes;
  return indexes;
}

bool StampOfDirectory(const std::string& dir, DirectoryStamp& stamp) {
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  stamp.modified = st.st_mtim;
  stamp.changed = st.st_ctim;
  stamp.inode = st.st_ino;
  stamp.device = st.st_dev;
  return true;
}

// The index of `dir` as it stands now; nothing when it cannot be read.
const DirectoryIndex* IndexOf(const std::string& dir) {
  DirectoryStamp stamp;
  if (!StampOfDirectory(dir, stamp)) return nullptr;
  auto& indexes = Indexes();
  auto found = indexes.find(dir);
  if (found != indexes.end() && found->second.settled && found->second.stamp == stamp)
    return &found->second;
  DIR* handle = opendir(dir.c_str());
  if (!handle) return nullptr;
  if (found == indexes.end()) {
    if (indexes.size() >= kMaxIndexedDirectories) indexes.clear();
    found = indexes.emplace(dir, DirectoryIndex{}).first;
  }
  DirectoryIndex& index = found->second;
  index.Clear();
  while (dirent* entry = readdir(handle)) index.Add(entry->d_name);
  closedir(handle);
  index.stamp = stamp;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const int64_t latest = std::max(stamp.modified.tv_sec, stamp.changed.tv_sec);
  index.settled = int64_t(now.tv_sec) - latest >= kSettledSeconds;
  return &index;
}

}  // namespace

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
  // Any other spelling, the first in byte order, from the directory's
  // index: a hash lookup once the directory has been read.
  const DirectoryIndex* index = IndexOf(dir);
  if (!index) return false;
  const std::string_view match = index->Find(name);
  if (match.empty()) return false;
  spelled.assign(match);
  return true;
}

}  // namespace dos_host

namespace {

struct DriveMapState {
  std::array<std::string, 26> roots;
  const Environment* loadedFrom = nullptr;
  bool loaded = false;
};

DriveMapState& Drives() {
  static DriveMapState state;
  return state;
}

void LoadDrivesFrom(const Environment* env) {
  ++PathGeneration;
  DriveMapState& d = Drives();
  d.roots.fill(std::string());
  for (int i = 0; i < 26; ++i) {
    std::string name = "ZM_DRIVE_";
    name += char('A' + i);
    std::string value = env ? env->Get(name) : std::string();
    if (!value.empty()) d.roots[size_t(i)] = CanonicalHostDir(value);
  }
  if (d.roots[25].empty()) d.roots[25].push_back('/');  // Z: is the root unless mapped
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

}  // namespace

void dos_host::RefreshDriveMap() { EnsureDrives(); }

// ----- drive map -----------------------------------------------------------

void LoadDriveMap() { LoadDrivesFrom(TheMachine().environment); }

void MapDrive(char letter, const std::string& hostDir) {
  char l = UpperChar(letter);
  if (l < 'A' || l > 'Z') return;
  ++PathGeneration;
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
  for (const auto& part : here.components) {
    out += '\\';
    out += Upper(part);
  }
  return out;
}

std::string FullDosPath(std::string_view path) {
  DosPathParts parts = ParseDosPath(path);
  std::string out(1, parts.drive);
  out += ":";
  if (parts.components.empty()) return out + "\\";
  for (const auto& part : parts.components) {
    out += '\\';
    out += Upper(part);
  }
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
  for (const auto& part : rest) {
    out += '\\';
    out += Upper(part);
  }
  if (path.back() == '/') out += "\\";
  return out;
}

ResolvedPath ResolveDosPath(std::string_view dosPath) {
  return ResolveParts(ParseDosPath(dosPath));
}

}  // namespace zm
