// What the listing benches share: a program run as a child with its output
// thrown away, timed, with its peak resident size from the child's rusage.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zm::bench {

struct Run {
  double seconds = -1;
  long peakKb = 0;
  bool ok = false;
};

// Runs argv (in `dir` when given) and measures it.
inline Run Measure(const std::vector<std::string>& argv, const std::string& dir = {}) {
  Run run;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null) {
      dup2(fileno(null), 1);
      dup2(fileno(null), 2);
    }
    if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakKb = usage.ru_maxrss;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The best time of `rounds` runs and the largest peak.
inline Run Best(const std::vector<std::string>& argv, int rounds) {
  Run best;
  for (int i = 0; i < rounds; ++i) {
    Run r = Measure(argv);
    if (!r.ok) return r;
    if (best.seconds < 0 || r.seconds < best.seconds) best.seconds = r.seconds;
    if (r.peakKb > best.peakKb) best.peakKb = r.peakKb;
    best.ok = true;
  }
  return best;
}

// Whether `tool` is on PATH.
inline bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace zm::bench
