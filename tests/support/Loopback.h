// Sockets on 127.0.0.1 for servers written inside a test, and a port nothing listens on.
#pragma once

namespace zefa::test {

// A listening socket (close-on-exec) on 127.0.0.1, on a port the system chooses, given in
// `porta`. std::runtime_error when it cannot be opened.
int ApriAscolto(int& porta, int coda = 8);

// A port on 127.0.0.1 that was free a moment ago and that nothing listens on (bound, then
// released).
int PortaChiusa();

}  // namespace zefa::test
