// The sysop's split-screen chat (Alt-C): the caller's half on rows 2-12 in
// cyan, the sysop's on rows 14-23 in light green, word wrap at column 80.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "door/io/dual_output.h"
#include "door/io/input.h"
#include "tests/io/door_line_fixture.h"

namespace zm {
namespace {

const std::string E = "\x1b";

// Keys from both sides in one order: a caller's byte is handed to the line
// only when the previous one was read; once the script ends the sysop
// presses ESC.
class ChatKeys : public Keyboard {
 public:
  explicit ChatKeys(FakeLine& line) : line_(line) {}
  void Sysop(std::string_view keys) {
    for (char c : keys) script_.push_back({true, uint8_t(c)});
  }
  void Caller(std::string_view keys) {
    for (char c : keys) script_.push_back({false, uint8_t(c)});
  }
  // Runs once when the script is used up, before the closing ESC.
  std::function<void()> beforeEnd;
  std::string afterEnd;  // sysop keys behind the closing ESC
  bool endedScript = false;

  bool KeyPressed() override {
    if (line_.Pending() > 0) return false;
    while (!script_.empty() && !script_.front().local && !line_.Carrier()) script_.pop_front();
    if (script_.empty() && !endedScript) {
      endedScript = true;
      if (beforeEnd) beforeEnd();
      script_.push_back({true, 27});
      Sysop(afterEnd);
    }
    if (script_.empty()) return false;
    if (script_.front().local) return true;
    line_.Receive(std::string(1, char(script_.front().key)));
    script_.pop_front();
    return false;
  }
  // Once everything is typed no one is left at the keyboard.
  bool Present() const override { return !endedScript || !script_.empty(); }
  uint8_t ReadKey() override {
    if (script_.empty()) return 0;
    uint8_t k = script_.front().key;
    script_.pop_front();
    return k;
  }

 private:
  struct Key {
    bool local;
    uint8_t key;
  };
  FakeLine& line_;
  std::deque<Key> script_;
};

class ChatTest : public DoorLineTest {
 protected:
  void SetUp() override {
    DoorLineTest::SetUp();
    scope.Install(Machine{.keyboard = &chatKeys});
    console.Window(1, 1, 80, 24);  // the door's window above the status line
    UserName = "Alice";
    SysopName = "Bob";
    GoRemote();
  }
  // Runs the chat and returns what the caller received.
  std::string RunChat() {
    Chat();
    return line.TakeSent();
  }
  static bool Has(const std::string& sent, const std::string& part) {
    return sent.find(part) != std::string::npos;
  }
  ChatKeys chatKeys{line};
};

TEST_F(ChatTest, OpensWithTwoBarsAndEndsOnSysopEscape) {
  std::string sent = RunChat();
  std::string opening = E + "[0;1;37;40m" + E + "[2J" + E + "[0;1;37;44m \xFE User: Alice" +
                        std::string(65, ' ') + E + "[13;1H \xFE SysOp: Bob" + std::string(66, ' ') +
                        E + "[14;1H" + E + "[0;2;36;40m" + E + "[0;1;32;40m";
  EXPECT_EQ(sent.substr(0, opening.size()), opening);
  EXPECT_EQ(sent.substr(opening.size()), E + "[0;1;37;40m\r\n" + E + "[2JSysOp ending Chat\r\n");
}

TEST_F(ChatTest, BarsCoverColumnsOneTo79) {
  chatKeys.beforeEnd = [&] {
    EXPECT_EQ(ScreenRow(1), " \xFE User: Alice");
    EXPECT_EQ(ScreenRow(13), " \xFE SysOp: Bob");
    EXPECT_EQ(console.Cell(79, 1).attribute, 0x1F);
    EXPECT_EQ(console.Cell(80, 1).attribute, 0x0F);  // left as the clear made it
    EXPECT_EQ(console.Cell(79, 13).attribute, 0x1F);
    EXPECT_EQ(console.WhereX(), 1);
    EXPECT_EQ(console.WhereY(), 14);
    EXPECT_EQ(console.TextAttr, 10);
  };
  Chat();
  EXPECT_TRUE(chatKeys.endedScript);
}

TEST_F(ChatTest, EachSideTypesInItsOwnHalf) {
  chatKeys.Sysop("hi");
  chatKeys.Caller("yo");
  chatKeys.Sysop("!");
  std::string sent = RunChat();
  EXPECT_TRUE(
      Has(sent, "hi" + E + "[2;1H" + E + "[0;2;36;40myo" + E + "[14;3H" + E + "[0;1;32;40m!"));
  // The screen is cleared at the end; the texts went through the emulator
  // at their places, which the bytes above show.
}

TEST_F(ChatTest, CallerEscapeAndControlKeysDoNothing) {
  chatKeys.Caller(
      std::string("a\x1b\x01"
                  "b",
                  4));
  chatKeys.Sysop("c");
  std::string sent = RunChat();
  EXPECT_TRUE(Has(sent, "[0;2;36;40mab" + E + "[14;1H" + E + "[0;1;32;40mc"));
}

TEST_F(ChatTest, BackspaceAlwaysErases) {
  chatKeys.Sysop("\b");
  chatKeys.Caller("\b");
  std::string sent = RunChat();
  EXPECT_TRUE(Has(sent, "[0;1;32;40m\b \b" + E + "[2;1H" + E + "[0;2;36;40m\b \b"));
}

TEST_F(ChatTest, WordWrapTable) {
  std::string words;
  for (int i = 0; i < 8; ++i) words += "abcdefgh ";  // 72 characters, last blank at 72
  struct Case {
    bool sysop;
    std::string typed, more;  // 79 characters fill a row; `more` wraps it
    std::string wrap;         // erase the word, end the row, write it again
    int row;                  // where the row began
    std::string rowAfter, nextRow;
  } cases[] = {
      {true, words + "ijklmno", "z", E + "[7D" + E + "[K\r\nijklmnoz", 14, words.substr(0, 71),
       "ijklmnoz"},
      {false, words + "ijklmno", "z", E + "[7D" + E + "[K\r\nijklmnoz", 2, words.substr(0, 71),
       "ijklmnoz"},
      {true, std::string(78, 'x') + " ", "y", E + "[0D" + E + "[K\r\ny", 14, std::string(78, 'x'),
       "y"},  // a blank in column 79 carries nothing
      {true, std::string(79, 'x'), "y", E + "[0D" + E + "[K\r\ny", 14, "", "y"},  // no blank
  };
  for (const Case& c : cases) {
    ChatKeys keys(line);
    MachineScope keysScope(Machine{.keyboard = &keys});
    if (c.sysop)
      keys.Sysop(c.typed + c.more);
    else
      keys.Caller(c.typed + c.more);
    keys.beforeEnd = [&] {
      if (!c.rowAfter.empty()) {
        EXPECT_EQ(ScreenRow(c.row), c.rowAfter) << c.typed;
      }
      EXPECT_EQ(ScreenRow(c.row + 1), c.nextRow) << c.typed;
    };
    Chat();
    EXPECT_TRUE(Has(line.TakeSent(), c.typed + c.wrap)) << c.typed;
    EXPECT_TRUE(keys.endedScript);
  }
}

std::string ClearedHalf(int top) {
  std::string s = E + "[" + std::to_string(top) + ";1H";
  for (int i = 0; i < 11; ++i) s += E + "[K" + E + "[1B";
  return s + E + "[" + std::to_string(top) + ";1H";
}

TEST_F(ChatTest, SysopEnterOnTheLastRowClearsTheHalf) {
  for (int i = 1; i <= 9; ++i) chatKeys.Sysop(std::to_string(i) + "\r");  // rows 14-22
  chatKeys.Sysop("X\rN");
  chatKeys.beforeEnd = [&] {
    EXPECT_EQ(ScreenRow(14), "N");
    for (int row = 15; row <= 24; ++row) EXPECT_EQ(ScreenRow(row), "") << row;
    EXPECT_EQ(ScreenRow(13), " \xFE SysOp: Bob");
  };
  std::string sent = RunChat();
  EXPECT_TRUE(Has(sent, "X\r\n" + ClearedHalf(14) + E + "[14;1HN"));
}

TEST_F(ChatTest, CallerEnterOnTheLastRowClearsTheHalf) {
  for (int i = 1; i <= 10; ++i) chatKeys.Caller(std::to_string(i % 10) + "\r");  // rows 2-11
  chatKeys.Caller("X\rN");
  chatKeys.beforeEnd = [&] {
    EXPECT_EQ(ScreenRow(2), "N");
    for (int row = 3; row <= 12; ++row) EXPECT_EQ(ScreenRow(row), "") << row;
    EXPECT_EQ(ScreenRow(13), " \xFE SysOp: Bob");  // the bar stays
  };
  std::string sent = RunChat();
  EXPECT_TRUE(Has(sent, "X\r\n" + ClearedHalf(2) + E + "[2;1HN"));
}

TEST_F(ChatTest, WrapOnTheLastRowStartsTheHalfAgain) {
  for (int i = 1; i <= 9; ++i) chatKeys.Sysop("-\r");  // the cursor is on row 23
  std::string words;
  for (int i = 0; i < 8; ++i) words += "abcdefgh ";
  chatKeys.Sysop(words + "ijklmnoz");
  chatKeys.beforeEnd = [&] {
    EXPECT_EQ(ScreenRow(14), "ijklmnoz");
    EXPECT_EQ(ScreenRow(15), "");
  };
  std::string sent = RunChat();
  EXPECT_TRUE(Has(sent, E + "[7D" + E + "[K\r\n" + ClearedHalf(14) + "ijklmnoz"));
}

TEST_F(ChatTest, LostCarrierDoesNotEndTheChat) {
  line.DropCarrier();
  chatKeys.Sysop("still here");
  chatKeys.beforeEnd = [&] { EXPECT_EQ(ScreenRow(14), "still here"); };
  Chat();
  EXPECT_TRUE(chatKeys.endedScript);
}

TEST_F(ChatTest, NoOneAtTheKeyboardAndNoCallerEndsTheChat) {
  line.DropCarrier();
  keys.SetPresent(false);
  scope.Install(Machine{.keyboard = &keys});
  Chat();  // returns instead of waiting for an ESC that cannot come
  EXPECT_EQ(Comms.ComStatus, 1);
}

TEST_F(ChatTest, AltCFromTheKeyboardOpensTheChat) {
  chatKeys.Sysop(std::string("\0\x2E", 2));  // Alt-C
  chatKeys.Sysop("ok");
  chatKeys.beforeEnd = [&] { EXPECT_EQ(ScreenRow(14), "ok"); };
  chatKeys.afterEnd = "k";  // the key GetKey returns after the chat
  EXPECT_EQ(GetKey(), 'k');
  EXPECT_TRUE(Has(line.Sent(), "SysOp ending Chat"));
}

}  // namespace
}  // namespace zm
