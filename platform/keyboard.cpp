#include "platform/keyboard.h"

namespace zm {

void ScriptedKeyboard::Type(std::string_view keys) {
  for (char c : keys) keys_.push_back(uint8_t(c));
}

void ScriptedKeyboard::TypeExtended(uint8_t scanCode) {
  keys_.push_back(0);
  keys_.push_back(scanCode);
}

uint8_t ScriptedKeyboard::ReadKey() {
  if (keys_.empty()) return 0;
  uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace zm
