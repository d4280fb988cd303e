#pragma once
// Conversion presets: the conversion window's options kept under a name, one JSON document per file in the
// preset folder, named "<name>-<id>.vrlcompositor". The key "<name>-<id>" names a preset everywhere: in the
// registry, in the preset combo box and in the `active` setting.
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "Conversion/ConversionJob.h"

namespace dravolith {

inline constexpr const char* kConversionPresetAuthor = "Dravolith conversion window";
inline constexpr const char* kInvalidPresetName = "invalid file name.";

// One reading of the local clock.
struct ConversionPresetClock {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
ConversionPresetClock ReadConversionPresetClock();

// The mipmap input as the document keeps it: 1 for an empty text, else its decimal value ("08" is 8).
int64_t ConversionPresetMipCount(const std::string& text);

// A new document: name, constants, id, created and modified times from one clock reading, and the options.
// The item fields of `options` are not looked at.
Json::Value MakeConversionPreset(const std::string& name, const std::string& id, const ConversionPresetClock& clock,
                                 const ConversionJobInput& options);
// Replaces the document's "preset" member with the options.
void SetConversionPresetOptions(Json::Value* document, const ConversionJobInput& options);

// Applies every member of the document's "preset" that has its kind to the options; a member of another
// kind or a missing one leaves its option as it is. A format or filter name outside the tables gives -1.
// False when the document has no "preset" object.
bool ApplyConversionPreset(const Json::Value& document, ConversionJobInput* options);

// The styled writer's text (keys sorted).
std::string ConversionPresetText(const Json::Value& document);
// JSON with comments; false (never a throw) for anything that is not a JSON object.
bool ParseConversionPreset(const std::string& text, Json::Value* document);
// "<name>-<id>"; empty unless both members are texts.
std::string ConversionPresetKey(const Json::Value& document);
// A name that makes a file of its own in the preset folder.
bool IsValidConversionPresetName(const std::string& name);

struct ConversionPresetEntry {
  std::string name, key;
};

// The preset folder and the registry of the presets listed from it or made since.
class ConversionPresetStore {
 public:
  // Creates the folder when it is missing (a log line when it cannot).
  explicit ConversionPresetStore(std::string folder);

  const std::string& GetFolder() const { return folder_; }
  // The file named after a key.
  std::string GetPath(const std::string& key) const;

  // Adds a document under its key; false for a document without text name and id, or a key already held.
  bool Register(const Json::Value& document, ConversionPresetEntry* added = nullptr);
  bool Has(const std::string& key) const { return registry_.count(key) != 0; }
  size_t GetCount() const { return registry_.size(); }
  // The registered text of a key (a listed preset's file as read); empty when it is not held.
  std::string GetText(const std::string& key) const;

  // Empties the registry and registers every entry of the folder that holds a preset document, whatever
  // its file name; returns what was added, in listing order.
  std::vector<ConversionPresetEntry> Reload();
  // Reads and parses the file named after the key.
  bool Load(const std::string& key, Json::Value* document) const;
  // Writes the document to the file named after its key.
  bool Write(const Json::Value& document) const;

  // A new preset from the options: written, then registered. Empty key with `error` set to
  // kInvalidPresetName for a name that cannot make a file; a write failure is logged, and the preset is
  // registered all the same.
  std::string Create(const std::string& name, const ConversionJobInput& options, const std::string& id,
                     const ConversionPresetClock& clock, std::string* error);
  // Rewrites a registered preset with the options: same name, id and created time, modified time new.
  bool Save(const std::string& key, const ConversionJobInput& options, const ConversionPresetClock& clock);
  // Removes the preset's file and its entry.
  bool Delete(const std::string& key);

 private:
  // Registers the document under its key with the text it was read from or written as.
  bool Register(const Json::Value& document, std::string text, ConversionPresetEntry* added = nullptr);
  bool WriteText(const Json::Value& document, const std::string& text) const;

  std::string folder_;
  std::map<std::string, std::string> registry_;
};

}  // namespace dravolith
