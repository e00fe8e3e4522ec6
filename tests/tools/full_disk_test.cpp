// The adapters on a full disk: the real tool notices it and says so, the
// adapter fails (3, or 1 when the tool removed its cut file itself) and
// leaves nothing in the target directory, neither the cut member nor its
// private directory.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tests/tools/tool_runner.h"

namespace zm::test {
namespace {

// A file system of 256 KB for the target directory, unmounted again.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const fs::path& dir) : dir_(dir) {
    mounted_ = geteuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=256k") == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool Mounted() const { return mounted_; }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

TEST(FullDiskTest, EveryAdapterReportsTheCutMemberAsAFailure) {
  TempDir dir;
  std::string noise(size_t(600) * 1024, '\0');
  uint32_t seed = 3;
  for (char& c : noise) {
    seed = seed * 1103515245u + 12345u;
    c = char(seed >> 23);
  }
  fs::create_directories(dir / "in");
  WriteText(dir / "in" / "BIG.BIN", noise);
  struct Format {
    const char* archive;
    std::vector<std::string> pack;
    std::vector<std::string> extract;
  } formats[] = {
      {"T.ZIP", {"/usr/bin/zip", "-q"}, {AdapterPath("PKUNZIP"), "-o"}},
      {"T.ARJ", {"/usr/bin/arj", "a", "-y"}, {AdapterPath("ARJ"), "e", "-y"}},
      {"T.LZH", {"/usr/bin/jlha", "a"}, {AdapterPath("LHA"), "e"}},
      {"T.ARC", {"/usr/bin/arc", "a"}, {AdapterPath("ARC"), "e"}},
  };
  fs::create_directories(dir / "target");
  SmallFileSystem small(dir / "target");
  if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root here";
  for (const Format& f : formats) {
    SCOPED_TRACE(f.archive);
    std::vector<std::string> pack = f.pack;
    pack.insert(pack.end(), {(dir / f.archive).string(), "BIG.BIN"});
    ASSERT_EQ(RunArgv(pack, (dir / "in").string()).exitCode, 0);
    std::vector<std::string> argv = f.extract;
    argv.insert(argv.end(),
                {(dir / f.archive).string(), "BIG.BIN", (dir / "target").string() + "/"});
    int exitCode = RunArgv(argv, (dir / "in").string()).exitCode;
    EXPECT_TRUE(exitCode == 3 || exitCode == 1) << exitCode;
    EXPECT_TRUE(fs::is_empty(dir / "target"));
  }
}

}  // namespace
}  // namespace zm::test
