// Open DOS files: the shared and exclusive opens over OFD locks, reads,
// writes and the run time's file mode.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/dos_host.h"
#include "platform/machine.h"

namespace zm {

using namespace dos_host;

uint8_t FileMode = 2;

namespace {

constexpr uint32_t kShareRetryMs = 500;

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

}  // namespace

int dos_host::ErrnoToDos(int error, int notFound) {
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
  RefreshDriveMap();  // a new environment reloads the map and forgets the memo
  if (!readOpenMemo.valid || readOpenMemo.generation != PathGeneration ||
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
    readOpenMemo = ReadOpenMemo{std::string(dosPath), path.host, PathGeneration, true};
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

}  // namespace zm
