// DOS directory entries: attributes, times, deleting and renaming, the
// directories themselves and the find first / find next search.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_host.h"
#include "platform/machine.h"

namespace zm {

using namespace dos_host;

// In the functions below, GetFileAttributes and the DosFind searches set this, on success too; the
// others only return their error.
int LastDosError = 0;

namespace {

// The owner's write bit is tested first because access() grants root writing whatever the mode
// says. Without it, a file made read-only by SetFileAttributes would look writable to root.
bool IsWritableByUs(const std::string& host, const struct stat& st) {
  if (!(st.st_mode & S_IWUSR)) return false;
  return access(host.c_str(), W_OK) == 0;
}

std::string BaseName(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// A directory is never reported as read-only, and every other entry carries the archive bit.
// Hidden comes from a leading dot in the host name.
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
  // The link is followed first, so a working link shows the size and time of its target.
  if (stat(host.c_str(), &st) == 0) return true;
  return lstat(host.c_str(), &st) == 0;
}

// Whether any open of the file holds a lock on it.
bool HeldByAnotherOpen(const std::string& host) {
  // F_OFD_GETLK sets no lock; it asks whether a write lock on the whole file (length 0) could be
  // had, and turns l_type into F_UNLCK if so. The fresh open has its own lock owner, so locks held
  // through other opens in this same process are seen too. A file that cannot be opened counts as
  // not held.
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
  // What follows a "*" is ignored, so "A*B" takes "AC". "AB?" takes "AB", but "A?C" does not take
  // "A", as the C finds no character left.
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

// Only the last dot separates: "a.tar.gz" has the base "a.tar", and ".profile" has an empty base
// and the extension "profile".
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
  // The views below point into these two strings, which must outlive them. "*.*" also takes names
  // without an extension, since its "*" matches the empty one, while "*." takes only names whose
  // extension is empty.
  std::string m = Upper(mask), n = Upper(name);
  if (m == "*") return true;
  std::string_view mb, me, nb, ne;
  SplitAtLastDot(m, mb, me);
  SplitAtLastDot(n, nb, ne);
  return MatchPart(mb, nb) && MatchPart(me, ne);
}

// ----- directory entries ---------------------------------------------------

int GetFileAttributes(std::string_view dosPath, uint8_t& attributes) {
  attributes = 0;
  ResolvedPath path = ResolveDosPath(dosPath);
  // Each step runs only while no error is set, so the first failure is the one reported, and the
  // attributes then stay 0.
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

// Any failure gives the default stamp. Plain stat() is used, so a dangling link does not count as
// existing here. The inode can tell a file replaced by another from one rewritten in place, even
// when size and time agree.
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
  const DosDateTime stamp = UnpackDosTime(packed);
  tm local{};
  local.tm_year = stamp.year - 1900;
  local.tm_mon = stamp.month - 1;
  local.tm_mday = stamp.day;
  local.tm_hour = stamp.hour;
  local.tm_min = stamp.minute;
  local.tm_sec = stamp.second;
  // DOS stamps are local time without a daylight saving flag; -1 lets the C library work it out
  // for that date.
  local.tm_isdst = -1;
  time_t seconds = mktime(&local);
  // A DOS stamp starts at 1980, so -1, the second before 1970, can only mean failure. Fields out
  // of range are no failure: mktime carries them over into the neighbouring month or day.
  if (seconds == time_t(-1)) return kDosInvalidFunction;
  // Access and modification time are both set, to whole seconds.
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
  // Read-only takes the write permission from everyone, but clearing it gives it back to the owner
  // alone: 0664 becomes 0444 and then 0644.
  mode = (attributes & kAttrReadOnly) ? mode_t(mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH))
                                      : mode_t(mode | S_IWUSR);
  if (chmod(path.host.c_str(), mode) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

// Sets the mode afresh instead of adding to it, keeping only the owner's write bit: 0600 becomes
// 0640, a read-only 0400 becomes 0440, and 0755 loses its execute bits and becomes 0640.
int ShareFileWithGroup(std::string_view dosPath) {
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists) return kDosFileNotFound;
  struct stat st {};
  if (!StatEntry(path.host, st) || !S_ISREG(st.st_mode)) return kDosFileNotFound;
  // Read and write for the door, read for its group, nothing for others.
  const mode_t mode = (st.st_mode & S_IWUSR) | S_IRUSR | S_IRGRP;
  if (chmod(path.host.c_str(), mode) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

int DeleteDosFile(std::string_view dosPath) {
  // Counted up before the path is resolved and whether or not the call succeeds, as in the other
  // operations here that change names or the current directory.
  ++PathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists) return kDosFileNotFound;
  struct stat st {};
  if (!StatEntry(path.host, st)) return kDosFileNotFound;
  if (S_ISDIR(st.st_mode)) return kDosAccessDenied;
  // The host's unlink asks for write permission on the directory, not on the file, so the
  // read-only attribute has to be enforced here.
  if (AttributesOf(path.host, st) & kAttrReadOnly) return kDosAccessDenied;
  // A file that another open holds cannot be deleted under DOS sharing.
  if (HeldByAnotherOpen(path.host)) return kDosAccessDenied;
  if (unlink(path.host.c_str()) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

int RenameDosFile(std::string_view from, std::string_view to) {
  ++PathGeneration;
  ResolvedPath source = ResolveDosPath(from);
  if (source.error) return source.error;
  if (!source.exists) return kDosFileNotFound;
  ResolvedPath target = ResolveDosPath(to);
  if (target.error) return target.error;
  // The host's rename would silently replace an existing file, so an existing target is refused
  // first. A new name that resolves to the source's own entry succeeds without changing its
  // spelling.
  if (target.exists) {
    if (target.host == source.host) return kDosOk;  // the same entry in another case
    return kDosAccessDenied;
  }
  if (rename(source.host.c_str(), target.host.c_str()) != 0) return ErrnoToDos(errno);
  return kDosOk;
}

int MakeDosDir(std::string_view dosPath) {
  ++PathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (path.exists) return kDosAccessDenied;
  if (mkdir(path.host.c_str(), 0777) != 0) return ErrnoToDos(errno, kDosPathNotFound);
  return kDosOk;
}

int RemoveDosDir(std::string_view dosPath) {
  ++PathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists || !IsHostDirectory(path.host)) return kDosPathNotFound;
  // Compared in canonical form, so that another spelling of the path does not hide that it is the
  // current directory.
  if (CanonicalHostDir(path.host) == WorkingDirectory()) return 16;  // the current directory
  if (rmdir(path.host.c_str()) != 0) return ErrnoToDos(errno, kDosPathNotFound);
  return kDosOk;
}

int RemoveDosTree(std::string_view dosPath) {
  ++PathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists || !IsHostDirectory(path.host)) return kDosPathNotFound;
  if (CanonicalHostDir(path.host) == WorkingDirectory()) return 16;  // the current directory
  auto remove = [](const char* entry, const struct stat*, int, struct FTW*) {
    ::remove(entry);
    // Zero keeps the walk going after an entry that could not be removed, so as much as possible
    // is deleted.
    return 0;
  };
  // FTW_DEPTH visits the contents before their directory, which must be empty to be removed.
  // FTW_PHYS removes symbolic links themselves and does not walk into what they point to. The 16
  // limits the directories held open at once.
  nftw(path.host.c_str(), remove, 16, FTW_DEPTH | FTW_PHYS);
  // Success is judged by whether the top directory is gone. On an error, part of the tree may
  // already be deleted.
  return IsHostDirectory(path.host) ? kDosAccessDenied : kDosOk;
}

int ChangeDosDir(std::string_view dosPath) {
  ++PathGeneration;
  ResolvedPath path = ResolveDosPath(dosPath);
  if (path.error) return path.error;
  if (!path.exists || !IsHostDirectory(path.host)) return kDosPathNotFound;
  // This moves the whole process, so relative host paths follow it too.
  if (chdir(path.host.c_str()) != 0) return kDosPathNotFound;
  return kDosOk;
}

int64_t FreeDiskBytes(std::string_view dosDir) {
  ResolvedPath path = ResolveDosPath(dosDir);
  struct statvfs fs {};
  if (path.error || !path.exists || statvfs(path.host.c_str(), &fs) != 0) return -1;
  // f_bavail leaves out blocks reserved for root and is counted in units of f_frsize, not f_bsize.
  // A full disk gives 0, which callers can tell from the -1 of a failure.
  return int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
}

// The names keep their host spelling and the order the host delivers them in; they are neither
// sorted nor filtered by attribute as in DosFind. On failure the list is empty.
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
  // A drive without a separator also ends the directory part: "C:*.TXT" splits into "C:" and
  // "*.TXT". The separator or colon stays with the directory.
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
  // A plain name is looked up directly instead of listing the directory. The mask cannot be empty
  // here, as an empty one has become "*.*".
  if (!HasWildcards(mask_)) {
    std::string spelled;
    if (FindEntry(dir_, std::string(mask), spelled)) names_.push_back(spelled);
  } else if (DIR* handle = opendir(dir_.c_str())) {
    while (dirent* entry = readdir(handle)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names_.push_back(name);
    }
    closedir(handle);
    // The host lists entries in no fixed order; sorting makes a search repeatable. The names are a
    // snapshot, so files created after First are not found by Next.
    std::sort(names_.begin(), names_.end());
  }
  return Next(rec);
}

int DosFind::Next(DosSearchRec& rec) {
  // Hidden, system and directory entries are found only when asked for; a
  // search for the volume label alone finds nothing, as there is none.
  const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
  FlushStaleOutput();
  // Only the label bit by itself ends the search at once; combined with other bits it is an
  // ordinary search.
  while (attributes_ != kAttrVolumeLabel && next_ < names_.size()) {
    const std::string& name = names_[next_++];
    if (HasWildcards(mask_) && !DosWildcardMatch(mask_, name)) continue;
    std::string host = JoinHost(dir_, name);
    struct stat st {};
    // An entry deleted since First took the names is passed over.
    if (!StatEntry(host, st)) continue;
    uint8_t attributes = AttributesOf(host, st);
    // Each special bit of the entry must have been asked for: a hidden directory is skipped when
    // only directories are wanted. Read-only and archive never exclude an entry.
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

namespace {

constexpr uint32_t kFirstDosStamp = (1u << 5 | 1u) << 16;  // 1-1-1980 00:00:00
// 31-12-2107 23:59:58, the largest stamp: seconds are stored halved, so 29 stands for 58.
constexpr uint32_t kLastDosStamp =
    (uint32_t(127) << 9 | 12u << 5 | 31u) << 16 | (23u << 11 | 59u << 5 | 29u);

// A local date and time as DOS packs it; DOS dates run from 1980 to 2107.
uint32_t PackedLocal(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1980) return kFirstDosStamp;
  if (year > 2107) return kLastDosStamp;
  // Years outside the range were clamped above, so the year fits its seven bits. 14-3-1995
  // 10:30:45 packs to date 0x1E6E and time 0x53D6; the odd second is lost and reads back as 44.
  uint32_t date = uint32_t(year - 1980) << 9 | uint32_t(month) << 5 | uint32_t(day);
  uint32_t time = uint32_t(hour) << 11 | uint32_t(minute) << 5 | uint32_t(second / 2);
  return date << 16 | time;
}

// The local time's offset from UTC over one hour of UTC, kept while the time
// zone stays the same (TZ, and the C library's zone as tzset last set it): a
// listing of many members stamped within hours of each other asks the time
// zone code once an hour of stamps instead of once a member. An hour in
// which the offset changes is never kept.
struct LocalOffsetHour {
  int64_t start = INT64_MIN;  // seconds since 1970, a multiple of 3600
  int64_t offset = 0;         // seconds east of UTC
  bool zoneSet = false;
  std::string zone;
  const char* names[2] = {nullptr, nullptr};
  long westOfUtc = 0;
};

// TZ is compared as text, but the library's zone names as pointers. A difference that means
// nothing merely costs a new lookup.
bool SameZone(const LocalOffsetHour& kept, const char* zone) {
  return kept.zoneSet == (zone != nullptr) && (!zone || kept.zone == zone) &&
         kept.names[0] == tzname[0] && kept.names[1] == tzname[1] && kept.westOfUtc == timezone;
}

bool OffsetAt(int64_t unixSeconds, tm& local) {
  time_t seconds = time_t(unixSeconds);
  return localtime_r(&seconds, &local) != nullptr;
}

// Days since 1970-01-01 into a date of the proleptic Gregorian calendar.
void CivilFromDays(int64_t days, int& year, int& month, int& day) {
  // Shifts the count to start at 1 March of year 0, so that the leap day ends a year. Day 0
  // becomes 719468: era 4, year 369 of it, day 306, which comes out as 1-1-1970.
  days += 719468;
  // An era is 400 years or 146097 days; the correction rounds down for negative days, where C++
  // division rounds towards zero.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // From March on, five months in a row take 153 days, which gives the month without a table.
  // Values 10 and 11 are January and February and belong to the next calendar year.
  const int64_t shifted = (5 * dayOfYear + 2) / 153;
  day = int(dayOfYear - (153 * shifted + 2) / 5 + 1);
  month = int(shifted < 10 ? shifted + 3 : shifted - 9);
  year = int(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

uint32_t PackDosTime(int64_t unixSeconds) {
  thread_local LocalOffsetHour kept;
  const char* zone = std::getenv("TZ");
  // Rounds down to the full hour before 1970 as well: -1 gives -3600, not 0.
  const int64_t hour = unixSeconds - ((unixSeconds % 3600) + 3600) % 3600;
  if (kept.start != hour || !SameZone(kept, zone)) {
    tm local{}, first{}, last{};
    if (!OffsetAt(unixSeconds, local)) return kFirstDosStamp;
    // The offset is kept only if the first second, the last second and the stamp itself agree on
    // it.
    if (OffsetAt(hour, first) && OffsetAt(hour + 3599, last) &&
        first.tm_gmtoff == local.tm_gmtoff && last.tm_gmtoff == local.tm_gmtoff) {
      kept.start = hour;
      kept.offset = local.tm_gmtoff;
      kept.zoneSet = zone != nullptr;
      kept.zone = zone ? zone : "";
      kept.names[0] = tzname[0];
      kept.names[1] = tzname[1];
      kept.westOfUtc = timezone;
    } else {
      // Not a multiple of 3600, so it matches no hour and the next call asks the library again.
      kept.start = INT64_MIN;
    }
    return PackedLocal(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                       local.tm_min, local.tm_sec);
  }
  // With a known offset the date is plain arithmetic: 1000000000 at two hours east is second 13600
  // of day 11574, 9-9-2001 03:46:40. The remainder is made positive so that stamps before 1970
  // split correctly as well.
  const int64_t local = unixSeconds + kept.offset;
  const int64_t secondOfDay = ((local % 86400) + 86400) % 86400;
  int year = 0, month = 0, day = 0;
  CivilFromDays((local - secondOfDay) / 86400, year, month, day);
  return PackedLocal(year, month, day, int(secondOfDay / 3600), int(secondOfDay / 60 % 60),
                     int(secondOfDay % 60));
}

// The bit fields are taken as they are, without a range check: a packed 0 gives month 0 and day 0
// of 1980. The day of the week and the hundredths stay 0.
DosDateTime UnpackDosTime(uint32_t packed) {
  DosDateTime stamp;
  stamp.year = 1980 + int((packed >> 25) & 0x7F);
  stamp.month = int((packed >> 21) & 0x0F);
  stamp.day = int((packed >> 16) & 0x1F);
  stamp.hour = int((packed >> 11) & 0x1F);
  stamp.minute = int((packed >> 5) & 0x3F);
  stamp.second = 2 * int(packed & 0x1F);
  return stamp;
}

}  // namespace zm
