/*
 * Supplies the quad shaders in two ways: as HLSL text with its entry points, compiled by
 * CompileHlslEntry, or as compiled files read from disk. For the first, the file name, source text
 * and entry list are all looked up from the same shader value. Both ways return a blob that the
 * caller must release, or null with a message in the optional error string.
 */
#include "QelGraphics/Engine/D3D12/QuadShadersDX.h"

#include <cstring>
#include <iterator>
#include <vector>

#include "QelGraphics/QuadShaders/SpirvFiles.h"

namespace qel {
namespace {

constexpr QuadShaderEntryDX kTextureEntries[] = {{"VSMain", "vs_5_0"}, {"PSMain", "ps_5_0"},
                                                 {"ColorModTexAlpha", "ps_5_0"}};
constexpr QuadShaderEntryDX kPlainEntries[] = {{"VSMain", "vs_5_0"}, {"PSMain", "ps_5_0"}};

}  // namespace

const char* QuadShaderFileDX(QuadShaderDX shader) {
  switch (shader) {
    case QuadShaderDX::kTexture: return "QuadTexture.hlsl";
    case QuadShaderDX::kColor: return "QuadColor.hlsl";
    // Both blur directions share one file; QuadShaderSourceDX tells them apart with a macro placed
    // before the text.
    case QuadShaderDX::kGaussianBlurHorizontal:
    case QuadShaderDX::kGaussianBlurVertical: return "QuadGaussianBlur.hlsl";
    case QuadShaderDX::kFunctionGraph2D: return "QuadFunctionGraph2D.hlsl";
  }
  return "";
}

std::string QuadShaderSourceDX(QuadShaderDX shader) {
  const std::string_view text = hlsl::FindShaderSource(QuadShaderFileDX(shader));
  if (shader != QuadShaderDX::kGaussianBlurVertical) return std::string(text);
  // The line directive keeps the compiler's line numbers those of the file.
  return "#define BLUR_VERTICAL 1\n#line 1\n" + std::string(text);
}

// Returns a static array that the caller must not free, and writes its length to count, which must
// not be null.
const QuadShaderEntryDX* QuadShaderEntriesDX(QuadShaderDX shader, int* count) {
  if (shader == QuadShaderDX::kTexture) {
    *count = static_cast<int>(std::size(kTextureEntries));
    return kTextureEntries;
  }
  *count = static_cast<int>(std::size(kPlainEntries));
  return kPlainEntries;
}

ID3DBlob* CompileHlslEntry(std::string_view source, const char* file, const QuadShaderEntryDX& entry,
                           std::string* error) {
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  // No macros and no include handler are passed, so the source must be self-contained; a variant
  // has to put its defines in the text.
  const HRESULT result = D3DCompile(source.data(), source.size(), file, nullptr, nullptr, entry.entry, entry.target,
                                    0, 0, &code, &messages);
  if (FAILED(result) || !code) {
    // A result counts as success only with both a good status and a blob, so a blob that came with
    // a failure is released here.
    if (code) code->Release();
    code = nullptr;
    if (error) {
      *error = std::string("The shader ") + file + " (" + entry.entry + ", " + entry.target + ") does not compile";
      // The message length is bounded by the buffer size, so a missing terminator cannot cause a
      // read past its end.
      if (messages && messages->GetBufferSize() > 0) {
        const char* text = static_cast<const char*>(messages->GetBufferPointer());
        *error += ": " + std::string(text, strnlen(text, messages->GetBufferSize()));
      }
      *error += ".";
    }
  }
  // The compiler can return messages, such as warnings, on success too, so they are released on
  // both paths.
  if (messages) messages->Release();
  return code;
}

ID3DBlob* ReadQuadShaderFileDX(const char* file, std::string* error) {
  return ReadCompiledShaderFileDX(kQuadShaderDxilFolder, file, error);
}

ID3DBlob* ReadCompiledShaderFileDX(const char* folder, const char* file, std::string* error) {
  std::string path = GetCompiledShaderRoot();
  if (!path.empty() && path.back() != '/') path += '/';
  path += std::string(folder) + "/" + file;
  // UTF-8 to one wide character per code point, as the reader expects.
  std::vector<WCHAR> wide;
  for (size_t i = 0; i < path.size();) {
    const auto byte = static_cast<unsigned char>(path[i]);
    const int length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
    // The mask keeps the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    // For the bytes C3 A9, 0xC3 gives 3, and the next byte makes it (3 << 6) | 0x29 = 0xE9.
    uint32_t code = length == 1 ? byte : byte & (0x3f >> (length - 1));
    // The second bound stops a sequence cut off at the end of the path from reading beyond the
    // string.
    for (int k = 1; k < length && i + k < path.size(); ++k) code = (code << 6) | (path[i + k] & 0x3f);
    wide.push_back(static_cast<WCHAR>(code));
    i += length;
  }
  // The reader takes a bare pointer, so the array needs its own terminator.
  wide.push_back(0);
  ID3DBlob* blob = nullptr;
  if (FAILED(D3DReadFileToBlob(wide.data(), &blob)) || !blob) {
    if (error) *error = "The compiled shader " + path + " cannot be read.";
    return nullptr;
  }
  return blob;
}

}  // namespace qel
