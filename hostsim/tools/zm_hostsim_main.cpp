// zm_hostsim: the Ezycom stand-in's command. `zm_hostsim demo DIR` builds a
// demo BBS into DIR and prints the environment that runs the door on it.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "hostsim/demo.h"

namespace {

void Usage(FILE* out) {
  std::fputs(
      "Usage: zm_hostsim demo DIR [options]\n"
      "Builds a demo BBS into DIR: Ezycom's system directory (DIR/c/EZY), three\n"
      "file areas with archives made by the real archivers, the file index, a\n"
      "caller's EXITINFO and the door's PATHS.ZM (DIR/c/DOOR).\n"
      "\n"
      "  --archivers DIR  host directory of the archiver adapters (PKUNZIP, ARJ, ...)\n"
      "                   [build/bin/archivers]\n"
      "  --comspec FILE   the command-processor stand-in [build/bin/zm_command]\n"
      "  --fixtures DIR   add real ZOO, RAR, SQZ, HYP, DWC, PAK and MDCD samples\n"
      "  --port N         the caller's port in EXITINFO (0 local, 1 = ZM_COM1) [0]\n"
      "  --node N         node number [1]\n"
      "  --env-file FILE  also write the environment as shell exports to FILE\n"
      "  --host door32    a BBS that writes DOOR32.SYS: the drop file and AREAS.ZM\n"
      "                   in DIR/c/DOOR instead of Ezycom's files and PATHS.ZM\n"
      "\n"
      "Prints the environment (NAME=value lines) and the door's arguments.\n",
      out);
}

// Wraps a value in single quotes, where a shell takes everything literally. A quote in the value
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

int main(int argc, char** argv) {
  // Help asked for as the first word goes to stdout with status 0; any other bad start prints the
  // same text on stderr with status 2, so a script can tell them apart.
  if (argc < 3 || std::strcmp(argv[1], "demo") != 0) {
    Usage(argc > 1 && std::strcmp(argv[1], "--help") == 0 ? stdout : stderr);
    return argc > 1 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
  }
  zm::hostsim::DemoOptions options;
  options.root = argv[2];
  options.archivers = "build/bin/archivers";
  options.comspec = "build/bin/zm_command";
  std::string envFile;
  for (int i = 3; i < argc; ++i) {
    std::string arg = argv[i];
    // Every option takes a value, so a last word standing alone is an error, even --help after the
    // directory.
    if (i + 1 >= argc) {
      Usage(stderr);
      return 2;
    }
    // Taking the value advances i as well, so the loop steps over pairs. For --host, a word other
    // than door32 leaves the Ezycom demo selected.
    std::string value = argv[++i];
    if (arg == "--archivers")
      options.archivers = value;
    else if (arg == "--comspec")
      options.comspec = value;
    else if (arg == "--fixtures")
      options.fixtures = value;
    else if (arg == "--port")
      options.portNumber = uint8_t(std::stoi(value));
    else if (arg == "--node")
      options.node = uint8_t(std::stoi(value));
    else if (arg == "--env-file")
      envFile = value;
    else if (arg == "--host")
      options.door32 = value == "door32";
    else {
      Usage(stderr);
      return 2;
    }
  }
  zm::hostsim::DemoResult result = zm::hostsim::BuildDemo(options);
  // Notes go to stderr, also when the build failed, which keeps stdout to the NAME=value lines and
  // ARGS.
  for (const std::string& note : result.notes)
    std::fprintf(stderr, "zm_hostsim: %s\n", note.c_str());
  if (!result.ok) {
    std::fprintf(stderr, "zm_hostsim: %s\n", result.error.c_str());
    return 1;
  }
  for (const std::string& entry : result.environment) std::printf("%s\n", entry.c_str());
  std::printf("ARGS=%s\n", result.doorArguments.c_str());
  if (!envFile.empty()) {
    std::ofstream out(envFile);
    for (const std::string& entry : result.environment) {
      // Only the first = separates name and value, so A=b=c gives the name A and the value b=c.
      size_t eq = entry.find('=');
      out << "export " << entry.substr(0, eq) << "=" << ShellQuote(entry.substr(eq + 1)) << "\n";
    }
    // Written without export: the shell that sources the file can use it, but programs it starts
    // do not inherit it.
    out << "ZOMREL_ARGS=" << ShellQuote(result.doorArguments) << "\n";
    // A file that could not be opened leaves the stream failed and the writes above without
    // effect; that is caught here, after stdout already has its output.
    if (!out) {
      std::fprintf(stderr, "zm_hostsim: cannot write %s\n", envFile.c_str());
      return 1;
    }
  }
  return 0;
}
