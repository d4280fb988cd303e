#pragma once
// The ACES 1.0 reference rendering transform and the parameterised output transform for one colour: the
// CPU twin of the parameterised ACES pass, from which the look-up table is built too.
#include <cstdint>

#include "Canvas/Aces/AcesColor.h"
#include "Canvas/Aces/AcesToneScale.h"

namespace dravolith::aces {

enum AcesOutputMode : int32_t {
  kAcesOutputSRGB = 0,
  kAcesOutputPQ = 1,
  kAcesOutputScRGB = 2,  // linear, 1.0 = 80 cd/m^2 (or the peak, when lower)
  kAcesOutputGamma = 3,  // the GPU pass only; the CPU gives the display-linear values
};

// Everything the output transform reads, as the parameterised pass's constants hold it.
struct OdtEvaluationRecord {
  OdtParameters odt;
  Matrix3 xyz_to_display{};
  Matrix3 display_to_xyz{};
  float cinema_min = 0.0f;  // minPoint.y and maxPoint.y: the luminances of code values 0 and 1
  float cinema_max = 0.0f;
  int32_t output_mode = kAcesOutputScRGB;
  float surround_gamma = 0.9811f;
  uint8_t desaturate = 0;
  uint8_t alter_surround = 0;
  uint8_t adapt_white_point = 0;
  uint8_t luminance_only = 0;
  float saturation = 1.0f;
};

// The parameters of the parameterised ACES pass after its constant block. The minimum stops start at 0,
// which picks the kind's default.
struct ParameterizedAcesToneMapParams {
  int32_t color_space = 0;  // 0 sRGB, 1 DCI-P3, 2 BT.2020 display primaries
  int32_t odt_kind = 0;
  int32_t output_mode = kAcesOutputScRGB;
  float min_stops = 0.0f;
  float max_stops = 8.0f;
  float max_luminance = -1.0f;  // not above 0: the kind's default
  float mid_grey_scale = 1.0f;
  float surround_gamma = 0.9811f;
  float saturation = 1.0f;
  float gamma = 2.2f;  // output mode 3
  uint8_t adapt_white_point = 1;
  uint8_t desaturate = 1;
  uint8_t alter_surround = 1;
  uint8_t luminance_only = 0;
};

// AP0 in, AP0 out.
Float3 AcesRrt(const Float3& aces);
// Linear sRGB in, output code values out.
Float3 EvaluateParameterizedOdt(const Float3& rgb, const OdtEvaluationRecord& record);
// The last step of the transform: display-linear code values (0 at cinema_min, 1 at cinema_max) to the
// output encoding.
Float3 EncodeOdtOutput(const Float3& display_linear, const OdtEvaluationRecord& record);

OdtEvaluationRecord MakeOdtEvaluationRecordFrom(const OdtParameters& odt, int32_t color_space, int32_t output_mode,
                                                float surround_gamma, float saturation, uint8_t adapt_white_point,
                                                uint8_t desaturate, uint8_t alter_surround, uint8_t luminance_only);

// The record of any settings that carry the fields above by those names (the parameterised pass's and
// the look-up table's). A colour-space index outside 0..2 selects sRGB.
template <typename Settings>
OdtEvaluationRecord MakeOdtEvaluationRecord(const Settings& settings) {
  return MakeOdtEvaluationRecordFrom(
      BuildOdtParameters(settings.odt_kind, settings.min_stops, settings.max_stops, settings.max_luminance,
                         settings.mid_grey_scale),
      settings.color_space, settings.output_mode, settings.surround_gamma, settings.saturation,
      settings.adapt_white_point, settings.desaturate, settings.alter_surround, settings.luminance_only);
}

}  // namespace dravolith::aces
