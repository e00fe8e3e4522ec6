/*
 * Runs a command processor for the sysop and puts the local screen back afterwards. DosShell
 * drives the sequence: it saves the cells and cursor, suspends presentation and keyboard, lets
 * RunShell build an environment and start the child, then undoes those steps. SaveWindow and
 * RestoreWindow share one buffer layout, so a buffer must be filled by the first before the second
 * reads it.
 */
#include "door/io/dos_shell.h"

#include <vector>

#include "common/util.h"
#include "door/io/dual_output.h"
#include "platform/child_programs.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/environment.h"
#include "platform/fossil.h"
#include "platform/keyboard.h"
#include "platform/machine.h"

namespace zm {

// Holds a single save: saving into it again before the restore overwrites the earlier screen.
ScreenSaveBuffer ScreenSave;
uint16_t VideoSegment = 0xB800;

namespace {

constexpr size_t kEnvironmentBlockBytes = 16384;  // 1024 paragraphs

void WorkOutVideoSegment() {
  VideoSegment = TheMachine().console->LastMode() == kMono ? 0xB000 : 0xB800;
}

bool OnScreen(int column, int row) {
  return column >= 1 && column <= kScreenColumns && row >= 1 && row <= kScreenRows;
}

}  // namespace

void SaveWindow(ScreenSaveBuffer& buf, uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  WorkOutVideoSegment();
  Console& con = *TheMachine().console;
  buf[kSavedCellBytes] = x1;
  buf[kSavedCellBytes + 1] = y1;
  buf[kSavedCellBytes + 2] = x2;
  buf[kSavedCellBytes + 3] = y2;
  size_t k = 0;
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) {
      // A skipped cell takes no room in the buffer, so RestoreWindow must apply the same test to
      // stay in step. The last pair may start at byte 3998; the corners begin at 4000.
      if (!OnScreen(column, row) || k + 2 > kSavedCellBytes) continue;
      const ScreenCell& cell = con.Cell(column, row);
      buf[k++] = cell.character;
      buf[k++] = cell.attribute;
    }
  }
  con.Window(x1, y1, x2, y2);
  con.ClrScr();
}

void RestoreWindow(const ScreenSaveBuffer& buf) {
  WorkOutVideoSegment();
  Console& con = *TheMachine().console;
  // The full window stays set on return, so the caller has to set its own again.
  con.Window(1, 1, kScreenColumns, kScreenRows);
  int x1 = buf[kSavedCellBytes], y1 = buf[kSavedCellBytes + 1];
  int x2 = buf[kSavedCellBytes + 2], y2 = buf[kSavedCellBytes + 3];
  size_t k = 0;
  for (int row = y1; row <= y2; ++row) {
    for (int column = x1; column <= x2; ++column) {
      if (!OnScreen(column, row) || k + 2 > kSavedCellBytes) continue;
      ScreenCell& cell = con.Cell(column, row);
      cell.character = buf[k++];
      cell.attribute = buf[k++];
    }
  }
}

void RunShell(const std::string& prompt) {
  Machine& m = TheMachine();
  std::vector<std::string> block;
  // Each entry adds its length plus a closing NUL: "A=1" alone gives 1 + 4 = 5 bytes.
  size_t size = 1;  // the NUL that closes the block
  for (const std::string& entry : m.environment->Strings()) {
    std::string s = Cut(entry, 255);
    if (s.find("PROMPT=") != std::string::npos) s = "PROMPT=" + prompt;
    size += s.size() + 1;
    block.push_back(std::move(s));
  }
  // A block that would not fit the 16384 bytes is not built: the shell then
  // gets the door's environment as it is.
  if (size > kEnvironmentBlockBytes) block.clear();

  std::string comspec = CommandProcessor();
  // Returning without a shell is harmless to DosShell, which still restores the screen.
  if (comspec.empty() || !m.children) return;
  ExecRequest request;
  request.program = HostToDosPath(comspec);
  request.environment = std::move(block);
  m.children->Exec(request);  // its exit code is not examined
}

void DosShell(const std::string& prompt, const TextWindow& window) {
  Machine& m = TheMachine();
  Console& con = *m.console;
  // The caller sees the "please wait" before the sysop's shell starts.
  if (Comms.FossilActive && m.fossil) m.fossil->Flush(Comms.ComPort);

  // Read before SaveWindow, which changes the window and clears the screen.
  int x = con.WhereX(), y = con.WhereY();
  SaveWindow(ScreenSave, 1, 1, kScreenColumns, kScreenRows);
  con.SuspendPresentation();
  if (m.keyboard) m.keyboard->Suspend();

  RunShell(prompt);

  if (m.keyboard) m.keyboard->Resume();
  RestoreWindow(ScreenSave);
  // The window comes before GotoXY because cursor positions count from its corner.
  con.Window(window.x1, window.y1, window.x2, window.y2);
  con.GotoXY(x, y);
  con.ResumePresentation();
}

}  // namespace zm
