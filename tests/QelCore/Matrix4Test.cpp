/*
 * Checks identity, multiplication and in-place transposition of a 4x4 matrix, using small builders
 * with easily recomputed elements.
 */
#include <gtest/gtest.h>

#include "QelCore/Matrix4.h"

namespace qel {
namespace {

// Relies on a new matrix being the identity; the offsets go in the last column.
Matrix4 Translation(float x, float y, float z) {
  Matrix4 m;
  m(0, 3) = x;
  m(1, 3) = y;
  m(2, 3) = z;
  return m;
}

// Storage is row by row, so element (i, j) holds 4 * i + j + 1.
Matrix4 Numbered() {
  Matrix4 m;
  for (int i = 0; i < 16; ++i) m.Data()[i] = static_cast<float>(i + 1);
  return m;
}

TEST(Matrix4, IdentityRowsAndProducts) {
  Matrix4 identity;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(identity(i, j), i == j ? 1.0f : 0.0f);
  Matrix4 m = Numbered();
  EXPECT_EQ(m.Multiply(identity), m);
  EXPECT_EQ(identity.Multiply(m), m);
  EXPECT_EQ(Translation(1, 2, 3).Multiply(Translation(10, 20, 30)), Translation(11, 22, 33));
  // Row by column: element (0, 0) of m x m is 1*1 + 2*5 + 3*9 + 4*13.
  Matrix4 square = m.Multiply(m);
  EXPECT_EQ(square(0, 0), 90.0f);
  EXPECT_EQ(square(3, 2), 13 * 3 + 14 * 7 + 15 * 11 + 16 * 15.0f);
}

TEST(Matrix4, TransposeTwiceGivesItBack) {
  Matrix4 m = Numbered();
  // Works in place on the raw 16 floats: element (0, 1) changes from 2 to 5.
  TransposeMatrix4(m.Data());
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m(i, j), static_cast<float>(j * 4 + i + 1));
  TransposeMatrix4(m.Data());
  EXPECT_EQ(m, Numbered());
}

}  // namespace
}  // namespace qel
