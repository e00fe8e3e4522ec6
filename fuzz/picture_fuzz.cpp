// Feeds arbitrary bytes to the picture header readers (PNG, JPEG, BMP, and
// the description lines of an upload): each must end without a crash, a
// hang or a read outside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "door/session/file_description.h"
#include "door/session/picture_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  for (zm::PictureFormat format : {zm::PictureFormatOf(bytes), zm::PictureFormat::kPng,
                                   zm::PictureFormat::kJpeg, zm::PictureFormat::kBmp})
    (void)zm::PictureInfoLine(format, "FUZZ.PIC", int64_t(size), 0, bytes);
  (void)zm::DescriptionLines(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
