/*
 * Builds fragment shader text from GLSL pieces kept as string constants. AssemblePassSource picks
 * the pieces and their order, and AssembleFragmentSource joins them under the version line into a
 * string the caller owns. The order carries meaning: GLSL needs a name declared before its use, so
 * the common library comes first, the ACES utilities that call it second, and the main piece last.
 * The constants are plain text to the C++ compiler, so a mistake inside one shows up only when the
 * assembled shader is compiled.
 */
#include "Canvas/OpenGL/ShaderLibrary.h"

namespace dravolith {

// GLSL fills a mat3 by columns, so numbers written as rows land in columns, and v * m in mul dots
// v with each written row: white through AP1_2_sRGB gives red 1.70505 - 0.62179 - 0.08326 = 1.0.
// NearestHalf drops the 13 mantissa bits a half lacks: dropped bits of 0x1000 are a tie, adding
// 0xFFF gives 0x1FFF without a carry, and an odd kept bit adds the 1 that carries to the even
// neighbour. EncodeSRGBUnit needs non-negative input, because GLSL leaves the square root of a
// negative undefined.
const char kShaderCommonLibrary[] = R"(// ---- common library ----
vec3 mul(mat3 m, vec3 v) { return v * m; }
vec3 mulinv(vec3 v, mat3 m) { return m * v; }
float log10(float x) { return log(x) / log(10.0); }
vec3 log10(vec3 x) { return log(x) / log(10.0); }
float atan2(float b, float a) { return atan(b, a); }

float sRGB_2_Linear(float c) { return c <= 0.04045 ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4); }
vec3 sRGB_2_Linear(vec3 c) { return vec3(sRGB_2_Linear(c.r), sRGB_2_Linear(c.g), sRGB_2_Linear(c.b)); }

const float HALF_MAXX = 65504.0;

// c (at least 0, at most HALF_MAXX) rounded to the nearest half float, ties to even. Targets of half floats
// may cut off what they cannot hold instead (llvmpipe and lavapipe do): a neutral grade's result, a few ulps
// below the half it came from, then lost a whole step. Below half's smallest normal the target keeps fewer
// bits and cuts the rest all the same.
vec3 NearestHalf(vec3 c) {
  uvec3 u = floatBitsToUint(c);
  return uintBitsToFloat((u + 0xFFFu + ((u >> 13u) & 1u)) & 0xFFFFE000u);
}

// moncurve_r_f3(c, 2.4, 0.055) of c in [0, 1], within 3.6e-5 (a hundredth of an 8-bit step):
// above the linear toe (which ends at 0.00303993464, slope 12.9232102) the curve is a quartic in c^(1/4).
// Every operation here costs each pixel about as much as the next, so the fewest win: two square roots
// and four steps, where pow would take a logarithm and an exponential per channel.
vec3 EncodeSRGBUnit(vec3 c) {
  vec3 u = sqrt(sqrt(c));
  vec3 curve = (((0.0817365646 * u - 0.336568922) * u + 1.12368131) * u + 0.195743948) * u - 0.0645578504;
  return mix(curve, c * 12.9232102, lessThan(c, vec3(0.00303993464)));
}

const mat3 AP0_2_AP1_MAT = mat3(1.45143950, -0.23651081, -0.21492855,
                                -0.07655388, 1.17623007, -0.09967594,
                                0.00831613, -0.00603245, 0.99771625);
const mat3 AP1_2_AP0_MAT = mat3(0.69545215, 0.14067869, 0.16386905,
                                0.04479461, 0.85967094, 0.09553432,
                                -0.00552587, 0.00402521, 1.00150073);
const mat3 AP1_2_sRGB = mat3(1.70505, -0.62179, -0.08326,
                             -0.13026, 1.14080, -0.01055,
                             -0.02400, -0.12897, 1.15297);

// No light is ACEScc of 2^-16, where the toe starts, so that the curve has no step at 0.
float ACES_to_ACEScc(float x) {
  if (x <= 0.0) return -0.3584474886;
  if (x < exp2(-15.0)) return (log2(exp2(-16.0) + x * 0.5) + 9.72) / 17.52;
  return (log2(x) + 9.72) / 17.52;
}
vec3 ACES_to_ACEScc(vec3 aces) {
  aces = clamp(aces, 0.0, HALF_MAXX);
  return vec3(ACES_to_ACEScc(aces.r), ACES_to_ACEScc(aces.g), ACES_to_ACEScc(aces.b));
}
// The toe takes 2^-16 off again, inverting ACES_to_ACEScc for dark values too.
float ACEScc_to_ACES(float x) {
  if (x <= -0.3013698630) return (exp2(x * 17.52 - 9.72) - exp2(-16.0)) * 2.0;
  if (x < (log2(HALF_MAXX) + 9.72) / 17.52) return exp2(x * 17.52 - 9.72);
  return HALF_MAXX;
}
vec3 ACEScc_to_ACES(vec3 cc) { return vec3(ACEScc_to_ACES(cc.r), ACEScc_to_ACES(cc.g), ACEScc_to_ACES(cc.b)); }
vec3 ACES_to_ACEScg(vec3 aces) { return mul(AP0_2_AP1_MAT, aces); }
)";

// Needs mul and atan2 from the common library. The floors and early returns guard divisions and
// undefined calls: rgb_2_hue leaves greys at 0 because atan of two zeros is undefined, and it
// lifts negative angles, so pure blue's -120 becomes 240. In rgb_2_saturation the 1e-2 floor keeps
// near-black noise from counting as saturated. moncurve_r derives its breakpoint yb from gamma and
// offset, about 0.00304 for 2.4 and 0.055. pq_r takes no negative C, as pow would be undefined; at
// 10000 it yields 19.6875 / 19.6875 = 1.
const char kShaderAcesUtilityLibrary[] = R"(// ---- ACES utility library ----
const float TINY = 1e-10;
const float M_PI = 3.1415927;

const mat3 AP0_2_XYZ_MAT = mat3(0.95255238, 0.0, 0.00009368,
                                0.34396642, 0.72816616, -0.07213254,
                                -0.00000004, 0.0, 1.00882506);
const mat3 XYZ_2_AP0_MAT = mat3(1.04981101, 0.0, -0.00009748,
                                -0.49590296, 1.37331295, 0.09824003,
                                0.00000004, 0.0, 0.99125212);
const mat3 AP1_2_XYZ_MAT = mat3(0.66245413, 0.13400421, 0.15618768,
                                0.27222872, 0.67408168, 0.05368952,
                                -0.00557466, 0.00406073, 1.01033902);
const mat3 XYZ_2_AP1_MAT = mat3(1.64102352, -0.32480335, -0.23642471,
                                -0.66366309, 1.61533189, 0.01675635,
                                0.01172191, -0.00828444, 0.98839492);
const vec3 AP1_RGB2Y = vec3(0.27222872, 0.67408168, 0.05368952);

float rgb_2_saturation(vec3 rgb) {
  float largest = max(max(rgb.r, rgb.g), rgb.b);
  float smallest = min(min(rgb.r, rgb.g), rgb.b);
  return (max(largest, TINY) - max(smallest, TINY)) / max(largest, 1e-2);
}

vec3 XYZ_2_xyY(vec3 XYZ) {
  float divisor = XYZ.x + XYZ.y + XYZ.z;
  if (divisor == 0.0) divisor = 1e-10;
  return vec3(XYZ.x / divisor, XYZ.y / divisor, XYZ.y);
}
vec3 xyY_2_XYZ(vec3 xyY) {
  float y = max(xyY.y, 1e-10);
  return vec3(xyY.x * xyY.z / y, xyY.z, (1.0 - xyY.x - xyY.y) * xyY.z / y);
}

float rgb_2_hue(vec3 rgb) {
  if (rgb.r == rgb.g && rgb.g == rgb.b) return 0.0;
  float hue = (180.0 / M_PI) * atan2(sqrt(3.0) * (rgb.g - rgb.b), 2.0 * rgb.r - rgb.g - rgb.b);
  return hue < 0.0 ? hue + 360.0 : hue;
}

float rgb_2_yc(vec3 rgb, float ycRadiusWeight) {
  float chroma = sqrt(rgb.b * (rgb.b - rgb.g) + rgb.g * (rgb.g - rgb.r) + rgb.r * (rgb.r - rgb.b));
  return (rgb.b + rgb.g + rgb.r + ycRadiusWeight * chroma) / 3.0;
}
float rgb_2_yc(vec3 rgb) { return rgb_2_yc(rgb, 1.75); }

float Y_2_linCV(float Y, float Ymax, float Ymin) { return (Y - Ymin) / (Ymax - Ymin); }
vec3 Y_2_linCV(vec3 Y, float Ymax, float Ymin) { return (Y - Ymin) / (Ymax - Ymin); }
float linCV_2_Y(float linCV, float Ymax, float Ymin) { return linCV * (Ymax - Ymin) + Ymin; }
vec3 linCV_2_Y(vec3 linCV, float Ymax, float Ymin) { return linCV * (Ymax - Ymin) + Ymin; }

vec3 alter_surround(vec3 linearCV, float gamma) {
  vec3 xyY = XYZ_2_xyY(mul(AP1_2_XYZ_MAT, linearCV));
  xyY.z = pow(max(xyY.z, 0.0), gamma);
  return mul(XYZ_2_AP1_MAT, xyY_2_XYZ(xyY));
}

// Row i, column j: (1 - s) times weight j, plus s on the diagonal; rows as written, for mul.
mat3 calc_sat_adjust_matrix(float sat, vec3 rgb2Y) {
  vec3 base = (1.0 - sat) * rgb2Y;
  return mat3(base + vec3(sat, 0.0, 0.0), base + vec3(0.0, sat, 0.0), base + vec3(0.0, 0.0, sat));
}

float moncurve_r(float y, float gamma, float offs) {
  float yb = pow(offs * gamma / ((gamma - 1.0) * (1.0 + offs)), gamma);
  float rs = pow((gamma - 1.0) / offs, gamma - 1.0) * pow((1.0 + offs) / gamma, gamma);
  return y >= yb ? (1.0 + offs) * pow(y, 1.0 / gamma) - offs : y * rs;
}
vec3 moncurve_r_f3(vec3 y, float gamma, float offs) {
  return vec3(moncurve_r(y.r, gamma, offs), moncurve_r(y.g, gamma, offs), moncurve_r(y.b, gamma, offs));
}

// SMPTE ST 2084 inverse EOTF of a luminance in cd/m^2 (10000 encodes to 1).
float pq_r(float C) {
  const float m1 = 0.1593017578125;
  const float m2 = 78.84375;
  const float c1 = 0.8359375;
  const float c2 = 18.8515625;
  const float c3 = 18.6875;
  float Lm1 = pow(C / 10000.0, m1);
  return pow((c1 + c2 * Lm1) / (1.0 + c3 * Lm1), m2);
}
vec3 pq_r_f3(vec3 C) { return vec3(pq_r(C.r), pq_r(C.g), pq_r(C.b)); }
)";

// A main piece joined after this must not declare these names or locations again. Pieces that
// bring their own inputs, such as kNeutralGradeShowMain, therefore have to be assembled without
// it.
const char kShaderPassInterface[] = R"(// ---- pass interface ----
layout(location = 0) in vec4 tex_coord;
layout(location = 1) in vec4 f_color;
layout(location = 0) out vec4 frag_color;
layout(binding = 0) uniform sampler2D texInput;
)";

std::string AssembleFragmentSource(std::initializer_list<std::string_view> pieces) {
  // GLSL allows only comments and white space before the version directive, so definitions have to
  // be passed as pieces, which land after it.
  std::string source = "#version 450\n";
  for (std::string_view piece : pieces) {
    // Appending goes by the view's length, so a piece does not have to end in a null character.
    source.append(piece);
    // The line feed closes a piece that ends in a line comment or a directive such as #endif,
    // which would otherwise run into the next piece's first line.
    source.push_back('\n');
  }
  return source;
}

// Leave the utility library out only for a main piece that calls none of it: kToneMapSDRMain needs
// just EncodeSRGBUnit from the common library, while kToneMapLinearMain calls moncurve_r_f3 and
// pq_r_f3. Switches such as MODE, and the ACES tone scale and rendering libraries, are not added
// here, so they have to be part of main, ahead of the code that uses them.
std::string AssemblePassSource(std::string_view main, bool with_aces_utility) {
  if (!with_aces_utility) return AssembleFragmentSource({kShaderCommonLibrary, kShaderPassInterface, main});
  return AssembleFragmentSource({kShaderCommonLibrary, kShaderAcesUtilityLibrary, kShaderPassInterface, main});
}

}  // namespace dravolith
