/*
 * Makes blobs, compiles HLSL to SPIR-V through shaderc, and reads out of SPIR-V what a pipeline
 * must know about a shader. D3DCompile places each register class at its own range of bindings,
 * then passes the result through ReflectSpirv before handing it out, so a module without a usable
 * entry point becomes a compile error. ReflectSpirv first scans the whole instruction stream into
 * tables keyed by SPIR-V id, and afterwards resolves the variables against them into bindings and
 * vertex inputs. The exported functions report failure as an HRESULT and the helpers as null or
 * false. They share no state between calls.
 */
#include "QelPlatform/D3D12/D3D12Shaders.h"

#include <shaderc/shaderc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>

#include "QelPlatform/D3D12/D3D12Objects.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform::d3d12 {

namespace {

// Blobs bigger than this come from no compiler or serialiser and no shader file the layer reads.
constexpr size_t kMaxBlob = size_t{256} << 20;

// The vector is sized once and never resized, so the buffer pointer holds for as long as the blob
// lives. Its bytes start as zeros, which is what D3DCreateBlob hands out. With size 0 the pointer
// may be null.
class Blob final : public UnknownObject<ID3DBlob> {
 public:
  explicit Blob(size_t size) : bytes_(size) {}
  LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes_.data(); }
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

// Null data leaves the zeros in place for the caller to fill, as D3DReadFileToBlob does. The
// caller owns the result and gives it up with Release.
ID3DBlob* MakeBlob(const void* data, size_t size) {
  if (size > kMaxBlob) {
    LogPlatformError("[D3DCreateBlob] %zu bytes is too large", size);
    return nullptr;
  }
  auto* blob = new Blob(size);
  if (data && size) std::memcpy(blob->GetBufferPointer(), data, size);
  return blob;
}

ID3DBlob* MakeTextBlob(const std::string& text) {
  // The size plus one takes in the zero that c_str() ends with: "abc" makes a blob of 4 bytes.
  ID3DBlob* blob = MakeBlob(text.c_str(), text.size() + 1);
  return blob;
}

namespace {

// SPIR-V opcodes and decorations the reflection reads.
enum : uint32_t {
  kOpTypeInt = 21, kOpTypeFloat = 22, kOpTypeVector = 23, kOpTypeMatrix = 24, kOpConstant = 43,
  kOpMemberDecorate = 72,
  kOpEntryPoint = 15, kOpTypeImage = 25, kOpTypeSampler = 26, kOpTypeSampledImage = 27, kOpTypeArray = 28,
  kOpTypeRuntimeArray = 29, kOpTypeStruct = 30, kOpTypePointer = 32, kOpVariable = 59, kOpDecorate = 71,
  kOpDecorateString = 5632,
};
enum : uint32_t {
  kDecorationBlock = 2, kDecorationBufferBlock = 3, kDecorationArrayStride = 6, kDecorationMatrixStride = 7,
  kDecorationOffset = 35, kDecorationBuiltIn = 11, kDecorationLocation = 30,
  kDecorationBinding = 33, kDecorationDescriptorSet = 34, kDecorationUserSemantic = 5635,
};
enum : uint32_t { kStorageUniformConstant = 0, kStorageInput = 1, kStorageUniform = 2, kStorageStorageBuffer = 12 };

// SPIR-V pads a string with zeros to whole words. The count may also cover operands after the
// string, since reading stops at the first zero; without any zero it stops at the last word given.
std::string ReadString(const uint32_t* words, size_t count) {
  const char* text = reinterpret_cast<const char*>(words);
  return std::string(text, strnlen(text, count * 4));
}

// The dim is the operand of OpTypeImage: 0 is 1D, 1 is 2D, 2 is 3D and 3 is a cube. 3D ignores the
// arrayed flag because Vulkan has no arrayed 3D view.
VkImageViewType ViewTypeOf(uint32_t dim, bool arrayed) {
  switch (dim) {
    case 0: return arrayed ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
    case 1: return arrayed ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    case 2: return VK_IMAGE_VIEW_TYPE_3D;
    case 3: return arrayed ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
    default: return VK_IMAGE_VIEW_TYPE_MAX_ENUM;
  }
}

}  // namespace

// Fills info from scratch, whatever it held. A false return can leave it partly filled, for
// example with a stage but no bindings, so read it after true and read why after false.
bool ReflectSpirv(const void* code, size_t size, ShaderInfo& info, std::string& why) {
  info = {};
  // 20 bytes is the five-word SPIR-V header, the least a module can have.
  if (!code || size < 20 || size % 4 != 0 || size > kMaxBlob) {
    why = "the bytecode is empty, too large or not whole words";
    return false;
  }
  // Copying into words spares the caller any alignment rule for the code pointer.
  std::vector<uint32_t> words(size / 4);
  std::memcpy(words.data(), code, size);
  if (words[0] != 0x07230203u) {
    why = "the bytecode is not SPIR-V (other bytecode is not run)";
    return false;
  }
  struct Type {
    // What a, b and c hold depends on the opcode: dim, arrayed and sampled for images, storage
    // class and pointee id for pointers, element id in a for arrays.
    uint32_t opcode = 0, a = 0, b = 0, c = 0, d = 0;
  };
  std::unordered_map<uint32_t, Type> types;
  struct Variable {
    uint32_t id, pointer, storage;
  };
  std::vector<Variable> variables;
  struct Decorations {
    // UINT32_MAX marks a decoration that was not seen, because 0 is a valid set, binding and
    // location.
    uint32_t set = UINT32_MAX, binding = UINT32_MAX, location = UINT32_MAX;
    bool builtin = false, block = false, buffer_block = false;
    std::string semantic;
  };
  std::unordered_map<uint32_t, Decorations> decorations;
  // What sizing a constant block needs: scalar widths, vector and matrix shapes, array lengths and
  // strides, struct members with their offsets and matrix strides.
  struct Shape {
    uint32_t element = 0, count = 0;  // vectors, matrices (columns), arrays (a constant's id)
    std::vector<uint32_t> members;    // structs
  };
  std::unordered_map<uint32_t, Shape> shapes;
  // Keyed by type id, constant id and array type id in turn. The keys of the next two maps are a
  // struct's id and a member's index.
  std::unordered_map<uint32_t, uint64_t> scalar_bytes, constants, array_strides;
  std::map<std::pair<uint32_t, uint32_t>, uint64_t> member_offsets, matrix_strides;
  bool have_entry = false;
  // Instructions start after the five header words. The scan only collects, so ids may be looked
  // up afterwards without regard to the order they were declared in.
  for (size_t at = 5; at < words.size();) {
    // The first word of an instruction holds its length in words, itself included, in the high
    // half and the opcode in the low half: 0x0004003b is a 4-word OpVariable (59).
    const uint32_t count = words[at] >> 16, opcode = words[at] & 0xffff;
    // A zero length would keep the loop on the same word for ever. Comparing with the words left,
    // not with at + count, keeps every w[i] with i < count inside the module; the cases below then
    // check count before they read operands.
    if (count == 0 || count > words.size() - at) {
      why = "the bytecode is truncated";
      return false;
    }
    const uint32_t* w = &words[at];
    switch (opcode) {
      case kOpEntryPoint:
        // The first entry point wins. If its stage is none of the three below, the module is
        // refused after the scan even when a later entry point would do.
        if (count >= 4 && !have_entry) {
          have_entry = true;
          info.stage = w[1] == 0 ? VK_SHADER_STAGE_VERTEX_BIT
                       : w[1] == 4 ? VK_SHADER_STAGE_FRAGMENT_BIT
                       : w[1] == 5 ? VK_SHADER_STAGE_COMPUTE_BIT
                                   : VK_SHADER_STAGE_ALL;
          // The interface variable ids follow the name in the same instruction, and ReadString
          // stops before them at the terminating zero.
          info.entry_point = ReadString(w + 3, count - 3);
        }
        break;
      case kOpTypeImage:
        if (count >= 9) types[w[1]] = {opcode, w[3], w[5], w[7], 0};  // dim, arrayed, sampled
        break;
      case kOpTypeSampler:
      case kOpTypeSampledImage:
        if (count >= 2) types[w[1]] = {opcode};
        break;
      case kOpTypeStruct:
        if (count >= 2) {
          types[w[1]] = {opcode};
          shapes[w[1]].members.assign(w + 2, w + count);
        }
        break;
      case kOpTypeInt:
      case kOpTypeFloat:
        if (count >= 3) scalar_bytes[w[1]] = w[2] / 8;
        break;
      case kOpTypeVector:
      case kOpTypeMatrix:
        if (count >= 4) types[w[1]] = {opcode}, shapes[w[1]] = {w[2], w[3], {}};
        break;
      case kOpConstant:
        // Keeps the first value word, which is the whole value of a 32-bit constant such as an
        // array length.
        if (count >= 4) constants[w[2]] = w[3];
        break;
      case kOpTypeArray:
      case kOpTypeRuntimeArray:
        // The element id in types serves arrays of resources; the shape serves sizing. A runtime
        // array gets no shape, so its size comes out as unknown.
        if (count >= 3) types[w[1]] = {opcode, w[2]};
        if (opcode == kOpTypeArray && count >= 4) shapes[w[1]] = {w[2], w[3], {}};
        break;
      case kOpMemberDecorate:
        if (count >= 5 && w[3] == kDecorationOffset) member_offsets[{w[1], w[2]}] = w[4];
        if (count >= 5 && w[3] == kDecorationMatrixStride) matrix_strides[{w[1], w[2]}] = w[4];
        break;
      case kOpTypePointer:
        if (count >= 4) types[w[1]] = {opcode, w[2], w[3]};  // storage, pointee
        break;
      case kOpVariable:
        if (count >= 4) variables.push_back({w[2], w[1], w[3]});
        break;
      case kOpDecorate:
        if (count >= 3) {
          Decorations& d = decorations[w[1]];
          // Decorations such as Block carry no operand, hence the 0.
          const uint32_t value = count >= 4 ? w[3] : 0;
          switch (w[2]) {
            case kDecorationDescriptorSet: d.set = value; break;
            case kDecorationBinding: d.binding = value; break;
            case kDecorationLocation: d.location = value; break;
            case kDecorationBuiltIn: d.builtin = true; break;
            case kDecorationBlock: d.block = true; break;
            case kDecorationBufferBlock: d.buffer_block = true; break;
            case kDecorationArrayStride: array_strides[w[1]] = value; break;
            default: break;
          }
        }
        break;
      case kOpDecorateString:
        if (count >= 4 && w[2] == kDecorationUserSemantic) decorations[w[1]].semantic = ReadString(w + 3, count - 3);
        break;
      default:
        break;
    }
    at += count;
  }
  if (!have_entry || info.stage == VK_SHADER_STAGE_ALL) {
    why = "the module has no vertex, pixel or compute entry point";
    return false;
  }
  // The bytes a type spans in a block, never less than it reads; 0 when unknown. A matrix counts its
  // stride times the larger of its two sides, whichever way it is laid out. A block is bound at most 64 KiB,
  // so anything larger is as good as unknown; and a module whose structs name each other over and over
  // gets a bounded number of steps, not one per path through them.
  constexpr uint64_t kMaxBlockBytes = 65536;
  const auto fits = [](uint64_t bytes) { return bytes <= kMaxBlockBytes ? bytes : 0; };
  // One budget for the whole module, shared by all its blocks: once it is spent, the remaining
  // blocks get size 0.
  uint32_t steps_left = 4096;
  // Recurses from a type into its elements or members. An unknown part makes the whole unknown, so
  // 0 climbs to the top instead of a size that is too small. The matrix stride comes in from the
  // struct member that holds the matrix, directly or through arrays, because SPIR-V decorates the
  // member and not the matrix type.
  std::function<uint64_t(uint32_t, uint64_t, int)> bytes_of = [&](uint32_t id, uint64_t matrix_stride, int depth) -> uint64_t {
    // The depth limit also ends the recursion for a malformed module in which a type contains
    // itself.
    if (depth > 16 || steps_left == 0) return 0;
    --steps_left;
    if (auto scalar = scalar_bytes.find(id); scalar != scalar_bytes.end()) return scalar->second;
    auto type = types.find(id);
    auto shape = shapes.find(id);
    if (type == types.end() || shape == shapes.end()) return 0;
    switch (type->second.opcode) {
      case kOpTypeVector: return fits(bytes_of(shape->second.element, 0, depth + 1) * shape->second.count);
      case kOpTypeMatrix: {
        auto column = shapes.find(shape->second.element);
        if (column == shapes.end() || matrix_stride == 0) return 0;
        // For example, 4 columns of 3 rows with stride 16 give 16 * max(4, 3) = 64 bytes.
        return fits(matrix_stride * std::max(shape->second.count, column->second.count));
      }
      case kOpTypeArray: {
        auto length = constants.find(shape->second.count);
        auto stride = array_strides.find(id);
        if (length == constants.end() || stride == array_strides.end()) return 0;
        const uint64_t element = bytes_of(shape->second.element, matrix_stride, depth + 1);
        if (element == 0 || length->second == 0) return 0;
        // The last element counts without its padding: 8 floats with stride 16 span 16 * 7 + 4 =
        // 116 bytes. Stride and length are 32-bit values, so the product fits in 64 bits.
        return fits(stride->second * (length->second - 1) + element);
      }
      case kOpTypeStruct: {
        uint64_t end = 0;
        for (uint32_t m = 0; m < shape->second.members.size(); ++m) {
          auto offset = member_offsets.find({id, m});
          auto stride = matrix_strides.find({id, m});
          const uint64_t member = bytes_of(shape->second.members[m], stride == matrix_strides.end() ? 0 : stride->second, depth + 1);
          if (offset == member_offsets.end() || member == 0) return 0;
          // Members may be declared in any offset order, so the furthest end counts, not the last
          // member's: a float3 at offset 16 ends at 28. An empty struct ends at 0 and so reads as
          // unknown.
          end = std::max(end, offset->second + member);
        }
        return fits(end);
      }
      default: return 0;
    }
  };
  for (const Variable& variable : variables) {
    // The reference stays valid although the lookup of the pointee below may insert an entry,
    // because unordered_map does not move its elements when it grows.
    const Decorations& d = decorations[variable.id];
    auto pointer = types.find(variable.pointer);
    if (pointer == types.end() || pointer->second.opcode != kOpTypePointer) continue;
    uint32_t pointee = pointer->second.b;
    // Arrays of resources: the element decides the kind (one descriptor per register is bound).
    for (int depth = 0; depth < 4; ++depth) {
      auto it = types.find(pointee);
      if (it == types.end() || (it->second.opcode != kOpTypeArray && it->second.opcode != kOpTypeRuntimeArray)) break;
      // Steps from the array to its element. After four levels the walk ends, and a pointee that
      // is still an array matches no kind below and gives no binding.
      pointee = it->second.a;
    }
    if (variable.storage == kStorageInput) {
      // Only vertex inputs are wanted, since those are matched with vertex data. Built-ins such as
      // the vertex index have no location to feed.
      if (info.stage != VK_SHADER_STAGE_VERTEX_BIT || d.builtin || d.location == UINT32_MAX) continue;
      ShaderInput input;
      input.location = d.location;
      std::string name = d.semantic;
      size_t digits = name.size();
      while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
      // TEXCOORD12 splits into TEXCOORD and index 12, and a name without digits keeps index 0.
      // Capping the number at five digits keeps std::stoul in range; longer runs are still cut
      // from the name but leave the index at 0.
      if (digits < name.size() && name.size() - digits < 6) input.semantic_index = std::stoul(name.substr(digits));
      input.semantic = name.substr(0, digits);
      info.inputs.push_back(input);
      continue;
    }
    // Passes over variables that are no descriptors, such as shader outputs and function locals.
    if (d.set == UINT32_MAX || d.binding == UINT32_MAX) continue;
    ShaderBinding binding;
    binding.set = d.set;
    binding.binding = d.binding;
    const auto type = types.find(pointee);
    const Decorations& struct_decorations = decorations[pointee];
    if (type == types.end()) continue;
    switch (type->second.opcode) {
      case kOpTypeImage: {
        // In SPIR-V a sampled operand of 2 means an image used without a sampler, for reads and
        // writes.
        const bool storage = type->second.c == 2;
        // Dim 5 is a texel buffer. It is bound through a buffer view, so its view_type stays
        // unset.
        if (type->second.a == 5) {
          binding.type = storage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        } else {
          binding.type = storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
          binding.view_type = ViewTypeOf(type->second.a, type->second.b != 0);
        }
        break;
      }
      case kOpTypeSampler: binding.type = VK_DESCRIPTOR_TYPE_SAMPLER; break;
      case kOpTypeSampledImage: binding.type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER; break;
      case kOpTypeStruct:
        // SPIR-V has two spellings for a storage buffer: the StorageBuffer storage class, or the
        // older Uniform class with a BufferBlock struct. Testing for these first leaves Uniform
        // with Block to mean a constant buffer.
        if (variable.storage == kStorageStorageBuffer || struct_decorations.buffer_block) {
          binding.type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        } else if (variable.storage == kStorageUniform && struct_decorations.block) {
          binding.type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
          binding.size = bytes_of(pointee, 0, 0);
        }
        break;
      default: break;
    }
    // The type is still unset for anything not recognised above, and such a variable is left out
    // without failing the module. The stages field stays 0 here.
    if (binding.type == VK_DESCRIPTOR_TYPE_MAX_ENUM) continue;
    info.bindings.push_back(binding);
  }
  return true;
}

}  // namespace qel::platform::d3d12

using namespace qel::platform;
using qel::platform::d3d12::MakeBlob;
using qel::platform::d3d12::MakeTextBlob;

extern "C" HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
  if (!blob) return E_INVALIDARG;
  *blob = MakeBlob(nullptr, size);
  return *blob ? S_OK : E_OUTOFMEMORY;
}

extern "C" HRESULT D3DReadFileToBlob(const WCHAR* file_name, ID3DBlob** contents) {
  if (!file_name || !contents) {
    LogPlatformError("[D3DReadFileToBlob] no file name or no blob");
    return E_INVALIDARG;
  }
  *contents = nullptr;
  // Wide characters to UTF-8.
  std::string path;
  // Each character becomes one to four bytes by its value: U+00E9 takes the second branch and
  // gives C3 A9, U+20AC the third and gives E2 82 AC.
  for (const WCHAR* c = file_name; *c; ++c) {
    const uint32_t code = static_cast<uint32_t>(*c);
    if (code < 0x80) {
      path += static_cast<char>(code);
    } else if (code < 0x800) {
      path += static_cast<char>(0xc0 | (code >> 6));
      path += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      path += static_cast<char>(0xe0 | (code >> 12));
      path += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      path += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      path += static_cast<char>(0xf0 | (code >> 18));
      path += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      path += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      path += static_cast<char>(0x80 | (code & 0x3f));
    }
  }
  // Opening at the end lets tellg give the file's size; the seekg(0) below must then come before
  // the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    LogPlatformError("[D3DReadFileToBlob] cannot open %s", path.c_str());
    return E_FAIL;
  }
  const std::streamoff size = in.tellg();
  // Same limit as kMaxBlob, checked here so that the message names the file. A negative size means
  // tellg failed.
  if (size < 0 || static_cast<uint64_t>(size) > (uint64_t{256} << 20)) {
    LogPlatformError("[D3DReadFileToBlob] %s is too large or unreadable", path.c_str());
    return E_FAIL;
  }
  ID3DBlob* blob = MakeBlob(nullptr, static_cast<size_t>(size));
  if (!blob) return E_OUTOFMEMORY;
  in.seekg(0);
  if (!in.read(static_cast<char*>(blob->GetBufferPointer()), size)) {
    LogPlatformError("[D3DReadFileToBlob] cannot read %s", path.c_str());
    // The blob has not been handed out yet, so it must be released here; *contents stays null.
    blob->Release();
    return E_FAIL;
  }
  *contents = blob;
  return S_OK;
}

// Of flags1, the skip-optimisation, debug and warnings-as-errors bits have an effect; the second
// flags argument is ignored. On failure *code is null, and the caller owns whatever blobs come
// back.
extern "C" HRESULT D3DCompile(const void* source, SIZE_T size, const char* source_name, const D3D_SHADER_MACRO* defines,
                              ID3DInclude* include, const char* entry_point, const char* target, UINT flags1, UINT,
                              ID3DBlob** code, ID3DBlob** errors) {
  // Cleared before any check, so that no early return leaves a stale pointer in the caller's
  // hands.
  if (code) *code = nullptr;
  if (errors) *errors = nullptr;
  // Logs the message, gives it to the caller as a blob if one was asked for, and passes the result
  // through so that a check can refuse in one statement.
  auto refuse = [&](HRESULT result, const std::string& message) {
    LogPlatformError("[D3DCompile] %s", message.c_str());
    if (errors) *errors = MakeTextBlob(message);
    return result;
  };
  if (!source || !code || !entry_point || !target) return refuse(E_INVALIDARG, "no source, entry point, target or code blob");
  if (size > (size_t{64} << 20)) return refuse(E_INVALIDARG, "the source is larger than 64 MiB");
  if (include) return refuse(E_NOTIMPL, "include handlers are not served");
  // Asked after the argument checks, so a call with bad arguments reports its own error and not
  // the injected one.
  if (HRESULT injected = S_OK; d3d12::TakeInjectedResult("D3DCompile", &injected)) {
    return refuse(injected, "the compilation failed as injected");
  }
  shaderc_shader_kind kind;
  const std::string profile = target;
  if (profile == "vs_5_0") {
    kind = shaderc_vertex_shader;
  } else if (profile == "ps_5_0") {
    kind = shaderc_fragment_shader;
  } else if (profile == "cs_5_0") {
    kind = shaderc_compute_shader;
  } else {
    return refuse(E_INVALIDARG, "profile " + profile + " is not compiled (vs_5_0, ps_5_0, cs_5_0)");
  }
  std::unique_ptr<shaderc_compiler, decltype(&shaderc_compiler_release)> compiler(shaderc_compiler_initialize(),
                                                                                  shaderc_compiler_release);
  std::unique_ptr<shaderc_compile_options, decltype(&shaderc_compile_options_release)> options(
      shaderc_compile_options_initialize(), shaderc_compile_options_release);
  if (!compiler || !options) return refuse(E_OUTOFMEMORY, "the compiler could not start");
  shaderc_compile_options_t o = options.get();
  shaderc_compile_options_set_source_language(o, shaderc_source_language_hlsl);
  // Together with the bases below this keeps the register numbers written in the HLSL, so that a
  // binding can be worked out from a register alone.
  shaderc_compile_options_set_hlsl_io_mapping(o, true);
  shaderc_compile_options_set_hlsl_functionality1(o, true);  // vertex inputs keep their semantics
  // Members are laid out by HLSL packing rules, and ReflectSpirv later reads those offsets to size
  // a constant block.
  shaderc_compile_options_set_hlsl_offsets(o, true);
  using d3d12::BindingOf;
  using d3d12::RegisterClass;
  // For HLSL, shaderc adds the register number to the base of its class: b0 becomes 0, t3 becomes
  // 16 + 3 = 19, s0 becomes 32 and u0 becomes 48. Without the bases b0, t0 and s0 would all claim
  // binding 0. Registers must stay below 16, as t16 would land on 32, the binding of s0.
  shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_buffer, BindingOf(RegisterClass::kConstantBuffer, 0));
  shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_texture, BindingOf(RegisterClass::kShaderResource, 0));
  // Read-only structured buffers use t registers like textures, so both kinds share one base.
  shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_storage_buffer,
                                           BindingOf(RegisterClass::kShaderResource, 0));
  shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_sampler, BindingOf(RegisterClass::kSampler, 0));
  shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_unordered_access_view,
                                           BindingOf(RegisterClass::kUnorderedAccess, 0));
  shaderc_compile_options_set_binding_base(o, shaderc_uniform_kind_image, BindingOf(RegisterClass::kUnorderedAccess, 0));
  shaderc_compile_options_set_optimization_level(
      o, (flags1 & D3DCOMPILE_SKIP_OPTIMIZATION) ? shaderc_optimization_level_zero : shaderc_optimization_level_performance);
  if (flags1 & D3DCOMPILE_DEBUG) shaderc_compile_options_set_generate_debug_info(o);
  if (flags1 & D3DCOMPILE_WARNINGS_ARE_ERRORS) shaderc_compile_options_set_warnings_as_errors(o);
  // The list ends at the first entry without a name, and a null list defines nothing. A name
  // without a definition gets the value 1.
  for (const D3D_SHADER_MACRO* define = defines; define && define->Name; ++define) {
    const char* value = define->Definition ? define->Definition : "1";
    shaderc_compile_options_add_macro_definition(o, define->Name, std::strlen(define->Name), value, std::strlen(value));
  }
  std::unique_ptr<shaderc_compilation_result, decltype(&shaderc_result_release)> result(
      shaderc_compile_into_spv(compiler.get(), static_cast<const char*>(source), size, kind,
                               source_name ? source_name : "shader", entry_point, o),
      shaderc_result_release);
  if (!result) return refuse(E_OUTOFMEMORY, "the compiler gave no result");
  // Holds errors when compilation fails and may hold warnings when it succeeds, so it is copied
  // before the status is known.
  const std::string messages = shaderc_result_get_error_message(result.get());
  if (shaderc_result_get_compilation_status(result.get()) != shaderc_compilation_status_success) {
    LogPlatformError("[D3DCompile] %s did not compile", source_name ? source_name : "the shader");
    if (errors) *errors = MakeTextBlob(messages.empty() ? "the shader did not compile" : messages);
    return E_FAIL;
  }
  // The compiler only warns when the entry point is missing, and makes a module without one.
  d3d12::ShaderInfo info;
  std::string why;
  // Run here for its verdict alone: info is dropped, and a false return turns an apparent success
  // into a failure. Any compiler messages go in front of the reason, as they may explain it.
  if (!d3d12::ReflectSpirv(shaderc_result_get_bytes(result.get()), shaderc_result_get_length(result.get()), info, why)) {
    LogPlatformError("[D3DCompile] %s did not compile", source_name ? source_name : "the shader");
    if (errors) *errors = MakeTextBlob(messages + "error: entry point " + entry_point + ": " + why);
    return E_FAIL;
  }
  *code = MakeBlob(shaderc_result_get_bytes(result.get()), shaderc_result_get_length(result.get()));
  if (!*code) return E_OUTOFMEMORY;
  if (errors && !messages.empty()) *errors = MakeTextBlob(messages);  // warnings
  return S_OK;
}
