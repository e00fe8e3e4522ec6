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

  // Values at the position, which moves past them.
  [[nodiscard]] uint8_t U8() { return uint8_t(Take(1)); }
  [[nodiscard]] uint16_t U16() { return uint16_t(Take(2)); }
  [[nodiscard]] uint32_t U32() { return uint32_t(Take(4)); }
  [[nodiscard]] uint64_t U64() { return Take(8); }
  [[nodiscard]] int16_t S16() { return int16_t(U16()); }
  [[nodiscard]] int32_t S32() { return int32_t(U32()); }
  [[nodiscard]] std::span<const uint8_t> Bytes(size_t n) {
    if (!Have(n)) return {};
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  [[nodiscard]] std::string Text(size_t n) {
    auto s = Bytes(n);
    return std::string(s.begin(), s.end());
  }
  // A length byte followed by `capacity` bytes of which `length` count.
  [[nodiscard]] std::string PascalString(size_t capacity) {
    size_t len = U8();
    auto s = Bytes(capacity);
    if (s.empty() && capacity) return {};
    if (len > capacity) len = capacity;
    return std::string(s.begin(), s.begin() + ptrdiff_t(len));
  }
  // Big-endian values, for the picture formats (PNG, JPEG) that store
  // their numbers so; the same sticky failure.
  [[nodiscard]] uint16_t U16BE() {
    auto b = Bytes(2);
    return b.empty() ? 0 : uint16_t((b[0] << 8) | b[1]);
  }
  [[nodiscard]] uint32_t U32BE() {
    auto b = Bytes(4);
    return b.empty() ? 0
                     : (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) |
                           uint32_t(b[3]);
  }
  void Skip(size_t n) { (void)Bytes(n); }
  void Seek(size_t pos) {
    if (failed_) return;
    if (pos > data_.size()) {
      failed_ = true;
      return;
    }
    pos_ = pos;
  }

  // Values at an offset from the start of the data; the position stays. A
  // value that does not fit fails the reader like a short read.
  [[nodiscard]] uint8_t U8At(size_t offset) { return uint8_t(TakeAt(offset, 1)); }
  [[nodiscard]] uint16_t U16At(size_t offset) { return uint16_t(TakeAt(offset, 2)); }
  [[nodiscard]] uint32_t U32At(size_t offset) { return uint32_t(TakeAt(offset, 4)); }
  [[nodiscard]] uint64_t U64At(size_t offset) { return TakeAt(offset, 8); }
  // The next value without moving past it.
  [[nodiscard]] uint8_t PeekU8() { return U8At(pos_); }
  [[nodiscard]] uint16_t PeekU16() { return U16At(pos_); }

  // Whether `signature` stands at `offset`; a test, so it never fails the
  // reader (bytes that were not read match nothing).
  [[nodiscard]] bool Matches(size_t offset, std::span<const uint8_t> signature) const {
    if (offset > data_.size() || signature.size() > data_.size() - offset) return false;
    for (size_t i = 0; i < signature.size(); ++i) {
      if (data_[offset + i] != signature[i]) return false;
    }
    return true;
  }
  // The byte at `offset`, or 0 where the data ends before it; a test too.
  [[nodiscard]] uint8_t ByteOrZero(size_t offset) const {
    return offset < data_.size() ? data_[offset] : 0;
  }

  [[nodiscard]] bool Ok() const { return !failed_; }
  [[nodiscard]] size_t Position() const { return pos_; }
  [[nodiscard]] size_t Size() const { return data_.size(); }
  [[nodiscard]] size_t Remaining() const { return failed_ ? 0 : data_.size() - pos_; }

 private:
  bool Have(size_t n) {
    if (failed_ || n > data_.size() - pos_) {
      failed_ = true;
      return false;
    }
    return true;
  }
  uint64_t Take(size_t width) {
    uint64_t v = TakeAt(pos_, width);
    if (!failed_) pos_ += width;
    return v;
  }
  uint64_t TakeAt(size_t offset, size_t width) {
    if (failed_ || offset > data_.size() || width > data_.size() - offset) {
      failed_ = true;
      return 0;
    }
    uint64_t v = 0;
    for (size_t i = width; i-- > 0;) v = (v << 8) | data_[offset + i];
    return v;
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
