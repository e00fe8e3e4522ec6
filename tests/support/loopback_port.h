// Loopback ports for the tests of listening and connecting lines. Other
// programs on the machine use ports too: a test never names a fixed one.
#pragma once

namespace zm::test {

// A TCP port on 127.0.0.1 that was free a moment ago (the kernel's choice
// for port 0), or -1 when none could be had.
int FreeLoopbackPort();

// True once something listens on 127.0.0.1:port, read from the kernel's
// table: connecting to find out would take a door's one caller.
bool ListeningOnLoopback(int port);

// A socket connected to 127.0.0.1:port, or -1 when nothing accepts there.
int ConnectToLoopback(int port);

}  // namespace zm::test
