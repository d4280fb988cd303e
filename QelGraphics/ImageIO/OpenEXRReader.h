#pragma once
// OpenEXR files through the OpenEXR library: channels are grouped into layers by their names, the
// channel groups of each layer are chosen, and each group is read into an Image2D. The library is
// called only inside a module of our own (ImageIO/OpenEXRModule), loaded with the first file read.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/ImageIO/ImageReader.h"

namespace qel {

// One bitmap of the file (see LoadOpenEXRBitmap); the layers are read by LoadOpenEXRLayers.
class OpenEXRReader final : public ImageReader {
 public:
  const char* GetName() const override { return "OpenEXR"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// Files may decode to this many bytes whatever their size, beyond it to 4096 times their size
// (bitmaps of every channel counted with three components). The floor lets any 4K RGBA half
// image through; fuzzing lowers it so that each input stays quick.
inline constexpr int64_t kOpenEXRDecodedBytesFloor = int64_t{256} << 20;
void SetOpenEXRDecodedBytesFloor(int64_t bytes);

// Pixel types as the library numbers them.
enum : int32_t { kExrUint = 0, kExrHalf = 1, kExrFloat = 2 };

struct OpenEXRChannelInfo {
  int32_t pixel_type = kExrFloat;
  int32_t x_sampling = 1;
  int32_t y_sampling = 1;
  std::string name;  // the full name in the file
};

struct OpenEXRChannelGroup {
  int32_t count = 0;
  int32_t component_size = 4;
  int32_t pixel_type = kExrFloat;
  std::vector<std::string> keys;  // channel keys in component order
  PixelFormatId format = 0;
};

struct OpenEXRLayer {
  std::string first_name;
  std::string second_name;
  std::vector<std::string> channel_keys;  // in the order the channels were met
  std::map<std::string, OpenEXRChannelInfo> channels;
  std::map<std::string, OpenEXRChannelGroup> groups;
};

using OpenEXRLayerMap = std::map<std::string, OpenEXRLayer>;

// UINT 4, HALF 2, FLOAT 4; any other type logs "Invalid OpenEXR format." and gives 0.
int32_t GetExrComponentSize(int32_t pixel_type);
// "left.diffuse.R" is layer "left.diffuse" (names "left", "diffuse"), key "R"; "diffuse.R" is layer
// "diffuse" (second name "diffuse"), key "R"; an undotted name is key of layer "default". Channels in
// the library's order.
OpenEXRLayerMap GroupChannelsIntoLayers(const std::vector<OpenEXRChannelInfo>& channels);
// The same of the library's own channel list, for code that links the library.
template <typename ChannelList>
  requires requires(const ChannelList& list) { list.begin().channel().xSampling; }
OpenEXRLayerMap GroupChannelsIntoLayers(const ChannelList& list) {
  std::vector<OpenEXRChannelInfo> channels;
  for (auto c = list.begin(); c != list.end(); ++c)
    channels.push_back({static_cast<int32_t>(c.channel().type), c.channel().xSampling, c.channel().ySampling, c.name()});
  return GroupChannelsIntoLayers(channels);
}
// Fills the layer's groups: the first of RGBA, RGB, XYZ and YRYBY whose channels are all present
// (made only when they share one type), then one group per remaining channel.
void FindChannelGroups(OpenEXRLayerMap& layers, const std::string& layer_key);

// One bitmap: of the default layer, the first of the groups RGBA, RGB, YRYBY, Y and Z. Null when
// the file is not an OpenEXR file or the library cannot open it; an empty UndefinedBitmapData
// (kind 7) when it opens but gives no image.
std::unique_ptr<ImageInterface> LoadOpenEXRBitmapFromFile(const std::string& path);
std::unique_ptr<ImageInterface> LoadOpenEXRBitmap(ImageDataSource& source);
// One bitmap per channel group of every layer, layers and groups in key order; each carries the
// layer's first and second name and the group key as its three texts. Reading stops at the first
// group that fails, keeping the bitmaps made before it.
std::vector<std::unique_ptr<ImageInterface>> LoadOpenEXRLayersFromFile(const std::string& path);
std::vector<std::unique_ptr<ImageInterface>> LoadOpenEXRLayers(ImageDataSource& source);

// The luminance weights of a file's chromaticities (red, green, blue).
struct LuminanceWeights {
  float x = 0;
  float y = 0;
  float z = 0;
};

// Luminance and chroma planes of one pixel type and where each output pixel finds its samples:
// plane rows and columns by output row and column, so windows of any origin, size and sampling
// stay inside the planes.
template <typename T>
struct LuminanceChromaPlane {
  const T* data = nullptr;
  int64_t pitch = 0;  // in samples
  std::vector<int32_t> columns;
  std::vector<int32_t> rows;
};

// R = Y (RY + 1), B = Y (BY + 1), G = (Y - wr R - wb B) / wg with the luminance weights of the
// file's chromaticities; HALF planes give RGB16_FLOAT, FLOAT give RGB32_FLOAT, UINT give RGB32_UINT.
std::unique_ptr<Image2D> ConvertLuminanceChromaToRgb(int32_t width, int32_t height,
                                                     const LuminanceChromaPlane<uint16_t>& y,
                                                     const LuminanceChromaPlane<uint16_t>& by,
                                                     const LuminanceChromaPlane<uint16_t>& ry, const LuminanceWeights& weights);
std::unique_ptr<Image2D> ConvertLuminanceChromaToRgb(int32_t width, int32_t height, const LuminanceChromaPlane<float>& y,
                                                     const LuminanceChromaPlane<float>& by,
                                                     const LuminanceChromaPlane<float>& ry, const LuminanceWeights& weights);
std::unique_ptr<Image2D> ConvertLuminanceChromaToRgb(int32_t width, int32_t height,
                                                     const LuminanceChromaPlane<uint32_t>& y,
                                                     const LuminanceChromaPlane<uint32_t>& by,
                                                     const LuminanceChromaPlane<uint32_t>& ry, const LuminanceWeights& weights);

}  // namespace qel
