#include "door/readers/library_reader.h"

#include <string_view>

#include "common/name_charset.h"
#include "platform/dos_files.h"

namespace zm {
namespace {
// Longer names than the host's path limit cannot be asked of an archiver.
constexpr size_t kMaxStoredName = 4096;
}  // namespace

void LibraryReader::ReadFirst() {
  AtEnd = false;
  if (!WalkMayStart() || !walk_.Open(FileName, ReadPos, format_)) {
    AtEnd = true;
    return;
  }
  TakeNext();
}

void LibraryReader::ReadNext() {
  if (AtEnd) return;
  TakeNext();
}

void LibraryReader::TakeNext() {
  if (!walk_.Next(member_)) {
    // A 7-Zip directory packed under a password ends the walk at once.
    if (walk_.HeadersEncrypted()) HeadersEncrypted = true;
    AtEnd = true;
    return;
  }
  if (Scanning) return;
  // tar writes "./NAME" for a member added as ".": shown, and asked of the
  // archiver (which matches either spelling), as NAME.
  std::string_view stored = member_.name;
  while (stored.starts_with("./")) stored.remove_prefix(2);
  name_.assign(stored);
  // 7-Zip names are Unicode and tar names written today are UTF-8: both
  // are shown in code page 437, and the archiver is asked for the stored
  // name. An old tar's bytes that are no UTF-8 stand as they are.
  const bool wide = IsWideUtf8(name_);
  const uint32_t stamp = member_.hasTime ? PackDosTime(member_.modified) : 0;
  TakeEntry(wide ? Utf8ToCp437(name_) : name_, member_.size, 0, "", Crc32(0), stamp);
  // Neither format's directory gives a check value per member that the
  // library passes on.
  Entry.CrcText.clear();
  // A name that the entry cuts is asked of the archiver whole.
  if (wide || name_.size() > Entry.Name.size()) Entry.StoredName.assign(name_, 0, kMaxStoredName);
  if (member_.encrypted) LockEntry(MemberLock::Encrypted);
}

}  // namespace zm
