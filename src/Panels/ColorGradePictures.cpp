#include "Panels/ColorGradePictures.h"

#include <cmath>

#include "Common/PixelPicture.h"

namespace dravolith {
namespace {

constexpr float kHalfPi = 1.5707963f;
constexpr PictureColor kInk{255, 255, 255, 255};

// A rounded link: an outline of a capsule from (x0, y) to (x1, y), turned by the angle about the centre.
void Link(PixelPicture& p, float cx, float cy, float length, float radius, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  for (int32_t y = 0; y < p.GetHeight(); ++y) {
    for (int32_t x = 0; x < p.GetWidth(); ++x) {
      // Into the link's own frame, where it lies along the x axis.
      const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
      const float u = dx * c + dy * s, v = -dx * s + dy * c;
      const float along = std::fmax(std::fabs(u) - length * 0.5f, 0.0f);
      const float distance = std::hypot(along, v);
      const float coverage = 1.5f - std::fabs(distance - radius);
      if (coverage > 0.0f) {
        PictureColor ink = kInk;
        ink.a = static_cast<uint8_t>(std::lround(std::fmin(coverage, 1.0f) * 255.0f));
        if (ink.a > p.Get(x, y).a) p.Set(x, y, ink);
      }
    }
  }
}

}  // namespace

std::vector<uint8_t> DrawGradeMarkerPicture() {
  PixelPicture p(kGradeMarkerSize, kGradeMarkerSize);
  p.Triangle(0.0f, 0.0f, 11.0f, 0.0f, 0.0f, 11.0f, kInk);
  return p.Dump();
}

std::vector<uint8_t> DrawGradeResetPicture() {
  PixelPicture p(kGradeResetSize, kGradeResetSize);
  const float cx = 10.0f, cy = 10.0f, radius = 6.5f;
  // Open at the top right; the head sits on the upper end and points the way the ring turns back.
  p.Arc(cx, cy, radius, 2.0f, kHalfPi * 0.5f, kHalfPi * 3.5f, kInk);
  const float end = kHalfPi * 0.5f;
  const float ex = cx + radius * std::cos(end), ey = cy - radius * std::sin(end);
  p.Triangle(ex - 4.0f, ey - 1.0f, ex + 2.5f, ey - 3.5f, ex + 1.0f, ey + 3.0f, kInk);
  return p.Dump();
}

std::vector<uint8_t> DrawGradeLinkPicture() {
  PixelPicture p(kGradeLinkSize, kGradeLinkSize);
  const float angle = -kHalfPi * 0.5f;
  Link(p, 8.5f, 15.5f, 6.0f, 3.5f, angle);
  Link(p, 15.5f, 8.5f, 6.0f, 3.5f, angle);
  return p.Dump();
}

}  // namespace dravolith
