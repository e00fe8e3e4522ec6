// A scratch directory on the host for one test, removed with everything in it.
#pragma once
#include <string>
#include <string_view>

namespace zm {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  // The host path of `relative` ("files/Upload") inside the directory.
  std::string Join(std::string_view relative) const;
  // Creates the directory `relative` and its parents.
  void MakeDir(std::string_view relative) const;
  // Writes a file (parents created), replacing what was there.
  void WriteFile(std::string_view relative, std::string_view bytes) const;
  // The whole content of a file, or empty when it cannot be read.
  std::string ReadFile(std::string_view relative) const;
  bool Exists(std::string_view relative) const;

 private:
  std::string path_;
};

}  // namespace zm
