/*
 * Reads composition documents and decides which files and folders a composition may touch. Names
 * and relative paths are first checked as text and then against the disk with links resolved, and
 * the write and copy functions check their target once more just before using it. Nothing is
 * remembered between calls, so an answer holds for the disk as it was at that moment. Refusals
 * come back as a short reason for the user; for ReadCompositionDocument the returned text is
 * itself the reason, so empty means success there, while an empty path means refusal.
 */
#include "Composition/CompositionFolder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <json/json.h>

#include "Composition/DravContext.h"
#include "Qel/Text/Validators.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelPlatform/AtomicFile.h"

namespace dravolith {

namespace fs = std::filesystem;

namespace {

// The folder with every link resolved; empty when it cannot be resolved.
fs::path Resolved(const fs::path& path) {
  std::error_code error;
  // Only the part that exists is resolved, so a file about to be created can be checked too. The
  // error code keeps a failure from throwing; callers get an empty path instead.
  fs::path resolved = fs::weakly_canonical(path, error);
  if (error) return {};
  return resolved;
}

// Compares whole path components, not characters: "/a/bc" is not inside "/a/b", though the text
// begins the same.
bool StartsWithFolder(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    // A trailing separator gives an empty last element.
    if (f->empty() && std::next(f) == folder.end()) break;
    if (p == path.end() || *f != *p) return false;
  }
  // Something must be left after the folder's own components, so the folder itself, with or
  // without a trailing separator, is not inside itself.
  return p != path.end() && !p->empty();
}

// Deeper nesting is no document of ours; jsoncpp would otherwise recurse on it.
constexpr int kMaxJsonNesting = 64;

// Where the system knows no drive letters, std::filesystem takes "C:/x.png" for a relative path,
// so the letter is looked for by hand.
bool IsDriveLetter(const std::string& part) {
  return part.size() >= 2 && std::isalpha(static_cast<unsigned char>(part[0])) && part[1] == ':';
}

// Whether path is a regular file holding exactly these bytes (read only when the sizes agree).
bool FileHolds(const std::string& path, const std::string& bytes) {
  std::error_code error;
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != bytes.size() || error) return false;
  std::ifstream in(path, std::ios::binary);
  std::string held(bytes.size(), '\0');
  // A file that cannot be opened or read in full counts as different, which only costs the caller
  // a write.
  return in.read(held.data(), static_cast<std::streamsize>(held.size())) && held == bytes;
}

}  // namespace

const Json::Value* JsonMember(const Json::Value& value, const char* key) {
  if (!value.isObject()) return nullptr;
  // The pointer leads into value itself, so it is good only while value lives and is not changed.
  return value.find(key, key + std::strlen(key));
}

std::string JsonText(const Json::Value& value, const char* key) {
  const Json::Value* member = JsonMember(value, key);
  // The kind is tested first because asString would turn a number into text and throw on an array
  // or object.
  return member && member->isString() ? member->asString() : std::string();
}

std::string ReadCompositionDocument(const std::string& path, Json::Value* root) {
  std::error_code error;
  const uintmax_t size = fs::file_size(path, error);
  if (error) return "it cannot be read";
  // Checked before loading, so that an oversized file never takes memory.
  if (size > kMaxCompositionBytes) return "it is too large to be a composition";
  std::string text;
  // The loader's 0 counts as a failure here, so an empty file skips it and is refused further down
  // for its content.
  if (size > 0 && qel::LoadFileToString(&text, path) <= 0) return "it cannot be read";
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["stackLimit"] = kMaxJsonNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // jsoncpp reports bad syntax through its result but throws when the nesting goes past the stack
  // limit, so both ways must be handled.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), root, &errors)) return "it is not JSON";
  } catch (const std::exception&) {
    return "it is not JSON";
  }
  if (!root->isObject()) return "its root is not an object";
  // The three members may be absent, but one that is present must have the right kind. An "object"
  // without a tag is refused as well, since JsonText then gives an empty text.
  if (const Json::Value* object = JsonMember(*root, "object")) {
    if (!object->isObject()) return "\"object\" is not an object";
    if (JsonText(*object, "tag") != kCompositionTag) return "it is not tagged as a composition";
  }
  if (const Json::Value* header = JsonMember(*root, "header"); header && !header->isObject()) {
    return "\"header\" is not an object";
  }
  if (const Json::Value* array = JsonMember(*root, "array"); array && !array->isArray()) {
    return "\"array\" is not an array";
  }
  return {};
}

bool IsCompositionName(const std::string& name, std::string* why) {
  static const qel::FileNameValidator validator;
  std::string reason;
  if (name.empty()) {
    reason = "the name is empty";
  } else if (name[0] == '.') {
    // This also refuses "." and "..", which would name the folder itself or its parent. The empty
    // name has to be ruled out first, as the first character is read here.
    reason = "a name may not begin with a dot";
  } else if (validator.Validate(name) != qel::Validator::kAccepted) {
    reason = "a name is one file name: no / \\ : * ? \" < > |, no device name, at most 255 bytes";
  }
  if (why) *why = reason;
  return reason.empty();
}

std::string FilePartOf(const std::string& path) {
  // Both separators count on every system: "a\b/c.png" gives "c.png", and a path that ends in a
  // separator gives an empty name.
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string ToSlashes(const std::string& path) {
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool IsInsideFolder(const std::string& folder, const std::string& path) {
  if (folder.empty() || path.empty()) return false;
  // Both sides are resolved, so a composition folder that is itself reached through a link still
  // matches its files.
  const fs::path top = Resolved(folder);
  const fs::path target = Resolved(path);
  if (top.empty() || target.empty()) return false;
  return StartsWithFolder(top, target);
}

std::string ResolveInFolder(const std::string& folder, const std::string& relative, std::string* why) {
  const std::string slashed = ToSlashes(relative);
  const fs::path rel(slashed);
  std::string reason;
  if (folder.empty()) {
    reason = "the composition has no folder";
  } else if (slashed.empty()) {
    // The order matters: joining an absolute path to the folder would drop the folder altogether,
    // so such paths must be gone before the join below.
    reason = "no path";
  } else if (rel.is_absolute() || rel.has_root_name() || rel.has_root_directory()) {
    reason = "an absolute path";
  } else if (IsDriveLetter(slashed)) {
    reason = "a drive letter";
  } else if (std::any_of(rel.begin(), rel.end(), [](const fs::path& part) { return part == ".."; })) {
    // Refused even where it would stay inside, as in "a/../b.png".
    reason = "a \"..\" part";
  } else if (!IsInsideFolder(folder, (fs::path(folder) / rel).string())) {
    // The tests above see only the text; a link inside the folder that points elsewhere is found
    // here.
    reason = "it leads outside the composition folder";
  }
  if (why) *why = reason;
  if (!reason.empty()) return {};
  // The joined path is returned with its links unresolved, not the resolved one that was checked.
  return (fs::path(folder) / rel).string();
}

std::string PassFolderPath(const std::string& folder, const std::string& name, std::string* why) {
  std::string reason;
  if (!IsCompositionName(name, &reason)) {
    if (why) *why = "pass name \"" + name + "\": " + reason;
    return {};
  }
  const fs::path path = fs::path(folder) / name;
  std::error_code error;
  // symlink_status looks at the link itself; plain status would follow it and report a link to a
  // directory as a directory.
  const fs::file_status status = fs::symlink_status(path, error);
  if (fs::is_symlink(status)) {
    reason = "its folder is a link";
  } else if (fs::exists(status) && !fs::is_directory(status)) {
    // A folder that does not exist yet passes, since the pass may still have to create it; nothing
    // is created here.
    reason = "its folder is not a directory";
  } else if (!IsInsideFolder(folder, path.string())) {
    reason = "its folder leads outside the composition folder";
  }
  if (why) *why = reason.empty() ? "" : "pass \"" + name + "\": " + reason;
  return reason.empty() ? path.string() : std::string();
}

bool IsRemovablePassFolder(const std::string& folder, const std::string& name, std::string* why) {
  std::string reason;
  if (folder.empty()) {
    reason = "the composition has no folder";
  } else if (!IsCompositionName(name, &reason)) {
    // The name's own reason is replaced by a shorter one.
    reason = "\"" + name + "\" is not one ordinary name";
  } else {
    const fs::path path = fs::path(folder) / name;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status)) {
      reason = "it is a link";
    } else if (!fs::is_directory(status)) {
      // A missing folder is refused here, unlike in PassFolderPath: there would be nothing to
      // remove.
      reason = "it is not a directory";
    } else if (Resolved(path).parent_path() != Resolved(folder)) {
      // Being somewhere inside is not enough for a deletion: the resolved parent has to be the
      // composition folder itself.
      reason = "it is not directly inside the composition folder";
    }
  }
  if (why) *why = reason;
  return reason.empty();
}

// Here and in CopyFileInFolder why must not be null, unlike in the functions above, and it is left
// untouched on success.
bool WriteFileInFolder(const std::string& top, const std::string& path, const std::string& bytes, std::string* why) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    *why = "a folder stands in its place";
    return false;
  }
  // The atomic write follows links, dangling ones too: the file it would replace must stay inside the
  // composition.
  const std::string target = qel::platform::FollowFileLinks(path);
  if (target.empty() || !IsInsideFolder(top, target)) {
    *why = "it leads outside the composition folder";
    return false;
  }
  // Every compile saves the whole composition: a file that already holds these bytes is left as it is,
  // which spares a synced rewrite per pass and keeps its time for editors that watch it.
  if (FileHolds(target, bytes)) return true;
  const qel::platform::AtomicWriteResult result =
      qel::platform::WriteFileAtomically(path, bytes.data(), bytes.size(), qel::platform::AtomicFileMode::kDocument);
  // The result carries the step that failed and a system error number, which the generic category
  // turns into words.
  if (!result.ok) {
    *why = std::string(result.step) + " failed: " + std::generic_category().message(result.error);
    return false;
  }
  return true;
}

bool CopyFileInFolder(const std::string& top, const std::string& source, const std::string& destination,
                      std::string* why) {
  std::error_code error;
  // Copying a file onto itself would at best do nothing and at worst cut it short.
  if (fs::equivalent(source, destination, error) && !error) return true;
  // A destination that does not exist yet is not equivalent to the source, so a first copy arrives
  // here. Directories, pipes and devices are refused, as their size says nothing about what a read
  // would give.
  if (!fs::is_regular_file(source, error)) {
    *why = "the texture is not a regular file";
    return false;
  }
  const uintmax_t size = fs::file_size(source, error);
  // The whole file is held in memory below, so its size is limited before it is opened.
  if (error || size > kMaxTextureCopyBytes) {
    *why = "the texture cannot be read or is too large to copy";
    return false;
  }
  std::ifstream in(source, std::ios::binary);
  // The extra parentheses keep this from being read as a function declaration.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The iterators read past the stream's own state, so this mainly catches a file that could not
  // be opened.
  if (!in.good() && !in.eof()) {
    *why = "the texture cannot be read";
    return false;
  }
  // Only the destination is bound to the composition folder, and that is checked in this call; the
  // source may lie anywhere.
  return WriteFileInFolder(top, destination, bytes, why);
}

}  // namespace dravolith
