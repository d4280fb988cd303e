#pragma once
// RGB colour spaces and the matrix that converts linear RGB of one into another, with Bradford
// chromatic adaptation between different white points.
#include <array>
#include <string>
#include <vector>

namespace qel {

// A 3x3 matrix, rows first; it maps column vectors (v' = M v).
using Matrix3 = std::array<float, 9>;

Matrix3 MultiplyMatrix3(const Matrix3& a, const Matrix3& b);
// A singular matrix (determinant exactly 0) is returned unchanged.
Matrix3 InvertMatrix3(const Matrix3& m);

// A white point by its XYZ (normalised to Y = 1) and chromaticity.
struct WhitePointRecord {
  float X = 0, Y = 0, Z = 0;
  float x = 0, y = 0, z = 0;
  std::string name;
};

class ColorSpaceInfo {
 public:
  // primaries: row 0 the x chromaticities of red, green and blue, row 1 the y, row 2 z = 1 - x - y.
  ColorSpaceInfo(const std::string& name, const Matrix3& xyz_to_rgb, const Matrix3& rgb_to_xyz,
                 const Matrix3& primaries, const std::string& white_point_name, float white_x, float white_y,
                 float white_z);

  const std::string& GetName() const { return name_; }
  const std::string& GetWhitePointName() const { return white_point_name_; }
  const Matrix3& GetXyzToRgb() const { return xyz_to_rgb_; }
  const Matrix3& GetRgbToXyz() const { return rgb_to_xyz_; }
  const Matrix3& GetPrimaries() const { return primaries_; }
  // The white point's XYZ with Y = 1.
  std::array<float, 3> GetWhiteXyz() const { return {white_X_, white_Y_, white_Z_}; }
  const WhitePointRecord& GetWhiteRecord() const { return white_record_; }

 private:
  std::string name_;
  std::string white_point_name_;
  Matrix3 xyz_to_rgb_;
  Matrix3 rgb_to_xyz_;
  Matrix3 primaries_;
  float white_x_, white_y_, white_z_;
  float white_X_, white_Y_, white_Z_;
  WhitePointRecord white_record_;
};

// The ten spaces in alphabetical order: "ACES AP0", "ACES AP1", "Adobe RGB", "CIE RGB", "DCI-P3",
// "Oklab", "REC 2020", "REC 709", "Red Log3G10", "sRGB". The "Oklab" slots hold the two Oklab
// transforms (XYZ to LMS, LMS' to Lab), not an RGB space's pair.
const std::vector<ColorSpaceInfo>& GetColorSpaces();
// The space of that name, or null.
const ColorSpaceInfo* FindColorSpace(const std::string& name);

// The Bradford cone-response matrix and its inverse as stored.
const Matrix3& GetBradfordMatrix();
const Matrix3& GetBradfordInverseMatrix();

// Maps linear RGB of source to linear RGB of target (rgb_target = M rgb_source); white points with
// the same name are not adapted.
Matrix3 GetColorSpaceConversionMatrix(const ColorSpaceInfo& target, const ColorSpaceInfo& source);

}  // namespace qel
