#pragma once
// Where the Vulkan validation layer writes, for the whole test program. The layer reads its settings file
// once while it stays loaded (the tests keep it loaded), so a file of one test's own would hold for the
// first test only, and every later one would write to stdout; and it opens its log anew, emptied, with
// each instance, so an instance made after another would wipe what the first reported. One settings file
// for the program therefore names a pipe, read on a thread of its own into one text that only grows; a
// test reads what was added since it began.
#include <cstddef>
#include <memory>
#include <string>

namespace qel::test {

class ValidationLog {
 public:
  static ValidationLog& Get();
  const std::string& SettingsPath() const;
  // The length of the text so far, all that was written up to now read in.
  size_t End();
  // Everything written since End answered mark.
  std::string Since(size_t mark);

  struct State;

 private:
  ValidationLog();
  ~ValidationLog();
  std::unique_ptr<State> state_;
};

}  // namespace qel::test
