/*
 * Turns plain field structs into the byte images of Ezycom's files and the door's PATHS.ZM. The
 * Ezycom builders start from zero-filled records and place values at offsets taken from the shared
 * layouts. The file index takes more steps: names are brought to index form, sorted, written as
 * records, and then turned into a table of bucket starts that must describe the same order. The
 * builders touch no disk; the two functions at the end do that.
 */
#include "hostsim/host_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/adapter_archivers.h"
#include "common/byte_reader.h"

namespace zm::hostsim {

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

Bytes BuildConfig(const ConfigFields& fields) {
  using L = ConfigLayout;
  Bytes buf(L::kRecordSize, 0);
  WriteField(buf, L::kEzycomVersion, fields.ezycomVersion);
  WriteField(buf, L::kLogNamePattern, fields.logNamePattern);
  WriteField(buf, L::kWorkPath, fields.workPath);
  WriteField(buf, L::kFileBasePath, fields.fileBasePath);
  buf[L::kSnowCheck] = fields.snowCheck ? 1 : 0;
  return buf;
}

Bytes BuildConstant(const ConstantFields& fields) {
  using L = ConstantLayout;
  Bytes buf(L::kRecordSize, 0);
  WriteField(buf, L::kSystemName, fields.systemName);
  WriteField(buf, L::kSysopName, fields.sysopName);
  for (size_t i = 0; i < fields.archivers.size(); ++i) {
    const ArchiverSlot& slot = fields.archivers[i];
    WriteField(buf, L::kExtractProgram.Entry(i), slot.extractProgram);
    WriteField(buf, L::kExtractOptions.Entry(i), slot.extractOptions);
    WriteField(buf, L::kAddProgram.Entry(i), slot.addProgram);
    WriteField(buf, L::kAddOptions.Entry(i), slot.addOptions);
  }
  return buf;
}

ArchiverTable AdapterArchivers() {
  ArchiverTable table{};
  for (int slot = 0; slot < kAdapterSlots; ++slot) {
    const AdapterArchiver& a = kAdapterArchivers[slot];
    // The braces fill ArchiverSlot by position, so this order must match its declaration. Slots
    // from kAdapterSlots up keep the empty strings of table{}.
    table[size_t(slot)] = {a.extractProgram, a.extractOptions, a.addProgram, a.addOptions};
  }
  return table;
}

Bytes BuildExitInfo(const ExitInfoFields& fields) {
  using L = ExitInfoLayout;
  Bytes buf(L::kRecordSize, 0);
  buf[L::kPortNumber] = fields.portNumber;
  WriteField(buf, L::kCallerName, fields.callerName);
  PutU16(buf, L::kSecurityLevel, fields.securityLevel);
  for (size_t i = 0; i < kFlagSets; ++i) buf[L::kUserFlags + i] = fields.userFlags[i];
  buf[L::kScreenLength] = fields.screenLength;
  PutU32(buf, L::kConnectSpeed, uint32_t(fields.connectSpeed));
  return buf;
}

Bytes BuildFilePath(const std::vector<FileArea>& areas) {
  using L = FileAreaLayout;
  Bytes buf(L::kRecordSize * areas.size(), 0);
  for (size_t k = 0; k < areas.size(); ++k) {
    // The record's place gives the area number: with 256-byte records the third area starts at
    // byte 512. An empty list gives an empty file.
    std::span<uint8_t> record = std::span(buf).subspan(L::kRecordSize * k, L::kRecordSize);
    WriteField(record, L::kAreaPath, areas[k].path);
    PutU16(record, L::kAreaSecurity, areas[k].security);
    for (size_t i = 0; i < kFlagSets; ++i) record[L::kAreaFlags + i] = areas[k].flags[i];
  }
  return buf;
}

std::string IndexNameOf(const std::string& fileName) {
  std::string name = Upper(fileName);
  // The last dot splits the name, so A.B.ZIP has the base A.B, and resize both pads and cuts:
  // LONGFILENAME.ZIP becomes LONGFILE.ZIP, so two long names can end up equal. Without a dot only
  // the padded base is left.
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  base.resize(8, ' ');
  return (base + ext).substr(0, FileIndexLayout::kIndexName.capacity);
}

int BucketOf(const std::string& indexName) {
  // The casts keep characters above 127 positive. A one-character name is bucketed as if a blank
  // followed.
  uint8_t first = indexName.empty() ? 0 : uint8_t(indexName[0]);
  uint8_t second = indexName.size() < 2 ? ' ' : uint8_t(indexName[1]);
  return IndexBucket(first, second);
}

namespace {

void PutIndexRecord(Bytes& ffidx, size_t record, const std::string& name, uint16_t area) {
  using L = FileIndexLayout;
  std::span<uint8_t> bytes = std::span(ffidx).subspan(L::kRecordSize * record, L::kRecordSize);
  WriteField(bytes, L::kIndexName, name);
  PutU16(bytes, L::kAreaNumber, area);
}

// Entry b is the first record whose bucket is b or later, so that an empty
// bucket leads to the next names and the last bucket past the last letter.
Bytes BucketTable(const std::vector<std::string>& sortedNames) {
  using L = FileIndexPointersLayout;
  Bytes ffptr(L::kRecordSize, 0);
  size_t record = 0;
  // record only moves forward, so the buckets of the names must not fall along the list. For names
  // in buckets 1, 1 and 3, entry 1 is 0, entries 2 and 3 are both 2, and later entries are 3, the
  // record count. Entry 0 keeps its zero.
  for (int bucket = 1; bucket < L::kBuckets; ++bucket) {
    while (record < sortedNames.size() && BucketOf(sortedNames[record]) < bucket) ++record;
    PutU32(ffptr, L::EntryOffset(bucket), uint32_t(record));
  }
  return ffptr;
}

}  // namespace

FileIndex BuildFileIndex(const std::vector<IndexEntry>& entries) {
  std::vector<std::pair<std::string, uint16_t>> named;
  named.reserve(entries.size());
  for (const IndexEntry& e : entries) named.emplace_back(IndexNameOf(e.fileName), e.area);
  // Sorting has to follow the renaming, since padding changes how names compare. Being stable, it
  // leaves a file listed in two areas in the caller's order.
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  FileIndex index;
  index.ffidx.assign(FileIndexLayout::kRecordSize * named.size(), 0);
  std::vector<std::string> names;
  names.reserve(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    PutIndexRecord(index.ffidx, i, named[i].first, named[i].second);
    names.push_back(named[i].first);
  }
  index.ffptr = BucketTable(names);
  return index;
}

// Relies on the caller for the order: unsorted names would give wrong bucket starts. All records
// get the same area.
FileIndex BuildFileIndexSorted(const std::vector<std::string>& indexNames, uint16_t area) {
  FileIndex index;
  index.ffidx.assign(FileIndexLayout::kRecordSize * indexNames.size(), 0);
  for (size_t i = 0; i < indexNames.size(); ++i)
    PutIndexRecord(index.ffidx, i, indexNames[i], area);
  index.ffptr = BucketTable(indexNames);
  return index;
}

PathsRecordType BuildPaths(const PathsFields& fields) {
  PathsRecordType record = NewPathsRecord();
  record.SetVersion(kZomrelVersion);
  record.SetEzycomPath(fields.ezycomPath);
  record.SetDoorPath(fields.doorPath);
  record.SetCommentFile(fields.commentFile);
  record.SetFileToAdd(fields.fileToAdd);
  // A slot without support gets kUnused in place of a directory; with the defaults that is slot 6,
  // counted from 0.
  for (int slot = 0; slot < kHandlerSlots; ++slot)
    record.SetHandlerPath(slot, fields.supported[size_t(slot)] ? fields.handlerPath : kUnused);
  record.SetRunCount(fields.runCount);
  return record;
}

bool WriteHostFile(const std::string& hostPath, std::span<const uint8_t> data) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

// A file that cannot be opened reads as empty, so a caller cannot tell it from a zero-length one.
Bytes ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zm::hostsim
