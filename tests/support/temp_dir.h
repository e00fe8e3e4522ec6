// The tests' one scratch directory on the host: made fresh under $TMPDIR (or
// /tmp) with a name of its own, removed with everything in it at the end.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zm {

class TempDir {
 public:
  // The directory's name starts with `prefix` and ends in six random
  // characters.
  explicit TempDir(std::string_view prefix = "zm-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The host path of `relative` ("files/Upload") inside the directory.
  std::string Join(std::string_view relative) const;
  std::filesystem::path operator/(std::string_view relative) const { return Join(relative); }
  // The DOS path of `relative`, through the drive map in force.
  std::string DosPath(std::string_view relative) const;
  // Creates the directory `relative` and its parents.
  void MakeDir(std::string_view relative) const;
  // Writes a file (parents created), replacing what was there.
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  // WriteFile, returning the file's DOS path.
  std::string Write(std::string_view relative, std::string_view bytes) const;
  std::string Write(std::string_view relative, std::span<const uint8_t> bytes) const;
  // The whole content of a file, or empty when it cannot be read.
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;
  // Leaves the directory in place at the end, for a look at what a failed
  // test left behind.
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

}  // namespace zm
