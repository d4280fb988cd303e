#pragma once
// Local time, threads, starting programs, the program's folder and its version.
#include <cstdint>
#include <string>

namespace qel {

// "hour:minute:second: day/month/year" without leading zeros, such as 9:5:7: 3/12/2026.
std::string GetLocalTimeText();
void GetLocalTimeFields(int* year, int* month, int* day, int* hour, int* minute, int* second, int* microseconds);
void SleepMs(uint32_t milliseconds);
uint32_t GetCurrentThreadIdValue();

// Starts program with the one argument, directly (no shell) and without waiting. False with the
// system's error text when it cannot be started.
bool RunExternalProgram(const std::string& program, const std::string& argument, std::string* error_text);

// The folder part of a path up to and including its last separator ("/" or "\"); empty without one.
std::string DirectoryOfPath(const std::string& path);
// The running program's folder with its trailing separator; empty when unknown.
std::string ComputeProgramDirectory();
// The product name and version and the four numbers of the file version (2.4.1.0 gives 2, 4, 1, 0)
// from the record the program stated (platform::SetVersionRecord); false, numbers -1, without one.
bool ReadVersionResource(std::string* product_name, std::string* product_version, int* major, int* minor,
                         int* patch, int* build);

}  // namespace qel
