#pragma once
// The process globals: one object in static storage holding the toolkit's process-wide services,
// built by the first CoreGlobalsInitializer and torn down by the last.
#include <cstdint>
#include <string>

#include "QelCore/OutputDevice.h"
#include "QelCore/PlatformInitializer.h"

namespace qel {

class NGlobalData {
 public:
  NGlobalData();
  virtual ~NGlobalData();
  NGlobalData(const NGlobalData&) = delete;
  NGlobalData& operator=(const NGlobalData&) = delete;

  std::string GetProgramDirectory() const { return program_directory_; }
  const std::string& GetProgramName() const { return program_name_; }
  const std::string& GetUserName() const { return user_name_; }
  const std::string& GetComputerName() const { return computer_name_; }
  int32_t GetRandomSeed() const { return random_seed_; }

 private:
  // Sets a process-wide pointer once its member is built and clears it before the member goes.
  template <class T>
  struct Member {
    explicit Member(T** pointer) : pointer_(pointer) { *pointer_ = &value; }
    ~Member() { *pointer_ = nullptr; }
    T value;
    T** pointer_;
  };
  struct PointerSetter {
    explicit PointerSetter(NGlobalData* self);
  };

  PointerSetter pointer_setter_;
  int32_t random_seed_ = 0;
  std::string user_name_;
  std::string computer_name_;
  std::string program_name_;
  std::string program_directory_;
  Member<NullOutput> null_output_{&globals::null_output};
  Member<VisualOutputConsole> visual_output_console_{&globals::visual_output_console};
  Member<PrintfOutputConsole> printf_output_console_{&globals::printf_output_console};
  Member<LogFileOutput> log_file_output_{&globals::log_file_output};
  Member<LogOutputRedirector> log_output_redirector_{&globals::log_output_redirector};
};

namespace globals {
extern NGlobalData* global_data;
}  // namespace globals

inline NGlobalData& GetGlobalData() {
  if (!globals::global_data) ReportMissingGlobal("NGlobalData", "QelCore\\Platform", 56);
  return *globals::global_data;
}

// The once-only core start-up step: checks the globals and empties the thread-local slot table.
void InitializeCore();

}  // namespace qel
