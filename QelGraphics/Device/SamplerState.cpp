/*
 * Converts wrap, filter and comparison values by switch, arithmetic or table, with a fallback for
 * values that have no match. TextureSamplerState holds OpenGL values, so toolkit values go through
 * WrapModeToGL and FilterToGL before they reach its setters. The setters change records and raise
 * dirty flags without calling the driver; Apply then sends the dirty groups through the dispatch
 * table and lowers the flags. The target steers both halves: it limits what SetFilters and SetWrap
 * store and what Apply sends.
 */
#include "QelGraphics/Device/SamplerState.h"

#include <GL/glew.h>

#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

using Parameter = TextureSamplerState::Parameter;

// Every texture starts from a copy of these.
constexpr std::array<Parameter, TextureSamplerState::kRecordCount> kDefaults = [] {
  // Built at compile time. Each record uses just one of its value fields, integer, float or
  // colour, and the others stay zero.
  std::array<Parameter, TextureSamplerState::kRecordCount> records{};
  // Dirty from the start because the driver's own defaults differ: OpenGL gives an ordinary
  // texture a mipmap minification filter, under which one without a full mip chain is incomplete.
  for (Parameter& record : records) record.dirty = 1;
  records[TextureSamplerState::kWrapS].int_value = GL_REPEAT;
  records[TextureSamplerState::kWrapT].int_value = GL_REPEAT;
  records[TextureSamplerState::kWrapR].int_value = GL_REPEAT;
  records[TextureSamplerState::kMinFilter].int_value = GL_NEAREST;
  records[TextureSamplerState::kMagFilter].int_value = GL_NEAREST;
  records[TextureSamplerState::kThirdFilter].int_value = GL_NEAREST;
  records[TextureSamplerState::kBaseLevel].int_value = 0;
  records[TextureSamplerState::kMaxLevel].int_value = 1000;
  records[TextureSamplerState::kMinLod].float_value = -1000.0f;
  records[TextureSamplerState::kMaxLod].float_value = 1000.0f;
  // Red, green and blue stay 0, which makes the default border opaque black.
  records[TextureSamplerState::kBorderColour].colour[3] = 1.0f;
  records[TextureSamplerState::kSRGBDecode].int_value = GL_DECODE_EXT;
  return records;
}();

// Rectangle textures have no mip levels, so a mipmap filter becomes GL_LINEAR, even
// GL_NEAREST_MIPMAP_NEAREST.
uint32_t RectangleFilter(uint32_t filter) { return filter == GL_NEAREST || filter == GL_LINEAR ? filter : GL_LINEAR; }

// OpenGL rejects the repeating and mirroring modes for rectangle textures, so they turn into
// clamping to the edge.
uint32_t RectangleWrap(uint32_t wrap) {
  return wrap == GL_CLAMP || wrap == GL_CLAMP_TO_BORDER || wrap == GL_CLAMP_TO_EDGE ? wrap : GL_CLAMP_TO_EDGE;
}

// The first two fields are TextureFilter values, the last two D3D12_FILTER values.
struct D3D12FilterRow {
  int32_t min;
  int32_t mag;
  int32_t plain;
  int32_t comparison;
};

// Holds all 12 pairs of six minification and two magnification filters. In the plain value 0x10
// stands for linear minification, 0x04 for linear magnification and 0x01 for linear mip blending;
// comparison adds 0x80. So min 5 with mag 0 gives 0x10 + 0x01 = 0x11, or 0x91 when comparing. The
// first row doubles as the fallback and must stay point sampling.
constexpr D3D12FilterRow kD3D12Filters[] = {
    {0, 0, 0x00, 0x80}, {0, 1, 0x04, 0x84}, {1, 0, 0x10, 0x90}, {1, 1, 0x14, 0x94},
    {2, 0, 0x00, 0x80}, {4, 0, 0x01, 0x81}, {2, 1, 0x04, 0x84}, {4, 1, 0x05, 0x85},
    {3, 0, 0x10, 0x90}, {5, 0, 0x11, 0x91}, {3, 1, 0x14, 0x94}, {5, 1, 0x15, 0x95},
};

}  // namespace

uint32_t WrapModeToGL(int32_t wrap) {
  switch (wrap) {
    case WRAP_MIRRORED_REPEAT: return GL_MIRRORED_REPEAT;
    case WRAP_CLAMP_TO_EDGE: return GL_CLAMP_TO_EDGE;
    case WRAP_CLAMP_TO_BORDER: return GL_CLAMP_TO_BORDER;
    case WRAP_MIRROR_CLAMP_TO_EDGE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
  }
}

// Four of the results are mipmap filters, which OpenGL accepts for minification only.
uint32_t FilterToGL(int32_t filter) {
  switch (filter) {
    case FILTER_LINEAR: return GL_LINEAR;
    case FILTER_NEAREST_MIPMAP_NEAREST: return GL_NEAREST_MIPMAP_NEAREST;
    case FILTER_LINEAR_MIPMAP_NEAREST: return GL_LINEAR_MIPMAP_NEAREST;
    case FILTER_NEAREST_MIPMAP_LINEAR: return GL_NEAREST_MIPMAP_LINEAR;
    case FILTER_LINEAR_MIPMAP_LINEAR: return GL_LINEAR_MIPMAP_LINEAR;
    default: return GL_NEAREST;
  }
}

// D3D12 lists the same modes in the same order but counts from 1, so WRAP_CLAMP_TO_EDGE, 2,
// becomes 3.
int32_t WrapModeToD3D12(int32_t wrap) { return wrap >= 0 && wrap <= 4 ? wrap + 1 : 1; }

// Both interfaces order the functions alike, so an offset is enough: GL_LEQUAL is two past GL_LESS
// and gives 2 + 2 = 4. GL_NEVER and unknown values give 1, D3D12's never.
int32_t CompareFuncToD3D12(uint32_t gl_function) {
  return gl_function >= GL_LESS && gl_function <= GL_ALWAYS ? static_cast<int32_t>(gl_function - GL_LESS) + 2 : 1;
}

// A pair without a row, such as a mipmap filter for magnification, falls back to point sampling on
// both sides, even if the minification filter is linear.
int32_t FilterToD3D12(int32_t min_filter, int32_t mag_filter, uint32_t comparison_mode) {
  const D3D12FilterRow* row = &kD3D12Filters[0];
  for (const D3D12FilterRow& candidate : kD3D12Filters) {
    if (candidate.min == min_filter && candidate.mag == mag_filter) {
      row = &candidate;
      break;
    }
  }
  return comparison_mode == GL_COMPARE_REF_TO_TEXTURE ? row->comparison : row->plain;
}

int32_t FilterToVkMagFilter(int32_t filter) { return filter == FILTER_LINEAR ? 1 : 0; }

// Vulkan splits an OpenGL-style minification filter in two: this gives the half used within a
// level, FilterToVkMipmapMode the half between levels. FILTER_LINEAR_MIPMAP_NEAREST gives 1 here
// and 0 there.
int32_t FilterToVkMinFilter(int32_t filter) {
  return filter == FILTER_LINEAR || filter == FILTER_LINEAR_MIPMAP_NEAREST || filter == FILTER_LINEAR_MIPMAP_LINEAR
             ? 1
             : 0;
}

// The plain filters give 0, the nearest level, which does not switch mip levels off; keeping a
// Vulkan sampler on the base level takes its LOD limits.
int32_t FilterToVkMipmapMode(int32_t filter) {
  return filter == FILTER_NEAREST_MIPMAP_LINEAR || filter == FILTER_LINEAR_MIPMAP_LINEAR ? 1 : 0;
}

// VkSamplerAddressMode numbers these five modes as WrapMode does, so renumbering that enum would
// break this.
int32_t WrapModeToVkAddressMode(int32_t wrap) { return wrap >= 0 && wrap <= 4 ? wrap : 0; }

TextureSamplerState::TextureSamplerState(uint32_t target) : records_(kDefaults), target_(target) {}

bool TextureSamplerState::IsRectangle() const { return target_ == GL_TEXTURE_RECTANGLE; }

// An equal value leaves the flag as it was, so a change still waiting for Apply is not lost.
void TextureSamplerState::StoreInt(Record record, int32_t value) {
  Parameter& parameter = records_[record];
  if (parameter.int_value == value) return;
  parameter.int_value = value;
  parameter.dirty = 1;
}

void TextureSamplerState::StoreFloat(Record record, float value) {
  Parameter& parameter = records_[record];
  if (parameter.float_value == value) return;
  parameter.float_value = value;
  parameter.dirty = 1;
}

// Values are narrowed before they are compared and stored, so asking a rectangle texture for the
// same mipmap filter twice does not mark it dirty again. The target must be set first, since
// stored values are not narrowed later.
void TextureSamplerState::SetFilters(uint32_t min_filter, uint32_t mag_filter) {
  if (IsRectangle()) {
    min_filter = RectangleFilter(min_filter);
    mag_filter = RectangleFilter(mag_filter);
  }
  StoreInt(kMinFilter, static_cast<int32_t>(min_filter));
  StoreInt(kMagFilter, static_cast<int32_t>(mag_filter));
}

void TextureSamplerState::SetWrap(uint32_t wrap_s, uint32_t wrap_t, uint32_t wrap_r) {
  if (IsRectangle()) {
    wrap_s = RectangleWrap(wrap_s);
    wrap_t = RectangleWrap(wrap_t);
    wrap_r = RectangleWrap(wrap_r);
  }
  StoreInt(kWrapS, static_cast<int32_t>(wrap_s));
  StoreInt(kWrapT, static_cast<int32_t>(wrap_t));
  StoreInt(kWrapR, static_cast<int32_t>(wrap_r));
}

void TextureSamplerState::SetLevelRange(int32_t base_level, int32_t max_level) {
  StoreInt(kBaseLevel, base_level);
  StoreInt(kMaxLevel, max_level);
}

void TextureSamplerState::SetLOD(float min_lod, float max_lod) {
  StoreFloat(kMinLod, min_lod);
  StoreFloat(kMaxLod, max_lod);
}

// The four channels share one flag because Apply sends the colour as a whole.
void TextureSamplerState::SetBorderColour(float red, float green, float blue, float alpha) {
  Parameter& parameter = records_[kBorderColour];
  const float colour[4] = {red, green, blue, alpha};
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    if (parameter.colour[i] != colour[i]) {
      parameter.colour[i] = colour[i];
      changed = true;
    }
  }
  if (changed) parameter.dirty = 1;
}

void TextureSamplerState::SetSRGBDecode(uint32_t mode) { StoreInt(kSRGBDecode, static_cast<int32_t>(mode)); }

void TextureSamplerState::Apply() {
  // The flags stay raised here, so values set before the texture has a name are written by the
  // first Apply after it gets one.
  if (name_ == 0) return;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  auto clear = [this](std::initializer_list<Record> records) {
    for (Record record : records) records_[record].dirty = 0;
  };
  auto any_dirty = [this](std::initializer_list<Record> records) {
    for (Record record : records) {
      if (records_[record].dirty) return true;
    }
    return false;
  };
  // Multisample textures refuse every sampler parameter; only their level range is theirs.
  const bool multisample = target_ == GL_TEXTURE_2D_MULTISAMPLE;

  // One dirty record sends its whole group.
  if (any_dirty({kMinFilter, kMagFilter})) {
    if (!multisample) {
      gl.TextureParameteri(name_, GL_TEXTURE_MIN_FILTER, records_[kMinFilter].int_value);
      gl.TextureParameteri(name_, GL_TEXTURE_MAG_FILTER, records_[kMagFilter].int_value);
    }
    // Cleared outside the multisample test, so a group the target refuses is not examined again at
    // each Apply.
    clear({kMinFilter, kMagFilter});
  }
  if (any_dirty({kWrapS, kWrapT, kWrapR})) {
    if (!multisample) {
      gl.TextureParameteri(name_, GL_TEXTURE_WRAP_S, records_[kWrapS].int_value);
      gl.TextureParameteri(name_, GL_TEXTURE_WRAP_T, records_[kWrapT].int_value);
      gl.TextureParameteri(name_, GL_TEXTURE_WRAP_R, records_[kWrapR].int_value);
    }
    clear({kWrapS, kWrapT, kWrapR});
  }
  if (any_dirty({kMinLod, kMaxLod})) {
    // Written as floats: fractional limits are what mip-level clamping is for.
    if (!IsRectangle() && !multisample) {
      gl.TextureParameterf(name_, GL_TEXTURE_MIN_LOD, records_[kMinLod].float_value);
      gl.TextureParameterf(name_, GL_TEXTURE_MAX_LOD, records_[kMaxLod].float_value);
    }
    clear({kMinLod, kMaxLod});
  }
  if (any_dirty({kBaseLevel, kMaxLevel})) {
    // Sent for every target. OpenGL accepts only base level 0 on rectangle and multisample
    // textures, which is the default here.
    gl.TextureParameteri(name_, GL_TEXTURE_BASE_LEVEL, records_[kBaseLevel].int_value);
    gl.TextureParameteri(name_, GL_TEXTURE_MAX_LEVEL, records_[kMaxLevel].int_value);
    clear({kBaseLevel, kMaxLevel});
  }
  if (any_dirty({kBorderColour})) {
    if (!multisample) gl.TextureParameterfv(name_, GL_TEXTURE_BORDER_COLOR, records_[kBorderColour].colour);
    clear({kBorderColour});
  }
  if (any_dirty({kSRGBDecode})) {
    if (!multisample) gl.TextureParameteri(name_, GL_TEXTURE_SRGB_DECODE_EXT, records_[kSRGBDecode].int_value);
    clear({kSRGBDecode});
  }
}

}  // namespace qel
