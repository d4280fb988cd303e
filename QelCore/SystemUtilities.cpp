/*
 * Offers small calls over the platform layer for local time, threads, starting a program and the
 * program's own path and version. Nothing is cached here: apart from the path splitting, which is
 * pure text work, each call asks the platform layer afresh.
 */
#include "QelCore/SystemUtilities.h"

#include <cstdio>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/KnownFolders.h"
#include "QelPlatform/Process.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "QelPlatform/VersionInfo.h"

namespace qel {

std::string GetLocalTimeText() {
  platform::CalendarTime now = platform::GetLocalTime();
  char text[64];
  std::snprintf(text, sizeof(text), "%d:%d:%d: %d/%d/%d", now.hour, now.minute, now.second, now.day, now.month,
                now.year);
  return text;
}

// All fields come from one clock reading, so they belong to the same moment. The clock gives
// milliseconds, so 250 of them come out as 250000 microseconds. No pointer may be null.
void GetLocalTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second, int* microseconds) {
  platform::CalendarTime now = platform::GetLocalTime();
  *year = now.year;
  *month = now.month;
  *day = now.day;
  *hour = now.hour;
  *minute = now.minute;
  *second = now.second;
  *microseconds = now.milliseconds * 1000;
}

void SleepMs(uint32_t milliseconds) { platform::Sleep(milliseconds); }

uint32_t GetCurrentThreadIdValue() { return platform::GetCurrentThreadId(); }

bool RunExternalProgram(const std::string& program, const std::string& argument, std::string* error_text) {
  // An argument vector: the argument reaches the program as one word, whatever it contains.
  if (platform::SpawnProcess({program, argument}, false, nullptr)) return true;
  // A caller that does not want the reason passes null.
  if (error_text) *error_text = GetSystemErrorText(-1);
  return false;
}

std::string DirectoryOfPath(const std::string& path) {
  // Keeps size() - 2 below from wrapping round. For example, "/usr/bin/" gives "/usr/" and "a/b"
  // gives "a/".
  if (path.size() < 2) return std::string();
  // A separator in the last place does not count: the search starts one before it.
  size_t at = path.find_last_of("/\\", path.size() - 2);
  return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string ComputeProgramDirectory() { return DirectoryOfPath(platform::GetModulePath()); }

bool ReadVersionResource(std::string* product_name, std::string* product_version, int* major, int* minor,
                         int* patch, int* build) {
  int numbers[4] = {-1, -1, -1, -1};
  platform::VersionRecord record;
  bool stated = platform::GetVersionRecord(&record);
  if (stated) {
    // sscanf stops at the first part that does not match, so "2.4" gives 2, 4, -1, -1.
    std::sscanf(record.file_version.c_str(), "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  }
  *major = numbers[0];
  *minor = numbers[1];
  *patch = numbers[2];
  *build = numbers[3];
  // The numbers are already written as -1; the two strings keep what the caller had in them.
  if (!stated) return false;
  *product_name = record.product_name;
  *product_version = record.product_version;
  return true;
}

}  // namespace qel
