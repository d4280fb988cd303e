#pragma once
// The request for a private X server, apart from the window fixture so that a test file can ask for one
// without the X headers (their macros, such as Bool, clash with names of files compiled with it as one).

namespace qel::test {

// A private Xvfb for one test process, so that injected input, focus, pointer position and what covers a
// window are not shared with tests running in parallel on the common server. A test file asks for it once,
// at namespace scope:
//   DRAV_USE_PRIVATE_X_SERVER();
// A test program holds many files: the server starts (once) only when a test of such a file is going to
// run. DISPLAY points at the private server from then on; without Xvfb it stays as it was. The server
// serves every test of the process and ends with it.
bool UsePrivateXServer(const char* file);

// Test programs compile several files as one, so each file's request needs a name of its own.
#define DRAV_TEST_CONCAT_(a, b) a##b
#define DRAV_TEST_CONCAT(a, b) DRAV_TEST_CONCAT_(a, b)
#define DRAV_USE_PRIVATE_X_SERVER()                                                 \
  [[maybe_unused]] static const bool DRAV_TEST_CONCAT(private_x_server_, __COUNTER__) = \
      ::qel::test::UsePrivateXServer(__FILE__)

}  // namespace qel::test
