// Today's pictures (PNG, JPEG, BMP) are described as GIF pictures are: the
// same block, the same columns, the facts their own headers hold.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace zm {

enum class PictureFormat : uint8_t { kNone, kPng, kJpeg, kBmp };

// The format whose signature the first bytes of a file carry.
PictureFormat PictureFormatOf(std::span<const uint8_t> head);
// "PNG", "JPEG", "BMP" (empty for kNone).
std::string PictureFormatName(PictureFormat format);

// What a picture's header says; a fact the header does not give (or that
// could not be read) stays empty and is shown as "?".
struct PictureFacts {
  std::optional<uint32_t> width, height;
  std::optional<int> colourBits;  // the colour count is 2 to this power
  std::optional<std::string> info;
};
PictureFacts PngFacts(std::span<const uint8_t> head);
PictureFacts JpegFacts(std::span<const uint8_t> head);
PictureFacts BmpFacts(std::span<const uint8_t> head);

// The colour count in three characters: "  2" to "256", " 1K" to "64K",
// "16M" for true colour and more.
std::string ColourCountText(std::optional<int> bits);

// The information line of one picture, without its line end, in the GIF
// line's columns.
std::string PictureInfoLine(PictureFormat format, const std::string& storedName, int64_t size,
                            uint32_t packedTime, std::span<const uint8_t> head);

// True when the file exists and is a PNG, JPEG or BMP picture.
bool IsPictureFile(const std::string& name);
// The information block of a PNG, JPEG or BMP picture, as ShowGifInfo
// writes it for a GIF: the heading and one line per file found.
void ShowPictureInfo(const std::string& name);

}  // namespace zm
