/*
 * Keeps one process-wide version record behind a mutex: a reader gets a whole copy, or false with
 * its output left as it was.
 */
#include "QelPlatform/VersionInfo.h"

#include <mutex>

namespace qel::platform {
namespace {

std::mutex g_mutex;
bool g_stated = false;
VersionRecord g_record;

}  // namespace

void SetVersionRecord(const VersionRecord& record) {
  std::lock_guard lock(g_mutex);
  g_record = record;
  g_stated = true;
}

bool GetVersionRecord(VersionRecord* record) {
  std::lock_guard lock(g_mutex);
  if (g_stated) *record = g_record;
  return g_stated;
}

}  // namespace qel::platform
