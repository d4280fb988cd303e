// painter-art OUTPUT_FOLDER: draws the painter's decoration images and writes them as TGA files with
// "Painter.xml" beside them, both from the one table below, so the file and the images never disagree.
//
// Every image is a white shape whose alpha is its coverage: each pixel is sampled on a 16 x 16 grid
// placed symmetrically in it, so a shape that is symmetric gives exactly symmetric alpha and a smooth
// edge in steps of 1/256. The painter tints the white with the caller's colour.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/Resources/PainterImageList.h"

namespace {

using qel::PainterImageStyle;

// Coverage of a point in image pixels (0, 0 the top-left corner of the image), 0 to 1.
using Shape = std::function<double(double x, double y)>;

struct Art {
  PainterImageStyle style;
  int width, height;
  int left, right, top, bottom;
  bool border_only;
  Shape shape;
};

// Signed distance to a rectangle with rounded corners, centred in the box (cx, cy) ± (hw, hh).
double RoundedBoxDistance(double x, double y, double cx, double cy, double hw, double hh, double radius) {
  const double qx = std::fabs(x - cx) - (hw - radius);
  const double qy = std::fabs(y - cy) - (hh - radius);
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1) {
  const double dx = x1 - x0, dy = y1 - y0;
  const double t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return std::hypot(x - (x0 + t * dx), y - (y0 + t * dy));
}

// Inside the triangle, edges included. Vertices on half pixels and samples on 1/32 steps keep the edge
// functions exact, so mirrored triangles cover mirrored samples.
bool InTriangle(double x, double y, const double (&v)[6]) {
  auto edge = [&](int a, int b) { return (v[b] - v[a]) * (y - v[a + 1]) - (v[b + 1] - v[a + 1]) * (x - v[a]); };
  const double e0 = edge(0, 2), e1 = edge(2, 4), e2 = edge(4, 0);
  return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

// A filled rectangle with corners of the radius over the whole image; its borders hold the curve and
// one straight pixel.
Art RoundShape(PainterImageStyle style, int radius) {
  const int border = radius + 1, size = 2 * border + 2;
  const double half = size / 2.0;
  return {style, size, size, border, border, border, border, false, [=](double x, double y) {
            return RoundedBoxDistance(x, y, half, half, half, half, radius) <= 0 ? 1.0 : 0.0;
          }};
}

// A one-pixel outline of the same shape; only its border is drawn.
Art RoundStroke(PainterImageStyle style, int radius) {
  const int border = std::max(radius, 1) + 1, size = 2 * border + 2;
  const double half = size / 2.0;
  return {style, size, size, border, border, border, border, true, [=](double x, double y) {
            const bool outer = RoundedBoxDistance(x, y, half, half, half, half, radius) <= 0;
            const bool inner = RoundedBoxDistance(x, y, half, half, half - 1, half - 1, std::max(radius - 1, 0)) <= 0;
            return outer && !inner ? 1.0 : 0.0;
          }};
}

// A soft shadow: half opacity under the rounded shape, fading to nothing over `blur` pixels outside it.
Art RoundShadow(PainterImageStyle style, int radius) {
  const int blur = 6;
  const int border = radius + blur + 1, size = 2 * border + 2;
  const double half = size / 2.0;
  return {style, size, size, border, border, border, border, false, [=](double x, double y) {
            const double d = RoundedBoxDistance(x, y, half, half, half - blur, half - blur, radius);
            const double t = std::clamp(d / blur, 0.0, 1.0);
            return 0.5 * (1.0 - t * t * (3.0 - 2.0 * t));
          }};
}

// An isosceles triangle pointing up (0), down (1), left (2) or right (3), centred in a square image.
Art Triangle(PainterImageStyle style, int size, double base, double height, int direction) {
  const double c = size / 2.0, b = base / 2.0, h = height / 2.0;
  double v[6] = {c - b, c + h, c + b, c + h, c, c - h};  // pointing up
  if (direction == 1 || direction == 3) {
    for (int i = 1; i < 6; i += 2) v[i] = size - v[i];
  }
  if (direction >= 2) {
    for (int i = 0; i < 6; i += 2) std::swap(v[i], v[i + 1]);
  }
  return {style, size, size, 0, 0, 0, 0, false, [=](double x, double y) {
            const double (&vertices)[6] = v;
            return InTriangle(x, y, vertices) ? 1.0 : 0.0;
          }};
}

// A small arrow of the spin box, wider than high.
Art SpinArrow(PainterImageStyle style, bool up) {
  const int width = 9, height = 5;
  const double v_up[6] = {0.5, 4.5, 8.5, 4.5, 4.5, 0.5};
  const double v_down[6] = {0.5, 0.5, 8.5, 0.5, 4.5, 4.5};
  return {style, width, height, 0, 0, 0, 0, false, [=](double x, double y) {
            return InTriangle(x, y, up ? v_up : v_down) ? 1.0 : 0.0;
          }};
}

Art Glyph(PainterImageStyle style, int width, int height, Shape shape) {
  return {style, width, height, 0, 0, 0, 0, false, std::move(shape)};
}

std::vector<Art> BuildTable() {
  using namespace qel;
  std::vector<Art> table = {
      RoundStroke(eSTROKE_CORNER_SQUARE, 0),
      RoundStroke(eSTROKE_CORNER_ROUND1, 1),
      RoundStroke(eSTROKE_CORNER_ROUND2, 2),
      RoundStroke(eSTROKE_CORNER_ROUND4, 4),
      RoundStroke(eSTROKE_CORNER_ROUND10, 10),
      RoundShape(eSHAPE_CORNER_ROUND1, 1),
      RoundShape(eSHAPE_CORNER_ROUND2, 2),
      RoundShape(eSHAPE_CORNER_ROUND4, 4),
      RoundShape(eSHAPE_CORNER_ROUND5, 5),
      RoundShape(eSHAPE_CORNER_ROUND6, 6),
      RoundShape(eSHAPE_CORNER_ROUND10, 10),
      RoundShadow(eSHAPE_CORNER_ROUND10_SHADOW, 10),
      RoundShadow(eSHAPE_CORNER_ROUND4_SHADOW, 4),
      RoundShadow(eSHAPE_CORNER_SHADOW, 0),
      Triangle(eTRIANGLE_UP, 10, 8, 4, 0),
      Triangle(eTRIANGLE_DOWN, 10, 8, 4, 1),
      Triangle(eTRIANGLE_LEFT, 10, 8, 4, 2),
      Triangle(eTRIANGLE_RIGHT, 10, 8, 4, 3),
      Triangle(eSCROLLBAR_TRIANGLE_UP, 8, 6, 3, 0),
      Triangle(eSCROLLBAR_TRIANGLE_DOWN, 8, 6, 3, 1),
      Triangle(eSCROLLBAR_TRIANGLE_LEFT, 8, 6, 3, 2),
      Triangle(eSCROLLBAR_TRIANGLE_RIGHT, 8, 6, 3, 3),
      Triangle(eTREE_NODE_OPEN, 12, 8, 5, 1),
      Triangle(eTREE_NODE_CLOSE, 12, 8, 5, 3),
      SpinArrow(eSPINER_UP, true),
      SpinArrow(eSPINER_DOWN, false),
      Glyph(eSHAPE_CHECK_MARK, 14, 14,
            [](double x, double y) {
              const double d = std::min(SegmentDistance(x, y, 3, 7.5, 6, 10.5), SegmentDistance(x, y, 6, 10.5, 11, 3.5));
              return d <= 1.0 ? 1.0 : 0.0;
            }),
      Glyph(eWINDOW_SIZEGRIP, 12, 12,
            [](double x, double y) {
              // Six dots in a triangle towards the bottom-right corner.
              for (int a = 0; a < 3; ++a) {
                for (int b = 0; a + b < 3; ++b) {
                  if (std::hypot(x - (10 - 3.5 * a), y - (10 - 3.5 * b)) <= 1.25) return 1.0;
                }
              }
              return 0.0;
            }),
      Glyph(eDOT6x6, 6, 6, [](double x, double y) { return std::hypot(x - 3, y - 3) <= 3 ? 1.0 : 0.0; }),
      Glyph(eWindowCloseButton, 12, 12,
            [](double x, double y) {
              const double d = std::min(SegmentDistance(x, y, 2.5, 2.5, 9.5, 9.5), SegmentDistance(x, y, 2.5, 9.5, 9.5, 2.5));
              return d <= 0.9 ? 1.0 : 0.0;
            }),
  };
  return table;
}

constexpr int kGrid = 16;

qel::Image2D Render(const Art& art) {
  qel::Image2D image(qel::RGBA8_UNORM, art.width, art.height, 1);
  qel::ImageSurface& surface = image.GetSurface(0);
  for (int y = 0; y < art.height; ++y) {
    uint8_t* row = surface.GetData() + static_cast<size_t>(y) * surface.GetPitch();
    for (int x = 0; x < art.width; ++x) {
      double sum = 0;
      for (int j = 0; j < kGrid; ++j) {
        for (int i = 0; i < kGrid; ++i) {
          sum += art.shape(x + (i + 0.5) / kGrid, y + (j + 0.5) / kGrid);
        }
      }
      const double alpha = std::clamp(sum / (kGrid * kGrid), 0.0, 1.0);
      uint8_t* texel = row + 4 * x;
      texel[0] = texel[1] = texel[2] = 255;
      texel[3] = static_cast<uint8_t>(std::lround(alpha * 255.0));
    }
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: painter-art OUTPUT_FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::fprintf(stderr, "painter-art: cannot create %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- Written at build time with the images beside it; edit the generator, not this file. -->\n"
      "<PaintData>\n";
  for (const Art& art : BuildTable()) {
    const std::string name = std::string(qel::GetPainterImageStyleName(art.style)) + ".tga";
    const qel::Image2D image = Render(art);
    if (!qel::SaveTGABitmapToFile((folder / name).string(), &image)) {
      std::fprintf(stderr, "painter-art: cannot write %s\n", (folder / name).c_str());
      return 1;
    }
    char line[512];
    std::snprintf(line, sizeof(line),
                  "  <Image style=\"%s\" border_left=\"%d\" border_right=\"%d\" border_top=\"%d\" "
                  "border_bottom=\"%d\" border_only=\"%s\" Name=\"%s\"/>\n",
                  qel::GetPainterImageStyleName(art.style), art.left, art.right, art.top, art.bottom,
                  art.border_only ? "true" : "false", name.c_str());
    xml += line;
  }
  xml += "</PaintData>\n";
  // Written last: the build takes the file as the sign that every image is there.
  const std::filesystem::path xml_path = folder / "Painter.xml";
  std::FILE* file = std::fopen(xml_path.c_str(), "wb");
  if (!file || std::fwrite(xml.data(), 1, xml.size(), file) != xml.size() || std::fclose(file) != 0) {
    std::fprintf(stderr, "painter-art: cannot write %s\n", xml_path.c_str());
    return 1;
  }
  return 0;
}
