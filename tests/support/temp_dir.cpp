/*
 * Makes a uniquely named scratch directory, builds host or DOS paths below it for the file
 * helpers, and deletes the tree on destruction unless Keep was called. The writing helpers create
 * missing parent directories, so a test can write nested files straight away.
 */
#include "tests/support/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/dos_files.h"

namespace zm {

namespace {

// Returning 0 keeps nftw walking, so one entry that cannot be removed does not stop the rest from
// going.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

// Creates each prefix that ends before a slash, then the whole path: "/a/b" makes "/a" and "/a/b".
// Starting at 1 skips the root slash, and mkdir failing on a directory that already exists is
// harmless.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  // mkdtemp writes the random characters over the X's in place, hence the mutable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  // Resolves symbolic links in the base directory; if that fails the unresolved path is kept, and
  // freeing null does nothing.
  char* real = realpath(pattern.c_str(), nullptr);
  path_ = real ? real : pattern;
  std::free(real);
}

TempDir::~TempDir() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // removes links themselves instead of following them out of the tree.
  if (!path_.empty() && !kept_) nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::Join(std::string_view relative) const {
  if (relative.empty()) return path_;
  return path_ + "/" + std::string(relative);
}

void TempDir::MakeDir(std::string_view relative) const { MakeDirs(Join(relative)); }

void TempDir::WriteFile(std::string_view relative, std::string_view bytes) const {
  std::string path = Join(relative);
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) MakeDirs(path.substr(0, slash));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string TempDir::ReadFile(std::string_view relative) const {
  std::ifstream in(Join(relative), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(std::string_view relative) const {
  struct stat st {};
  // lstat does not follow links, so a dangling symbolic link counts as existing.
  return lstat(Join(relative).c_str(), &st) == 0;
}

std::string TempDir::DosPath(std::string_view relative) const {
  return HostToDosPath(Join(relative));
}

std::string TempDir::Write(std::string_view relative, std::string_view bytes) const {
  WriteFile(relative, bytes);
  return DosPath(relative);
}

std::string TempDir::Write(std::string_view relative, std::span<const uint8_t> bytes) const {
  return Write(relative,
               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace zm
