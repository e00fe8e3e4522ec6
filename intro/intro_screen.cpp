/*
 * Draws the intro's 80 x 25 text picture once, during static initialisation, and defines the texts
 * and colour rules of its animated lanes. BuildIntroScreen draws on a Picture, whose shapes and
 * texts all go through Put, and its bytes become IntroScreen. The order of drawing counts: a later
 * cell replaces an earlier one, and a banner's shadow falls only on cells that are still blank.
 * The scroll lane takes its first characters from kScrollText and its attributes from
 * ScrollColour.
 */
#include "intro/intro_screen.h"

#include <string>

namespace zm {

namespace {

constexpr char kScrollText[] =
    "Welcome to The Night Owl BBS, home of the Zomrel archive door! Look inside ZIP, ARJ, LHA, "
    "ARC, ZOO, RAR, SQZ and more before you download, read text files online and pack your "
    "picks into one archive. Eight nodes, open all night long. Log in and hoot!    ";
// sizeof counts the closing zero byte, hence the minus one. A change to the text stops the build
// until the length in the header agrees.
static_assert(sizeof kScrollText - 1 == kScrollTextLength);

constexpr char kMarqueeText[] = ".... Hit any key to Quit to DOS ...";
static_assert(sizeof kMarqueeText - 1 == kMarqueeTextLength);

// PC colours of the picture.
constexpr uint8_t kGrey = 0x07, kDarkGrey = 0x08, kWhite = 0x0F, kLightRed = 0x0C, kYellow = 0x0E;

// Code page 437 characters of the picture.
constexpr uint8_t kFull = 0xDB, kShade = 0xB1;
constexpr uint8_t kDoubleH = 0xCD, kDoubleV = 0xBA;
constexpr uint8_t kDoubleTopLeft = 0xC9, kDoubleTopRight = 0xBB;
constexpr uint8_t kDoubleBottomLeft = 0xC8, kDoubleBottomRight = 0xBC;
constexpr uint8_t kSingleH = 0xC4, kSingleV = 0xB3;
constexpr uint8_t kSingleTopLeft = 0xDA, kSingleTopRight = 0xBF;
constexpr uint8_t kSingleBottomLeft = 0xC0, kSingleBottomRight = 0xD9;
// These corners join a double horizontal line to a single vertical one, so they fit rules drawn
// with kDoubleH.
constexpr uint8_t kRuleTopLeft = 0xD5, kRuleTopRight = 0xB8;
constexpr uint8_t kRuleBottomLeft = 0xD4, kRuleBottomRight = 0xBE;

// The banner letters, 7 rows of 11 columns.
struct Glyph {
  char letter;
  // Each string must be 11 characters long, because Banner reads x from 0 to 10 without checking.
  // Only '#' sets a block.
  const char* rows[7];
};
constexpr Glyph kFont[] = {
    {'Z',
     {"###########", "        ###", "      ###  ", "    ###    ", "  ###      ", "###        ",
      "###########"}},
    {'O',
     {" ######### ", "###     ###", "###     ###", "###     ###", "###     ###", "###     ###",
      " ######### "}},
    {'M',
     {"###     ###", "####   ####", "### # # ###", "###  #  ###", "###     ###", "###     ###",
      "###     ###"}},
    {'R',
     {"########## ", "###     ###", "###     ###", "########## ", "###   ###  ", "###    ### ",
      "###     ###"}},
    {'E',
     {"###########", "###        ", "###        ", "#########  ", "###        ", "###        ",
      "###########"}},
    {'L',
     {"###        ", "###        ", "###        ", "###        ", "###        ", "###        ",
      "###########"}},
    {'B',
     {"########## ", "###     ###", "###     ###", "########## ", "###     ###", "###     ###",
      "########## "}},
    {'S',
     {" ##########", "###        ", "###        ", " ######### ", "        ###", "        ###",
      "########## "}},
};

// A letter the font lacks comes out as Z, the first entry; the two words drawn below use only
// letters it holds.
const Glyph& GlyphOf(char letter) {
  for (const Glyph& g : kFont)
    if (g.letter == letter) return g;
  return kFont[0];
}

class Picture {
 public:
  // Cells start as spaces rather than zeros, because Banner's shadow pass recognises a free cell
  // by the space.
  Picture() {
    for (size_t i = 0; i < bytes_.size(); i += 2) {
      bytes_[i] = ' ';
      bytes_[i + 1] = kGrey;
    }
  }

  void Put(int column, int row, uint8_t character, uint8_t attribute) {
    // Positions are 1-based and a cell takes two bytes: column 2 of row 21 is at (20 * 80 + 1) * 2
    // = 3202. Nothing is checked here, so callers must keep to columns 1-80 and rows 1-25.
    size_t at = size_t((row - 1) * kIntroColumns + (column - 1)) * 2;
    bytes_[at] = character;
    bytes_[at + 1] = attribute;
  }
  uint8_t CharAt(int column, int row) const {
    return bytes_[size_t((row - 1) * kIntroColumns + (column - 1)) * 2];
  }
  void Text(int column, int row, std::string_view text, uint8_t attribute) {
    for (char c : text) Put(column++, row, uint8_t(c), attribute);
  }
  // Halves the spare columns, leaving an odd one on the right. The 61-character slogan in columns
  // 2-78 has 16 spare, so it starts at column 2 + 8 = 10.
  void Centre(int first, int last, int row, std::string_view text, uint8_t attribute) {
    int width = last - first + 1;
    Text(first + (width - int(text.size())) / 2, row, text, attribute);
  }
  void Rule(int first, int last, int row, uint8_t left, uint8_t middle, uint8_t right,
            uint8_t attribute) {
    Put(first, row, left, attribute);
    for (int c = first + 1; c < last; ++c) Put(c, row, middle, attribute);
    Put(last, row, right, attribute);
  }

  // A word in block letters on rows top to top + 6, lit from above: white
  // at the top, grey in the middle, dark grey below, and a shaded shadow
  // down to the right that stays inside the word's rows.
  void Banner(int first, int last, int top, std::string_view word) {
    constexpr int kWidth = 11, kGap = 2;
    // "ZOMREL" needs 6 * 11 + 5 * 2 = 76 of the 77 columns 2-78, so it starts at column 2 and
    // leaves column 78 for the last letter's shadow.
    int width = int(word.size()) * kWidth + (int(word.size()) - 1) * kGap;
    int left = first + (last - first + 1 - width) / 2;
    for (size_t i = 0; i < word.size(); ++i) {
      const Glyph& g = GlyphOf(word[i]);
      int x0 = left + int(i) * (kWidth + kGap);
      for (int y = 0; y < 7; ++y) {
        uint8_t colour = y < 2 ? kWhite : y < 5 ? kGrey : kDarkGrey;
        for (int x = 0; x < kWidth; ++x)
          if (g.rows[y][x] == '#') Put(x0 + x, top + y, kFull, colour);
      }
    }
    // Runs after all letters are in place, so no shadow covers a neighbouring letter. Only full
    // blocks cast one, so shade never spreads from shade. Stopping above top and first keeps the
    // look up and to the left inside the banner's area.
    for (int y = top + 6; y > top; --y)
      for (int x = last; x > first; --x)
        if (CharAt(x, y) == ' ' && CharAt(x - 1, y - 1) == kFull) Put(x, y, kShade, kDarkGrey);
  }

  const std::array<uint8_t, kIntroScreenSize>& Bytes() const { return bytes_; }

 private:
  std::array<uint8_t, kIntroScreenSize> bytes_{};
};

std::array<uint8_t, kIntroScreenSize> BuildIntroScreen() {
  Picture p;
  // Rows 1-9: the BBS's name between two rules.
  p.Rule(1, 79, 1, kRuleTopLeft, kDoubleH, kRuleTopRight, kDarkGrey);
  p.Banner(2, 78, 2, "ZOMREL");
  p.Rule(1, 79, 9, kRuleBottomLeft, kDoubleH, kRuleBottomRight, kDarkGrey);
  // Rows 10-18, columns 13-66: the second word in a single frame.
  p.Rule(13, 66, 10, kSingleTopLeft, kSingleH, kSingleTopRight, kDarkGrey);
  for (int row = 11; row <= 17; ++row) {
    p.Put(13, row, kSingleV, kDarkGrey);
    p.Put(66, row, kSingleV, kDarkGrey);
  }
  p.Banner(14, 65, 11, "BBS");
  p.Rule(13, 66, 18, kSingleBottomLeft, kSingleH, kSingleBottomRight, kDarkGrey);
  // Row 19: the slogan.
  p.Centre(2, 78, 19, "Eight nodes of archives, doors and late-night chat since 1994", kGrey);
  // Rows 20-22: the frame around the scroll lane, with the contact line.
  p.Rule(1, 79, 20, kDoubleTopLeft, kDoubleH, kDoubleTopRight, kLightRed);
  p.Put(1, 21, kDoubleV, kLightRed);
  p.Put(79, 21, kDoubleV, kLightRed);
  // Fills the 77 lane cells with characters 0 to 76 of the text; column 2 gets the "W" in 47h and
  // column 3 the "e" in 4Fh.
  for (int c = kScrollFirstColumn; c <= kScrollLastColumn; ++c) {
    uint8_t ch = uint8_t(kScrollText[c - kScrollFirstColumn]);
    p.Put(c, kScrollRow, ch, ScrollColour(ch));
  }
  p.Rule(1, 79, 22, kDoubleBottomLeft, kDoubleH, kDoubleBottomRight, kLightRed);
  // The blank after each \xFE also ends the hex escape, which would otherwise swallow a following
  // digit such as the 8.
  std::string contact = " Data +1-555-0142 / 0143  \xFE  8 nodes  \xFE  V.34 and telnet ";
  // Written over the rule just drawn, so it must come second. The blanks at both ends of the text
  // set it off from the line.
  p.Centre(2, 78, 22, contact, kYellow);
  // Rows 23-24: contact and network lines.
  p.Centre(7, 73, 23, "Sysop Orville Strix  \xFE  Co-sysop Barney Tyto  \xFE  Voice +1-555-0140",
           kGrey);
  p.Centre(7, 73, 24, "OwlNet 7:700/1  \xFE  NiteNet 92:311/4  \xFE  telnet nightowl.example.org",
           kGrey);
  // Row 25: the two spinner cells around the blank marquee lane.
  p.Put(kSpinnerLeftColumn, 25, '|', kWhite);
  p.Put(kSpinnerRightColumn, 25, '/', kWhite);
  // Returned by value: the reference from Bytes would not outlive p.
  return p.Bytes();
}

}  // namespace

// Filled at run time before main, so static initialisers in other source files must not read it;
// their order is not fixed.
const std::array<uint8_t, kIntroScreenSize> IntroScreen = BuildIntroScreen();
const std::string_view ScrollText(kScrollText, kScrollTextLength);
const std::string_view MarqueeText(kMarqueeText, kMarqueeTextLength);
const std::array<uint8_t, 4> SpinnerChars = {'|', '/', 0xC4, '\\'};

// The high digit 4 is a red background; the low digit makes small letters bright white, capitals
// and digits grey, and everything else black.
uint8_t ScrollColour(uint8_t character) {
  if (character >= 'a' && character <= 'z') return 0x4F;
  if ((character >= 'A' && character <= 'Z') || (character >= '0' && character <= '9')) return 0x47;
  return 0x40;
}

// A single threshold, so bytes above "z" count as bright too: "i" (69h) gives 7, while "H" (48h),
// dots and blanks give 8.
uint8_t MarqueeColour(uint8_t character) { return character >= 0x61 ? 0x07 : 0x08; }

}  // namespace zm
