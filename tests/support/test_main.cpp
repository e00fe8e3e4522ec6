// The tests' main: the machine is wired to the Linux stand-ins once, as a
// program's start wires it, before any test runs; fixtures rewire the parts
// they script.
#include <gtest/gtest.h>

#include "platform/machine.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  zm::WireLinuxMachine(0, nullptr);  // no command line, as the tests' doors set their own
  return RUN_ALL_TESTS();
}
