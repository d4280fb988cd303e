/*
 * Holds a fixed table of colour spaces and derives the matrix that takes linear RGB from one to
 * another. The table is built once, on first use, and handed out by reference; lookups by name
 * return pointers into it. A conversion goes from source RGB to XYZ, through a white point
 * adaptation when the two white point names differ, and then to target RGB through the inverse of
 * the target's own matrix. The matrix helpers return new values, so an argument may safely be
 * overwritten with the result.
 */
#include "QelCore/ColorSpaceInfo.h"

namespace qel {

namespace {

// A white point as chromaticity coordinates, which add up to about 1. The ColorSpaceInfo
// constructor turns them into XYZ, dividing by y, so y must not be zero.
struct WhitePoint {
  const char* name;
  float x, y, z;
};
constexpr WhitePoint kD60 = {"D60", 0.32168f, 0.33767f, 0.34065f};
constexpr WhitePoint kD65 = {"D65", 0.3127f, 0.329f, 0.3583f};
constexpr WhitePoint kE = {"E", 0.3333f, 0.3333f, 0.3333f};

// Each primary fills a column, and the last row is what is missing from 1: a red of (0.64, 0.33)
// gets z = 0.03. Imaginary primaries may have negative coordinates, as in ACES AP0.
Matrix3 Primaries(float rx, float ry, float gx, float gy, float bx, float by) {
  return {rx, gx, bx, ry, gy, by, 1.0f - rx - ry, 1.0f - gx - gy, 1.0f - bx - by};
}

// Takes RGB to XYZ first, while the constructor takes XYZ to RGB first. Both are plain Matrix3
// values, so the compiler would not notice a swap in the table below.
ColorSpaceInfo Make(const char* name, const WhitePoint& white, const Matrix3& primaries, const Matrix3& rgb_to_xyz,
                    const Matrix3& xyz_to_rgb) {
  return ColorSpaceInfo(name, xyz_to_rgb, rgb_to_xyz, primaries, white.name, white.x, white.y, white.z);
}

std::vector<ColorSpaceInfo> BuildColorSpaces() {
  // Shared by the REC 709 and sRGB entries, whose primaries and white point are also equal;
  // converting between those two gives the identity up to rounding.
  const Matrix3 srgb_to_xyz = {0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f,
                               0.072175f,  0.0193339f, 0.119192f,  0.9503041f};
  const Matrix3 xyz_to_srgb = {3.2404542f, -1.5371385f, -0.4985314f, -0.969266f, 1.8760108f,
                               0.041556f,  0.0556434f,  -0.2040259f, 1.0572252f};
  std::vector<ColorSpaceInfo> spaces;
  spaces.push_back(Make("ACES AP0", kD60, Primaries(0.7347f, 0.2653f, 0.0f, 1.0f, 0.0001f, -0.077f),
                        {0.9525524f, 0.0f, 0.0000936786f, 0.34396645f, 0.7281661f, -0.07213254f, 0.0f, 0.0f, 1.0088252f},
                        {1.049811f, 0.0f, -0.0000974845f, -0.49590302f, 1.3733131f, 0.09824003f, 0.0f, 0.0f, 0.991252f}));
  spaces.push_back(Make("ACES AP1", kD60, Primaries(0.713f, 0.293f, 0.165f, 0.83f, 0.128f, 0.044f),
                        {0.6624542f, 0.1340042f, 0.15618768f, 0.27222872f, 0.67408174f, 0.053689517f, -0.0055746497f,
                         0.0040607336f, 1.0103391f},
                        {1.64102333f, -0.324803281f, -0.236424677f, -0.663662872f, 1.61533165f, 0.0167563426f,
                         0.0117218945f, -0.00828444234f, 0.988394859f}));
  spaces.push_back(Make("Adobe RGB", kD65, Primaries(0.64f, 0.33f, 0.21f, 0.71f, 0.15f, 0.06f),
                        {0.57667f, 0.18556f, 0.18823f, 0.29734f, 0.62736f, 0.07529f, 0.02703f, 0.07069f, 0.99134f},
                        {2.04158224f, -0.565013479f, -0.344732543f, -0.969230612f, 1.87597687f, 0.0415558533f,
                         0.0134473986f, -0.118365536f, 1.01517193f}));
  spaces.push_back(Make("CIE RGB", kE, Primaries(0.735f, 0.265f, 0.274f, 0.717f, 0.167f, 0.009f),
                        {0.488718f, 0.3106803f, 0.2006017f, 0.1762044f, 0.8129847f, 0.0108109f, 0.0f, 0.0102048f,
                         0.9897952f},
                        {2.37067401f, -0.900040295f, -0.470633714f, -0.513884787f, 1.42530348f, 0.0885813029f,
                         0.00529815812f, -0.0146948955f, 1.00939674f}));
  spaces.push_back(Make("DCI-P3", kD65, Primaries(0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f),
                        {0.4865709f, 0.2656677f, 0.1982173f, 0.2289746f, 0.6917385f, 0.0792869f, 0.0f, 0.0451134f,
                         1.0439444f},
                        {2.49349732f, -0.931383812f, -0.402710883f, -0.829489263f, 1.76266423f, 0.0236247634f,
                         0.0358458563f, -0.076172425f, 0.956884492f}));
  // The two matrices of this entry are not inverses of each other: the RGB to XYZ slot holds LMS'
  // to Lab, and the other slot XYZ to LMS. Code that treats the slots as a matching pair must
  // leave this entry out.
  spaces.push_back(Make("Oklab", kD65,
                        Primaries(0.095040806f, 0.89326096f, -0.93125474f, 2.8497825f, 0.011243962f, -1.2442044f),
                        {0.21045426f, 0.7936178f, -0.004072047f, 1.9779985f, -2.4285922f, 0.4505937f, 0.025904037f,
                         0.78277177f, -0.80867577f},
                        {0.818933f, 0.36186674f, -0.12885971f, 0.032984544f, 0.9293119f, 0.03614564f, 0.0482003f,
                         0.26436627f, 0.6338517f}));
  spaces.push_back(Make("REC 2020", kD65, Primaries(0.708f, 0.292f, 0.17f, 0.797f, 0.131f, 0.046f),
                        {0.637f, 0.1446f, 0.1689f, 0.2627f, 0.678f, 0.0593f, 0.0f, 0.0281f, 1.061f},
                        {1.71650251f, -0.355584689f, -0.253375214f, -0.666625609f, 1.61644657f, 0.0157754797f,
                         0.0176552117f, -0.0428106961f, 0.942089264f}));
  spaces.push_back(Make("REC 709", kD65, Primaries(0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f), srgb_to_xyz, xyz_to_srgb));
  spaces.push_back(Make("Red Log3G10", kD65, Primaries(0.780308f, 0.304253f, 0.121595f, 1.493994f, 0.095612f, -0.084589f),
                        {0.735275f, 0.068609f, 0.146571f, 0.286694f, 0.842979f, -0.129673f, -0.079681f, -0.347343f,
                         1.516081f},
                        {1.41280662f, -0.17752241f, -0.151770481f, -0.486203192f, 1.29069626f, 0.157400392f,
                         -0.0371388013f, 0.286375956f, 0.687680078f}));
  spaces.push_back(Make("sRGB", kD65, Primaries(0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f), srgb_to_xyz, xyz_to_srgb));
  return spaces;
}

Matrix3 Diagonal(float a, float b, float c) { return {a, 0, 0, 0, b, 0, 0, 0, c}; }

// Multiplies the matrix by a column vector: each result is the dot product of one row with v.
std::array<float, 3> Apply(const Matrix3& m, const std::array<float, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

}  // namespace

// The product applies b first and then a, because vectors stand on the right. Chains therefore
// read from right to left.
Matrix3 MultiplyMatrix3(const Matrix3& a, const Matrix3& b) {
  Matrix3 result{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      result[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    }
  }
  return result;
}

// Divides the transposed cofactors by the determinant. The first three cofactors serve twice, for
// the determinant and as the first column of the result. For a diagonal of 2, 4, 5, c00 is 20 and
// the determinant 40, so the first element becomes 0.5.
Matrix3 InvertMatrix3(const Matrix3& m) {
  const float c00 = m[4] * m[8] - m[5] * m[7];
  const float c01 = m[5] * m[6] - m[3] * m[8];
  const float c02 = m[3] * m[7] - m[4] * m[6];
  const float determinant = m[0] * c00 + m[1] * c01 + m[2] * c02;
  // Only an exact zero is caught; a nearly singular matrix still gets inverted, with very large
  // elements. A caller cannot tell from the result alone that the inversion was skipped.
  if (determinant == 0.0f) return m;
  const float inverse = 1.0f / determinant;
  return {c00 * inverse,
          (m[2] * m[7] - m[1] * m[8]) * inverse,
          (m[1] * m[5] - m[2] * m[4]) * inverse,
          c01 * inverse,
          (m[0] * m[8] - m[2] * m[6]) * inverse,
          (m[2] * m[3] - m[0] * m[5]) * inverse,
          c02 * inverse,
          (m[1] * m[6] - m[0] * m[7]) * inverse,
          (m[0] * m[4] - m[1] * m[3]) * inverse};
}

// Scales the white point so that its luminance is 1: D65 at (0.3127, 0.329, 0.3583) becomes XYZ of
// about (0.9505, 1, 1.0891). The matrices are stored as given, without a check that they are
// inverses or agree with the primaries.
ColorSpaceInfo::ColorSpaceInfo(const std::string& name, const Matrix3& xyz_to_rgb, const Matrix3& rgb_to_xyz,
                               const Matrix3& primaries, const std::string& white_point_name, float white_x,
                               float white_y, float white_z)
    : name_(name),
      white_point_name_(white_point_name),
      xyz_to_rgb_(xyz_to_rgb),
      rgb_to_xyz_(rgb_to_xyz),
      primaries_(primaries),
      white_x_(white_x),
      white_y_(white_y),
      white_z_(white_z),
      white_X_(white_x / white_y),
      white_Y_(1.0f),
      white_Z_(white_z / white_y) {
  // The record's chromaticities are worked out again from XYZ, so they add up to 1 even when the
  // input was rounded: E, given as three times 0.3333, ends up as thirds.
  float sum = white_X_ + white_Y_ + white_Z_;
  white_record_.X = white_X_;
  white_record_.Y = white_Y_;
  white_record_.Z = white_Z_;
  white_record_.x = white_X_ / sum;
  white_record_.y = white_Y_ / sum;
  white_record_.z = 1.0f - white_record_.x - white_record_.y;
  // The record carries this name for every space; the real name of the white point comes from
  // GetWhitePointName().
  white_record_.name = "Custom";
}

const std::vector<ColorSpaceInfo>& GetColorSpaces() {
  // Initialisation of a local static is thread-safe, and the vector is const from then on, so
  // references and pointers into it stay valid until static destruction.
  static const std::vector<ColorSpaceInfo> spaces = BuildColorSpaces();
  return spaces;
}

// A linear search for an exact, case-sensitive match: "sRGB" is found, "srgb" gives null.
const ColorSpaceInfo* FindColorSpace(const std::string& name) {
  for (const ColorSpaceInfo& space : GetColorSpaces()) {
    if (space.GetName() == name) return &space;
  }
  return nullptr;
}

const Matrix3& GetBradfordMatrix() {
  static constexpr Matrix3 kBradford = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
  return kBradford;
}

// Rounded constants, so the product with the Bradford matrix is only approximately the identity.
const Matrix3& GetBradfordInverseMatrix() {
  static constexpr Matrix3 kInverse = {0.9869929f, -0.1470543f, 0.1599627f, 0.4323053f, 0.5183603f,
                                       0.0492912f, -0.0085287f, 0.0400428f, 0.9684867f};
  return kInverse;
}

Matrix3 GetColorSpaceConversionMatrix(const ColorSpaceInfo& target, const ColorSpaceInfo& source) {
  Matrix3 adaptation = Diagonal(1, 1, 1);
  // Names decide here, not coordinates: two white points with equal values but different names
  // still go through the adaptation, which then changes almost nothing.
  if (target.GetWhitePointName() != source.GetWhitePointName()) {
    // Both whites are taken to cone responses, and the ratio for each cone becomes its gain. After
    // the way back to XYZ, the source's white lands on the target's white, so neutral colours stay
    // neutral.
    const std::array<float, 3> rho_source = Apply(GetBradfordMatrix(), source.GetWhiteXyz());
    const std::array<float, 3> rho_target = Apply(GetBradfordMatrix(), target.GetWhiteXyz());
    const Matrix3 scale = Diagonal(rho_target[0] / rho_source[0], rho_target[1] / rho_source[1],
                                   rho_target[2] / rho_source[2]);
    adaptation = MultiplyMatrix3(GetBradfordInverseMatrix(), MultiplyMatrix3(scale, GetBradfordMatrix()));
  }
  // Read from right to left: source RGB to XYZ, adaptation, XYZ to target RGB. The inverse is
  // computed from the target's RGB to XYZ matrix instead of taken from its stored XYZ to RGB, so
  // the rounding of the stored pair does not enter, and a space converted to itself gives the
  // identity within float precision.
  return MultiplyMatrix3(InvertMatrix3(target.GetRgbToXyz()), MultiplyMatrix3(adaptation, source.GetRgbToXyz()));
}

}  // namespace qel

