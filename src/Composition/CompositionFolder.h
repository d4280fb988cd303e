#pragma once
// A composition folder F: "F/<name>.vrlcompositor" describes the composition, and each pass keeps its
// source and the copies of its input textures in "F/<pass name>/". Everything here keeps paths built from a
// document or a name inside F, with symbolic links resolved, so that a crafted document or a typed name
// never reads, writes or deletes anything elsewhere.
#include <cstdint>
#include <string>

namespace Json {
class Value;
}

namespace dravolith {

inline constexpr const char* kCompositionExtension = "vrlcompositor";
inline constexpr const char* kCompositionDotExtension = ".vrlcompositor";
inline constexpr const char* kPassSourceDotExtension = ".dvw";
inline constexpr const char* kPassFilePrefix = "Layer";
inline constexpr const char* kCompositionTag = "dravolith-shader-composition";
inline constexpr const char* kCompositionVersion = "0.0.1";
// A larger composition file is none of ours and is not read.
inline constexpr uint64_t kMaxCompositionBytes = 8ull * 1024 * 1024;
// A larger texture input is not copied into the composition.
inline constexpr uint64_t kMaxTextureCopyBytes = 512ull * 1024 * 1024;
// A declared buffer side beyond this is refused (the canvas size is used).
inline constexpr int32_t kMaxBufferSide = 16384;

// What the create-compositor dialog hands to the image controller.
struct NewCompositionInfo {
  std::string name;
  std::string folder;
  std::string author;
  std::string description;
  uint8_t empty_composition = 0;  // 1: no test pass
};

// Reads and parses a composition document (comments allowed) and checks its members' kinds: the root an
// object, "object" and "header" objects, "array" an array, and the tag when "object" is there. Why not,
// when it is no composition; empty when it is. jsoncpp's failures are caught here.
std::string ReadCompositionDocument(const std::string& path, Json::Value* root);
// The member when value is an object that has it, else null (jsoncpp would throw on a non-object).
const Json::Value* JsonMember(const Json::Value& value, const char* key);
// A text member; empty when absent or of another kind.
std::string JsonText(const Json::Value& value, const char* key);

// A composition or pass name: one ordinary path component that every desktop system takes (the file-name
// validator's rules, and no leading dot). Why not, when it is refused.
bool IsCompositionName(const std::string& name, std::string* why = nullptr);

// The part after the last "\" or "/".
std::string FilePartOf(const std::string& path);

// "a\b" and "a/b" alike: the backslashes of documents written on Windows become "/".
std::string ToSlashes(const std::string& path);

// Whether path, with every symbolic link resolved (a missing tail is taken as it stands), lies strictly
// inside folder, itself resolved.
bool IsInsideFolder(const std::string& folder, const std::string& path);

// folder + "/" + relative when relative (with "\" read as "/") is a relative path without a ".." part or a
// drive letter and leads inside folder with links resolved; empty, with why, otherwise.
std::string ResolveInFolder(const std::string& folder, const std::string& relative, std::string* why);

// The folder "F/<name>" a pass writes into: name must be a composition name, and the folder, when it
// exists, a real directory (never a link) inside F. Empty, with why, otherwise.
std::string PassFolderPath(const std::string& folder, const std::string& name, std::string* why);

// Whether "F/<name>" may be deleted with everything in it: name is a composition name and the folder is
// a real directory (not a link) directly inside F. Why not, when it may not.
bool IsRemovablePassFolder(const std::string& folder, const std::string& name, std::string* why);

// Writes the bytes to folder/file through a temporary file and a rename, after making sure the target
// (followed through links) stays inside top; false with why on any failure, the old file left whole.
bool WriteFileInFolder(const std::string& top, const std::string& path, const std::string& bytes, std::string* why);

// Copies source to destination (inside top) the same way; when both are one file nothing is done.
bool CopyFileInFolder(const std::string& top, const std::string& source, const std::string& destination,
                      std::string* why);

}  // namespace dravolith
