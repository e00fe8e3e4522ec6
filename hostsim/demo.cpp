/*
 * Builds a small bulletin board on disk for trying the door, and works out the environment and
 * arguments to start it with. BuildDemo makes the directories, stages text files and a GIF, and
 * has real archivers pack them into three file areas. One index vector travels through the packing
 * and copying steps and gathers the files as they are placed, so the index files can be written
 * only after them. A file that cannot be written stops the build with an error text, while an
 * archiver that cannot be used merely leaves a note. The last steps differ for Ezycom and
 * DOOR32.SYS, and each sets the result to ok as its final act.
 */
#include "hostsim/demo.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "common/byte_reader.h"

namespace zm::hostsim {

namespace fs = std::filesystem;

namespace {

// Puts a carriage return before each line feed, so "a\n" becomes the bytes 61 0D 0A. The text must
// come with bare line feeds, because a carriage return already in it would be doubled.
Bytes TextBytes(const std::string& text) {
  Bytes out;
  for (char c : text) {
    if (c == '\n') out.push_back('\r');
    out.push_back(uint8_t(c));
  }
  return out;
}

std::string ReadmeText() {
  return "Welcome to the Demo BBS file areas.\n"
         "\n"
         "This archive was packed on the demo BBS by a real archiver so that the\n"
         "door has something to list. Pick a member by its number and view it,\n"
         "or download it into your custom archive.\n";
}

std::string FileIdText() {
  return "Zomrel demo archive - a few text files,\na picture and a nested ZIP.\n";
}

// Three heading lines and 60 numbered ones make 63 lines, more than a 25-line screen holds, so
// viewing this member brings up the pause.
std::string ChangesText() {
  std::string text = "Changes of the demo release\n===========================\n\n";
  for (int i = 1; i <= 60; ++i)
    text += "Line " + std::to_string(i) + ": the text viewer pauses at every screenful.\n";
  return text;
}

void Note(DemoResult& result, const std::string& text) { result.notes.push_back(text); }

// Returns false after storing the error, which lets callers chain writes with && and stop at the
// first failure with that file's name kept in the result.
bool Write(DemoResult& result, const fs::path& path, const Bytes& data) {
  if (WriteHostFile(path.string(), data)) return true;
  result.error = "cannot write " + path.string();
  return false;
}

// Packs `members` (names in `stage`) into `archive` with a real archiver.
void Pack(DemoResult& result, const std::vector<std::string>& command, const fs::path& stage,
          const fs::path& archive) {
  std::error_code ec;
  // An archive left in the stage by an earlier run has to go first: archivers such as zip add to
  // an existing file, and the leftover would also satisfy the existence test below.
  fs::remove(stage / archive.filename(), ec);
  // The command names its archive without a directory and runs inside the stage, so the output
  // lands there. The name in the command must therefore equal the file name of `archive`.
  int code = RunTool(command, stage.string());
  // Both the exit code and the file are checked. A failure is only noted, so the demo can still be
  // built on a system that has just some of the archivers.
  if (code != 0 || !fs::exists(stage / archive.filename())) {
    Note(result, "skipped " + archive.filename().string() + " (" + command[0] + " not usable)");
    return;
  }
  // A rename replaces an older archive of the same name but cannot cross file systems; the copy
  // below takes over when it fails.
  fs::rename(stage / archive.filename(), archive, ec);
  if (ec)
    fs::copy_file(stage / archive.filename(), archive, fs::copy_options::overwrite_existing, ec);
  Note(result, "made " + archive.filename().string() + " with " + command[0]);
}

// One ready-made archive to be copied when the fixtures directory has it. It is for formats that
// the demo does not pack itself.
struct FixtureCopy {
  const char* source;  // under the fixtures directory
  const char* name;    // name in the file area
};
const FixtureCopy kFixtureCopies[] = {
    {"zoo/patool_t.zoo", "SAMPLE.ZOO"},
    {"rar/patool_t.rar", "SAMPLE.RAR"},
    {"rar5/libarchive_rar5_stored.rar", "SAMPLE5.RAR"},
    {"sqz/uniextract_sqz_SQZ1084.sqz", "SAMPLE.SQZ"},
    {"hyp/uniextract_hyp_HYPER26.hyp", "SAMPLE.HYP"},
    {"dwc/uniextract_dwc_DWC-A510.dwc", "SAMPLE.DWC"},
    {"pak/uniextract_gsarc_PAK251.pak", "SAMPLE.PAK"},
    {"mdcd/uniextract_mdcd_MDCD10.md", "SAMPLE.MD"},
    {"lha/lha213_sfx.exe", "LHASFX.EXE"},
};

}  // namespace

// Runs a program without a shell, so the words reach it exactly as given, and waits for it to end.
// argv must hold at least the program's name. The result is its exit code, 127 when the directory
// cannot be entered or the program cannot be started, and -1 when the fork or wait fails or a
// signal ended it.
int RunTool(const std::vector<std::string>& argv, const std::string& directory) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // With the null device as standard input, an archiver that asks a question reads end of file
    // instead of waiting for an answer. Its messages are dropped as well.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
    }
    // The child leaves by _exit, since exit would run the parent's exit handlers and flush its
    // copied output buffers a second time.
    if (!directory.empty() && chdir(directory.c_str()) != 0) _exit(127);
    std::vector<char*> args;
    // execvp wants pointers to non-const characters but does not change them. They point into
    // argv's strings, which stay alive until the new program replaces this one.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp failed, because on success it does not return.
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// GIF89a with a four-colour global table. The LZW stream sends a clear code
// before every pair of pixels, so the code width stays at three bits and the
// encoder needs no string table.
Bytes MakeGif(uint16_t width, uint16_t height) {
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
  // GIF stores its numbers low byte first: a width of 320, hexadecimal 0140, is written as 40 01.
  auto u16 = [&](uint16_t v) {
    gif.push_back(uint8_t(v));
    gif.push_back(uint8_t(v >> 8));
  };
  u16(width);
  u16(height);
  gif.push_back(0x91);  // global table, 2 bits of colour resolution, 4 entries
  gif.push_back(0);     // background colour
  gif.push_back(0);     // aspect ratio
  // The order of the rows matters: a pixel value from 0 to 3 is the number of its row.
  const uint8_t palette[4][3] = {{0, 0, 0}, {0, 0, 170}, {255, 255, 85}, {255, 255, 255}};
  for (const auto& rgb : palette) gif.insert(gif.end(), rgb, rgb + 3);
  gif.push_back(0x2C);  // image descriptor
  u16(0);
  u16(0);
  u16(width);
  u16(height);
  gif.push_back(0);  // no local table, not interlaced
  // With two-bit pixels, codes 0 to 3 are colours, 4 clears the table and 5 ends the stream, and
  // codes start one bit wider, at three bits.
  gif.push_back(2);  // LZW minimum code size

  Bytes data;
  uint32_t bits = 0;
  int count = 0;
  // Appends a three-bit code above the bits still waiting and moves out each full byte, lowest
  // bits first. Fewer than eight bits wait between calls. The picture's first codes 4, 0, 0 make
  // nine bits: byte 04 goes out and one zero bit stays.
  auto code = [&](uint32_t c) {
    bits |= c << count;
    count += 3;
    while (count >= 8) {
      data.push_back(uint8_t(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  const uint32_t clear = 4, end = 5;
  // The cast makes the product unsigned; even 65535 by 65535 gives 4294836225, which still fits.
  // With a width or height of zero the loop does not run, so nothing is divided by zero.
  uint32_t pixels = uint32_t(width) * height;
  for (uint32_t i = 0; i < pixels; ++i) {
    // After a clear, the first pixel adds no table entry and the second adds entry 6. Entry 8,
    // which would call for four-bit codes, is thus never reached.
    if (i % 2 == 0) code(clear);
    uint32_t x = i % width, y = i / width;
    // Squares of 8 by 8 pixels form diagonal bands of the four colours. The pixel at x 17, y 9
    // gets 2 + 1 = 3, the last palette row.
    code(((x / 8) + (y / 8)) % 4);
  }
  code(end);
  // The end code seldom finishes on a byte boundary; the bits left over go out in a last byte
  // filled up with zeros.
  if (count > 0) data.push_back(uint8_t(bits));
  // A block's length is a single byte, so the data is cut into pieces of at most 255. The 64 by 32
  // logo has 3073 codes, or 9219 bits, which take 1153 bytes: four full blocks and one of 133.
  for (size_t at = 0; at < data.size(); at += 255) {
    size_t n = std::min<size_t>(255, data.size() - at);
    gif.push_back(uint8_t(n));
    gif.insert(gif.end(), data.begin() + long(at), data.begin() + long(at + n));
  }
  gif.push_back(0);     // block terminator
  gif.push_back(0x3B);  // trailer
  return gif;
}

namespace {

// Where the demo's parts live on the host.
struct DemoPlaces {
  // The root is made absolute because the archivers run inside the stage directory, where a
  // relative path would point elsewhere, and because these paths are also written into AREAS.ZM
  // and the door's arguments.
  explicit DemoPlaces(const std::string& rootDir)
      : root(fs::absolute(rootDir)),
        drive(root / "c"),
        ezy(drive / "EZY"),
        work(ezy / "WORK"),
        filebase(ezy / "FILEBASE"),
        door(drive / "DOOR"),
        files(drive / "FILES"),
        publicArea(files / "PUBLIC"),
        membersArea(files / "MEMBERS"),
        sysopArea(files / "SYSOP"),
        stage(root / "stage") {}

  // Members are initialised in the order of declaration, and several are built from earlier ones.
  // drive must stay before ezy, and files before the three areas.
  fs::path root, drive, ezy, work, filebase, door, files;
  fs::path publicArea, membersArea, sysopArea;
  fs::path stage;  // where the archives' members are made before packing
};

bool MakeDirectories(const DemoPlaces& at, DemoResult& result) {
  std::error_code ec;
  for (const fs::path& dir : {at.ezy, at.work, at.filebase, at.door, at.publicArea, at.membersArea,
                              at.sysopArea, at.stage}) {
    // A directory that already exists is no error, so a demo can be built again over the same
    // root.
    fs::create_directories(dir, ec);
    if (ec) {
      result.error = "cannot create " + dir.string() + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// Ezycom's system files and the list of file areas; a DOOR32.SYS demo has
// none of them.
bool WriteEzycomFiles(const DemoPlaces& at, const DemoOptions& options, DemoResult& result) {
  if (options.door32) return true;
  const std::string node = std::to_string(options.node);
  ConfigFields config;
  config.logNamePattern = "C:\\EZY\\LOG*N.TXT";
  config.workPath = "C:\\EZY\\WORK\\";
  config.fileBasePath = "C:\\EZY\\FILEBASE\\";
  ConstantFields constant;
  constant.systemName = "Zomrel Demo BBS";
  constant.sysopName = "Demo Sysop";
  constant.archivers = AdapterArchivers();
  ExitInfoFields caller;
  caller.portNumber = options.portNumber;
  // An area's place in this list, counted from 1, is the area number given to the index entries,
  // so the order must agree with PackArchives, AddOtherFiles and CopyFixtures. The levels and the
  // sysop's flag are repeated as text in FinishDoor32Demo.
  const std::vector<FileArea> areas = {
      {"C:\\FILES\\PUBLIC\\", 10, {}},
      {"C:\\FILES\\MEMBERS\\", 100, {}},
      {"C:\\FILES\\SYSOP\\", 255, {0x01, 0, 0, 0}},
  };
  // The node number becomes the extension of the caller's file, EXITINFO.1 for node 1, and must be
  // the one passed to the door in TASK and -N.
  return Write(result, at.ezy / "CONFIG.EZY", BuildConfig(config)) &&
         Write(result, at.ezy / "CONSTANT.EZY", BuildConstant(constant)) &&
         Write(result, at.ezy / ("EXITINFO." + node), BuildExitInfo(caller)) &&
         Write(result, at.ezy / "FILEPATH.EZY", BuildFilePath(areas));
}

// The members that the archives hold.
const std::vector<std::string> kMembers = {"README.TXT", "FILE_ID.DIZ", "CHANGES.TXT", "LOGO.GIF"};

// A collection longer than one screen: the listing pauses in it.
const std::vector<std::string> kDocs = {
    "ANSIVIEW.DOC", "BBSLIST.TXT", "BULLETIN.TXT", "CATALOG.TXT",  "DOORS.LST",  "EMSI.TXT",
    "FIDONET.TXT",  "FILES.BBS",   "FOSSIL.DOC",   "GAMES.LST",    "HAYES.TXT",  "HISTORY.TXT",
    "INSTALL.DOC",  "KEYS.TXT",    "LICENSE.TXT",  "MENUS.TXT",    "MODEMS.TXT", "NEWS.TXT",
    "NODELIST.TXT", "ORDER.FRM",   "PROTOCOL.DOC", "QUOTES.TXT",   "RULES.TXT",  "SCRIPTS.DOC",
    "SYSOP.DOC",    "UTILS.LST",   "VENDORS.TXT",  "WHATSNEW.TXT", "ZMODEM.DOC"};

// NESTED.TXT is left out of kMembers because it is packed only into INNER.ZIP, which then becomes
// a member of DEMO.ZIP.
bool StageMembers(const DemoPlaces& at, DemoResult& result) {
  return Write(result, at.stage / "README.TXT", TextBytes(ReadmeText())) &&
         Write(result, at.stage / "FILE_ID.DIZ", TextBytes(FileIdText())) &&
         Write(result, at.stage / "CHANGES.TXT", TextBytes(ChangesText())) &&
         Write(result, at.stage / "LOGO.GIF", MakeGif(64, 32)) &&
         Write(result, at.stage / "NESTED.TXT",
               TextBytes("A text file inside a ZIP inside a ZIP.\n"));
}

bool StageDocs(const DemoPlaces& at, DemoResult& result) {
  for (size_t i = 0; i < kDocs.size(); ++i) {
    std::string text = kDocs[i] + "\n";
    // The lengths vary so that the listing shows different sizes: the first file gets 3 such
    // lines, the sixth 3 + 35 = 38, and the seventh 3 + 42 % 40 = 5.
    for (size_t line = 0; line < 3 + (i * 7) % 40; ++line)
      text += "One more line of the demo collection.\n";
    if (!Write(result, at.stage / kDocs[i], TextBytes(text))) return false;
  }
  return true;
}

// `head` is taken by value, so the caller's command stays as it was and the names are appended to
// a copy.
std::vector<std::string> With(std::vector<std::string> head,
                              const std::vector<std::string>& names) {
  head.insert(head.end(), names.begin(), names.end());
  return head;
}

// Packs the staged members into the areas with the real archivers; every
// archive made is entered in the index.
bool PackArchives(const DemoPlaces& at, DemoResult& result, std::vector<IndexEntry>& index) {
  // The area number must match the directory of the archive. Whether it is indexed depends on the
  // archive being there, not on how Pack went, so one from an earlier build stays listed even when
  // its archiver has since gone.
  auto add = [&](const std::vector<std::string>& command, const fs::path& archive, uint16_t area) {
    Pack(result, command, at.stage, archive);
    if (fs::exists(archive)) index.push_back({archive.filename().string(), area});
  };
  std::vector<std::string> zipMembers = kMembers;
  // This has to come before DEMO.ZIP is packed. If zip cannot be run the name is not added, as a
  // command that names a missing member could fail.
  if (RunTool({"zip", "-q", "-j", "INNER.ZIP", "NESTED.TXT"}, at.stage.string()) == 0)
    zipMembers.push_back("INNER.ZIP");
  add(With({"zip", "-q", "-j", "DEMO.ZIP"}, zipMembers), at.publicArea / "DEMO.ZIP", 1);
  add(With({"arj", "a", "-e", "-y", "TOOLS.ARJ"}, kMembers), at.publicArea / "TOOLS.ARJ", 1);
  add(With({"jlha", "a", "OLDIES.LZH"}, kMembers), at.publicArea / "OLDIES.LZH", 1);
  add(With({"arc", "a", "CLASSIC.ARC"}, kMembers), at.publicArea / "CLASSIC.ARC", 1);
  add({"zip", "-q", "-j", "A.ZIP", "README.TXT"}, at.publicArea / "A.ZIP", 1);
  add({"zip", "-q", "-j", "1STREAD.ZIP", "README.TXT", "FILE_ID.DIZ"},
      at.publicArea / "1STREAD.ZIP", 1);
  add(With({"zip", "-q", "-j", "MEMBERS.ZIP"}, kMembers), at.membersArea / "MEMBERS.ZIP", 2);
  // Archives of today: 7-Zip and a tar inside gzip.
  add(With({"7z", "a", "-bd", "-y", "-bso0", "SAMPLE.7Z", "--"}, kMembers),
      at.membersArea / "SAMPLE.7Z", 2);
  add(With({"tar", "-czf", "SAMPLE.TGZ", "--"}, kMembers), at.membersArea / "SAMPLE.TGZ", 2);
  add({"zip", "-q", "-j", "SYSOP.ZIP", "README.TXT"}, at.sysopArea / "SYSOP.ZIP", 3);
  // A document that cannot be written ends the build, unlike an archiver that cannot be used.
  if (!StageDocs(at, result)) return false;
  add(With({"zip", "-q", "-j", "BBSDOCS.ZIP"}, kDocs), at.publicArea / "BBSDOCS.ZIP", 1);
  return true;
}

// Files that are no archives, and one that is indexed but not on disk (the
// "doesn't exist" answer).
bool AddOtherFiles(const DemoPlaces& at, DemoResult& result, std::vector<IndexEntry>& index) {
  // At 320 by 200 this picture is larger than the logo, and it lies in the area as a plain file
  // instead of inside an archive.
  if (!Write(result, at.publicArea / "PICTURE.GIF", MakeGif(320, 200)) ||
      !Write(result, at.publicArea / "NOTES.TXT", TextBytes(ReadmeText())))
    return false;
  index.push_back({"PICTURE.GIF", 1});
  index.push_back({"NOTES.TXT", 1});
  index.push_back({"GONE.ZIP", 1});
  return true;
}

void CopyFixtures(const DemoPlaces& at, const DemoOptions& options, DemoResult& result,
                  std::vector<IndexEntry>& index) {
  // Fixtures are optional: with no directory given nothing is copied, and the build goes on.
  if (options.fixtures.empty()) return;
  std::error_code ec;
  for (const FixtureCopy& copy : kFixtureCopies) {
    fs::path source = fs::path(options.fixtures) / copy.source;
    if (!fs::exists(source)) continue;
    fs::copy_file(source, at.membersArea / copy.name, fs::copy_options::overwrite_existing, ec);
    // A file enters the index only after its copy succeeded, so a failed one is not offered to the
    // caller.
    if (ec) continue;
    index.push_back({copy.name, 2});
    Note(result, std::string("copied ") + copy.name + " from the fixtures");
  }
}

// The DOOR32.SYS demo: a drop file and an AREAS.ZM instead of Ezycom's
// files, in the door's directory.
void FinishDoor32Demo(const DemoPlaces& at, const DemoOptions& options, DemoResult& result) {
  std::error_code ec;
  const std::string node = std::to_string(options.node);
  // The stage has served its purpose once the archives are packed, and the EZY tree was made by
  // MakeDirectories for both kinds of demo. Building this kind over an earlier Ezycom demo removes
  // that demo's system files.
  fs::remove_all(at.stage, ec);
  fs::remove_all(at.ezy, ec);
  // The same caller and areas as the Ezycom demo, the areas by their host
  // paths. The caller's line is ZM_COM1 (comm type 1, handle 1) when the
  // demo waits for a telnet caller.
  const std::string comm = options.portNumber == 0 ? "0" : "1";
  // TextBytes ends each line in CR LF.
  const std::string dropFile = comm + "\n" + std::to_string(options.portNumber) +
                               "\n38400\nZomrel Demo BBS\n1\nDemo Caller\n"
                               "Demo Caller\n100\n60\n1\n" +
                               node + "\n";
  // Each line gives level, flags, directory and name, with a dash for no flags. The list is
  // written with bare line feeds, while the drop file goes through TextBytes.
  std::string list = "# level  flags  directory  name\n";
  list += "10 - " + at.publicArea.string() + " Public files\n";
  list += "100 - " + at.membersArea.string() + " Members only\n";
  list += "255 A1 " + at.sysopArea.string() + " Sysop only\n";
  if (!Write(result, at.door / "DOOR32.SYS", TextBytes(dropFile)) ||
      !Write(result, at.door / "AREAS.ZM", Bytes(list.begin(), list.end())))
    return;
  // No drive mappings are needed here, since the areas and the door's directory are given as host
  // paths.
  result.environment = {"PATH=/usr/local/bin:/usr/bin:/bin"};
  result.doorArguments = "-D" + (at.door / "DOOR32.SYS").string() + " -P" + at.door.string() + "/";
  result.ok = true;
}

// The file index and PATHS.ZM, in which every slot that has an adapter
// points at the adapter directory, mapped as drive D:.
bool WriteIndexAndPaths(const DemoPlaces& at, const std::vector<IndexEntry>& index,
                        DemoResult& result) {
  // The index is built in one go from the finished list, so a file added to `index` after this
  // call would not be found through it.
  FileIndex built = BuildFileIndex(index);
  if (!Write(result, at.filebase / "FFIDX.BBS", built.ffidx) ||
      !Write(result, at.filebase / "FFPTR.BBS", built.ffptr))
    return false;
  PathsFields paths;
  paths.ezycomPath = "C:\\EZY\\";
  paths.doorPath = "C:\\DOOR\\";
  paths.handlerPath = "D:\\";
  PathsRecordType record = BuildPaths(paths);
  return Write(result, at.door / "PATHS.ZM", Bytes(record.bytes.begin(), record.bytes.end()));
}

void SetEzycomEnvironment(const DemoPlaces& at, const DemoOptions& options, DemoResult& result) {
  const std::string node = std::to_string(options.node);
  // The path is made absolute so that the drive mapping and PATH hold whatever directory the door
  // is started from. In PATH it stands first, so an adapter is found before a system program of
  // the same name.
  const std::string archivers = fs::absolute(options.archivers).string();
  result.environment = {
      "ZM_DRIVE_C=" + at.drive.string(),
      "ZM_DRIVE_D=" + archivers,
      "EZY=C:\\EZY",
      "TASK=" + node,
      "COMSPEC=" + fs::absolute(options.comspec).string(),
      // The ARJ listing names its program without a directory.
      "PATH=" + archivers + ":/usr/local/bin:/usr/bin:/bin",
  };
  result.doorArguments = "-N" + node + " -PC:\\DOOR\\";
  result.ok = true;
}

}  // namespace

DemoResult BuildDemo(const DemoOptions& options) {
  DemoResult result;
  const DemoPlaces at(options.root);
  std::vector<IndexEntry> index;
  // The steps run from left to right and stop at the first that fails, with its error in the
  // result. Staging must come before packing. After such a failure the stage is left on disk.
  if (!MakeDirectories(at, result) || !WriteEzycomFiles(at, options, result) ||
      !StageMembers(at, result) || !PackArchives(at, result, index) ||
      !AddOtherFiles(at, result, index))
    return result;
  CopyFixtures(at, options, result, index);
  // The DOOR32.SYS demo ends here and uses no index; its areas are listed by directory in
  // AREAS.ZM.
  if (options.door32) {
    FinishDoor32Demo(at, options, result);
    return result;
  }
  if (!WriteIndexAndPaths(at, index, result)) return result;
  std::error_code ec;
  // The stage is cleared only now that the archives and index are in place. A failure to remove it
  // is ignored, as the board does not depend on it.
  fs::remove_all(at.stage, ec);
  SetEzycomEnvironment(at, options, result);
  return result;
}

}  // namespace zm::hostsim
