#pragma once
// Typed settings addressed by a section and a key, mirrored in one JSON file. Settings exist once they are
// registered with their type and value; the file is read once after registration, and every change
// rewrites it whole through an atomic replace, so a kill or a full disk never leaves a partial file.
//
// Threads: every operation takes the store's mutex. Processes: every write (and the read before it) holds an
// flock on "<file>.lock", and a write puts only the settings this process changed over what the file holds,
// so two instances sharing the file keep each other's changes.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <json/value.h>

namespace dravolith {

enum class ConfigValueType : int32_t {
  String = 0,
  Bool = 1,
  Int = 2,
  UInt = 3,
  Float = 4,
  IntPair = 5,
};

using ConfigIntPair = std::pair<int32_t, int32_t>;

// One registered setting; the fields that its type does not use stay at zero.
struct ConfigEntry {
  ConfigValueType type = ConfigValueType::String;
  std::string section;
  std::string key;
  std::string comment;  // written before the member only when it begins with "//"
  std::string text_value;
  std::string text_default;
  bool bool_value = false;
  bool bool_default = false;
  int32_t int_value = 0;
  int32_t int_default = 0;
  uint32_t uint_value = 0;
  float float_value = 0.0f;
  ConfigIntPair pair_value{0, 0};
  ConfigIntPair pair_default{0, 0};
  // A setter stored this value: it wins over the file's at every later write.
  bool changed = false;
};

class ConfigJson {
 public:
  // A larger file is no settings file of ours and is not read.
  static constexpr int64_t kMaxFileSize = int64_t(1) << 20;

  ConfigJson();
  virtual ~ConfigJson();
  ConfigJson(const ConfigJson&) = delete;
  ConfigJson& operator=(const ConfigJson&) = delete;

  // Registration; an empty section or key, or an entry key already registered, leaves everything as it was.
  void AddBool(std::string section, std::string key, bool value, bool default_value, std::string comment);
  void AddInt(std::string section, std::string key, int32_t value, int32_t default_value, std::string comment);
  void AddIntPair(std::string section, std::string key, ConfigIntPair value, ConfigIntPair default_value,
                  std::string comment);
  void AddString(std::string section, std::string key, std::string value, std::string default_value,
                 std::string comment);

  bool HasSetting(std::string section, std::string key) const;
  bool IsBoolSetting(std::string section, std::string key) const;
  bool IsIntPairSetting(std::string section, std::string key) const;
  bool IsStringSetting(std::string section, std::string key) const;

  // False (and the output untouched) unless the setting is registered with that type.
  bool TryGetBool(std::string section, std::string key, bool* value) const;
  bool GetBool(std::string section, std::string key) const;
  bool TryGetInt(std::string section, std::string key, int32_t* value) const;
  bool TryGetIntPair(std::string section, std::string key, ConfigIntPair* value) const;
  bool TryGetString(std::string section, std::string key, std::string* value) const;
  std::string GetString(std::string section, std::string key) const;

  // Store the value and save: true once the value is held, whether or not the file could be written
  // (a failed write is logged); false, with nothing changed or written, for a setting not of that type.
  bool SetBool(std::string section, std::string key, bool value);
  // The same; `saved` tells whether the file now holds the value (false for a read-only store too).
  bool SetBool(std::string section, std::string key, bool value, bool* saved);
  bool SetIntPair(std::string section, std::string key, ConfigIntPair value);
  bool SetString(std::string section, std::string key, std::string value);

  // Reads the file and applies the members that fit registered settings. A damaged file (non-empty and not
  // a JSON object, or larger than kMaxFileSize) is renamed aside as "<file>.corrupt-<date>-<time>" and the
  // settings keep their values.
  void Load();
  // Writes every setting to the file, unless the store is read-only.
  void Save();

  void SetFolderPath(std::string path);
  void SetFilePath(std::string path);
  std::string GetFilePath() const;
  // While set, nothing is written, created or renamed; setters still hold their values in memory.
  void SetReadOnly(bool read_only);
  bool IsReadOnly() const;

  // The text that a save writes when the file holds nothing else: the settings in memory alone.
  std::string GetDocumentText() const;

 protected:
  // Removes the temporary files of writes that a killed process left; for the owner at start.
  void RemoveStaleTemporaryFiles();

 private:
  struct FileRead;

  const ConfigEntry* Find(const std::string& section, const std::string& key, ConfigValueType type) const;
  ConfigEntry* Find(const std::string& section, const std::string& key, ConfigValueType type);
  void Add(ConfigEntry entry);
  FileRead ReadFile() const;
  void ApplyDocument(const Json::Value& root);
  // The document of every setting; where this process changed nothing, the value in `current` (the file as
  // it stands) when it fits the setting.
  Json::Value BuildDocument(const Json::Value* current) const;
  // Renames a damaged or unreadable file aside (the file a link leads to, the link staying) and says so;
  // when it cannot, the store turns read-only, so that the file is never overwritten. `method` and
  // `outcome` complete the log line.
  void KeepDamagedFileAside(const FileRead& read, const char* method, const char* outcome);
  // True when the file holds what is in memory.
  bool SaveLocked();
  std::string LockPath() const { return file_path_ + ".lock"; }

  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<ConfigEntry>> entries_;
  Json::Value root_;
  bool read_only_ = false;
  std::string folder_path_;
  std::string file_path_;
  // The last write failure reported; empty after a clean write.
  std::string last_failure_;
};

}  // namespace dravolith
