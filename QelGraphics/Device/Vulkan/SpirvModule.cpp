/*
 * Loads SPIR-V files into words, validates them and reflects a compute module's workgroup size
 * through SPIRV-Cross, which is bound at run time. Reading returns the byte length along with the
 * words, because the division by four hides leftover bytes that the check must see. The check goes
 * from size to magic number to a full parse, stopping at the first failure. Each parse runs in a
 * CrossContext, which owns the library's objects and holds the latest error text.
 */
#include "QelGraphics/Device/Vulkan/SpirvModule.h"

#include <spirv_cross/spirv_cross_c.h>

#include <cstring>
#include <memory>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/OutputDevice.h"
#include "QelPlatform/SharedLibrary.h"

namespace qel {
namespace {

constexpr size_t kHeaderWords = 5;

// SPIRV-Cross's C interface, loaded with the first module a back end reflects.
#define QEL_SPIRV_CROSS_SYMBOLS(X)                                                                          \
  X(spvc_compiler_get_execution_mode_argument_by_index) X(spvc_context_create) X(spvc_context_create_compiler) \
  X(spvc_context_destroy) X(spvc_context_parse_spirv) X(spvc_context_set_error_callback)

// The symbol list is expanded twice, once to declare the members and once to bind them, so another
// SPIRV-Cross function only has to be added to that list.
struct SpirvCrossLibrary {
  QEL_SPIRV_CROSS_SYMBOLS(QEL_LIBRARY_SYMBOL)
  bool Bind(const platform::SharedLibrary& library, std::string* error) {
    return true QEL_SPIRV_CROSS_SYMBOLS(QEL_BIND_SYMBOL);
  }
};

// A SPIRV-Cross context that keeps the library's last error text and goes with its scope.
class CrossContext {
 public:
  CrossContext() : cross_(platform::BindSharedLibrary<SpirvCrossLibrary>(DRAV_SPIRV_CROSS_LIBRARY, &error_)) {
    // The error callback can be installed only on an existing context, so a failure to create one
    // leaves no text from the library; Parse supplies its own.
    if (cross_ && cross_->spvc_context_create(&context_) != SPVC_SUCCESS) context_ = nullptr;
    if (context_) cross_->spvc_context_set_error_callback(context_, &CrossContext::Keep, this);
  }
  ~CrossContext() {
    if (context_) cross_->spvc_context_destroy(context_);
  }
  // A copy would destroy the same context twice, and the callback would still write to the first
  // object.
  CrossContext(const CrossContext&) = delete;
  CrossContext& operator=(const CrossContext&) = delete;

  // The module's compiler, or null with the reason kept.
  spvc_compiler Parse(const std::vector<uint32_t>& words) {
    if (!context_) {
      // When the library itself is missing, error_ already holds the loading reason and must not
      // be overwritten.
      if (cross_) error_ = "SPIRV-Cross has no context";
      return nullptr;
    }
    spvc_parsed_ir ir = nullptr;
    // The length is given in words, not bytes.
    if (cross_->spvc_context_parse_spirv(context_, words.data(), words.size(), &ir) != SPVC_SUCCESS) return nullptr;
    spvc_compiler compiler = nullptr;
    // The backend is none because only reflection is wanted. Ownership of the parsed module passes
    // to the compiler, and the compiler belongs to the context, so the returned handle is valid
    // only while this CrossContext lives.
    if (cross_->spvc_context_create_compiler(context_, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                             &compiler) != SPVC_SUCCESS) {
      return nullptr;
    }
    return compiler;
  }
  const std::string& GetError() const { return error_; }
  bool IsLoaded() const { return cross_ != nullptr; }
  const SpirvCrossLibrary& Library() const { return *cross_; }

 private:
  static void Keep(void* self, const char* error) { static_cast<CrossContext*>(self)->error_ = error ? error : ""; }

  // Must stay declared before cross_: members are initialised in declaration order, and binding
  // the library writes its failure reason here.
  std::string error_;
  const SpirvCrossLibrary* cross_;  // null when the library cannot be loaded, with the reason in `error_`
  spvc_context context_ = nullptr;
};

}  // namespace

int64_t ReadSpirvFile(const std::string& path, std::vector<uint32_t>* words) {
  words->clear();
  std::unique_ptr<NSerializer> reader = GetFileManager().CreateFileReader(path, kFileShareRead, nullptr);
  if (!reader) return 0;
  const int64_t size = reader->GetSize();
  if (size <= 0 || size > kMaxSpirvFileBytes) return 0;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  reader->Deserialize(bytes.data(), size);
  if (reader->GetErrorFlag()) return 0;
  // Up to three trailing bytes are dropped: a file of 22 bytes gives 5 words but returns 22, and
  // CheckSpirvModule rejects it because 22 % 4 is 2.
  words->resize(static_cast<size_t>(size / 4));
  if (!words->empty()) std::memcpy(words->data(), bytes.data(), words->size() * 4);
  return size;
}

bool CheckSpirvModule(const std::vector<uint32_t>& words, int64_t byte_length, std::string* reason) {
  if (byte_length % 4 != 0 || words.size() < kHeaderWords) {
    *reason = "its size of " + std::to_string(byte_length) + " bytes is not a SPIR-V module's";
    return false;
  }
  if (words[0] != kSpirvMagic) {
    *reason = "it does not begin with the SPIR-V magic number";
    return false;
  }
  // Reached only after the cheap tests, so a file with a wrong size or magic number is refused
  // without needing the library.
  CrossContext context;
  if (!context.IsLoaded()) {
    *reason = context.GetError();
    return false;
  }
  if (!context.Parse(words)) {
    *reason = "it is not a module SPIRV-Cross can parse (" + context.GetError() + ")";
    return false;
  }
  return true;
}

bool GetSpirvWorkgroupSize(const std::string& path, uint32_t* x, uint32_t* y, uint32_t* z) {
  *x = *y = *z = 0;
  std::vector<uint32_t> words;
  const int64_t length = ReadSpirvFile(path, &words);
  // Stands for a length of 0, where the || below skips the check; otherwise a failing check
  // replaces it.
  std::string reason = "it cannot be read";
  if (length == 0 || !CheckSpirvModule(words, length, &reason)) {
    LogPrintf(0, "[GetSpirvWorkgroupSize] %s: %s.", path.c_str(), reason.c_str());
    return false;
  }
  // The context used by the check ended with that call, so the module is parsed again to get a
  // compiler to query.
  CrossContext context;
  spvc_compiler compiler = context.Parse(words);
  if (!compiler) return false;
  const SpirvCrossLibrary& cross = context.Library();
  *x = cross.spvc_compiler_get_execution_mode_argument_by_index(compiler, SpvExecutionModeLocalSize, 0);
  *y = cross.spvc_compiler_get_execution_mode_argument_by_index(compiler, SpvExecutionModeLocalSize, 1);
  *z = cross.spvc_compiler_get_execution_mode_argument_by_index(compiler, SpvExecutionModeLocalSize, 2);
  return true;
}

}  // namespace qel
