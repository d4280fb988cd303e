#pragma once
// The process globals: one object in static storage holding the toolkit's process-wide services,
// built by the first CoreGlobalsInitializer and torn down by the last.
#include <cstdint>
#include <string>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/NProcess.h"
#include "QelCore/NUniqueIndex.h"
#include "QelCore/Object.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/PlatformInitializer.h"

namespace qel {

namespace globals {
extern NFileManagerWindows* file_manager;
}  // namespace globals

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

  // The letters and digits of a system name, in order.
  static std::string KeepAlphanumeric(const std::string& name);
  // What follows the last separator of a module path, the search starting at its second-to-last
  // character; the whole path when there is no separator.
  static std::string ProgramNameFromPath(const std::string& path);
  // The third of ten words mixed from one clock value by the standard seed sequence.
  static int32_t SeedFromTicks(uint32_t ticks);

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
  Member<NProcess> process_{&globals::process};
  Member<NullOutput> null_output_{&globals::null_output};
  Member<UniqueIndex> unique_index_{&globals::unique_index};
  Member<NFileManagerWindows> file_manager_{&globals::file_manager};
  Member<VisualOutputConsole> visual_output_console_{&globals::visual_output_console};
  Member<PrintfOutputConsole> printf_output_console_{&globals::printf_output_console};
  Member<LogFileOutput> log_file_output_{&globals::log_file_output};
  Member<LogOutputRedirector> log_output_redirector_{&globals::log_output_redirector};
  Member<ObjectStats> object_stats_{&globals::object_stats};
};

namespace globals {
extern NGlobalData* global_data;
}  // namespace globals

inline NGlobalData& GetGlobalData() {
  return RequireGlobal(globals::global_data, "NGlobalData", sites::kGlobalData);
}

// The once-only core start-up step, on the main thread before any thread-local slot is allocated:
// checks the globals and empties the thread-local slot table.
void InitializeCore();

}  // namespace qel
