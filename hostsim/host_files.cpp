#include "hostsim/host_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "common/byte_reader.h"

namespace zm::hostsim {

namespace {

// A length byte and the characters, as Ezycom's Pascal strings are stored.
void PutLengthPrefixed(Bytes& buf, size_t offset, size_t capacity, const std::string& text) {
  PutPascalString(buf, offset, capacity, text);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

}  // namespace

Bytes BuildConfig(const ConfigSpec& spec) {
  Bytes buf(kConfigFileSize, 0);
  PutLengthPrefixed(buf, 0, 85, spec.ezycomVersion);
  PutLengthPrefixed(buf, 86, 255, spec.logNamePattern);
  PutLengthPrefixed(buf, 696, 255, spec.workPath);
  PutLengthPrefixed(buf, 1184, 255, spec.fileBasePath);
  buf[1632] = spec.snowCheck ? 1 : 0;
  return buf;
}

Bytes BuildConstant(const ConstantSpec& spec) {
  Bytes buf(kConstantFileSize, 0);
  PutLengthPrefixed(buf, 9, 40, spec.systemName);
  PutLengthPrefixed(buf, 50, 35, spec.sysopName);
  for (size_t i = 0; i < spec.archivers.size(); ++i) {
    const ArchiverSlot& slot = spec.archivers[i];
    PutPascalString(buf, 2048 + 13 * i, 12, slot.extractProgram);
    PutPascalString(buf, 2178 + 19 * i, 18, slot.extractOptions);
    PutPascalString(buf, 2368 + 13 * i, 12, slot.addProgram);
    PutPascalString(buf, 2498 + 19 * i, 18, slot.addOptions);
  }
  return buf;
}

std::array<ArchiverSlot, 10> AdapterArchivers() {
  std::array<ArchiverSlot, 10> table{};
  table[0] = {"PKUNZIP.EXE", "-o", "PKZIP.EXE", "-a"};
  table[1] = {"LHA.EXE", "e", "LHA.EXE", "a"};
  table[2] = {"ARJ.EXE", "e -y", "ARJ.EXE", "a -y"};
  table[3] = {"ARC.EXE", "e", "ARC.EXE", "a"};
  table[4] = {"PAK.EXE", "e", "PAK.EXE", "a"};
  table[5] = {"ZOO.EXE", "e", "ZOO.EXE", "a"};
  table[7] = {"UNRAR.EXE", "e", "RAR.EXE", "a"};
  return table;
}

Bytes BuildExitInfo(const ExitInfoSpec& spec) {
  Bytes buf(kExitInfoFileSize, 0);
  buf[4] = spec.portNumber;
  PutLengthPrefixed(buf, 9, 35, spec.callerName);
  PutU16(buf, 97, spec.securityLevel);
  for (size_t i = 0; i < 4; ++i) buf[103 + i] = spec.userFlags[i];
  buf[924] = spec.screenLength;
  PutU32(buf, 934, uint32_t(spec.connectSpeed));
  return buf;
}

Bytes BuildFilePath(const std::vector<FileArea>& areas) {
  Bytes buf(kFileAreaSize * areas.size(), 0);
  for (size_t k = 0; k < areas.size(); ++k) {
    size_t base = kFileAreaSize * k;
    PutLengthPrefixed(buf, base, 122, areas[k].path);
    PutU16(buf, base + 123, areas[k].security);
    for (size_t i = 0; i < 4; ++i) buf[base + 125 + i] = areas[k].flags[i];
  }
  return buf;
}

std::string IndexNameOf(const std::string& fileName) {
  std::string name = Upper(fileName);
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  base.resize(8, ' ');
  return (base + ext).substr(0, 12);
}

int BucketOf(const std::string& indexName) {
  uint8_t f = indexName.empty() ? 0 : uint8_t(indexName[0]);
  uint8_t s = indexName.size() < 2 ? ' ' : uint8_t(indexName[1]);
  if (f > 'Z') return 729;
  if (f < 'A') return -1;
  int block = 1 + 28 * (f - 'A');
  if (s < 'A') return block;
  if (s > 'Z') return block + 27;
  return block + (s - 'A' + 1);
}

namespace {

void PutIndexRecord(Bytes& ffidx, size_t record, const std::string& name, uint16_t area) {
  size_t base = 20 * record;
  PutPascalString(ffidx, base, 12, name);
  PutU16(ffidx, base + 13, area);
}

// Entry b is the first record whose bucket is b or later, so that an empty
// bucket leads to the next names and bucket 729 past the last letter.
Bytes BucketTable(const std::vector<std::string>& sortedNames) {
  Bytes ffptr(2920, 0);
  size_t record = 0;
  for (int bucket = 1; bucket < 730; ++bucket) {
    while (record < sortedNames.size() && BucketOf(sortedNames[record]) < bucket) ++record;
    PutU32(ffptr, 4 * size_t(bucket), uint32_t(record));
  }
  return ffptr;
}

}  // namespace

FileIndex BuildFileIndex(std::vector<IndexEntry> entries) {
  std::vector<std::pair<std::string, uint16_t>> named;
  named.reserve(entries.size());
  for (const IndexEntry& e : entries) named.emplace_back(IndexNameOf(e.fileName), e.area);
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  FileIndex index;
  index.ffidx.assign(20 * named.size(), 0);
  std::vector<std::string> names;
  names.reserve(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    PutIndexRecord(index.ffidx, i, named[i].first, named[i].second);
    names.push_back(named[i].first);
  }
  index.ffptr = BucketTable(names);
  return index;
}

FileIndex BuildFileIndexSorted(const std::vector<std::string>& indexNames, uint16_t area) {
  FileIndex index;
  index.ffidx.assign(20 * indexNames.size(), 0);
  for (size_t i = 0; i < indexNames.size(); ++i)
    PutIndexRecord(index.ffidx, i, indexNames[i], area);
  index.ffptr = BucketTable(indexNames);
  return index;
}

PathsRecordType BuildPaths(const PathsSpec& spec) {
  PathsRecordType record = NewPathsRecord();
  record.SetVersion(kZomrelVersion);
  record.SetEzycomPath(spec.ezycomPath);
  record.SetDoorPath(spec.doorPath);
  record.SetCommentFile(spec.commentFile);
  record.SetFileToAdd(spec.fileToAdd);
  for (int slot = 0; slot < 8; ++slot)
    record.SetHandlerPath(slot, spec.supported[size_t(slot)] ? spec.handlerPath : kUnused);
  record.SetRunCount(spec.runCount);
  return record;
}

bool WriteHostFile(const std::string& hostPath, std::span<const uint8_t> data) {
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  return bool(out);
}

Bytes ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace zm::hostsim
