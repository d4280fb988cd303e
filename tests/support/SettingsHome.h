#pragma once
// Puts the settings store of a test program in a scratch folder: register it once per program with
// ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome).
#include <gtest/gtest.h>

#include <memory>

#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"

namespace qel::test {

class SettingsHome : public ::testing::Environment {
 public:
  void SetUp() override {
    dir_ = std::make_unique<ScratchDir>();
    env_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir_->Root().c_str());
  }
  void TearDown() override {
    env_.reset();
    dir_.reset();
  }

 private:
  std::unique_ptr<ScratchDir> dir_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace qel::test
