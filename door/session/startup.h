// The door's spine: start-up, the banner, the work directory, the session
// loop, the end of the session and the exit handler that runs at every
// termination once it is installed.
#pragma once
#include <string>

namespace zm {

// The whole main body: installs ExitHandler, then StartUp, ShowBanner,
// PrepareWorkDir, the session loop and EndSession. Never returns.
[[noreturn]] void RunDoor();

void StartUp();
void ShowBanner();
void PrepareWorkDir();
// LookUpFile, the archive screens for a found file, the "another archive"
// question; until the caller says no.
void SessionLoop();
bool AskAnotherArchive();
[[noreturn]] void EndSession();
void ExitHandler();

// Reports a run-time I/O error on the local screen and ends the program
// with its number (through ExitHandler once it is installed).
[[noreturn]] void RunTimeIoHalt(int code, const std::string& file);

}  // namespace zm
