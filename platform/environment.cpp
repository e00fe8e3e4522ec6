/*
 * Gives the program its environment variables, its command line and the directory of its
 * executable. The constructor settles args_ once, from argv or, when argv is null or argc is not
 * positive, from /proc/self/cmdline; ParamCount and ParamStr then work on that copy. Get and
 * Strings read the live environment on each call, so a later setenv shows in them.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace zm {

namespace {

// The command line of this process, for a machine built before main() handed
// its argv over.
std::vector<std::string> OwnCommandLine() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  // An empty argument is kept, so later ones hold their index: "door\0\0-l\0" gives "door", "" and
  // "-l".
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace

HostEnvironment::HostEnvironment(int argc, char** argv) {
  if (argv == nullptr || argc <= 0) {
    args_ = OwnCommandLine();
    return;
  }
  for (int i = 0; i < argc; ++i) args_.emplace_back(argv[i] ? argv[i] : "");
}

std::string HostEnvironment::Get(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  return value ? std::string(value) : std::string();
}

std::vector<std::string> HostEnvironment::Strings() const {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
  return out;
}

int HostEnvironment::ParamCount() const { return args_.empty() ? 0 : int(args_.size()) - 1; }

std::string HostEnvironment::ParamStr(int index) const {
  if (index < 0 || size_t(index) >= args_.size()) return {};
  return args_[size_t(index)];
}

std::string HostProgramDirectory() {
  std::string path(4096, '\0');
  // readlink writes no terminator and returns the length, which the resize below cuts the buffer
  // to.
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  path.resize(size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace zm
