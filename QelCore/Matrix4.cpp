/*
 * Arithmetic on sixteen row-major floats; only the transpose works in place.
 */
#include "QelCore/Matrix4.h"

#include <utility>

namespace qel {

Matrix4::Matrix4() {
  for (int i = 0; i < 16; ++i) m_[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

Matrix4 Matrix4::Multiply(const Matrix4& other) const {
  Matrix4 result;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += (*this)(i, k) * other(k, j);
      result(i, j) = sum;
    }
  }
  return result;
}

bool Matrix4::operator==(const Matrix4& other) const {
  for (int i = 0; i < 16; ++i) {
    // Exact comparison: a matrix holding a NaN is unequal even to itself.
    if (m_[i] != other.m_[i]) return false;
  }
  return true;
}

void TransposeMatrix4(float* values) {
  for (int i = 0; i < 4; ++i) {
    // Stopping below the diagonal swaps each pair once; a full loop would swap it back.
    for (int j = 0; j < i; ++j) std::swap(values[i * 4 + j], values[j * 4 + i]);
  }
}

}  // namespace qel
