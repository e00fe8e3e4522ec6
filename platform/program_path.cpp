/*
 * Turns a PATH value into a list of absolute directories and looks for a program in them in order.
 * The default path replaces only a null or empty value: a PATH holding nothing but relative
 * entries yields no directories, and the search finds nothing.
 */
#include "platform/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace zm {
namespace {

std::string SystemDefaultPath() {
  // The first call only asks for the length, which counts the closing NUL; the resize below cuts
  // that off.
  size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  // Directories pass X_OK too, hence the test for a regular file.
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::string> ProgramSearchDirectories(const char* pathValue) {
  const std::string list =
      pathValue != nullptr && *pathValue != '\0' ? pathValue : SystemDefaultPath();
  std::vector<std::string> dirs;
  size_t start = 0;
  // "/usr/bin/::.:/bin" gives /usr/bin and /bin. The last entry sets start to size + 1, which ends
  // the loop.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    std::string dir = list.substr(start, colon - start);
    start = colon + 1;
    if (dir.empty() || dir[0] != '/') continue;
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    dirs.push_back(std::move(dir));
  }
  return dirs;
}

std::string SearchProgramDirectories(const char* pathValue,
                                     const std::function<std::string(const std::string&)>& lookIn) {
  for (const std::string& dir : ProgramSearchDirectories(pathValue)) {
    std::string found = lookIn(dir);
    if (!found.empty()) return found;
  }
  return {};
}

std::string FindProgramOnPath(const std::string& name, const char* pathValue) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  return SearchProgramDirectories(pathValue, [&](const std::string& dir) {
    std::string candidate = dir + (dir == "/" ? "" : "/") + name;
    return IsExecutableFile(candidate) ? candidate : std::string();
  });
}

}  // namespace zm
