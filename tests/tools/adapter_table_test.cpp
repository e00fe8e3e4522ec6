// The adapters' table of formats: every DOS name the build makes a program
// of has exactly one adapter, and every format has a DOS name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/tool_runner.h"
#include "tools/archivers/adapter.h"

namespace zm::test {
namespace {

using zm::adapter::AdapterInfo;
using zm::adapter::Adapters;
using zm::adapter::FindAdapter;
using zm::adapter::Tool;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(AdapterTableTest, EveryBuiltProgramHasExactlyOneAdapter) {
  std::vector<std::string> built = DirNames(fs::path(ZM_BIN_DIR) / "archivers");
  std::vector<std::string> named;
  for (const AdapterInfo& info : Adapters()) named.push_back(info.name);
  std::sort(named.begin(), named.end());
  EXPECT_EQ(named, built);
  EXPECT_EQ(std::adjacent_find(named.begin(), named.end()), named.end()) << "a name twice";
  for (const AdapterInfo& info : Adapters()) {
    // As a sysop may spell it in the archiver table.
    const AdapterInfo* found = FindAdapter(Lower(info.name));
    ASSERT_NE(found, nullptr) << info.name;
    EXPECT_EQ(found, &info) << info.name;
  }
  EXPECT_EQ(FindAdapter("UNZIP"), nullptr);
}

TEST(AdapterTableTest, EveryFormatHasADosName) {
  std::set<Tool> served;
  for (const AdapterInfo& info : Adapters()) served.insert(info.tool);
  const std::set<Tool> formats = {Tool::Zip, Tool::Arj,      Tool::Lha, Tool::Arc,
                                  Tool::Zoo, Tool::SevenZip, Tool::Rar, Tool::Tar};
  EXPECT_EQ(served, formats);
}

}  // namespace
}  // namespace zm::test
