// PATHS.ZM, the door's configuration: one record of 6403 bytes, kept as its
// bytes so that whatever stands behind a field's text is carried over
// unchanged when the record is written back.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace zm {

constexpr size_t kPathsRecordSize = 6403;
constexpr int kHandlerSlots = 10;
constexpr const char* kZomrelVersion = "Zomrel 1.08";
constexpr const char* kUnused = "Unused";
constexpr const char* kUnknown = "Unknown";

struct PathsRecordType {
  std::array<uint8_t, kPathsRecordSize> bytes{};

  std::string Version() const;
  std::string EzycomPath() const;
  std::string DoorPath() const;
  std::string CommentFile() const;
  std::string FileToAdd() const;
  std::string HandlerPath(int slot) const;
  std::string HandlerExt(int slot) const;
  bool ShowFileIdDiz() const;
  uint16_t RunCount() const;

  void SetVersion(const std::string& v);
  void SetEzycomPath(const std::string& v);
  void SetDoorPath(const std::string& v);
  void SetCommentFile(const std::string& v);
  void SetFileToAdd(const std::string& v);
  void SetHandlerPath(int slot, const std::string& v);
  void SetHandlerExt(int slot, const std::string& v);
  void SetShowFileIdDiz(bool v);
  void SetRunCount(uint16_t v);
};

extern PathsRecordType PathsRecord;

// Field offsets in the file.
constexpr size_t kPathsVersionOffset = 0;
constexpr size_t kPathsEzycomPathOffset = 256;
constexpr size_t kPathsDoorPathOffset = 512;
constexpr size_t kPathsCommentFileOffset = 768;
constexpr size_t kPathsFileToAddOffset = 1024;
constexpr size_t kPathsHandlerPathOffset = 1280;  // + 256 * slot
constexpr size_t kPathsHandlerExtOffset = 3840;   // + 256 * slot
constexpr size_t kPathsShowFileIdDizOffset = 6400;
constexpr size_t kPathsRunCountOffset = 6401;

}  // namespace zm
