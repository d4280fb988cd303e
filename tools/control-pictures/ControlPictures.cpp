// control-pictures OUTPUT.cpp: draws the controls' built-in pictures (the four button states, the tick,
// the radio disc and dot, the item list's row icons, the colour wheel with its marker and reset arrow, the
// curve knot) and writes them as raw RGBA dump blocks in a C++ source file that the toolkit compiles in.
// Nothing is taken from elsewhere: every picture is computed here.
//
// Coverage is sampled on a 16 x 16 grid inside each pixel, so edges are anti-aliased in steps of 1/256.
// The pictures hold straight (not premultiplied) alpha.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kGrid = 16;

struct Rgba {
  double r, g, b, a;
};

struct Picture {
  const char* name;
  int width, height;
  // Colour of a point; alpha is its coverage of the shape.
  std::function<Rgba(double x, double y)> shade;
};

double RoundedBoxDistance(double x, double y, double cx, double cy, double hw, double hh, double radius) {
  const double qx = std::fabs(x - cx) - (hw - radius);
  const double qy = std::fabs(y - cy) - (hh - radius);
  return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

Rgba Grey(double value) { return {value / 255.0, value / 255.0, value / 255.0, 1.0}; }

// A 64 x 64 button face: a rectangle over the whole picture with corners rounded over four pixels, a
// one-pixel outline and a fill that may depend on the distance from the outline's inner edge.
Picture ButtonFace(const char* name, double outline, std::function<double(double depth)> fill) {
  return {name, 64, 64, [outline, fill](double x, double y) -> Rgba {
            const double d = RoundedBoxDistance(x, y, 32.0, 32.0, 32.0, 32.0, 4.0);
            if (d > 0.0) return {0, 0, 0, 0};
            // Inside the outline once more than a pixel deep.
            return d > -1.0 ? Grey(outline) : Grey(fill(-d - 1.0));
          }};
}

Picture WhiteShape(const char* name, std::function<bool(double x, double y)> inside) {
  return {name, 16, 16, [inside](double x, double y) -> Rgba {
            return inside(x, y) ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
          }};
}

Picture WhiteShape(const char* name, int width, int height, std::function<bool(double x, double y)> inside) {
  return {name, width, height, [inside](double x, double y) -> Rgba {
            return inside(x, y) ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0};
          }};
}

constexpr double kPi = 3.14159265358979323846;

// A fully saturated hue (0 to 1, 0 and 1 red) at value 1.
Rgba Hue(double hue) {
  const double h = (hue - std::floor(hue)) * 6.0;
  auto channel = [h](double offset) {
    const double k = std::fmod(offset + h, 6.0);
    return 1.0 - std::max(0.0, std::min({k, 4.0 - k, 1.0}));
  };
  return {channel(5.0), channel(3.0), channel(1.0), 1.0};
}

// The hue disc, 131 x 131 around (65.5, 65.5): red straight up and the hue growing counter-clockwise, so
// that up, left, down and right are hues 0, 0.25, 0.5 and 0.75 as the wheel's pick reads them.
Picture ColorWheel() {
  return {"kColorWheelPicture", 131, 131, [](double x, double y) -> Rgba {
            const double dx = x - 65.5, dy = 65.5 - y;
            const double r = std::hypot(dx, dy);
            if (r >= 45.0 && r <= 56.0) {
              double angle = std::atan2(-dx, dy);
              if (angle < 0.0) angle += 2.0 * kPi;
              return Hue(angle / (2.0 * kPi));
            }
            if (r >= 59.0 && r <= 63.0) return {20 / 255.0, 20 / 255.0, 20 / 255.0, 0.85};
            return {0, 0, 0, 0};
          }};
}

// A round arrow: an open circle of radius 6 around (10, 10) with a head at its upper end.
bool ResetArrow(double x, double y) {
  const double dx = x - 10.0, dy = y - 10.0;
  const double r = std::hypot(dx, dy);
  // Open over the quarter from straight up to the right (screen angles -90 to 0 degrees).
  const double angle = std::atan2(dy, dx);
  const bool in_gap = angle > -kPi / 2.0 && angle < -kPi / 6.0;
  if (std::fabs(r - 6.0) <= 1.1 && !in_gap) return true;
  // The head: a triangle pointing right at the circle's top.
  const double hx = x - 10.0, hy = y - 4.0;
  return hx >= -0.5 && hx <= 3.5 && std::fabs(hy) <= (3.5 - hx) * 0.9;
}

std::vector<uint8_t> Draw(const Picture& p) {
  std::vector<uint8_t> block;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(0x52415757u);  // "WWAR"
  put32(0);
  put32(static_cast<uint32_t>(p.width));
  put32(static_cast<uint32_t>(p.height));
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      Rgba sum{0, 0, 0, 0};
      for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
          const Rgba s = p.shade(x + (i + 0.5) / kGrid, y + (j + 0.5) / kGrid);
          sum = {sum.r + s.r * s.a, sum.g + s.g * s.a, sum.b + s.b * s.a, sum.a + s.a};
        }
      }
      const double n = kGrid * kGrid;
      // Colour averaged over the covered samples only: edges keep the colour and fade in alpha.
      const double cover = sum.a;
      auto byte = [](double v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); };
      block.push_back(cover > 0 ? byte(sum.r / cover) : 0);
      block.push_back(cover > 0 ? byte(sum.g / cover) : 0);
      block.push_back(cover > 0 ? byte(sum.b / cover) : 0);
      block.push_back(byte(cover / n));
    }
  }
  return block;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: control-pictures OUTPUT.cpp\n");
    return 2;
  }
  const Picture pictures[] = {
      ButtonFace("kButtonNormalPicture", 0x00, [](double) { return 0x32; }),
      ButtonFace("kButtonPrelightPicture", 0x00, [](double) { return 0x40; }),
      // Sunken: 0x20 at the outline's inner edge, brightening to 0x32 eight pixels in.
      ButtonFace("kButtonPressedPicture", 0x00, [](double depth) { return 0x20 + (0x32 - 0x20) * std::min(depth / 8.0, 1.0); }),
      ButtonFace("kButtonDisabledPicture", 0x44, [](double) { return 0x16; }),
      // A short stroke down to the right, then a long one up to the right.
      WhiteShape("kTickPicture",
                 [](double x, double y) {
                   return std::min(SegmentDistance(x, y, 2.5, 7.5, 6.5, 12.5), SegmentDistance(x, y, 6.5, 12.5, 13.5, 1.5)) <= 1.1;
                 }),
      // A disc 14 pixels across inside a one-pixel margin, and one 8 across inside four pixels.
      WhiteShape("kRadioDiscPicture", [](double x, double y) { return std::hypot(x - 8.0, y - 8.0) <= 7.0; }),
      WhiteShape("kRadioDotPicture", [](double x, double y) { return std::hypot(x - 8.0, y - 8.0) <= 4.0; }),
      // Three bars 3 pixels high with 2 empty rows between them; the round ends soften them.
      WhiteShape("kItemGripPicture", 16, 13,
                 [](double x, double y) {
                   const double centre = y < 4.0 ? 1.5 : y < 9.0 ? 6.5 : 11.5;
                   return SegmentDistance(x, y, 2.0, centre, 14.0, centre) <= 1.5;
                 }),
      // Black and white squares of 4 pixels, white at the top left, opaque everywhere.
      {"kItemDragOutPicture", 24, 16,
       [](double x, double y) -> Rgba {
         const bool white = ((static_cast<int>(x) / 4 + static_cast<int>(y) / 4) & 1) == 0;
         return white ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1};
       }},
      // A square with corners rounded over 3 pixels, cut through by a pencil lying on the diagonal from the
      // upper right down to its point at the lower left.
      WhiteShape("kItemEditPicture",
                 [](double x, double y) {
                   if (RoundedBoxDistance(x, y, 8.0, 8.0, 8.0, 8.0, 3.0) > 0.0) return false;
                   const double tip_x = 3.0, tip_y = 13.0, end_x = 13.5, end_y = 2.5;
                   const double length = std::hypot(end_x - tip_x, end_y - tip_y);
                   const double along = ((x - tip_x) * (end_x - tip_x) + (y - tip_y) * (end_y - tip_y)) / length;
                   // The body is 3.4 pixels thick; the point narrows to nothing over its first 3 pixels.
                   const double half = 1.7 * std::clamp(along / 3.0, 0.0, 1.0);
                   return SegmentDistance(x, y, tip_x, tip_y, end_x, end_y) > half;
                 }),
      ColorWheel(),
      // A ring 13 pixels across, 1.5 pixels wide.
      WhiteShape("kColorWheelMarkerPicture",
                 [](double x, double y) { return std::fabs(std::hypot(x - 8.0, y - 8.0) - 5.75) <= 0.75; }),
      {"kColorWheelResetPicture", 20, 20,
       [](double x, double y) { return ResetArrow(x, y) ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0}; }},
      {"kCurveKnotPicture", 7, 7,
       [](double x, double y) { return std::hypot(x - 3.5, y - 3.5) <= 3.0 ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 0}; }},
  };
  std::string out = "// Drawn by tools/control-pictures at build time.\n#include \"Qel/Controls/ControlPictures.h\"\n\nnamespace qel {\n";
  for (const Picture& p : pictures) {
    const std::vector<uint8_t> block = Draw(p);
    out += "\nstatic const uint8_t " + std::string(p.name) + "Bytes[] = {";
    for (size_t i = 0; i < block.size(); ++i) {
      if (i % 24 == 0) out += "\n   ";
      out += " " + std::to_string(block[i]) + ",";
    }
    out += "\n};\nconst RawPicture " + std::string(p.name) + "{" + p.name + "Bytes, sizeof(" + p.name + "Bytes)};\n";
  }
  out += "\n}  // namespace qel\n";
  FILE* file = std::fopen(argv[1], "wb");
  if (!file) {
    std::fprintf(stderr, "control-pictures: cannot write %s\n", argv[1]);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
