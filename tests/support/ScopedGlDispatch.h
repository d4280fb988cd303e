#pragma once
// The common part of the tests' OpenGL call recorders: installs itself in place of the current call table
// for its scope, keeps the replaced table for passing calls on, and records calls as "Name arg arg ...".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel::test {

class ScopedGlDispatch : public OpenGLDispatch {
 public:
  ScopedGlDispatch() : previous_(SetOpenGLDispatchForTesting(this)) {}
  ~ScopedGlDispatch() override { SetOpenGLDispatchForTesting(previous_); }
  ScopedGlDispatch(const ScopedGlDispatch&) = delete;
  ScopedGlDispatch& operator=(const ScopedGlDispatch&) = delete;

  // The calls since the last Take, which empties the record.
  std::vector<std::string> Take() {
    std::vector<std::string> taken;
    taken.swap(calls_);
    return taken;
  }

  static std::string Call(const char* name, std::initializer_list<int64_t> arguments = {}) {
    std::string text = name;
    for (int64_t argument : arguments) text += " " + std::to_string(argument);
    return text;
  }

 protected:
  void Note(const char* name, std::initializer_list<int64_t> arguments) { calls_.push_back(Call(name, arguments)); }

  OpenGLDispatch* const previous_;
  std::vector<std::string> calls_;
};

}  // namespace qel::test
