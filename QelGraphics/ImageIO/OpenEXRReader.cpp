#include "QelGraphics/ImageIO/OpenEXRReader.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/OpenEXRModule/OpenEXRModule.h"
#include "QelPlatform/SharedLibrary.h"

namespace qel {
namespace {

constexpr char kExceptionMessage[] = "[LoadOpenEXRBitmapFromFile] Exception: %s";

// The library sizes its offset tables and buffers from the header, so the header is checked
// against the file before the library sees it. Decoded pixels may exceed the file by far (a
// deflated constant image shrinks about a thousandfold), but not without bound.
std::atomic<int64_t> decoded_bytes_floor{kOpenEXRDecodedBytesFloor};
constexpr int64_t kDecodedBytesPerFileByte = 4096;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }
// Samples of a channel with sampling s between lo and hi, both included.
int64_t SampleCount(int64_t lo, int64_t hi, int64_t s) { return std::max<int64_t>(FloorDiv(hi, s) - CeilDiv(lo, s) + 1, 0); }

// Bytes the library reads for an attribute value of a fixed-size type, whatever size the file
// gives it; 0 for the other types.
int64_t FixedValueSize(const std::string& type) {
  static const std::pair<const char*, int64_t> kSizes[] = {
      {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
      {"double", 8}, {"envmap", 1},  {"float", 4},           {"int", 4},          {"keycode", 28},
      {"lineOrder", 1}, {"m33f", 36}, {"m33d", 72},        {"m44f", 64},        {"m44d", 128},
      {"rational", 8}, {"tiledesc", 9}, {"timecode", 8},   {"v2i", 8},          {"v2f", 8},
      {"v2d", 16},    {"v3i", 12},   {"v3f", 12},           {"v3d", 24}};
  for (const auto& [name, size] : kSizes)
    if (type == name) return size;
  return 0;
}

// Follows the headers as the library will read them, value by value as each attribute type reads
// its value (which need not agree with the size the file gives), and refuses any length that
// would make the library allocate more than the rest of the file can supply.
class HeaderWalk {
 public:
  explicit HeaderWalk(ImageDataSource& source) : source_(source), size_(source.Size()) {}

  bool Run(bool multi_part) {
    for (int part = 0;; ++part) {
      if (multi_part && part > 0) {
        uint8_t c;
        if (!source_.ReadAt(at_, &c, 1)) return false;
        if (c == 0) return true;
      }
      std::string name, type;
      for (;;) {
        // Names are read up to 255 bytes whether or not the file declares long names.
        if (!ReadText(255, &name)) return false;
        if (name.empty()) break;
        int64_t value_size = 0;
        if (!ReadText(255, &type) || !ReadInt(&value_size) || !Value(type, value_size)) return false;
      }
      if (!multi_part) return true;
    }
  }

 private:
  // Up to limit + 1 bytes, ending after a zero byte when one comes: the library's text reading.
  bool ReadText(int limit, std::string* text) {
    text->clear();
    for (int n = limit; n >= 0; --n) {
      char c;
      if (!source_.ReadAt(at_++, &c, 1)) return false;
      if (c == 0) break;
      text->push_back(c);
    }
    return true;
  }
  bool ReadInt(int64_t* value) {
    uint8_t b[4];
    if (!source_.ReadAt(at_, b, 4)) return false;
    at_ += 4;
    *value = static_cast<int32_t>(LoadLE32(b));
    return true;
  }
  bool Skip(int64_t bytes) {
    if (bytes < 0 || bytes > size_ - at_) return false;
    at_ += bytes;
    return true;
  }

  bool Value(const std::string& type, int64_t size) {
    if (size < 0) return false;
    if (const int64_t fixed = FixedValueSize(type)) return Skip(fixed);
    if (type == "chlist") {
      std::string channel;
      for (;;) {
        if (!ReadText(255, &channel)) return false;
        if (channel.empty()) return true;
        if (!Skip(16)) return false;
      }
    }
    if (type == "preview") {
      int64_t width = 0, height = 0;
      if (!ReadInt(&width) || !ReadInt(&height)) return false;
      const uint64_t pixels = static_cast<uint32_t>(width) * uint64_t{static_cast<uint32_t>(height)};
      return pixels <= static_cast<uint64_t>(size_) && Skip(static_cast<int64_t>(pixels) * 4);
    }
    if (type == "stringvector") {
      for (int64_t read = 0; read < size;) {
        int64_t length = 0;
        if (!ReadInt(&length) || !Skip(length)) return false;
        read += 4 + length;
      }
      return true;
    }
    if (type == "floatvector") return Skip(size / 4 * 4);
    if (type == "idmanifest" && size < 4) return false;
    return Skip(size);  // strings, compressed manifests and types the library keeps opaque
  }

  ImageDataSource& source_;
  const int64_t size_;
  int64_t at_ = 8;
};

// The file's magic number, version field and flags, as the library defines them.
constexpr uint8_t kMagic[4] = {0x76, 0x2f, 0x31, 0x01};
constexpr int32_t kExrVersion = 2;
constexpr int32_t kVersionNumberField = 0xff;
constexpr int32_t kTiledFlag = 0x200;
constexpr int32_t kMultiPartFlag = 0x1000;
constexpr int32_t kAllFlags = kTiledFlag | 0x400 | 0x800 | kMultiPartFlag;  // and long names, deep data

#define EXR_MODULE_SYMBOLS(X) X(DravExrOpen) X(DravExrRead) X(DravExrClose)
struct ExrModule {
  EXR_MODULE_SYMBOLS(QEL_LIBRARY_SYMBOL)
  bool Bind(const platform::SharedLibrary& library, std::string* error) { return true EXR_MODULE_SYMBOLS(QEL_BIND_SYMBOL); }
};

// The module's path from the program's own folder (never the search path or the current folder, where
// anyone could place a library of that name): beside an installed program, or one folder up in the
// build tree, where the programs sit in folders of their own. Empty when the program's folder is unknown.
std::string FindModulePath() {
  const std::string program = ComputeProgramDirectory();
  if (program.empty() || program.front() != '/') return {};
  const std::string parent = DirectoryOfPath(program.substr(0, program.size() - 1));
  for (const std::string& root : {program, parent})
    if (!root.empty() && GetFileManager().FileExists(root + DRAV_OPENEXR_MODULE)) return root + DRAV_OPENEXR_MODULE;
  return program + DRAV_OPENEXR_MODULE;
}

// The module's functions, loaded with the first file that needs them; null (with one log line saying
// what is missing and why) when the module or the library cannot be loaded.
const ExrModule* LoadModule() {
  static const std::string path = FindModulePath();
  if (path.empty()) {
    LogPrintf(0, "[OpenEXRReader::LoadModule] The program's folder is unknown: the OpenEXR module cannot be found.");
    return nullptr;
  }
  return platform::BindSharedLibrary<ExrModule>(path, nullptr);
}

int ReadSource(void* context, int64_t offset, void* into, int64_t bytes) {
  return static_cast<ImageDataSource*>(context)->ReadAt(offset, into, bytes) ? 1 : 0;
}

// A data window: both corners included.
struct ExrWindow {
  struct Corner {
    int32_t x = 0;
    int32_t y = 0;
  } min, max;
};

// An open file of the module, with the first part's data window and channels.
struct OpenedExr {
  OpenedExr(const ExrModule& module, DravExrFile* file, const DravExrHeader& header) : module(module), file(file) {
    window.min = {header.min_x, header.min_y};
    window.max = {header.max_x, header.max_y};
    width = header.max_x - header.min_x + 1;
    height = header.max_y - header.min_y + 1;
    for (int32_t i = 0; i < header.channel_count; ++i) {
      const DravExrChannel& c = header.channels[i];
      channels.push_back({c.pixel_type, c.x_sampling, c.y_sampling, c.name});
    }
    weights = {header.luminance_weights[0], header.luminance_weights[1], header.luminance_weights[2]};
  }
  ~OpenedExr() { module.DravExrClose(file); }
  OpenedExr(const OpenedExr&) = delete;
  OpenedExr& operator=(const OpenedExr&) = delete;

  const ExrModule& module;
  DravExrFile* file;
  ExrWindow window;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<OpenEXRChannelInfo> channels;
  LuminanceWeights weights;
};

// The library's errors are texts of a few words; longer ones are cut.
constexpr size_t kErrorBytes = 1024;

// Null when the source is not an OpenEXR file, the library cannot open it or cannot be loaded.
std::unique_ptr<OpenedExr> OpenExr(ImageDataSource& source) {
  uint8_t start[8];
  if (source.Size() < 8 || !source.ReadAt(0, start, 8)) return nullptr;
  const int32_t version = static_cast<int32_t>(LoadLE32(start + 4));
  if (std::memcmp(start, kMagic, 4) != 0 || (version & kVersionNumberField) != kExrVersion ||
      (version & ~kVersionNumberField & ~kAllFlags) != 0)
    return nullptr;
  if (!HeaderWalk(source).Run((version & kMultiPartFlag) != 0)) {
    LogPrintf(0, kExceptionMessage, "Attribute larger than the file.");
    return nullptr;
  }
  const ExrModule* module = LoadModule();
  if (!module) return nullptr;
  const int64_t floor = decoded_bytes_floor.load(std::memory_order_relaxed);
  const int64_t limit = std::min(kMaxSurfaceBytes, floor + source.Size() * kDecodedBytesPerFileByte);
  const DravExrSource from{&source, source.Size(), &ReadSource};
  DravExrHeader header{};
  char error[kErrorBytes] = {};
  DravExrFile* file = module->DravExrOpen(&from, version, limit, &header, error, sizeof(error));
  if (!file) {
    LogPrintf(0, kExceptionMessage, error);
    return nullptr;
  }
  return std::make_unique<OpenedExr>(*module, file, header);
}

// One channel into a buffer: where it goes and how samples are spaced.
struct ChannelSlice {
  std::string name;
  int32_t pixel_type;
  uint8_t* data;  // receives the first sample of the data window
  size_t x_stride;
  size_t y_stride;
  int32_t x_sampling;
  int32_t y_sampling;
};

// All slices in one pass through the file's pixels.
bool ReadSlices(OpenedExr& exr, const std::vector<ChannelSlice>& slices) {
  std::vector<DravExrSlice> plain;
  for (const ChannelSlice& slice : slices)
    plain.push_back({slice.name.c_str(), slice.pixel_type, slice.data, slice.x_stride, slice.y_stride, slice.x_sampling,
                     slice.y_sampling});
  char error[kErrorBytes] = {};
  if (exr.module.DravExrRead(exr.file, plain.data(), static_cast<int32_t>(plain.size()), error, sizeof(error))) return true;
  LogPrintf(0, kExceptionMessage, error);
  return false;
}

// Components: 4 for RGBA, 1 for the planes of luminance and chroma, 3 for every other group.
PixelFormatId GroupFormat(int components, int32_t pixel_type) {
  const bool four = components == 4;
  const bool plane = components == 1;
  switch (pixel_type) {
    case kExrUint: return four ? RGBA32_UINT : plane ? R32_UINT : RGB32_UINT;
    case kExrHalf: return four ? RGBA16_FLOAT : plane ? R16_FLOAT : RGB16_FLOAT;
    case kExrFloat: return four ? RGBA32_FLOAT : plane ? R32_FLOAT : RGB32_FLOAT;
    default: LogPrintf(1, "Invalid OpenEXR format."); return UNKNOWN;
  }
}

enum class GroupRead { kImage, kSkipped, kFailed };

template <typename T>
LuminanceChromaPlane<T> MakePlane(const std::vector<uint8_t>& data, int64_t pitch, const ExrWindow& window,
                                  int32_t x_sampling, int32_t y_sampling) {
  LuminanceChromaPlane<T> plane;
  plane.data = reinterpret_cast<const T*>(data.data());
  plane.pitch = pitch;
  const int64_t columns = SampleCount(window.min.x, window.max.x, x_sampling);
  const int64_t rows = SampleCount(window.min.y, window.max.y, y_sampling);
  const int64_t first_column = CeilDiv(window.min.x, x_sampling), first_row = CeilDiv(window.min.y, y_sampling);
  for (int64_t x = window.min.x; x <= window.max.x; ++x)
    plane.columns.push_back(static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(x, x_sampling) - first_column, 0, columns - 1)));
  for (int64_t y = window.min.y; y <= window.max.y; ++y)
    plane.rows.push_back(static_cast<int32_t>(std::clamp<int64_t>(FloorDiv(y, y_sampling) - first_row, 0, rows - 1)));
  return plane;
}

// Luminance and chroma: three planes sized by each channel's own sampling over the data window,
// read in one pass, then converted with the weights of the file's chromaticities.
template <typename T>
std::unique_ptr<Image2D> ReadLuminanceChromaAs(OpenedExr& exr, const OpenEXRLayer& layer) {
  const char* const kKeys[3] = {"Y", "BY", "RY"};
  std::vector<uint8_t> planes[3];
  LuminanceChromaPlane<T> views[3];
  std::vector<ChannelSlice> slices;
  for (int i = 0; i < 3; ++i) {
    const OpenEXRChannelInfo& channel = layer.channels.at(kKeys[i]);
    const int64_t columns = SampleCount(exr.window.min.x, exr.window.max.x, channel.x_sampling);
    const int64_t rows = SampleCount(exr.window.min.y, exr.window.max.y, channel.y_sampling);
    if (columns == 0 || rows == 0) return nullptr;
    planes[i].resize(static_cast<size_t>(columns * rows * sizeof(T)));
    slices.push_back({channel.name, channel.pixel_type, planes[i].data(), sizeof(T), static_cast<size_t>(columns * sizeof(T)),
                      channel.x_sampling, channel.y_sampling});
    views[i] = MakePlane<T>(planes[i], columns, exr.window, channel.x_sampling, channel.y_sampling);
  }
  if (!ReadSlices(exr, slices)) return nullptr;
  return ConvertLuminanceChromaToRgb(exr.width, exr.height, views[0], views[1], views[2], exr.weights);
}

std::unique_ptr<Image2D> ReadLuminanceChroma(OpenedExr& exr, const OpenEXRLayer& layer, int32_t pixel_type) {
  try {
    switch (pixel_type) {
      case kExrHalf: return ReadLuminanceChromaAs<uint16_t>(exr, layer);
      case kExrFloat: return ReadLuminanceChromaAs<float>(exr, layer);
      default: return ReadLuminanceChromaAs<uint32_t>(exr, layer);
    }
  } catch (const std::bad_alloc&) {
    LogPrintf(0, "[LoadOpenEXRBitmapFromFile] Memory allocation error: %s", "luminance and chroma planes");
    return nullptr;
  }
}

// Reads one group: its channels into the components of one bitmap; a single channel goes into all
// three components.
GroupRead ReadGroup(OpenedExr& exr, const OpenEXRLayer& layer, const std::string& group_key,
                    const OpenEXRChannelGroup& group, std::unique_ptr<Image2D>* result) {
  if (group.count == 0 || group.format == UNKNOWN || group.component_size == 0) return GroupRead::kSkipped;
  // By content, not by key: a lone channel may be named "YRYBY" too.
  if (group.count == 1 && group.keys.size() == 3) {
    *result = ReadLuminanceChroma(exr, layer, group.pixel_type);
    return *result ? GroupRead::kImage : GroupRead::kFailed;
  }
  auto image = std::make_unique<Image2D>(group.format, exr.width, exr.height, 1);
  if (image->IsNull()) return GroupRead::kFailed;
  ImageSurface& surface = image->GetSurface(0);
  const size_t pixel_bytes = static_cast<size_t>(surface.GetBlockBytes());
  std::vector<ChannelSlice> slices;
  for (size_t i = 0; i < group.keys.size(); ++i) {
    const OpenEXRChannelInfo& channel = layer.channels.at(group.keys[i]);
    slices.push_back({channel.name, channel.pixel_type, surface.GetData() + i * group.component_size, pixel_bytes,
                      static_cast<size_t>(surface.GetPitch()), channel.x_sampling, channel.y_sampling});
  }
  if (!ReadSlices(exr, slices)) return GroupRead::kFailed;
  if (group.keys.size() == 1) {
    const size_t size = static_cast<size_t>(group.component_size);
    for (int32_t y = 0; y < surface.GetHeight(); ++y) {
      uint8_t* p = surface.GetData() + int64_t{y} * surface.GetPitch();
      for (int32_t x = 0; x < surface.GetWidth(); ++x, p += pixel_bytes) {
        std::memcpy(p + size, p, size);
        std::memcpy(p + 2 * size, p, size);
      }
    }
  }
  *result = std::move(image);
  return GroupRead::kImage;
}

// The layer map with every layer's groups chosen.
OpenEXRLayerMap LayersOf(const OpenedExr& exr) {
  OpenEXRLayerMap layers = GroupChannelsIntoLayers(exr.channels);
  for (auto& entry : layers) FindChannelGroups(layers, entry.first);
  return layers;
}

// One pixel: R = Y (RY + 1), B = Y (BY + 1), G from Y, R and B by the luminance weights. Grey
// (both chroma 0) is exactly the luminance, free of the weights' rounding, as the library does.
inline void LuminanceChromaToRgb(float luminance, float red_chroma, float blue_chroma, const LuminanceWeights& weights,
                                 float* out) {
  if (red_chroma == 0 && blue_chroma == 0) {
    out[0] = out[1] = out[2] = luminance;
    return;
  }
  const float r = luminance * (red_chroma + 1), b = luminance * (blue_chroma + 1);
  out[0] = r;
  out[1] = (luminance - weights.x * r - weights.z * b) / weights.y;
  out[2] = b;
}

// Halves are widened, computed in single precision (green from the unrounded red and blue) and
// narrowed.
inline void LuminanceChromaToRgb(uint16_t luminance, uint16_t red_chroma, uint16_t blue_chroma,
                                 const LuminanceWeights& weights, uint16_t* out) {
  float rgb[3];
  LuminanceChromaToRgb(HalfToFloat(luminance), HalfToFloat(red_chroma), HalfToFloat(blue_chroma), weights, rgb);
  for (int k = 0; k < 3; ++k) out[k] = FloatToHalf(rgb[k]);
}

// Red and blue are wrapping unsigned products; green is found in single precision and truncated
// into range.
inline void LuminanceChromaToRgb(uint32_t luminance, uint32_t red_chroma, uint32_t blue_chroma,
                                 const LuminanceWeights& weights, uint32_t* out) {
  if (red_chroma == 0 && blue_chroma == 0) {
    out[0] = out[1] = out[2] = luminance;
    return;
  }
  const uint32_t r = luminance * (red_chroma + 1), b = luminance * (blue_chroma + 1);
  const float g =
      (static_cast<float>(luminance) - weights.x * static_cast<float>(r) - weights.z * static_cast<float>(b)) / weights.y;
  out[0] = r;
  out[1] = !(g > 0) ? 0u : g >= 4294967040.0f ? 4294967040u : static_cast<uint32_t>(g);
  out[2] = b;
}

template <typename T>
bool PlaneCovers(const LuminanceChromaPlane<T>& plane, int32_t width, int32_t height) {
  return plane.data && static_cast<int32_t>(plane.columns.size()) >= width && static_cast<int32_t>(plane.rows.size()) >= height;
}

template <typename T>
std::unique_ptr<Image2D> ConvertPlanes(PixelFormatId format, int32_t width, int32_t height, const LuminanceChromaPlane<T>& y,
                                       const LuminanceChromaPlane<T>& by, const LuminanceChromaPlane<T>& ry,
                                       const LuminanceWeights& weights) {
  if (!PlaneCovers(y, width, height) || !PlaneCovers(by, width, height) || !PlaneCovers(ry, width, height)) return nullptr;
  auto image = std::make_unique<Image2D>(format, width, height, 1);
  if (image->IsNull()) return nullptr;
  ImageSurface& surface = image->GetSurface(0);
  for (int32_t row = 0; row < height; ++row) {
    T* out = reinterpret_cast<T*>(surface.GetData() + int64_t{row} * surface.GetPitch());
    const T* y_row = y.data + y.rows[row] * y.pitch;
    const T* by_row = by.data + by.rows[row] * by.pitch;
    const T* ry_row = ry.data + ry.rows[row] * ry.pitch;
    for (int32_t x = 0; x < width; ++x, out += 3)
      LuminanceChromaToRgb(y_row[y.columns[x]], ry_row[ry.columns[x]], by_row[by.columns[x]], weights, out);
  }
  return image;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '@';
}

// The leftmost match anywhere in the name of `count` runs of [a-zA-Z0-9_@] joined by single dots,
// each run taken whole, as a regular-expression search for that pattern finds it. A match can
// only begin where a run begins: every later start in the same run meets the same end.
bool FindDottedRuns(const std::string& name, int count, std::string runs[]) {
  size_t i = 0;
  while (i < name.size()) {
    if (!IsNameCharacter(name[i])) {
      ++i;
      continue;
    }
    size_t p = i;
    int found = 0;
    while (found < count) {
      const size_t start = p;
      while (p < name.size() && IsNameCharacter(name[p])) ++p;
      if (p == start) break;
      runs[found++] = name.substr(start, p - start);
      if (found == count) return true;
      if (p >= name.size() || name[p] != '.') break;
      ++p;
    }
    while (i < name.size() && IsNameCharacter(name[i])) ++i;
  }
  return false;
}


}  // namespace

void SetOpenEXRDecodedBytesFloor(int64_t bytes) { decoded_bytes_floor.store(bytes, std::memory_order_relaxed); }

int32_t GetExrComponentSize(int32_t pixel_type) {
  switch (pixel_type) {
    case kExrUint: return 4;
    case kExrHalf: return 2;
    case kExrFloat: return 4;
    default: LogPrintf(1, "Invalid OpenEXR format."); return 0;
  }
}

OpenEXRLayerMap GroupChannelsIntoLayers(const std::vector<OpenEXRChannelInfo>& channels) {
  OpenEXRLayerMap layers;
  for (const OpenEXRChannelInfo& info : channels) {
    const std::string& full_name = info.name;
    std::string runs[3];
    std::string layer_key = "default", first_name, second_name, key = full_name;
    if (FindDottedRuns(full_name, 3, runs)) {
      layer_key = runs[0] + "." + runs[1];
      first_name = runs[0];
      second_name = runs[1];
      key = runs[2];
    } else if (FindDottedRuns(full_name, 2, runs)) {
      layer_key = runs[0];
      second_name = runs[0];
      key = runs[1];
    }
    auto [layer, added] = layers.try_emplace(layer_key);
    if (added) {
      layer->second.first_name = first_name;
      layer->second.second_name = second_name;
    }
    layer->second.channel_keys.push_back(key);
    layer->second.channels[key] = info;
  }
  return layers;
}

void FindChannelGroups(OpenEXRLayerMap& layers, const std::string& layer_key) {
  auto found = layers.find(layer_key);
  if (found == layers.end()) return;
  OpenEXRLayer& layer = found->second;
  auto has = [&](const char* key) { return layer.channels.count(key) != 0; };
  auto type_of = [&](const char* key) { return layer.channels.at(key).pixel_type; };

  // The first rule whose channels are present decides; channels of differing types make no group.
  struct Rule {
    const char* group_key;
    std::vector<const char*> keys;
  };
  static const Rule kRules[] = {{"RGBA", {"R", "G", "B", "A"}}, {"RGB", {"R", "G", "B"}}, {"XYZ", {"X", "Y", "Z"}},
                                {"YRYBY", {"Y", "RY", "BY"}}};
  std::vector<std::string> combined;
  for (const Rule& rule : kRules) {
    if (!std::all_of(rule.keys.begin(), rule.keys.end(), has)) continue;
    const int32_t type = type_of(rule.keys[0]);
    if (std::all_of(rule.keys.begin(), rule.keys.end(), [&](const char* k) { return type_of(k) == type; })) {
      OpenEXRChannelGroup group;
      group.count = std::string(rule.group_key) == "YRYBY" ? 1 : static_cast<int32_t>(rule.keys.size());
      group.component_size = GetExrComponentSize(type);
      group.pixel_type = type;
      group.keys.assign(rule.keys.begin(), rule.keys.end());
      group.format = GroupFormat(group.count, type);
      layer.groups[rule.group_key] = group;
      combined = group.keys;
    }
    break;
  }
  for (const std::string& key : layer.channel_keys) {
    if (std::find(combined.begin(), combined.end(), key) != combined.end()) continue;
    const int32_t type = layer.channels.at(key).pixel_type;
    OpenEXRChannelGroup group;
    group.count = 3;
    group.component_size = GetExrComponentSize(type);
    group.pixel_type = type;
    group.keys = {key};
    group.format = GroupFormat(group.count, type);
    layer.groups[key] = group;
  }
}

bool OpenEXRReader::MayRead(std::span<const uint8_t> head) const {
  return head.size() >= 8 && std::memcmp(head.data(), kMagic, 4) == 0;
}

std::unique_ptr<ImageInterface> OpenEXRReader::Load(ImageDataSource& source) const { return LoadOpenEXRBitmap(source); }

std::unique_ptr<ImageInterface> LoadOpenEXRBitmapFromFile(const std::string& path) { return OpenEXRReader().LoadFile(path); }

std::unique_ptr<ImageInterface> LoadOpenEXRBitmap(ImageDataSource& source) {
  std::unique_ptr<OpenedExr> exr = OpenExr(source);
  if (!exr) return nullptr;
  const OpenEXRLayerMap layers = LayersOf(*exr);
  static const OpenEXRLayer kEmptyLayer;
  const auto found = layers.find("default");
  const OpenEXRLayer& layer = found == layers.end() ? kEmptyLayer : found->second;
  for (const char* key : {"RGBA", "RGB", "YRYBY", "Y", "Z"}) {
    const auto group = layer.groups.find(key);
    if (group == layer.groups.end()) continue;
    std::unique_ptr<Image2D> image;
    if (ReadGroup(*exr, layer, key, group->second, &image) == GroupRead::kImage) return image;
    break;
  }
  return std::make_unique<UndefinedBitmapData>("");
}

std::vector<std::unique_ptr<ImageInterface>> LoadOpenEXRLayersFromFile(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadOpenEXRLayers(*source) : std::vector<std::unique_ptr<ImageInterface>>();
}

std::vector<std::unique_ptr<ImageInterface>> LoadOpenEXRLayers(ImageDataSource& source) {
  std::vector<std::unique_ptr<ImageInterface>> bitmaps;
  std::unique_ptr<OpenedExr> exr = OpenExr(source);
  if (!exr) return bitmaps;
  for (const auto& [layer_key, layer] : LayersOf(*exr)) {
    for (const auto& [group_key, group] : layer.groups) {
      std::unique_ptr<Image2D> image;
      const GroupRead read = ReadGroup(*exr, layer, group_key, group, &image);
      if (read == GroupRead::kFailed) return bitmaps;
      if (read == GroupRead::kSkipped) continue;
      image->SetFirstText(layer.first_name);
      image->SetSecondText(layer.second_name);
      image->SetThirdText(group_key);
      bitmaps.push_back(std::move(image));
    }
  }
  return bitmaps;
}

std::unique_ptr<Image2D> ConvertLuminanceChromaToRgb(int32_t width, int32_t height, const LuminanceChromaPlane<uint16_t>& y,
                                                     const LuminanceChromaPlane<uint16_t>& by,
                                                     const LuminanceChromaPlane<uint16_t>& ry, const LuminanceWeights& weights) {
  return ConvertPlanes(RGB16_FLOAT, width, height, y, by, ry, weights);
}

std::unique_ptr<Image2D> ConvertLuminanceChromaToRgb(int32_t width, int32_t height, const LuminanceChromaPlane<float>& y,
                                                     const LuminanceChromaPlane<float>& by,
                                                     const LuminanceChromaPlane<float>& ry, const LuminanceWeights& weights) {
  return ConvertPlanes(RGB32_FLOAT, width, height, y, by, ry, weights);
}

std::unique_ptr<Image2D> ConvertLuminanceChromaToRgb(int32_t width, int32_t height, const LuminanceChromaPlane<uint32_t>& y,
                                                     const LuminanceChromaPlane<uint32_t>& by,
                                                     const LuminanceChromaPlane<uint32_t>& ry, const LuminanceWeights& weights) {
  return ConvertPlanes(RGB32_UINT, width, height, y, by, ry, weights);
}

}  // namespace qel
