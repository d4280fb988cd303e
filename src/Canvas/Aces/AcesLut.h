#pragma once
// The 3D look-up table of the ACES look-up-table pass, built on the CPU: every entry is the parameterised
// output transform of one colour, stored as four half floats. The table is addressed through a shaper
// that spreads the scene luminance range of the transform over [0, 1] on each axis.
#include <cstdint>
#include <vector>

#include "Canvas/Aces/AcesOutputTransform.h"

namespace dravolith::aces {

enum AcesShaperMode : int32_t {
  kAcesShaperLog2 = 0,
  kAcesShaperPQ = 1,  // any other value: the identity
};

// The settings of the table, compared as a whole, byte for byte, with those of the table last built; every
// byte is a named member so that two equal settings always compare equal.
struct AcesLutRequest {
  uint8_t reserved = 0;
  uint8_t padding[3] = {};
  int32_t width = 32;
  int32_t height = 32;
  int32_t depth = 32;
  int32_t shaper_mode = kAcesShaperLog2;
  int32_t color_space = 2;  // BT.2020
  int32_t odt_kind = 5;
  int32_t output_mode = kAcesOutputScRGB;
  float min_stops = -12.0f;
  float max_stops = 10.0f;
  float max_luminance = -1.0f;  // not above 0: the kind's default
  float mid_grey_scale = 1.0f;
  float surround_gamma = 0.9811f;
  float saturation = 1.0f;
  float gamma = 2.2f;  // not used by the table
  uint8_t adapt_white_point = 1;
  uint8_t desaturate = 0;
  uint8_t alter_surround = 1;
  uint8_t luminance_only = 0;
};
static_assert(sizeof(AcesLutRequest) == 64);

bool SameAcesLutRequest(const AcesLutRequest& a, const AcesLutRequest& b);

// The look-up pass's constant block.
struct AcesLutConstants {
  float scale = 1.0f;
  float bias = 0.0f;
  uint32_t scRGB_output = 0;
  uint32_t shaper_mode = 0;
};
static_assert(sizeof(AcesLutConstants) == 16);

// The shaper of a mode over the scene luminances [min_luminance, max_luminance], and the output flag.
AcesLutConstants MakeAcesLutConstants(int32_t shaper_mode, int32_t output_mode, float min_luminance,
                                      float max_luminance);
// The table coordinate of a scene-linear value, as the look-up pass computes it per channel.
float AcesShaperEncode(const AcesLutConstants& constants, float value);
// The scene-linear value at a table coordinate: the inverse of the encoding.
float AcesShaperDecode(const AcesLutConstants& constants, float coordinate);

// A half float with the mantissa truncated: magnitudes below 2^-14 become a signed zero, from 65536 on (and
// NaN) a signed infinity.
uint16_t TruncateFloatToHalf(float x);
// Alpha of every entry: 0.875.
inline constexpr uint16_t kAcesLutAlpha = 0x3B00;

class AcesLut {
 public:
  static constexpr int kMaxSize = 128;

  AcesLut();

  // The settings of the next build; the pass's owner edits them freely.
  AcesLutRequest& Request() { return requested_; }
  const AcesLutRequest& BuiltRequest() const { return built_; }
  // True while the requested settings differ from the built ones and have not been refused as they stand.
  bool NeedsBuild() const;
  // Builds the table from the requested settings on up to thread_count threads (0: one per core). A side
  // outside 1..kMaxSize is refused: false, and the last table, its settings and constants stay.
  bool BuildLut(unsigned thread_count = 0);

  const AcesLutConstants& Constants() const { return constants_; }
  // Four halves (red, green, blue, alpha) per entry; red varies fastest, then green, then blue.
  const std::vector<uint16_t>& Entries() const { return entries_; }

 private:
  AcesLutRequest requested_;
  AcesLutRequest built_;
  AcesLutRequest refused_;
  bool has_refused_ = false;
  AcesLutConstants constants_;
  std::vector<uint16_t> entries_;
};

}  // namespace dravolith::aces
