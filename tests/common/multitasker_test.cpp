/*
 * Plays the parts of different multitaskers by scripting the answers to software interrupts, and
 * checks what the detection makes of them. DetectMultitasker leaves its finding in the global
 * MultitaskerKind, from which the name and the time-slice calls follow. A table covers one
 * environment per row, including near misses that must not be recognised. Further tests check
 * which probe wins when several answer, which interrupts ReleaseTimeSlice issues for each kind,
 * and that idling on the Linux machine sleeps.
 */
#include "common/multitasker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ostream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scripted_machine.h"

namespace zm {
namespace {

using Script = std::function<void(ScriptedInterrupts&)>;

// Answers interrupt 21h AX = 3000h with a DOS version.
Script DosVersion(uint8_t major, uint8_t minor) {
  // The major version goes into AL and the minor into AH, so 20 and 10 give AX = 0A14h. OS/2
  // reports ten times its own numbers this way: DOS 20.10 is expected as OS/2 2.1, or 0201h.
  return [=](ScriptedInterrupts& s) {
    s.handlers[0x21] = [=](Registers& r) {
      if (r.ax == 0x3000) r.ax = uint16_t(minor << 8 | major);
    };
  };
}

// The expected version holds the major number in the high byte and the minor in the low byte, with
// 0 where none is known. A null script leaves the machine without special answers.
struct Row {
  const char* what;
  Script script;
  uint8_t code;
  uint16_t version;
  const char* name;
};

// GoogleTest finds this by its name and shows the row's description in messages instead of the raw
// bytes of the struct.
void PrintTo(const Row& row, std::ostream* out) { *out << row.what; }

class MultitaskerTest : public ::testing::TestWithParam<Row> {
 protected:
  ScriptedMachine machine_;
};

TEST_P(MultitaskerTest, DetectsCodeVersionAndName) {
  const Row& row = GetParam();
  if (row.script) row.script(machine_.interrupts);
  // The 99 is a leftover value that must be overwritten. Without it, a detection that stored
  // nothing could pass the rows that expect no multitasker.
  MultitaskerKind = 99;
  DetectMultitasker();
  EXPECT_EQ(int(MultitaskerKind), int(row.code));
  EXPECT_EQ(MultitaskerVersion(), row.version);
  std::string name;
  MultitaskerName(name);
  EXPECT_EQ(name, row.name);
}

const Row kRows[] = {
    {"none", nullptr, kNoMultitasker, 0, "DOS (No Supported MultiTasker)"},
    {"DESQview 2.60",
     [](ScriptedInterrupts& s) {
       s.handlers[0x21] = [](Registers& r) {
         // CX and DX spell "DESQ" in ASCII, an impossible date for the DOS set-date call, to which
         // DESQview responds with its version in BX. 023Ch is major 2 and minor 3Ch = 60, hence
         // v2.60.
         if (r.ax == 0x2B01 && r.cx == 0x4445 && r.dx == 0x5351) {
           r.set_al(0);
           r.bx = 0x023C;
         }
       };
     },
     kDesqView, 0x023C, "DESQview v2.60"},
    {"DESQview with AL FFh is no DESQview",
     [](ScriptedInterrupts& s) {
       s.handlers[0x21] = [](Registers& r) {
         // AL = FFh is how plain DOS refuses the date. BX holds a plausible version all the same,
         // so this row fails if AL is not looked at.
         if (r.ah() == 0x2B) r.bx = 0x023C, r.set_al(0xFF);
       };
     },
     kNoMultitasker, 0, "DOS (No Supported MultiTasker)"},
    {"TopView 4.1",
     [](ScriptedInterrupts& s) {
       s.handlers[0x15] = [](Registers& r) {
         // TopView returns the major number in BL and the minor in BH, the reverse of the stored
         // form: 0104h becomes 0401h.
         if (r.ax == 0x1022 && r.bx == 0) r.bx = 0x0104;
       };
     },
     kTopView, 0x0401, "TopView v4.1"},
    {"old DESQview falls through to the TopView probe",
     [](ScriptedInterrupts& s) {
       s.handlers[0x21] = [](Registers& r) {
         // 0219h is version 2.25, which is too old to count as DESQview here. The search has to go
         // on to interrupt 15h, whose answer 0001h then gives the collective name and version 0.
         if (r.ax == 0x2B01) r.set_al(0), r.bx = 0x0219;
       };
       s.handlers[0x15] = [](Registers& r) {
         if (r.ax == 0x1022) r.bx = 0x0001;
       };
     },
     kTopView, 0, "TaskView, DESQview 2.00-2.25, OmniView, or Compatible"},
    {"TopView answering 0A01h",
     [](ScriptedInterrupts& s) {
       s.handlers[0x15] = [](Registers& r) {
         // This is the second answer that stands for a compatible program, so it must not be
         // reported as a TopView with a version number.
         if (r.ax == 0x1022) r.bx = 0x0A01;
       };
     },
     kTopView, 0, "TaskView, DESQview 2.00-2.25, OmniView, or Compatible"},
    {"OS/2 2.1", DosVersion(20, 10), kOs2, 0x0201, "OS/2 v2.1"},
    {"Windows 3.1 enhanced",
     [](ScriptedInterrupts& s) {
       s.handlers[0x2F] = [](Registers& r) {
         // AL carries the major number and AH the minor, so 0A03h is swapped to 030Ah and printed
         // as v3.10.
         if (r.ax == 0x1600) r.ax = 0x0A03;
       };
     },
     kWindowsEnhanced, 0x030A, "Windows v3.10 in Enhanced Mode"},
    {"AL 80h at 1600h is no enhanced Windows",
     [](ScriptedInterrupts& s) {
       s.handlers[0x2F] = [](Registers& r) {
         // A nonzero AL alone is not enough: 80h, like 0, means that enhanced mode is not running.
         if (r.ax == 0x1600) r.ax = 0x0080;
       };
     },
     kNoMultitasker, 0, "DOS (No Supported MultiTasker)"},
    {"DoubleDOS",
     [](ScriptedInterrupts& s) {
       s.handlers[0x21] = [](Registers& r) {
         // The call goes in with AL = 0, so a machine that leaves the registers alone shows no
         // DoubleDOS; the 2 is what makes the difference.
         if (r.ax == 0xF400) r.set_al(2);
       };
     },
     kDoubleDos, 0, "DoubleDOS"},
    {"Windows standard mode",
     [](ScriptedInterrupts& s) {
       s.handlers[0x2F] = [](Registers& r) {
         // The answer is AX = 0. A machine that ignores the call leaves 4680h in AX, which must
         // not be taken for Windows.
         if (r.ax == 0x4680) r.ax = 0;
       };
     },
     kWindowsStandard, 0, "Windows 2.xx or 3.x in Real or Standard Mode"},
    {"DOS 5 task switcher",
     [](ScriptedInterrupts& s) {
       s.handlers[0x2F] = [](Registers& r) {
         // The handler insists on BX, ES and DI being zero on entry. The proof of a task switcher
         // is a nonzero ES:DI on return, and old register contents could otherwise pass for one.
         if (r.ax == 0x4B02 && r.bx == 0 && r.es == 0 && r.di == 0)
           r.ax = 0, r.es = 0x1234, r.di = 0x0010;
       };
     },
     kDos5TaskSwitcher, 0, "DOS 5.0 Task Switcher or Compatible"},
    {"task switcher probe with ES:DI still zero",
     [](ScriptedInterrupts& s) {
       s.handlers[0x2F] = [](Registers& r) {
         if (r.ax == 0x4B02) r.ax = 0;
       };
     },
     kNoMultitasker, 0, "DOS (No Supported MultiTasker)"},
    {"MultiDos Plus",
     [](ScriptedInterrupts& s) {
       s.handlers[0x21] = [](Registers& r) {
         // Function 35h returns the vector of interrupt 15h in ES:BX, here 2000:0105. The
         // signature is served only for a five-byte read at 2000:0100, five bytes before that
         // address.
         if (r.ax == 0x3515) r.es = 0x2000, r.bx = 0x0105;
       };
       s.memory = [](uint16_t segment, uint16_t offset, uint8_t* out, int count) {
         std::memset(out, 0, size_t(count));
         if (segment == 0x2000 && offset == 0x0100 && count == 5) std::copy_n("MDOS+", 5, out);
       };
     },
     kMultiDosPlus, 0, "MultiDos Plus"},
    {"MDOS+ in the wrong place",
     [](ScriptedInterrupts& s) {
       s.handlers[0x21] = [](Registers& r) {
         if (r.ax == 0x3515) r.es = 0x2000, r.bx = 0x0105;
       };
       s.memory = [](uint16_t, uint16_t offset, uint8_t* out, int count) {
         std::memset(out, 0, size_t(count));
         // Here the text sits at the vector's own offset, which must not be enough for a match.
         if (offset == 0x0105) std::copy_n("MDOS+", 5, out);
       };
     },
     kNoMultitasker, 0, "DOS (No Supported MultiTasker)"},
    {"VMiX 1.2",
     [](ScriptedInterrupts& s) {
       s.handlers[0x15] = [](Registers& r) {
         // DX = 0798h identifies VMiX. Its version in AX is already in the stored order, so 0102h
         // is v1.2 without a swap.
         if (r.ax == 0) r.dx = 0x0798, r.ax = 0x0102;
       };
     },
     kVmix, 0x0102, "VMiX v1.2"},
    {"DOS version 30", DosVersion(30, 0), kWindowsNt, 0, "Windows NT"},
    {"plain DOS 5", DosVersion(5, 0), kNoMultitasker, 0, "DOS (No Supported MultiTasker)"},
};

INSTANTIATE_TEST_SUITE_P(Probes, MultitaskerTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "DESQview 2.60" becomes "DESQview_2_60". Two descriptions
                           // must not become equal this way.
                           for (const char* c = info.param.what; *c; ++c)
                             name += std::isalnum(uint8_t(*c)) ? *c : '_';
                           return name;
                         });

// Several multitaskers at once: the earlier probe wins.
TEST(MultitaskerOrderTest, FirstProbeWins) {
  ScriptedMachine machine;
  // Interrupt 2Fh below also answers as enhanced and as standard Windows, so only the order of the
  // probes makes OS/2 the result.
  machine.interrupts.handlers[0x21] = [](Registers& r) {
    if (r.ax == 0x3000) r.ax = 0x0A14;  // OS/2 2.10
  };
  machine.interrupts.handlers[0x2F] = [](Registers& r) {
    if (r.ax == 0x1600) r.ax = 0x0A03;
    if (r.ax == 0x4680) r.ax = 0;
  };
  DetectMultitasker();
  EXPECT_EQ(MultitaskerKind, kOs2);
}

TEST(MultitaskerLinuxTest, PlainDosHasNoMultitasker) {
  PlainDosInterrupts dos;
  ScriptedMachine machine;
  MachineScope scope(Machine{.interrupts = &dos});
  DetectMultitasker();
  EXPECT_EQ(MultitaskerKind, kNoMultitasker);
}

struct Call {
  uint8_t number;
  uint16_t ax;
  // Comparing whole vectors of calls needs this, and it makes the order of the calls count as well
  // as their values.
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << std::hex << int(c.number) << ":" << c.ax;
}

TEST(ReleaseTimeSliceTest, OneCallPerMultitasker) {
  struct Case {
    uint8_t code;
    std::vector<Call> calls;
  };
  // TopView gets its slice release wrapped between 101Ah and 1025h, so these three must keep their
  // order. Kinds without a release call of their own use the DOS idle interrupt 28h, and Windows
  // NT expects no interrupt at all.
  const Case cases[] = {
      {kNoMultitasker, {{0x28, 0}}},
      {kDesqView, {{0x15, 0x1000}}},
      {kTopView, {{0x15, 0x101A}, {0x15, 0x1000}, {0x15, 0x1025}}},
      {kOs2, {{0x2F, 0x1680}}},
      {kWindowsEnhanced, {{0x2F, 0x1680}}},
      {kDoubleDos, {{0xF4, 0x0005}}},
      {kWindowsStandard, {{0x28, 0}}},
      {kDos5TaskSwitcher, {{0x28, 0}}},
      {kMultiDosPlus, {{0x15, 0x0000}}},
      {kVmix, {{0x28, 0}}},
      {kWindowsNt, {}},
  };
  ScriptedMachine machine;
  std::vector<Call> calls;
  for (uint8_t number : {0x15, 0x21, 0x28, 0x2F, 0xF4})
    machine.interrupts.handlers[number] = [&calls, number](Registers& r) {
      // Only the meaningful part of AX is recorded: interrupt 28h takes no argument and F4h is
      // judged by AL alone, so leftovers in the other bits cannot fail the comparison.
      uint16_t ax = number == 0x28 ? 0 : (number == 0xF4 ? r.al() : r.ax);
      calls.push_back({number, ax});
    };
  for (const Case& c : cases) {
    calls.clear();
    MultitaskerKind = c.code;
    ReleaseTimeSlice();
    EXPECT_EQ(calls, c.calls) << "code " << int(c.code);
  }
}

// On the Linux machine an idle pass sleeps instead of spinning.
TEST(ReleaseTimeSliceTest, IdleLoopOnTheLinuxMachineUsesNoProcessor) {
  PlainDosInterrupts dos;
  ScriptedMachine machine;
  MachineScope scope(Machine{.interrupts = &dos});
  MultitaskerKind = kNoMultitasker;
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) ReleaseTimeSlice();
  auto wall = std::chrono::steady_clock::now() - start;
  getrusage(RUSAGE_SELF, &after);
  auto cpuUs = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec +
           r.ru_stime.tv_usec;
  };
  // The 100 passes must take at least 300 ms, an average of 3 ms each, while using less than
  // 100000 microseconds of processor time. Together the two bounds rule out a busy loop.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(wall).count(), 300);
  EXPECT_LT(cpuUs(after) - cpuUs(before), 100000L);
}

}  // namespace
}  // namespace zm
