#include <gtest/gtest.h>

#include <array>
#include <string>

#include "QelCore/ColorSpaceInfo.h"

namespace qel {
namespace {

using Matrix3d = std::array<double, 9>;

// Element (i, j) is row i of a times column j of b. The sums build up in r, which therefore has to
// start at zero.
Matrix3d Multiply(const Matrix3d& a, const Matrix3d& b) {
  Matrix3d r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}

// Gauss-Jordan with partial pivoting: a second way to the inverse.
Matrix3d Invert(Matrix3d m) {
  // inv receives the same row operations as m; once m has become the identity, inv is the inverse.
  Matrix3d inv = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    // The largest value at or below the diagonal becomes the divisor, which keeps rounding errors
    // small. The matrix must be invertible, or d below would be zero.
    int pivot = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::abs(m[r * 3 + c]) > std::abs(m[pivot * 3 + c])) pivot = r;
    for (int k = 0; k < 3; ++k) {
      std::swap(m[c * 3 + k], m[pivot * 3 + k]);
      std::swap(inv[c * 3 + k], inv[pivot * 3 + k]);
    }
    // Copied out, as the loop turns this very element into 1 and the ones after it still need the
    // old value.
    double d = m[c * 3 + c];
    for (int k = 0; k < 3; ++k) {
      m[c * 3 + k] /= d;
      inv[c * 3 + k] /= d;
    }
    for (int r = 0; r < 3; ++r) {
      // Rows above and below the pivot are both cleared, so no back substitution is needed.
      if (r == c) continue;
      double f = m[r * 3 + c];
      for (int k = 0; k < 3; ++k) {
        m[r * 3 + k] -= f * m[c * 3 + k];
        inv[r * 3 + k] -= f * inv[c * 3 + k];
      }
    }
  }
  return inv;
}

// Float to double is exact, so the differences seen later come from the library's values and not
// from this step.
Matrix3d ToDouble(const Matrix3& m) {
  Matrix3d d;
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  return d;
}

void ExpectNear(const Matrix3d& a, const Matrix3d& b, double tolerance, const std::string& what) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << what << " element " << i;
}

const Matrix3d kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(ColorSpace, TheTenSpacesAndTheirMatrices) {
  const char* names[] = {"ACES AP0", "ACES AP1", "Adobe RGB", "CIE RGB",     "DCI-P3",
                         "Oklab",    "REC 2020", "REC 709",   "Red Log3G10", "sRGB"};
  // A wrong count stops the test here, before the loop indexes by position. The names are expected
  // in exactly this order.
  ASSERT_EQ(GetColorSpaces().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(GetColorSpaces()[i].GetName(), names[i]);
  EXPECT_EQ(FindColorSpace("nope"), nullptr);

  for (const ColorSpaceInfo& space : GetColorSpaces()) {
    const std::string& name = space.GetName();
    // Its two matrices are separate steps, not inverses of each other, so their product is not the
    // identity.
    if (name == "Oklab") continue;
    ExpectNear(Multiply(ToDouble(space.GetXyzToRgb()), ToDouble(space.GetRgbToXyz())), kIdentity, 2e-6, name);
    // The stored RGB-to-XYZ columns sum to the white point the matrix was made for.
    const Matrix3& m = space.GetRgbToXyz();
    EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-4) << name;
    const WhitePointRecord& white = space.GetWhiteRecord();
    EXPECT_EQ(white.name, "Custom");
    EXPECT_EQ(white.Y, 1.0f);
  }
  // The Oklab slots hold the two Oklab steps: XYZ to LMS, and LMS' to Lab.
  const ColorSpaceInfo* oklab = FindColorSpace("Oklab");
  ASSERT_NE(oklab, nullptr);
  EXPECT_EQ(oklab->GetXyzToRgb()[0], 0.818933f);
  EXPECT_EQ(oklab->GetXyzToRgb()[8], 0.6338517f);
  EXPECT_EQ(oklab->GetRgbToXyz()[0], 0.21045426f);
  EXPECT_EQ(oklab->GetRgbToXyz()[8], -0.80867577f);
  EXPECT_EQ(FindColorSpace("ACES AP0")->GetWhitePointName(), "D60");
  EXPECT_EQ(FindColorSpace("CIE RGB")->GetWhitePointName(), "E");
  std::array<float, 3> d65 = FindColorSpace("sRGB")->GetWhiteXyz();
  // X = x / y and Z = (1 - x - y) / y at Y = 1; 0.3583 is 1 - 0.3127 - 0.329, giving about 0.9505
  // and 1.0891.
  EXPECT_NEAR(d65[0], 0.3127 / 0.329, 1e-6);
  EXPECT_NEAR(d65[2], 0.3583 / 0.329, 1e-6);
}

struct Chromaticity {
  double x, y;
};

// Published chromaticities: ITU-R BT.709 (shared by sRGB, IEC 61966-2-1), ITU-R BT.2020, Adobe RGB
// (1998), P3 of SMPTE EG 432-1 with the D65 white, ACES AP0 (SMPTE ST 2065-1) and AP1 with the ACES
// white, the CIE 1931 RGB primaries with the equal-energy white, and REDWideGamutRGB.
struct PublishedSpace {
  const char* name;
  Chromaticity white, red, green, blue;
  double tolerance = 5e-4;  // the matrices are kept to about four decimals
};
constexpr Chromaticity kD65 = {0.3127, 0.3290};
constexpr Chromaticity kAcesWhite = {0.32168, 0.33767};
// Nine of the ten spaces; Oklab is left out because its slots hold no RGB-to-XYZ matrix to
// compare.
const PublishedSpace kPublishedSpaces[] = {
    {"ACES AP0", kAcesWhite, {0.7347, 0.2653}, {0.0, 1.0}, {0.0001, -0.0770}},
    {"ACES AP1", kAcesWhite, {0.713, 0.293}, {0.165, 0.830}, {0.128, 0.044}},
    {"Adobe RGB", kD65, {0.64, 0.33}, {0.21, 0.71}, {0.15, 0.06}},
    // Kept to three decimals.
    {"CIE RGB", {1.0 / 3, 1.0 / 3}, {0.73467, 0.26533}, {0.27376, 0.71741}, {0.16658, 0.00886}, 1e-3},
    {"DCI-P3", kD65, {0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}},
    {"REC 2020", kD65, {0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}},
    {"REC 709", kD65, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},
    {"Red Log3G10", kD65, {0.780308, 0.304253}, {0.121595, 1.493994}, {0.095612, -0.084589}},
    {"sRGB", kD65, {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}},
};

TEST(ColorSpace, PrimariesWhitesAndMatricesAreThePublishedOnes) {
  for (const PublishedSpace& published : kPublishedSpaces) {
    SCOPED_TRACE(published.name);
    const double tolerance = published.tolerance;
    const ColorSpaceInfo* space = FindColorSpace(published.name);
    ASSERT_NE(space, nullptr);
    const Chromaticity primaries[3] = {published.red, published.green, published.blue};
    // The primaries are stored by column: for colour c, x is at c, y at 3 + c and z = 1 - x - y at
    // 6 + c.
    const Matrix3& p = space->GetPrimaries();
    const Matrix3& m = space->GetRgbToXyz();
    for (int c = 0; c < 3; ++c) {
      SCOPED_TRACE(c);
      EXPECT_NEAR(p[c], primaries[c].x, tolerance);
      EXPECT_NEAR(p[3 + c], primaries[c].y, tolerance);
      EXPECT_NEAR(p[6 + c], 1.0 - primaries[c].x - primaries[c].y, tolerance);
      // Column c of RGB to XYZ is the primary's XYZ: its chromaticity is the primary's.
      const double sum = double{m[c]} + m[3 + c] + m[6 + c];
      EXPECT_NEAR(m[c] / sum, primaries[c].x, tolerance);
      EXPECT_NEAR(m[3 + c] / sum, primaries[c].y, tolerance);
    }
    // Full red, green and blue together make the white, at Y = 1.
    const Chromaticity w = published.white;
    const double white[3] = {w.x / w.y, 1.0, (1.0 - w.x - w.y) / w.y};
    for (int row = 0; row < 3; ++row) {
      EXPECT_NEAR(double{m[row * 3]} + m[row * 3 + 1] + m[row * 3 + 2], white[row], tolerance) << "row " << row;
      EXPECT_NEAR(space->GetWhiteXyz()[row], white[row], tolerance) << "row " << row;
    }
    EXPECT_NEAR(space->GetWhiteRecord().x, w.x, 1e-4);
    EXPECT_NEAR(space->GetWhiteRecord().y, w.y, 1e-4);
  }
}

TEST(ColorSpace, MatricesAsTheStandardsPrintThem) {
  struct Case {
    const char* name;
    bool to_xyz;  // RGB to XYZ, else XYZ to RGB
    // A case may cover part of a matrix: first_row 1 with rows 1 compares elements 3 to 5, the Y
    // row, with the first three values. The rest of values stays zero and is not read.
    int first_row, rows;
    std::array<double, 9> values;
    double tolerance;
  };
  const Case cases[] = {
      // IEC 61966-2-1, both ways, to four decimals.
      {"sRGB", true, 0, 3, {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505}, 5e-4},
      {"sRGB", false, 0, 3, {3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570}, 5e-4},
      {"REC 709", true, 0, 3, {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505}, 5e-4},
      // The luminance coefficients of ITU-R BT.709 and BT.2020.
      {"REC 709", true, 1, 1, {0.2126, 0.7152, 0.0722}, 1e-4},
      {"REC 2020", true, 1, 1, {0.2627, 0.6780, 0.0593}, 1e-4},
      // ACES AP0 of SMPTE ST 2065-1, both ways.
      {"ACES AP0", true, 0, 3, {0.9525523959, 0, 0.0000936786, 0.3439664498, 0.7281660966, -0.0721325464, 0, 0, 1.0088251844},
       1e-6},
      {"ACES AP0", false, 0, 3, {1.0498110175, 0, -0.0000974845, -0.4959030231, 1.3733130458, 0.0982400361, 0, 0, 0.9912520182},
       1e-6},
  };
  for (const Case& c : cases) {
    const ColorSpaceInfo* space = FindColorSpace(c.name);
    ASSERT_NE(space, nullptr) << c.name;
    const Matrix3& m = c.to_xyz ? space->GetRgbToXyz() : space->GetXyzToRgb();
    for (int i = 0; i < c.rows * 3; ++i)
      EXPECT_NEAR(m[c.first_row * 3 + i], c.values[i], c.tolerance)
          << c.name << (c.to_xyz ? " RGB to XYZ" : " XYZ to RGB") << " element " << c.first_row * 3 + i;
  }
}

TEST(ColorSpace, InverseAndProduct) {
  Matrix3 m = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  ExpectNear(ToDouble(MultiplyMatrix3(m, InvertMatrix3(m))), kIdentity, 1e-6, "m * inverse(m)");
  // The second row is twice the first, so the determinant is 0 and there is no inverse; the
  // function then hands its input back unchanged.
  Matrix3 singular = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  EXPECT_EQ(InvertMatrix3(singular), singular);
  ExpectNear(Multiply(ToDouble(GetBradfordMatrix()), ToDouble(GetBradfordInverseMatrix())), kIdentity, 1e-6,
             "Bradford");
}

TEST(ColorSpace, SameWhiteNeedsNoAdaptation) {
  // The target space is the first argument and the source the second. Both spaces share primaries
  // and white, so the result must be the identity.
  Matrix3 m = GetColorSpaceConversionMatrix(*FindColorSpace("REC 709"), *FindColorSpace("sRGB"));
  ExpectNear(ToDouble(m), kIdentity, 1e-6, "sRGB to REC 709");
  // The second factor takes sRGB to DCI-P3 and the first brings it back.
  Matrix3 back = MultiplyMatrix3(GetColorSpaceConversionMatrix(*FindColorSpace("sRGB"), *FindColorSpace("DCI-P3")),
                                 GetColorSpaceConversionMatrix(*FindColorSpace("DCI-P3"), *FindColorSpace("sRGB")));
  ExpectNear(ToDouble(back), kIdentity, 1e-5, "sRGB to DCI-P3 and back");
}

TEST(ColorSpace, SrgbToAcesAgreesWithADoublePrecisionBradford) {
  const ColorSpaceInfo& srgb = *FindColorSpace("sRGB");
  const ColorSpaceInfo& ap0 = *FindColorSpace("ACES AP0");
  // Everything from the published constants, in double, with the Bradford inverse computed here.
  const Matrix3d bradford = {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
  auto white = [](double x, double y) { return std::array<double, 3>{x / y, 1.0, (1.0 - x - y) / y}; };
  auto cone = [&](const std::array<double, 3>& xyz) {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = bradford[i * 3] * xyz[0] + bradford[i * 3 + 1] * xyz[1] + bradford[i * 3 + 2] * xyz[2];
    return r;
  };
  std::array<double, 3> source = cone(white(0.3127, 0.329));
  std::array<double, 3> target = cone(white(0.32168, 0.33767));
  // Each cone response is scaled on its own by target over source; the first factor is about
  // 0.9563 / 0.9414 = 1.016.
  Matrix3d scale = {target[0] / source[0], 0, 0, 0, target[1] / source[1], 0, 0, 0, target[2] / source[2]};
  // The steps are into cone space, scale, and back to XYZ. Together they take the sRGB white to
  // the ACES white.
  Matrix3d adapt = Multiply(Invert(bradford), Multiply(scale, bradford));
  const Matrix3d srgb_to_xyz = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                0.072175,  0.0193339, 0.119192,  0.9503041};
  const Matrix3d ap0_to_xyz = {0.9525524, 0, 0.0000936786, 0.34396645, 0.7281661, -0.07213254, 0, 0, 1.0088252};
  Matrix3d expected = Multiply(Invert(ap0_to_xyz), Multiply(adapt, srgb_to_xyz));
  ExpectNear(ToDouble(GetColorSpaceConversionMatrix(ap0, srgb)), expected, 1e-5, "sRGB to ACES AP0");
  // The linear sRGB to ACES2065-1 matrix the ACES project publishes, Bradford-adapted from D65.
  const Matrix3d published = {0.4397010, 0.3829780, 0.1773350, 0.0897923, 0.8134230,
                              0.0967616, 0.0175440, 0.1115440, 0.8707040};
  ExpectNear(ToDouble(GetColorSpaceConversionMatrix(ap0, srgb)), published, 1e-5, "published sRGB to ACES2065-1");
}

}  // namespace
}  // namespace qel
