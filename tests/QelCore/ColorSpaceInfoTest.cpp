#include <gtest/gtest.h>

#include <array>
#include <string>

#include "QelCore/ColorSpaceInfo.h"

namespace qel {
namespace {

using Matrix3d = std::array<double, 9>;

Matrix3d Multiply(const Matrix3d& a, const Matrix3d& b) {
  Matrix3d r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
  return r;
}

// Gauss-Jordan with partial pivoting: a second way to the inverse.
Matrix3d Invert(Matrix3d m) {
  Matrix3d inv = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int c = 0; c < 3; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::abs(m[r * 3 + c]) > std::abs(m[pivot * 3 + c])) pivot = r;
    for (int k = 0; k < 3; ++k) {
      std::swap(m[c * 3 + k], m[pivot * 3 + k]);
      std::swap(inv[c * 3 + k], inv[pivot * 3 + k]);
    }
    double d = m[c * 3 + c];
    for (int k = 0; k < 3; ++k) {
      m[c * 3 + k] /= d;
      inv[c * 3 + k] /= d;
    }
    for (int r = 0; r < 3; ++r) {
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
  ASSERT_EQ(GetColorSpaces().size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) EXPECT_EQ(GetColorSpaces()[i].GetName(), names[i]);
  EXPECT_EQ(FindColorSpace("nope"), nullptr);

  for (const ColorSpaceInfo& space : GetColorSpaces()) {
    const std::string& name = space.GetName();
    if (name == "Oklab") continue;
    ExpectNear(Multiply(ToDouble(space.GetXyzToRgb()), ToDouble(space.GetRgbToXyz())), kIdentity, 2e-6, name);
    // The stored RGB-to-XYZ columns sum to the white point the matrix was made for.
    const Matrix3& m = space.GetRgbToXyz();
    EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-4) << name;
    const Matrix3& p = space.GetPrimaries();
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(p[6 + c], 1.0f - p[c] - p[3 + c]) << name;
    const WhitePointRecord& white = space.GetWhiteRecord();
    EXPECT_EQ(white.name, "Custom");
    EXPECT_EQ(white.Y, 1.0f);
    EXPECT_NEAR(white.x + white.y + white.z, 1.0, 1e-6);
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
  EXPECT_NEAR(d65[0], 0.3127 / 0.329, 1e-6);
  EXPECT_NEAR(d65[2], 0.3583 / 0.329, 1e-6);
}

TEST(ColorSpace, InverseAndProduct) {
  Matrix3 m = {2, 0, 1, 1, 3, 0, 0, 1, 4};
  ExpectNear(ToDouble(MultiplyMatrix3(m, InvertMatrix3(m))), kIdentity, 1e-6, "m * inverse(m)");
  Matrix3 singular = {1, 2, 3, 2, 4, 6, 0, 1, 1};
  EXPECT_EQ(InvertMatrix3(singular), singular);
  ExpectNear(Multiply(ToDouble(GetBradfordMatrix()), ToDouble(GetBradfordInverseMatrix())), kIdentity, 1e-6,
             "Bradford");
}

TEST(ColorSpace, SameWhiteNeedsNoAdaptation) {
  Matrix3 m = GetColorSpaceConversionMatrix(*FindColorSpace("REC 709"), *FindColorSpace("sRGB"));
  ExpectNear(ToDouble(m), kIdentity, 1e-6, "sRGB to REC 709");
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
  Matrix3d scale = {target[0] / source[0], 0, 0, 0, target[1] / source[1], 0, 0, 0, target[2] / source[2]};
  Matrix3d adapt = Multiply(Invert(bradford), Multiply(scale, bradford));
  const Matrix3d srgb_to_xyz = {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                0.072175,  0.0193339, 0.119192,  0.9503041};
  const Matrix3d ap0_to_xyz = {0.9525524, 0, 0.0000936786, 0.34396645, 0.7281661, -0.07213254, 0, 0, 1.0088252};
  Matrix3d expected = Multiply(Invert(ap0_to_xyz), Multiply(adapt, srgb_to_xyz));
  ExpectNear(ToDouble(GetColorSpaceConversionMatrix(ap0, srgb)), expected, 1e-5, "sRGB to ACES AP0");
}

}  // namespace
}  // namespace qel
