#pragma once
// A 4x4 float matrix stored row by row (element (i, j) at 4i + j); a translation sits in the fourth
// column. A new matrix is the identity.
namespace qel {

class Matrix4 {
 public:
  Matrix4();

  float& operator()(int row, int column) { return m_[row * 4 + column]; }
  float operator()(int row, int column) const { return m_[row * 4 + column]; }
  float* Data() { return m_; }
  const float* Data() const { return m_; }

  // this x other.
  Matrix4 Multiply(const Matrix4& other) const;

  bool operator==(const Matrix4& other) const;

 private:
  float m_[16];
};

// Transposes sixteen floats in place.
void TransposeMatrix4(float* values);

}  // namespace qel
