// The manifest of the real archives under tests/fixtures/real
// (MANIFEST.json): each file's format, size and checksum, where it came from
// and under which licence, and what other listers (lsar, 7z, bsdtar, lhasa,
// arj, nomarch, arc) showed of it. The one reader of that file for all tests.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zm::test {

// One member as a lister showed it.
struct ListedMember {
  std::string name;
  int64_t size = -1;
  std::string date;  // as the lister printed it
};

// What one lister made of a file: "ok" or its exit status and message, and
// the members it listed (none when it could not open the file).
struct ListerView {
  std::string status;
  std::string format;  // the format the lister named, where it names one
  std::vector<ListedMember> members;
  bool Listed() const { return !members.empty(); }
};

struct FixtureRecord {
  std::string file;    // relative to the fixture folder: "zip/patool_t.zip"
  std::string format;  // the folder: "zip", "lha", ...
  int64_t bytes = -1;
  std::string sha256;
  std::string repo, path, commit;             // the origin
  std::string licence;                        // as the origin states it, or "none stated"
  std::string licenceText;                    // relative path of the licence text
  std::map<std::string, ListerView> listers;  // by tool: "lsar", "7z", ...

  // The members `tool` listed, or null when it listed none.
  const std::vector<ListedMember>* ListingOf(const std::string& tool) const;
};

struct FixtureManifest {
  std::string folder;  // the folder that holds MANIFEST.json and the files
  std::vector<FixtureRecord> files;

  std::string HostPath(const FixtureRecord& record) const { return folder + "/" + record.file; }
  // The records of one format, in the manifest's order.
  std::vector<const FixtureRecord*> OfFormat(const std::string& format) const;
  const FixtureRecord* Find(const std::string& file) const;
};

// Reads `folder`/MANIFEST.json (written by tests/fixtures/make_manifest.py);
// throws std::runtime_error when the file is missing or not a manifest.
FixtureManifest LoadFixtureManifest(const std::string& folder);

#ifdef ZM_FIXTURE_DIR
// The manifest of the repository's real archives, read once per program.
const FixtureManifest& RealFixtures();
#endif

}  // namespace zm::test
