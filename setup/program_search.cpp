/*
 * Finds programs by trying a directory and name together, first as given and then without a
 * program extension. The PATH search and the check of an entry's exact spelling both use this
 * two-step order, and an empty string stands for "nothing found" throughout.
 */
#include "setup/program_search.h"

#include "common/util.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/machine.h"

namespace zm {

namespace {

// The test ignores case but the cut keeps it: "Pkzip.exe" gives "Pkzip". A bare ".EXE" gives an
// empty result, which callers take as no second name to try.
std::string WithoutProgramExtension(const std::string& name) {
  std::string upper = UpperStr(name);
  for (const char* ext : {".EXE", ".COM"}) {
    if (upper.size() > 4 && upper.ends_with(ext)) return name.substr(0, name.size() - 4);
  }
  return {};
}

bool OrdinaryFile(const std::string& dosPath) {
  uint8_t attributes = 0;
  if (GetFileAttributes(dosPath, attributes) != kDosOk) return false;
  return (attributes & (kAttrDirectory | kAttrVolumeLabel)) == 0;
}

// The entry name DOS would show for `directory` + `pattern`, or empty.
std::string EntryName(const std::string& directory, const std::string& name) {
  DosFind find;
  DosSearchRec rec;
  const uint8_t ordinaryFiles = kAttrReadOnly | kAttrArchive;
  if (find.First(directory + name, ordinaryFiles, rec) == kDosOk) return rec.name;
  return {};
}

}  // namespace

bool ProgramFileIn(const std::string& directory, const std::string& name) {
  if (OrdinaryFile(directory + name)) return true;
  std::string bare = WithoutProgramExtension(name);
  return !bare.empty() && OrdinaryFile(directory + bare);
}

std::string SearchProgram(const std::string& name) {
  if (ProgramFileIn("", name)) return name;
  std::string path = TheMachine().environment->Get("PATH");
  size_t start = 0;
  // With "/a:/b" the pieces start at 0 and 3; the last one moves start to 6, past the size of 5,
  // which ends the loop.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string hostDir = path.substr(start, end - start);
    start = end + 1;
    if (hostDir.empty()) continue;
    std::string dir = AddBackslash(HostToDosPath(hostDir));
    // Returns the name asked for even when the extension-less file matched, so callers can cut
    // name.size() characters to get the directory.
    if (ProgramFileIn(dir, name)) return dir + name;
  }
  return {};
}

bool ProgramEntryMatches(const std::string& directory, const std::string& name) {
  std::string entry = EntryName(directory, name);
  // An entry that differs only in case settles the answer as false; the extension-less name is not
  // tried then.
  if (!entry.empty()) return entry == name;
  // The extension-less program file stands for NAME.EXE: its entry is
  // taken as carrying the name the archiver table gives.
  std::string bare = WithoutProgramExtension(name);
  if (bare.empty()) return false;
  entry = EntryName(directory, bare);
  return !entry.empty() && entry == bare;
}

}  // namespace zm
