// Bounds-checked little-endian reading of a byte buffer with a sticky
// failure: after the first short read every value is 0 and the position
// stops, so a parser reads straight through and asks Ok() once at the end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace zm {

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  uint8_t U8() {
    if (!Have(1)) return 0;
    return data_[pos_++];
  }
  uint16_t U16() {
    if (!Have(2)) return 0;
    uint16_t v = uint16_t(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    if (!Have(4)) return 0;
    uint32_t v = uint32_t(data_[pos_]) | (uint32_t(data_[pos_ + 1]) << 8) |
                 (uint32_t(data_[pos_ + 2]) << 16) | (uint32_t(data_[pos_ + 3]) << 24);
    pos_ += 4;
    return v;
  }
  int16_t S16() { return int16_t(U16()); }
  int32_t S32() { return int32_t(U32()); }
  std::span<const uint8_t> Bytes(size_t n) {
    if (!Have(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::string Text(size_t n) {
    auto s = Bytes(n);
    return std::string(s.begin(), s.end());
  }
  // A length byte followed by `capacity` bytes of which `length` count.
  std::string PascalString(size_t capacity) {
    size_t len = U8();
    auto s = Bytes(capacity);
    if (s.empty() && capacity) return {};
    if (len > capacity) len = capacity;
    return std::string(s.begin(), s.begin() + len);
  }
  void Skip(size_t n) { Bytes(n); }
  void Seek(size_t pos) {
    if (failed_) return;
    if (pos > data_.size()) {
      failed_ = true;
      return;
    }
    pos_ = pos;
  }

  bool Ok() const { return !failed_; }
  size_t Position() const { return pos_; }
  size_t Remaining() const { return failed_ ? 0 : data_.size() - pos_; }

 private:
  bool Have(size_t n) {
    if (failed_ || n > data_.size() - pos_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Little-endian stores into a fixed buffer at explicit offsets.
inline void PutU8(std::span<uint8_t> buf, size_t off, uint8_t v) { buf[off] = v; }
inline void PutU16(std::span<uint8_t> buf, size_t off, uint16_t v) {
  buf[off] = uint8_t(v);
  buf[off + 1] = uint8_t(v >> 8);
}
inline void PutU32(std::span<uint8_t> buf, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf[off + i] = uint8_t(v >> (8 * i));
}
inline uint16_t GetU16(std::span<const uint8_t> buf, size_t off) {
  return uint16_t(buf[off] | (buf[off + 1] << 8));
}
inline uint32_t GetU32(std::span<const uint8_t> buf, size_t off) {
  return uint32_t(buf[off]) | (uint32_t(buf[off + 1]) << 8) | (uint32_t(buf[off + 2]) << 16) |
         (uint32_t(buf[off + 3]) << 24);
}
// A string of `capacity`: length byte then `capacity` bytes. The bytes behind
// the text are left as they were, as the DOS records carry them over.
inline void PutPascalString(std::span<uint8_t> buf, size_t off, size_t capacity,
                            const std::string& text) {
  size_t len = text.size() < capacity ? text.size() : capacity;
  buf[off] = uint8_t(len);
  for (size_t i = 0; i < len; ++i) buf[off + 1 + i] = uint8_t(text[i]);
}
inline std::string GetPascalString(std::span<const uint8_t> buf, size_t off, size_t capacity) {
  size_t len = buf[off];
  if (len > capacity) len = capacity;
  return std::string(reinterpret_cast<const char*>(buf.data()) + off + 1, len);
}

}  // namespace zm
