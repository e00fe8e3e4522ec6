// The libarchive walk: libarchive reads the archive through callbacks on the
// system's own file, starting where the archive starts in it (behind a
// self-extractor's stub), and gives one header at a time.
#include "door/readers/library_walk.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zm {
namespace {

constexpr size_t kBlockSize = size_t(64) * 1024;

// libarchive turns 7-Zip's UTF-16 names and a pax header's UTF-8 names into
// the current locale's characters; under the C locale of a program started
// by a BBS every character beyond ASCII would be lost. The walk's calls run
// under a UTF-8 character type, on this thread only.
class Utf8Names {
 public:
  Utf8Names() {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (utf8 != locale_t(nullptr)) saved_ = uselocale(utf8);
  }
  ~Utf8Names() {
    if (saved_ != locale_t(nullptr)) uselocale(saved_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t saved_ = locale_t(nullptr);
};

bool Contains(const char* text, std::string_view part) {
  return text != nullptr && std::string_view(text).find(part) != std::string_view::npos;
}

}  // namespace

la_ssize_t LibraryWalk::ReadBlock(archive*, void* self, const void** block) {
  auto& walk = *static_cast<LibraryWalk*>(self);
  size_t got = 0;
  std::span<uint8_t> out(walk.block_.data(), walk.block_.size());
  if (walk.file_.ReadAt(walk.start_ + walk.position_, out, got) != kDosOk && got == 0) return -1;
  walk.position_ += int64_t(got);
  *block = walk.block_.data();
  return la_ssize_t(got);
}

la_int64_t LibraryWalk::SeekTo(archive*, void* self, la_int64_t offset, int whence) {
  auto& walk = *static_cast<LibraryWalk*>(self);
  int64_t base = whence == SEEK_CUR ? walk.position_ : whence == SEEK_END ? walk.length_ : 0;
  int64_t target = base + offset;
  if (target < 0) return ARCHIVE_FATAL;
  walk.position_ = target;
  return target;
}

la_int64_t LibraryWalk::SkipBy(archive*, void* self, la_int64_t request) {
  auto& walk = *static_cast<LibraryWalk*>(self);
  int64_t step =
      std::clamp<int64_t>(request, 0, std::max<int64_t>(0, walk.length_ - walk.position_));
  walk.position_ += step;
  return step;
}

bool LibraryWalk::Open(const std::string& dosPath, int64_t start, LibraryFormat format) {
  Close();
  headersEncrypted_ = false;
  bounded_ = false;
  filter_.clear();
  members_ = 0;
  format_ = format;

  const uint8_t savedMode = FileMode;
  FileMode = kReadSharedMode;
  int opened = file_.Open(dosPath, OpenFor::ReadShared);
  FileMode = savedMode;
  if (opened != kDosOk) {
    file_.Close();
    return false;
  }
  const int64_t fileSize = file_.Size();
  if (start < 0 || fileSize < start) {
    file_.Close();
    return false;
  }
  start_ = start;
  position_ = 0;
  length_ = fileSize - start;
  unpackLimit_ = std::min(
      kMaxUnpackedBytes, std::min(length_, kMaxUnpackedBytes) * kMaxUnpackRatio + kUnpackAllowance);
  block_.resize(kBlockSize);

  Utf8Names names;
  archive_ = archive_read_new();
  if (archive_ == nullptr) {
    file_.Close();
    return false;
  }
  if (format == LibraryFormat::SevenZip) {
    archive_read_support_format_7zip(archive_);
  } else {
    archive_read_support_format_tar(archive_);
    archive_read_support_filter_gzip(archive_);
    archive_read_support_filter_xz(archive_);
    archive_read_support_filter_bzip2(archive_);
  }
  archive_read_set_callback_data(archive_, this);
  archive_read_set_read_callback(archive_, ReadBlock);
  archive_read_set_skip_callback(archive_, SkipBy);
  archive_read_set_seek_callback(archive_, SeekTo);
  if (archive_read_open1(archive_) != ARCHIVE_OK) {
    Close();
    return false;
  }
  // The outermost filter is the last; filter 0 is the archive's own bytes.
  const int filters = archive_filter_count(archive_);
  for (int i = 0; i < filters; ++i) {
    switch (archive_filter_code(archive_, i)) {
      case ARCHIVE_FILTER_GZIP:
        filter_ = "gzip";
        break;
      case ARCHIVE_FILTER_XZ:
        filter_ = "xz";
        break;
      case ARCHIVE_FILTER_BZIP2:
        filter_ = "bzip2";
        break;
      default:
        break;
    }
  }
  return true;
}

bool LibraryWalk::PassedUnpackLimit() const {
  return format_ == LibraryFormat::Tar && !filter_.empty() &&
         archive_filter_bytes(archive_, 0) > unpackLimit_;
}

bool LibraryWalk::StepOverData() {
  // A compressed stream is stepped over by unpacking it: block by block
  // here, so that a member claiming more data than the bound allows ends the
  // walk within the bound. A plain tar's data is sought over in the file.
  if (format_ != LibraryFormat::Tar || filter_.empty() || members_ == 0) return true;
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int result = archive_read_data_block(archive_, &block, &size, &offset);
    if (result == ARCHIVE_EOF) return true;
    if (result < ARCHIVE_WARN) return false;
    if (PassedUnpackLimit()) {
      bounded_ = true;
      return false;
    }
  }
}

bool LibraryWalk::Next(LibraryMember& member) {
  if (archive_ == nullptr) return false;
  if (members_ >= kMaxMembers) bounded_ = true;
  if (bounded_ || !StepOverData()) {
    Close();
    return false;
  }
  Utf8Names names;
  archive_entry* entry = nullptr;
  int result = archive_read_next_header(archive_, &entry);
  if (result != ARCHIVE_OK && result != ARCHIVE_WARN) {
    headersEncrypted_ = result != ARCHIVE_EOF && Contains(archive_error_string(archive_), "ncrypt");
    Close();
    return false;
  }
  if (PassedUnpackLimit()) {
    bounded_ = true;
    Close();
    return false;
  }
  ++members_;
  const char* name = archive_entry_pathname(entry);
  member.name.assign(name != nullptr ? name : "");
  const bool regular = archive_entry_filetype(entry) == AE_IFREG;
  member.size = regular && archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
  if (member.size < 0) member.size = 0;
  member.hasTime = archive_entry_mtime_is_set(entry) != 0;
  member.modified = member.hasTime ? int64_t(archive_entry_mtime(entry)) : 0;
  member.encrypted = archive_entry_is_encrypted(entry) != 0;
  return true;
}

void LibraryWalk::Close() {
  if (archive_ != nullptr) {
    archive_read_free(archive_);
    archive_ = nullptr;
  }
  file_.Close();
}

}  // namespace zm
