/*
 * Converts root signatures between API descriptions and container blobs, and works out which root
 * argument or static sampler feeds each shader register. For serializing, either description
 * version is copied into one RootDesc, checked by BindRoot and written by WriteRootBlob.
 * Device::CreateRootSignature goes the other way: ReadRootBlob parses the bytes, BindRoot repeats
 * the same checks and keeps the register map, and MakeSamplers creates the static samplers. The
 * reader and the writer must agree on every offset, and a refusal travels back as text in a string
 * that the caller logs.
 */
#include <cstring>

#include "QelPlatform/D3D12/D3D12Pipeline.h"

namespace qel::platform::d3d12 {

namespace {

// Bounds of what a root signature may hold at this feature level (64 words of root arguments at most).
constexpr uint32_t kMaxParameters = 64;
// Holds for one table, not for the whole signature.
constexpr uint32_t kMaxRanges = 64;
constexpr uint32_t kMaxStaticSamplers = 2032;
constexpr uint32_t kMaxSpaces = 8;  // one Vulkan descriptor set each
constexpr uint32_t kMaxRootWords = 64;
constexpr uint64_t kMaxTableOffset = 1000000;  // the largest heap
// In bytes: 4 + 16 + 4 + 4 + 4 + 4. The sum holds only for a blob of one chunk, which is what
// WriteRootBlob makes.
constexpr uint32_t kContainerHeader = 36;  // magic, checksum, version, size, chunk count, one chunk offset
// The chunk's four-character code and its length, one word each.
constexpr uint32_t kChunkHeader = 8;
// The size of D3D12_STATIC_SAMPLER_DESC in 32-bit words, which a static_assert in WriteRootBlob
// confirms.
constexpr uint32_t kSamplerWords = 13;

// The first character lands in the lowest byte, so a little-endian machine stores the text in
// reading order: "DXBC" becomes 0x43425844. The casts to uint8_t keep a negative char from
// spreading its sign into the upper bytes.
uint32_t FourCC(const char* text) {
  return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
         uint32_t(uint8_t(text[3])) << 24;
}

// Two 64-bit FNV-1a hashes of the bytes after the checksum field.
void Checksum(const uint8_t* data, size_t size, uint8_t out[16]) {
  uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  // Byte 20 is the first after the 4-byte magic and the 16-byte checksum. Since the checksum's own
  // bytes are never read, out may point into data, as it does in WriteRootBlob.
  for (size_t i = 20; i < size; ++i) {
    a = (a ^ data[i]) * 0x100000001b3ull;
    // The second hash takes the same bytes from last to first: for a size of 100, the first runs
    // from 20 to 99 and this one from 99 to 20.
    b = (b ^ data[size + 19 - i]) * 0x100000001b3ull;
  }
  std::memcpy(out, &a, 8);
  std::memcpy(out + 8, &b, 8);
}

// Collects the chunk as words. Offset gives the byte position of the next word, while PutAt takes
// a word index and fills in a placeholder once its value is known.
class Writer {
 public:
  void Put(uint32_t value) { words.push_back(value); }
  void PutAt(size_t at, uint32_t value) { words[at] = value; }
  uint32_t Offset() const { return static_cast<uint32_t>(words.size() * 4); }
  std::vector<uint32_t> words;
};

// Reads words at byte offsets of a chunk, refusing any that fall outside it.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Get(uint64_t offset, uint32_t& value) {
    // Testing offset > size_ first keeps the subtraction from wrapping below zero. With 10 bytes,
    // offset 8 leaves only 2 and is refused. A failure stays in ok_, so callers can read several
    // words and check once, and the value is left untouched.
    if (offset % 4 || offset > size_ || size_ - offset < 4) return ok_ = false;
    std::memcpy(&value, data_ + offset, 4);
    return true;
  }
  bool ok() const { return ok_; }

 private:
  const uint8_t* data_;
  size_t size_;
  bool ok_ = true;
};

}  // namespace

std::vector<uint8_t> WriteRootBlob(const RootDesc& desc) {
  const bool v11 = desc.version == D3D_ROOT_SIGNATURE_VERSION_1_1;
  Writer chunk;
  chunk.Put(desc.version);
  chunk.Put(static_cast<uint32_t>(desc.parameters.size()));
  // The parameter headers start behind the chunk's six header words, 6 * 4 = 24 bytes in.
  chunk.Put(24);
  chunk.Put(static_cast<uint32_t>(desc.samplers.size()));
  const size_t samplers_at = chunk.words.size();
  // A placeholder: the samplers come after the parameter bodies, whose total size is not known
  // yet.
  chunk.Put(0);
  chunk.Put(desc.flags);
  const size_t headers_at = chunk.words.size();
  for (const RootParameter& parameter : desc.parameters) {
    chunk.Put(parameter.type);
    chunk.Put(parameter.visibility);
    // Another placeholder, for the offset of this parameter's body. All the headers come first, so
    // the reader can step through them at a fixed 12 bytes.
    chunk.Put(0);
  }
  for (size_t i = 0; i < desc.parameters.size(); ++i) {
    const RootParameter& parameter = desc.parameters[i];
    // Fills in the third word of header i. The headers start at word 6, so for the second
    // parameter this is word 6 + 3 + 2 = 11.
    chunk.PutAt(headers_at + i * 3 + 2, chunk.Offset());
    switch (parameter.type) {
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE:
        chunk.Put(static_cast<uint32_t>(parameter.ranges.size()));
        // Offset() is the position of the word being written, so 4 more points just past it, where
        // the ranges begin.
        chunk.Put(chunk.Offset() + 4);
        for (const RootRange& range : parameter.ranges) {
          chunk.Put(range.type);
          chunk.Put(range.count);
          chunk.Put(range.base_register);
          chunk.Put(range.space);
          // Only version 1.1 has this word, making a range 24 bytes long instead of 20.
          // ReadRootBlob's stride depends on it.
          if (v11) chunk.Put(range.flags);
          chunk.Put(range.offset);
        }
        break;
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        chunk.Put(parameter.shader_register);
        chunk.Put(parameter.space);
        chunk.Put(parameter.values);
        break;
      default:
        chunk.Put(parameter.shader_register);
        chunk.Put(parameter.space);
        if (v11) chunk.Put(parameter.flags);
        break;
    }
  }
  chunk.PutAt(samplers_at, chunk.Offset());
  for (const D3D12_STATIC_SAMPLER_DESC& sampler : desc.samplers) {
    uint32_t words[kSamplerWords];
    static_assert(sizeof(D3D12_STATIC_SAMPLER_DESC) == sizeof(words));
    std::memcpy(words, &sampler, sizeof(words));
    for (uint32_t word : words) chunk.Put(word);
  }
  // All offsets inside the chunk count from its own start, so they stay right when the headers are
  // put in front.
  const uint32_t chunk_bytes = chunk.Offset();
  const uint32_t total = kContainerHeader + kChunkHeader + chunk_bytes;
  std::vector<uint8_t> blob(total);
  // Eleven words, 44 bytes, which is kContainerHeader plus kChunkHeader. The four zeros after the
  // magic hold the checksum's place. A signature without parameters and samplers has a 24-byte
  // chunk and a total of 68.
  const uint32_t header[] = {FourCC("DXBC"), 0, 0, 0, 0, 1, total, 1, kContainerHeader, FourCC("RTS0"), chunk_bytes};
  std::memcpy(blob.data(), header, sizeof(header));
  std::memcpy(blob.data() + sizeof(header), chunk.words.data(), chunk_bytes);
  // Has to come last, because it covers all the bytes after the checksum field.
  Checksum(blob.data(), blob.size(), blob.data() + 4);
  return blob;
}

// Checks that the blob can be read within its bounds; whether its contents make sense is left to
// BindRoot. On failure desc may be partly filled and must not be used.
bool ReadRootBlob(const void* data, size_t size, RootDesc& desc, std::string& why) {
  desc = {};
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint32_t header[9];
  // The comma expression stores the reason and then returns false, a form used throughout these
  // checks. Blobs above 16 MiB are refused before anything is parsed.
  if (!data || size < sizeof(header) || size > (size_t{1} << 24)) return why = "the blob is too short or too long", false;
  std::memcpy(header, bytes, sizeof(header));
  // The stored total must equal the given size exactly, so trailing bytes are refused as well as
  // missing ones.
  if (header[0] != FourCC("DXBC") || header[6] != size || header[7] == 0 || header[7] > 64) {
    return why = "the blob is no root-signature container or is truncated", false;
  }
  // Find the root-signature chunk.
  Reader container(bytes, size);
  const uint8_t* chunk = nullptr;
  uint32_t chunk_size = 0;
  for (uint32_t i = 0; i < header[7]; ++i) {
    uint32_t offset = 0, fourcc = 0, length = 0;
    // The table of chunk offsets starts at byte 32, right after the chunk count. The sums are made
    // in 64 bits, so that an offset or length near the 32-bit limit cannot wrap round and pass.
    if (!container.Get(32 + uint64_t{i} * 4, offset) || !container.Get(offset, fourcc) ||
        !container.Get(uint64_t{offset} + 4, length) || uint64_t{offset} + kChunkHeader + length > size) {
      return why = "a chunk lies outside the blob", false;
    }
    // The loop goes on after a match, so all chunks are bounds-checked and the last one of this
    // kind is used.
    if (fourcc == FourCC("RTS0")) {
      chunk = bytes + offset + kChunkHeader;
      chunk_size = length;
    }
  }
  if (!chunk) return why = "the blob holds no root signature", false;
  Reader in(chunk, chunk_size);
  uint32_t version = 0, parameter_count = 0, parameters_at = 0, sampler_count = 0, samplers_at = 0, flags = 0;
  // The results of these reads are ignored on purpose: the reader remembers any failure, and
  // in.ok() is tested below before the values are used.
  in.Get(0, version), in.Get(4, parameter_count), in.Get(8, parameters_at), in.Get(12, sampler_count);
  in.Get(16, samplers_at), in.Get(20, flags);
  // Both counts are bounded here, before they drive the loops below.
  if (!in.ok() || (version != D3D_ROOT_SIGNATURE_VERSION_1_0 && version != D3D_ROOT_SIGNATURE_VERSION_1_1) ||
      parameter_count > kMaxParameters || sampler_count > kMaxStaticSamplers) {
    return why = "the root signature's header is out of range", false;
  }
  const bool v11 = version == D3D_ROOT_SIGNATURE_VERSION_1_1;
  desc.version = static_cast<D3D_ROOT_SIGNATURE_VERSION>(version);
  desc.flags = flags;
  for (uint32_t i = 0; i < parameter_count; ++i) {
    // The start comes from the blob and need not be 24; each header takes 12 bytes.
    const uint64_t at = parameters_at + uint64_t{i} * 12;
    uint32_t type = 0, visibility = 0, offset = 0;
    in.Get(at, type), in.Get(at + 4, visibility), in.Get(at + 8, offset);
    RootParameter parameter{};
    parameter.type = type;
    parameter.visibility = visibility;
    if (type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
      uint32_t range_count = 0, ranges_at = 0;
      in.Get(offset, range_count), in.Get(uint64_t{offset} + 4, ranges_at);
      if (range_count > kMaxRanges) return why = "a table has too many ranges", false;
      const uint32_t stride = v11 ? 24 : 20;
      // Stops at the first range that cannot be read instead of collecting empty ones; the failure
      // is reported after the branches.
      for (uint32_t r = 0; r < range_count && in.ok(); ++r) {
        const uint64_t base = ranges_at + uint64_t{r} * stride;
        RootRange range{};
        in.Get(base, range.type), in.Get(base + 4, range.count), in.Get(base + 8, range.base_register);
        in.Get(base + 12, range.space);
        if (v11) in.Get(base + 16, range.flags);
        // The table offset is the last word of a range in both versions: at byte 16 in 1.0, and at
        // byte 20 in 1.1, where the flags come before it.
        in.Get(base + stride - 4, range.offset);
        parameter.ranges.push_back(range);
      }
    } else if (type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
      in.Get(offset, parameter.shader_register), in.Get(uint64_t{offset} + 4, parameter.space);
      in.Get(uint64_t{offset} + 8, parameter.values);
    } else {
      // Unknown types are read in this branch too; BindRoot refuses them.
      in.Get(offset, parameter.shader_register), in.Get(uint64_t{offset} + 4, parameter.space);
      if (v11) in.Get(uint64_t{offset} + 8, parameter.flags);
    }
    if (!in.ok()) return why = "a root parameter lies outside the blob", false;
    desc.parameters.push_back(std::move(parameter));
  }
  for (uint32_t i = 0; i < sampler_count; ++i) {
    uint32_t words[kSamplerWords];
    for (uint32_t w = 0; w < kSamplerWords; ++w) in.Get(samplers_at + uint64_t{i} * kSamplerWords * 4 + w * 4, words[w]);
    // Must stand before the copy, since a failed read leaves its word uninitialized.
    if (!in.ok()) return why = "a static sampler lies outside the blob", false;
    D3D12_STATIC_SAMPLER_DESC sampler;
    std::memcpy(&sampler, words, sizeof(sampler));
    desc.samplers.push_back(sampler);
  }
  // Checked last, so that damaged blobs go through every bound above as well.
  uint8_t checksum[16];
  Checksum(bytes, size, checksum);
  if (std::memcmp(checksum, bytes + 4, 16) != 0) return why = "the blob's checksum does not match", false;
  return true;
}

// Fills bindings with one entry for each register, keyed by space and binding number, that tells
// where its descriptor comes from. After a failure the map may hold some entries already, and both
// callers then discard it.
bool BindRoot(const RootDesc& desc, RootBindings& bindings, std::string& why) {
  bindings.clear();
  if (desc.parameters.size() > kMaxParameters || desc.samplers.size() > kMaxStaticSamplers) {
    return why = "too many parameters or static samplers", false;
  }
  uint32_t words = 0;
  // Every register goes through here, whether from a table, constants, a root descriptor or a
  // static sampler, so the limits and the duplicate test are the same for all.
  auto add = [&](RegisterClass register_class, uint32_t shader_register, uint32_t space, RootSource source) {
    if (shader_register >= kRegistersPerClass || space >= kMaxSpaces) {
      why = "register " + std::to_string(shader_register) + " space " + std::to_string(space) +
            " is past what the layer binds (registers 0-15, spaces 0-7)";
      return false;
    }
    source.register_class = register_class;
    // emplace does not replace an existing entry but reports it, which is how a register claimed
    // twice is found.
    if (!bindings.emplace(std::pair{space, BindingOf(register_class, shader_register)}, source).second) {
      why = "register " + std::to_string(shader_register) + " space " + std::to_string(space) + " is bound twice";
      return false;
    }
    return true;
  };
  auto class_of = [](uint32_t type) {
    switch (type) {
      case D3D12_DESCRIPTOR_RANGE_TYPE_SRV: return RegisterClass::kShaderResource;
      case D3D12_DESCRIPTOR_RANGE_TYPE_UAV: return RegisterClass::kUnorderedAccess;
      case D3D12_DESCRIPTOR_RANGE_TYPE_CBV: return RegisterClass::kConstantBuffer;
      // Reached only by samplers, because the range type is checked before this is called.
      default: return RegisterClass::kSampler;
    }
  };
  for (uint32_t i = 0; i < desc.parameters.size(); ++i) {
    const RootParameter& parameter = desc.parameters[i];
    if (parameter.visibility > D3D12_SHADER_VISIBILITY_PIXEL) return why = "unknown shader visibility", false;
    switch (parameter.type) {
      case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE: {
        // The cost in root words: 1 for a table, 1 for each constant and 2 for a root descriptor,
        // which is a 64-bit address. A table, four constants and a constant buffer view take 1 + 4
        // + 2 = 7.
        words += 1;
        if (parameter.ranges.empty() || parameter.ranges.size() > kMaxRanges) return why = "a table of no ranges", false;
        uint64_t next = 0;
        bool samplers = false;
        for (size_t r = 0; r < parameter.ranges.size(); ++r) {
          const RootRange& range = parameter.ranges[r];
          if (range.type > D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER) return why = "unknown range type", false;
          if (range.count == 0 || range.count > kRegistersPerClass) {
            return why = "a range of " + std::to_string(range.count) + " descriptors (1 to 16; unbounded ranges are not bound)", false;
          }
          const bool sampler = range.type == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
          // Direct3D 12 keeps samplers in a heap type of their own, so one table cannot point at
          // both kinds. The first range decides which kind the table holds.
          if (r > 0 && sampler != samplers) return why = "a table mixes samplers with other descriptors", false;
          samplers = sampler;
          // An appended range starts where the previous one ended. Three appended descriptors take
          // slots 0 to 2; two at offset 10 take 10 and 11; a further appended range then starts at
          // 12.
          const uint64_t start = range.offset == D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND ? next : range.offset;
          // The bound is tested in 64 bits, which also makes the later cast of start + d to 32
          // bits lossless.
          if (start + range.count > kMaxTableOffset) return why = "a range's offset is out of bounds", false;
          next = start + range.count;
          for (uint32_t d = 0; d < range.count; ++d) {
            // The sum is widened so that a huge base register cannot wrap to a small one. A range
            // of 4 from register 14 fails at its third descriptor, register 16.
            if (uint64_t{range.base_register} + d >= kRegistersPerClass) {
              return why = "register " + std::to_string(uint64_t{range.base_register} + d) + " is past 15", false;
            }
            // Each register of the range gets its own entry, holding the parameter's index and the
            // descriptor's slot within the table.
            if (!add(class_of(range.type), range.base_register + d, range.space,
                     {RootSource::Kind::kTable, {}, i, static_cast<uint32_t>(start + d)})) {
              return false;
            }
          }
        }
        break;
      }
      case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        // Bounding each parameter also keeps the running sum far from overflow: 64 parameters of
        // 64 words make 4096.
        if (parameter.values == 0 || parameter.values > kMaxRootWords) return why = "constants of no or too many words", false;
        words += parameter.values;
        // Shaders read root constants as a constant buffer, so they take a register of that class.
        if (!add(RegisterClass::kConstantBuffer, parameter.shader_register, parameter.space,
                 {RootSource::Kind::kConstants, {}, i, 0})) {
          return false;
        }
        break;
      case D3D12_ROOT_PARAMETER_TYPE_CBV:
      case D3D12_ROOT_PARAMETER_TYPE_SRV:
      case D3D12_ROOT_PARAMETER_TYPE_UAV:
        words += 2;
        if (!add(parameter.type == D3D12_ROOT_PARAMETER_TYPE_CBV   ? RegisterClass::kConstantBuffer
                 : parameter.type == D3D12_ROOT_PARAMETER_TYPE_SRV ? RegisterClass::kShaderResource
                                                                  : RegisterClass::kUnorderedAccess,
                 parameter.shader_register, parameter.space, {RootSource::Kind::kDescriptor, {}, i, 0})) {
          return false;
        }
        break;
      default:
        return why = "unknown root parameter type " + std::to_string(parameter.type), false;
    }
  }
  // Static samplers are added after this test because they cost no root words.
  if (words > kMaxRootWords) return why = "the root arguments take more than 64 words", false;
  for (uint32_t i = 0; i < desc.samplers.size(); ++i) {
    const D3D12_STATIC_SAMPLER_DESC& sampler = desc.samplers[i];
    // Here i counts static samplers, not parameters. They share the map with the tables, so a
    // static sampler on a register that a table already fills is refused.
    if (!add(RegisterClass::kSampler, sampler.ShaderRegister, sampler.RegisterSpace, {RootSource::Kind::kStatic, {}, i, 0})) {
      return false;
    }
  }
  return true;
}

RootSignature::~RootSignature() {
  for (VkSampler sampler : samplers_) vkDestroySampler(device_->vk(), sampler, nullptr);
}

// Keeps samplers_ in the order of desc_.samplers, so the index BindRoot stored for a static
// sampler also finds its Vulkan sampler. If one fails, the earlier ones stay in samplers_ for the
// destructor.
bool RootSignature::MakeSamplers() {
  for (const D3D12_STATIC_SAMPLER_DESC& s : desc_.samplers) {
    D3D12_SAMPLER_DESC desc{s.Filter, s.AddressU, s.AddressV, s.AddressW, s.MipLODBias, s.MaxAnisotropy,
                            s.ComparisonFunc, {}, s.MinLOD, s.MaxLOD};
    // A static sampler names one of a few border colors, while MakeSampler wants four floats.
    // Transparent black stays 0, 0, 0, 0; opaque black becomes 0, 0, 0, 1; opaque white 1, 1, 1,
    // 1.
    if (s.BorderColor != D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK) desc.BorderColor[3] = 1.0f;
    if (s.BorderColor == D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE) desc.BorderColor[0] = desc.BorderColor[1] = desc.BorderColor[2] = 1.0f;
    VkSampler sampler = VK_NULL_HANDLE;
    if (!MakeSampler(device_->vk(), desc, &sampler, "ID3D12Device::CreateRootSignature")) return false;
    samplers_.push_back(sampler);
  }
  return true;
}

HRESULT Device::CreateRootSignature(UINT, const void* blob, SIZE_T size, REFIID riid, void** signature) {
  const char* method = "ID3D12Device::CreateRootSignature";
  RootDesc desc;
  RootBindings bindings;
  std::string why;
  // BindRoot runs only on a description that was read completely; whichever step fails leaves its
  // reason in why.
  if (!ReadRootBlob(blob, size, desc, why) || !BindRoot(desc, bindings, why)) {
    LogPlatformError("[%s] %s", method, why.c_str());
    return E_INVALIDARG;
  }
  // The signature takes its own copy of the blob, so the caller may free the original after this
  // call.
  auto* made = new RootSignature(this, std::move(desc), std::move(bindings),
                                 std::vector<uint8_t>(static_cast<const uint8_t*>(blob),
                                                      static_cast<const uint8_t*>(blob) + size));
  if (!made->MakeSamplers()) {
    // Gives up the object through its reference count, and its destructor destroys the samplers
    // already made.
    made->Release();
    return E_OUTOFMEMORY;
  }
  return Hand(made, riid, signature);
}

namespace {

HRESULT Serialize(RootDesc desc, ID3DBlob** blob, ID3DBlob** errors, const char* method) {
  // Both outputs are cleared before any work, so that a caller never sees a stale pointer after a
  // failure.
  if (errors) *errors = nullptr;
  if (!blob) {
    LogPlatformError("[%s] no blob", method);
    return E_INVALIDARG;
  }
  *blob = nullptr;
  RootBindings bindings;
  std::string why;
  // The map is thrown away; the call is made for its checks alone. They are the ones
  // CreateRootSignature applies, so a signature it would refuse for its contents is reported here,
  // before a blob exists.
  if (!BindRoot(desc, bindings, why)) {
    LogPlatformError("[%s] %s", method, why.c_str());
    if (errors) *errors = MakeTextBlob(why);
    return E_INVALIDARG;
  }
  const std::vector<uint8_t> bytes = WriteRootBlob(desc);
  *blob = MakeBlob(bytes.data(), bytes.size());
  return *blob ? S_OK : E_OUTOFMEMORY;
}

// Takes the parameter structs of version 1.0 or 1.1 and copies them into the common form. A false
// result means that a count came without its array.
template <class Range>
bool CopyParameters(const Range* parameters, UINT count, RootDesc& desc, const char* method) {
  if (count && !parameters) return false;
  // A count of 70 becomes 65: enough for BindRoot to see more than 64 and refuse, while no more
  // than 65 entries are read from the caller's array.
  if (count > kMaxParameters) count = kMaxParameters + 1;  // refused by the checks, never copied whole
  for (UINT i = 0; i < count && i <= kMaxParameters; ++i) {
    const auto& p = parameters[i];
    RootParameter parameter{};
    parameter.type = p.ParameterType;
    parameter.visibility = p.ShaderVisibility;
    if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
      const UINT ranges = p.DescriptorTable.NumDescriptorRanges;
      if (ranges && !p.DescriptorTable.pDescriptorRanges) return false;
      // Copies at most one range above the limit, for the same reason as with the parameters.
      for (UINT r = 0; r < ranges && r <= kMaxRanges; ++r) {
        const auto& range = p.DescriptorTable.pDescriptorRanges[r];
        uint32_t flags = 0;
        // Only the 1.1 structs have Flags. The test is made at compile time, and for 1.0 the flags
        // stay zero.
        if constexpr (requires { range.Flags; }) flags = range.Flags;
        parameter.ranges.push_back({range.RangeType, range.NumDescriptors, range.BaseShaderRegister,
                                    range.RegisterSpace, flags, range.OffsetInDescriptorsFromTableStart});
      }
    } else if (p.ParameterType == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
      parameter.shader_register = p.Constants.ShaderRegister;
      parameter.space = p.Constants.RegisterSpace;
      parameter.values = p.Constants.Num32BitValues;
    } else {
      parameter.shader_register = p.Descriptor.ShaderRegister;
      parameter.space = p.Descriptor.RegisterSpace;
      if constexpr (requires { p.Descriptor.Flags; }) parameter.flags = p.Descriptor.Flags;
    }
    desc.parameters.push_back(std::move(parameter));
  }
  (void)method;
  return true;
}

template <class Desc>
HRESULT SerializeDesc(const Desc& in, D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob, ID3DBlob** errors,
                      const char* method) {
  RootDesc desc;
  desc.version = version;
  desc.flags = in.Flags;
  if (!CopyParameters(in.pParameters, in.NumParameters, desc, method) || (in.NumStaticSamplers && !in.pStaticSamplers)) {
    LogPlatformError("[%s] a count without its array", method);
    if (errors) *errors = MakeTextBlob("a count without its array");
    return E_INVALIDARG;
  }
  // Checked before the copy below, so that an absurd count is never used to read the caller's
  // array.
  if (in.NumStaticSamplers > kMaxStaticSamplers) {
    LogPlatformError("[%s] %u static samplers", method, in.NumStaticSamplers);
    return E_INVALIDARG;
  }
  // With no samplers the pointer may be null, and the empty range then copies nothing.
  desc.samplers.assign(in.pStaticSamplers, in.pStaticSamplers + in.NumStaticSamplers);
  return Serialize(std::move(desc), blob, errors, method);
}

}  // namespace

}  // namespace qel::platform::d3d12

using qel::platform::d3d12::SerializeDesc;

extern "C" HRESULT D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc, D3D_ROOT_SIGNATURE_VERSION version,
                                               ID3DBlob** blob, ID3DBlob** errors) {
  const char* method = "D3D12SerializeRootSignature";
  // This entry point takes the 1.0 struct, so no other version could be written from it.
  if (!desc || version != D3D_ROOT_SIGNATURE_VERSION_1_0) {
    qel::platform::LogPlatformError("[%s] no description, or a version other than 1.0", method);
    if (errors) *errors = nullptr;
    return E_INVALIDARG;
  }
  return SerializeDesc(*desc, version, blob, errors, method);
}

extern "C" HRESULT D3D12SerializeVersionedRootSignature(const D3D12_VERSIONED_ROOT_SIGNATURE_DESC* desc,
                                                        ID3DBlob** blob, ID3DBlob** errors) {
  const char* method = "D3D12SerializeVersionedRootSignature";
  // Version tells which member of the description's union is valid, so it must be tested before
  // either is read.
  if (desc && desc->Version == D3D_ROOT_SIGNATURE_VERSION_1_0) {
    return SerializeDesc(desc->Desc_1_0, desc->Version, blob, errors, method);
  }
  if (desc && desc->Version == D3D_ROOT_SIGNATURE_VERSION_1_1) {
    return SerializeDesc(desc->Desc_1_1, desc->Version, blob, errors, method);
  }
  qel::platform::LogPlatformError("[%s] no description, or an unknown version", method);
  if (errors) *errors = nullptr;
  return E_INVALIDARG;
}
