// A window of archive bytes kept between the steps of one walk, for the ARJ,
// LHA, ARC, ZOO and RAR readers. A step still reads through the base's
// ReadAt (open shared read-only, seek, read, close), but a whole block at a
// time: an archive of many small members is opened once per block instead of
// once per header. The file is never held open between steps, and each walk
// starts from the file again (ReadFirst calls Reset).
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace zm {

class HeaderWindow {
 public:
  static constexpr size_t kBlockSize = 16384;

  void Reset() { size_ = 0, start_ = -1; }

  // Up to out.size() bytes at `position`, as ReadAt gives them: the count
  // read (fewer at the end of the file), or -1 when the file cannot be
  // read. `readAt` is the reader's ReadAt.
  template <typename ReadAtFn>
  int64_t Read(int64_t position, std::span<uint8_t> out, ReadAtFn&& readAt) {
    if (position < 0) return -1;
    if (out.size() > kBlockSize) return readAt(position, out);
    if (!Holds(position, out.size())) {
      int64_t got = readAt(position, std::span<uint8_t>(block_));
      if (got < 0) {
        Reset();
        return -1;
      }
      start_ = position;
      size_ = size_t(got);
    }
    size_t offset = size_t(position - start_);
    size_t n = std::min(out.size(), size_ - offset);
    if (n) std::memcpy(out.data(), block_.data() + offset, n);
    return int64_t(n);
  }

 private:
  // The window answers when it covers the request, or when it reached the
  // end of the file (a short block) and the request starts inside it.
  bool Holds(int64_t position, size_t length) const {
    if (start_ < 0 || position < start_ || position - start_ > int64_t(size_)) return false;
    size_t offset = size_t(position - start_);
    return offset + length <= size_ || size_ < kBlockSize;
  }

  std::array<uint8_t, kBlockSize> block_{};
  int64_t start_ = -1;
  size_t size_ = 0;
};

}  // namespace zm
