/*
 * Runs the conversion tool through RunTool with lists of arguments and holds its exit code and
 * printed text to literal expectations, so a change in wording, spacing or line order fails here.
 * Inputs are small pictures and DDS files written to a scratch folder that belongs to each test.
 * Results are then checked on disk, by name, size, pixel error or by loading them again. The usage
 * text, the list wrapping and the image description are also printed straight into a string,
 * without a run. Much of the suite rests on one rule: an input that fails is reported in the text
 * and leaves the exit code at 0, while a bad command line gives 1.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "Conversion/ConversionTool.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "support/ScratchDir.h"
#include "TextureKit/BlockDecode.h"
#include "ConversionFixture.h"

namespace dravolith {
namespace {

using test::RunTool;
using texkit::DxgiFormat;

// Captures the usage text by pointing a ConversionOutput at a local string. The tests compare
// against this captured text, so a new option does not mean editing every expected output.
std::string Usage() {
  std::string text;
  ConversionOutput output(&text);
  PrintConversionToolUsage(output);
  return text;
}

// Each row is one complete run. A rejected command line gives code 1; an accepted one is
// recognised by getting as far as its input, which does not exist, so the read failure with code 0
// is the sign of success.
TEST(ConversionTool, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;  // "<usage>" stands for the usage text
  };
  // A marker and not real output: the loop below swaps it for the captured usage text, which lets
  // a row put its own error message in front.
  const std::string usage = "<usage>";
  // Values that start with a dash are still taken as values, so "-w -1" complains about -1 and not
  // about a missing value. A negative -aw parses as a number and is refused later by its own
  // message, the one rejection here that prints no usage.
  const Case cases[] = {
      {{}, 0, usage},
      {{"-nologo"}, 0, usage},
      {{"-zz", "a.png"}, 1, usage},
      {{"-w", "4", "-W:8", "a.png"}, 1, usage},  // repeated, whatever the case
      {{"-f"}, 1, usage},
      {{"-f", "BC7_TYPELESS", "a.png"}, 1, "Invalid value specified with -f (BC7_TYPELESS)\n\n" + usage},
      {{"-w", "abc", "a.png"}, 1, "Invalid value specified with -w (abc)\n\n" + usage},
      {{"-w", "-1", "a.png"}, 1, "Invalid value specified with -w (-1)\n\n" + usage},
      {{"-h:12px", "a.png"}, 1, "Invalid value specified with -h (12px)\n\n" + usage},
      {{"-m", "x", "a.png"}, 1, "Invalid value specified with -m (x)\n\n" + usage},
      {{"-if", "SINC", "a.png"}, 1, "Invalid value specified with -if (SINC)\n\n" + usage},
      {{"-ft", "gif", "a.png"}, 1, "Invalid value specified with -ft (gif)\n\n" + usage},
      {{"-fl", "12.0", "a.png"}, 1, "Invalid value specified with -fl (12.0)\n\n" + usage},
      {{"-aw", "heavy", "a.png"}, 1, "Invalid value specified with -aw (heavy)\n\n" + usage},
      {{"-aw", "-1", "a.png"}, 1, "-aw (-1) parameter must be positive\n\n"},
      {{"-wrap", "-mirror", "a.png"}, 1, "Can't use -wrap and -mirror at same time\n\n" + usage},
      {{"-mirror", "-wrap", "a.png"}, 1, "Can't use -wrap and -mirror at same time\n\n" + usage},
      // Accepted spellings: a value after ":", in any case; "/" options; noow takes no value.
      {{"-nologo", "-f:bc7_unorm", "-if", "cubic", "-singleproc", "-aw", "0.5", "-fl", "9.3", "missing.png"}, 0,
       "reading missing.png FAILED (80070002)\n"},
      {{"/NOLOGO", "/f", "R8G8B8A8_UNORM", "missing.png"}, 0, "reading missing.png FAILED (80070002)\n"},
      {{"-nologo", "-noow", "-o", "out", "missing.png"}, 0, "reading missing.png FAILED (80070002)\n"},
      // "/" followed by no option name is an absolute path.
      {{"-nologo", "/no/such/picture.png"}, 0, "reading /no/such/picture.png FAILED (80070002)\n"},
  };
  const std::string usage_text = Usage();
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const test::ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.code, c.code);
    std::string expected = c.out;
    // Only the first marker is replaced, which is enough because a row holds at most one. Rows
    // without it are compared as they stand.
    if (const size_t at = expected.find(usage); at != std::string::npos) expected.replace(at, usage.size(), usage_text);
    EXPECT_EQ(run.out, expected);
  }
}

// Literal pieces of the usage text pin the option column, the indent of continued lines and the
// points where the lists break.
TEST(ConversionTool, UsageListsWrapBefore80Columns) {
  const std::string usage = Usage();
  EXPECT_NE(usage.find("\nUsage: texconv <options> <files>\n\n   -w <n>              width\n"), std::string::npos);
  EXPECT_NE(usage.find("   -sepalpha           resize/generate mips alpha channel separately\n"
                       "                       from color channels\n"),
            std::string::npos);
  // Both options are accepted on a command line, as the CommandLines rows show, but are
  // deliberately absent from the listing.
  EXPECT_EQ(usage.find("noow"), std::string::npos);
  EXPECT_EQ(usage.find("singleproc"), std::string::npos);
  EXPECT_NE(usage.find("\n   <filter>: POINT LINEAR CUBIC FANT BOX TRIANGLE POINT_DITHER \n"
                       "      LINEAR_DITHER CUBIC_DITHER FANT_DITHER BOX_DITHER TRIANGLE_DITHER \n"
                       "      POINT_DITHER_DIFFUSION LINEAR_DITHER_DIFFUSION CUBIC_DITHER_DIFFUSION \n"
                       "      FANT_DITHER_DIFFUSION BOX_DITHER_DIFFUSION TRIANGLE_DITHER_DIFFUSION \n\n"
                       "   <filetype>: bmp jpg jpeg png dds tga tif tiff wdp hdp \n\n"
                       "   <feature-level>: 9.1 9.2 9.3 10.0 10.1 11.0 11.1 \n"),
            std::string::npos);
  EXPECT_TRUE(usage.ends_with("11.1 \n"));
  EXPECT_NE(usage.find("\n   <format>: R32G32B32A32_FLOAT R32G32B32A32_UINT R32G32B32A32_SINT \n      R32G32B32_FLOAT "),
            std::string::npos);
  // The wrap counts two columns a name: a name that ends exactly at 78 still fits, one more does not.
  struct Case {
    // The column where output already stands when the list begins; the printer cannot know it from
    // the text and has to be told.
    size_t column;
    size_t length;
    bool wraps;
  };
  // Column plus length decides: 13 + 64 = 77 stays on the line, while 13 + 65 = 78 and 15 + 64 =
  // 79 wrap. Column 6 is where a continued line starts after its indent, so 6 + 71 = 77 shows the
  // same limit there.
  for (const Case c : {Case{13, 64, false}, Case{15, 64, true}, Case{13, 65, true}, Case{6, 71, false}}) {
    std::string text;
    ConversionOutput output(&text);
    const std::string name(c.length, 'x');
    PrintConversionToolList(output, c.column, {name});
    // A wrap puts the line break and six spaces before the name. The space after the name is
    // printed even when it is the last one, so it belongs to the expected text.
    EXPECT_EQ(text, (c.wraps ? "\n      " : "") + name + " \n") << c.column << " " << c.length;
  }
}

// The description shows depth only for a volume and the level count only above one. The variants
// are copied from one another, so each differs from its parent just in the fields set here.
TEST(ConversionTool, ImageInfoLines) {
  struct Case {
    texkit::TextureDescription info;
    const char* text;
  };
  texkit::TextureDescription plain;
  plain.width = 64;
  plain.height = 32;
  plain.format = DxgiFormat::BC7_UNORM;
  texkit::TextureDescription chain = plain;
  // Seven is the full chain of 64x32: the longer side goes 64, 32, 16, 8, 4, 2, 1.
  chain.mip_levels = 7;
  texkit::TextureDescription array = plain;
  array.array_size = 3;
  texkit::TextureDescription cube = plain;
  cube.cube = true;
  // Array size counts faces, so 6 is a single cube and prints as Cube, while 12 makes two cubes
  // and prints as CubeArray.
  cube.array_size = 6;
  texkit::TextureDescription cubes = cube;
  cubes.array_size = 12;
  texkit::TextureDescription volume = plain;
  volume.dimension = texkit::Dimension::kTexture3D;
  volume.depth = 5;
  volume.format = DxgiFormat::R8G8_TYPELESS;
  texkit::TextureDescription line = plain;
  line.dimension = texkit::Dimension::kTexture1D;
  // P8 is printed as *UNKNOWN*, which shows that a format without a name in the tool's table still
  // gives a complete description.
  line.format = DxgiFormat::P8;
  texkit::TextureDescription lines = line;
  lines.array_size = 2;
  const Case cases[] = {
      {plain, " (64x32 BC7_UNORM 2D)"},          {chain, " (64x32,7 BC7_UNORM 2D)"},
      {array, " (64x32 BC7_UNORM 2DArray)"},     {cube, " (64x32 BC7_UNORM Cube)"},
      {cubes, " (64x32 BC7_UNORM CubeArray)"},   {volume, " (64x32x5 R8G8_TYPELESS 3D)"},
      {line, " (64x32 *UNKNOWN* 1D)"},           {lines, " (64x32 *UNKNOWN* 1DArray)"},
  };
  for (const Case& c : cases) {
    std::string text;
    ConversionOutput output(&text);
    PrintConversionImageInfo(output, c.info);
    EXPECT_EQ(text, c.text);
  }
}

// Level 0 of a written DDS against the picture, as PSNR over the first `channels` channels.
double Level0Psnr(const std::string& dds, const texkit::ScratchImage& picture, int channels) {
  // The file is read, decompressed and brought to R8G8B8A8 so that its bytes line up with the
  // picture's, which must be in that layout too. Any step that fails returns 0 dB, which is below
  // every floor and so fails the caller's check.
  texkit::ScratchImage read, decoded, rgba;
  if (!qel::LoadDDSScratchImageFromFile(dds, 0, &read).IsOk()) return 0;
  if (!texkit::Decompress(read, &decoded).IsOk()) return 0;
  if (!texkit::Convert(decoded, DxgiFormat::R8G8B8A8_UNORM, 0, 0.5f, &rgba).IsOk()) return 0;
  const texkit::Surface& a = *rgba.GetImage(0, 0, 0);
  const texkit::Surface& b = picture.GetImages()[0];
  double sum = 0;
  for (uint64_t y = 0; y < b.height; ++y)
    for (uint64_t x = 0; x < b.width * 4; ++x) {
      // Four bytes make a pixel, so x % 4 is the channel; with 3 channels every fourth byte, the
      // alpha, is left out of the sum.
      if (static_cast<int>(x % 4) >= channels) continue;
      const double d = double(a.Row(y)[x]) - double(b.Row(y)[x]);
      sum += d * d;
    }
  const double mse = sum / double(b.width * b.height * channels);
  // Identical pictures would divide by zero, so they get a fixed 99. Otherwise a mean squared
  // error of 1 gives about 48.1 dB, and ten times the error costs 10 dB.
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The run of three mixed inputs, byte for byte: a PNG made BC7 with its chain, a typeless DDS that needs
// -tu or -tf, and a cube map.
TEST(ConversionTool, GoldenTranscriptOfAMixedRun) {
  qel::test::ScratchDir dir;
  test::InFolder here(dir.Root().string());
  const texkit::ScratchImage picture = test::SmoothPicture(64, 32);
  test::WritePicture("wall.png", picture);
  texkit::ScratchImage typeless = test::SmoothPicture(8, 8);
  // R8G8B8A8_TYPELESS is number 27 in the DXGI list, the number that the expected failure line
  // prints.
  ASSERT_TRUE(typeless.OverrideFormat(DxgiFormat::R8G8B8A8_TYPELESS));
  ASSERT_TRUE(qel::SaveDDSScratchImageToFile(typeless, 0, "raw.dds").IsOk());
  texkit::ScratchImage cube;
  // The cube is written with one level; the 5 in the expected output is the chain the tool adds:
  // 16, 8, 4, 2, 1.
  ASSERT_TRUE(cube.InitializeCube(DxgiFormat::R10G10B10A2_UNORM, 16, 16, 1, 1).IsOk());
  ASSERT_TRUE(qel::SaveDDSScratchImageToFile(cube, 0, "sky.dds").IsOk());

  const test::ToolRun run = RunTool({"-nologo", "-f", "BC7_UNORM", "-sx", "_c", "wall.png", "raw.dds", "sky.dds"});
  EXPECT_EQ(run.code, 0);
  // The codec warning falls between "as" and the description because it is printed while the line
  // is still open. It comes only for the first BC7 result: the cube's line further down has none.
  // The typeless file fails between two good inputs without stopping the run or changing its code.
  EXPECT_EQ(run.out,
            "reading wall.png (64x32 R8G8B8A8_UNORM 2D) as\n"
            "WARNING: DirectCompute is not available, using BC6H / BC7 CPU codec\n"
            " (64x32,7 BC7_UNORM 2D)\n"
            "writing ./wall_c.dds\n"
            "\n"
            "reading raw.dds FAILED due to Typeless format 27\n"
            "\n"
            "reading sky.dds (16x16 R10G10B10A2_UNORM Cube) as (16x16,5 BC7_UNORM Cube)\n"
            "writing ./sky_c.dds\n");

  // Written files read back through the viewer's own reader.
  std::unique_ptr<qel::ImageInterface> wall = qel::LoadBitmapFromFile("wall_c.dds", 0);
  // Fatal, since the lines below dereference the pointer; the same goes for the cube map.
  ASSERT_TRUE(wall);
  EXPECT_EQ(wall->GetKind(), qel::kBitmapImage2D);
  EXPECT_EQ(wall->GetFormat(), qel::BC7_UNORM);
  EXPECT_EQ(wall->GetNumMipmap(), 7);
  std::unique_ptr<qel::ImageInterface> sky = qel::LoadBitmapFromFile("sky_c.dds", 0);
  ASSERT_TRUE(sky);
  EXPECT_EQ(sky->GetKind(), qel::kBitmapImageCubemap);
  EXPECT_EQ(sky->GetNumMipmap(), 5);
  // No temporary file stays behind.
  size_t files = 0;
  // The bool adds 0 or 1, so this counts regular files only.
  for (const auto& entry : std::filesystem::directory_iterator(dir.Root())) files += entry.is_regular_file();
  // Three inputs, wall.png, raw.dds and sky.dds, plus the two results with the _c suffix; raw.dds
  // gave no result.
  EXPECT_EQ(files, 5u);

  // The same run with -tu converts the typeless file as UNORM, and a cube to a plain format keeps its faces.
  const test::ToolRun second = RunTool({"-nologo", "-tu", "-f", "R10G10B10A2_UNORM", "-m", "1", "raw.dds", "sky.dds"});
  // Without a suffix these results replace raw.dds and sky.dds themselves, so this run has to come
  // after the file count. With -m 1 there is one level and the descriptions carry no level number.
  EXPECT_EQ(second.out,
            "reading raw.dds (8x8 R8G8B8A8_UNORM 2D) as (8x8 R10G10B10A2_UNORM 2D)\n"
            "writing ./raw.dds\n"
            "\n"
            "reading sky.dds (16x16 R10G10B10A2_UNORM Cube) as (16x16 R10G10B10A2_UNORM Cube)\n"
            "writing ./sky.dds\n");
}

// Measures encoding quality on level 0 of each format, with the name of the format as suffix so
// that the results lie side by side next to the source picture.
TEST(ConversionTool, OutputsReadBackElsewhereAndMeetTheBlockQualityFloors) {
  qel::test::ScratchDir dir;
  const texkit::ScratchImage picture = test::SmoothPicture(64, 64);
  const std::string png = test::WritePicture(dir.Path("plasma.png"), picture);
  // The encoders' floors, held to this picture (measured here less about 0.3 dB; BC3 and BC7 are their
  // own corpus floors); a broken chain (wrong channel order, a flipped or resized level) falls far below.
  // BC1 keeps no alpha steps: it is measured on colour.
  struct Floor {
    const char* format;
    int channels;
    double db;
  };
  const Floor floors[] = {{"BC1_UNORM", 3, 37.2}, {"BC3_UNORM", 4, 38.5}, {"BC7_UNORM", 4, 42.5}};
  for (const auto& [format, channels, floor] : floors) {
    const test::ToolRun run = RunTool({"-nologo", "-nogpu", "-f", format, "-sx", std::string("_") + format, png});
    // Stops here with the tool's own text if the run fails, as there would be no file to measure.
    ASSERT_EQ(run.code, 0) << run.out;
    const std::string dds = dir.Path(std::string("plasma_") + format + ".dds");
    const double db = Level0Psnr(dds, picture, channels);
    std::printf("%s %.2f dB\n", format, db);
    EXPECT_GE(db, floor) << format;
    // This cross-check by an independent reader runs only where oiiotool is on the path; elsewhere
    // the loop just measures the quality.
    if (std::system("command -v oiiotool > /dev/null 2>&1") == 0) {
      // Error output is joined to the normal output so that a failed check can show why the reader
      // refused the file.
      const std::string command = "oiiotool --info " + dds + " 2>&1";
      FILE* pipe = popen(command.c_str(), "r");
      ASSERT_TRUE(pipe);
      std::string info;
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe)) info += buffer;
      // A status of 0 means that the command ran and accepted the file; the pipe has been read to
      // its end before it is closed.
      EXPECT_EQ(pclose(pipe), 0) << info;
      EXPECT_NE(info.find("64 x   64"), std::string::npos) << info;
    }
  }
  // -nogpu names the CPU codec once per run, whatever the number of inputs.
  std::filesystem::create_directories(dir.Path("again"));
  // The same input is given twice, so both conversions write the same file in the folder "again",
  // and the second replaces the first.
  const test::ToolRun twice = RunTool({"-nologo", "-nogpu", "-f", "BC7_UNORM", "-o", dir.Path("again"), png, png});
  size_t count = 0;
  // Each search starts one character after the last hit, which counts every occurrence of the text
  // and ends when none is left.
  for (size_t at = twice.out.find("WARNING: using BC6H / BC7 CPU codec"); at != std::string::npos;
       at = twice.out.find("WARNING: using BC6H / BC7 CPU codec", at + 1))
    ++count;
  EXPECT_EQ(count, 1u) << twice.out;
}

// The pictures are chosen around the limits: 16385 is one more than the 16384 to which a picture
// is cut down when no size is given.
TEST(ConversionTool, TargetSizes) {
  qel::test::ScratchDir dir;
  const std::string wide = test::WritePicture(dir.Path("wide.png"), test::SmoothPicture(1000, 600));
  const std::string line = test::WritePicture(dir.Path("line.png"), test::SmoothPicture(16385, 1));
  std::filesystem::create_directories(dir.Path("out"));
  struct Case {
    std::vector<std::string> args;
    std::string result;   // the result's description
    bool size_warning;
  };
  // With -pow2, 1000x600 becomes 512x256: its ratio of 2.0 is nearer to 1.67 than the 1.0 of
  // 512x512. PNG and TGA hold one level, so even -m 5 shows no level count. A size given by -w is
  // kept and only warned about, while the same 16385 without -w is reduced to 16384, also with the
  // warning.
  const Case cases[] = {
      {{"-pow2", "-m", "1", wide}, " (512x256 R8G8B8A8_UNORM 2D)", false},
      {{"-pow2", "-fl", "9.1", "-m", "1", wide}, " (512x256 R8G8B8A8_UNORM 2D)", false},
      {{"-w", "100", "-h", "60", "-ft", "png", "-m", "5", wide}, " (100x60 R8G8B8A8_UNORM 2D)", false},
      {{"-w", "300", "-ft", "tga", wide}, " (300x600 R8G8B8A8_UNORM 2D)", false},
      {{"-m", "1", line}, " (16384x1 R8G8B8A8_UNORM 2D)", true},
      {{"-w", "16385", "-m", "1", line}, " (16385x1 R8G8B8A8_UNORM 2D)", true},
      {{"-fl", "10.0", "-h", "600", "-m", "1", wide}, " (1000x600 R8G8B8A8_UNORM 2D)", false},
      {{"-fl", "9.3", "-w", "5000", "-m", "1", wide}, " (5000x600 R8G8B8A8_UNORM 2D)", true},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-nologo", "-o", dir.Path("out")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.result);
    const test::ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0);
    // Tied at both ends: nothing may be printed between "as" and the description, nor between that
    // and the writing line, so the size warning has to stand elsewhere in the output.
    EXPECT_NE(run.out.find(" as" + c.result + "\nwriting "), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("\n") && run.out.find("FAILED") == std::string::npos) << run.out;
    // Compares two bools, so a warning that appears where none is expected fails as well.
    EXPECT_EQ(run.out.find("\nWARNING: Target size exceeds maximum size for feature level (") != std::string::npos,
              c.size_warning)
        << run.out;
  }
}

// A result goes beside its source unless -o names a folder, and only the last extension is
// replaced: wall.old.png becomes wall.old_x.dds.
TEST(ConversionTool, DestinationNames) {
  qel::test::ScratchDir dir;
  const texkit::ScratchImage picture = test::SmoothPicture(4, 4);
  const std::string wall = test::WritePicture(dir.Path("img/wall.png"), picture);
  test::WritePicture(dir.Path("img/wall.old.png"), picture);
  std::filesystem::create_directories(dir.Path("out"));
  struct Case {
    std::vector<std::string> args;
    std::string destination;
  };
  const std::string root = dir.Root().string();
  // A folder given with or without a final slash must lead to a single slash in the name. The PNG
  // row writes over its own source, which a later row then reads, so that row depends on a usable
  // result.
  const Case cases[] = {
      {{"-px", "t_", "-sx", "_bc", wall}, root + "/img/t_wall_bc.dds"},
      {{"-px", "t_", "-sx", "_bc", "-o", root + "/out", wall}, root + "/out/t_wall_bc.dds"},
      {{"-px", "t_", "-o", root + "/out/", wall}, root + "/out/t_wall.dds"},
      {{"-ft", "png", root + "/img/wall.old.png"}, root + "/img/wall.old.png"},
      {{"-sx", "_x", root + "/img/wall.old.png"}, root + "/img/wall.old_x.dds"},
      {{"-sx", "_y", "img/wall.png"}, "img/wall_y.dds"},
      {{"-px", "p_", "wall.png"}, "./p_wall.dds"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-nologo", "-m", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.destination);
    // Bare names resolve in the working folder.
    test::InFolder here(c.args.back() == "wall.png" ? dir.Path("img") : root);
    const test::ToolRun run = RunTool(args);
    EXPECT_NE(run.out.find("\nwriting " + c.destination + "\n"), std::string::npos) << run.out;
    // Turns the printed name into a full path: "./" is relative to the img folder where that row
    // ran, a leading slash needs no change, and the rest is relative to the scratch root.
    EXPECT_TRUE(std::filesystem::is_regular_file(c.destination.starts_with("./") ? dir.Path("img/" + c.destination.substr(2))
                                                 : c.destination.starts_with("/") ? c.destination
                                                                                   : dir.Path(c.destination)));
  }
  // Names longer than a classic path buffer: the read and the write fail cleanly.
  const std::string long_name = root + "/" + std::string(300, 'n') + ".png";
  // A file name of 300 characters is beyond the usual limit of 255 for one path component. The
  // failure to open it is reported with the same code as a missing file.
  test::ToolRun run = RunTool({"-nologo", long_name});
  EXPECT_EQ(run.out, "reading " + long_name + " FAILED (80070002)\n");
  run = RunTool({"-nologo", "-m", "1", "-px", std::string(300, 'p'), wall});
  EXPECT_EQ(run.code, 0);
  // The error number is left open after the bracket; what counts is that the failed write is
  // reported and the code stays 0.
  EXPECT_NE(run.out.find("\nwriting " + root + "/img/" + std::string(300, 'p') + "wall.dds FAILED ("), std::string::npos)
      << run.out;
}

TEST(ConversionTool, ExistingDestinationsAreSkipped) {
  qel::test::ScratchDir dir;
  const std::string wall = test::WritePicture(dir.Path("wall.png"), test::SmoothPicture(4, 4));
  const std::string dds = dir.Path("wall.dds");
  struct Case {
    const char* name;
    // Puts the obstacle in the destination's place just before the run; it holds references to the
    // locals above, so the table must not outlive them.
    std::function<void()> prepare;
    bool noow;
    std::string line;
  };
  const Case cases[] = {
      {"read-only", [&] { dir.WriteFile("wall.dds", "old"); chmod(dds.c_str(), 0444); }, false,
       "File " + dds + " is read-only. Skip.\n"},
      {"folder", [&] { std::filesystem::create_directory(dds); }, false, "File " + dds + " is a folder. Skip.\n"},
      {"noow", [&] { dir.WriteFile("wall.dds", "old"); }, true, "File " + dds + " exist. Skip.\n"},
      {"overwritten", [&] { dir.WriteFile("wall.dds", "old"); }, false, "writing " + dds + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code error;
    // Clears what the previous row left, be it a file or a folder. The error code overload does
    // not throw when the first row finds nothing to remove.
    std::filesystem::remove_all(dds, error);
    c.prepare();
    std::vector<std::string> args = {"-nologo", "-m", "1", wall};
    if (c.noow) args.insert(args.begin(), "-noow");
    const test::ToolRun run = RunTool(args);
    EXPECT_EQ(run.code, 0);
    // The skip line follows the complete description, so the destination is checked only after the
    // result has been described.
    EXPECT_TRUE(run.out.ends_with(" (4x4 R8G8B8A8_UNORM 2D)\n" + c.line)) << run.out;
    if (std::filesystem::is_regular_file(dds)) {
      // The old content is the three bytes "old", while a DDS file has 128 bytes of header alone,
      // so a size above 3 means that the file was rewritten.
      EXPECT_EQ(std::filesystem::file_size(dds) > 3, c.line.starts_with("writing"));
    }
    // Gives the owner full access again after the read-only row, so that no later step meets the
    // restricted mode.
    std::filesystem::permissions(dds, std::filesystem::perms::owner_all, error);
  }
}

TEST(ConversionTool, BadInputsFailAloneAndTheRunGoesOn) {
  qel::test::ScratchDir dir;
  const texkit::ScratchImage picture = test::SmoothPicture(8, 8);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(qel::SaveDDSScratchImage(picture, 0, &bytes).IsOk());
  // Ten bytes off the end leave the header whole but the pixel data short, so the reader must
  // notice the missing data and not just a bad header.
  bytes.resize(bytes.size() - 10);
  const std::string cut = dir.WriteFile("cut.dds", bytes);
  const std::string fifo = dir.Path("pipe.png");
  // Nobody writes to this pipe, so a tool that opened and read it like a file would wait forever.
  // It has to be refused by its kind, as the folder and the endless /dev/zero are.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(dir.Path("folder.png"));
  const std::string text = dir.WriteFile("text.png", "not a picture");
  // A planar picture of odd size has no single-plane form; a writer that refuses to make one skips the case.
  texkit::ScratchImage odd;
  const std::string planar = dir.Path("planar.dds");
  // The write is tried only if the image could be set up; the flag then decides whether the planar
  // row is added.
  const bool planar_written =
      odd.Initialize2D(DxgiFormat::NV12, 5, 5, 1, 1).IsOk() && qel::SaveDDSScratchImageToFile(odd, 0, planar).IsOk();
  const std::string one = test::WritePicture(dir.Path("one.png"), test::SmoothPicture(1, 1));

  struct Case {
    std::string name;
    std::string after_reading;  // what follows "reading <name>"
  };
  // 80070002 means not found, 80070057 stands for something that is not a regular file, and
  // 8007000d for content that cannot be decoded. The 1x1 picture is good and comes after the
  // failures to show that the run still converts; its full chain is a single level, so no count is
  // printed.
  std::vector<Case> cases = {
      {dir.Path("missing.png"), " FAILED (80070002)\n"},
      {dir.Path("folder.png"), " FAILED (80070057)\n"},
      {fifo, " FAILED (80070057)\n"},
      {"/dev/zero", " FAILED (80070057)\n"},
      {cut, " FAILED (8007000d)\n"},
      {text, " FAILED (8007000d)\n"},
      {one, " (1x1 R8G8B8A8_UNORM 2D) as (1x1 R8G8B8A8_UNORM 2D)\nwriting " + dir.Path("one.dds") + "\n"},
  };
  if (planar_written) cases.push_back({planar, " (5x5 NV12 2D) as FAILED [converttosingeplane] (80070057)\n"});
  std::vector<std::string> args = {"-nologo"};
  std::string expected;
  for (const Case& c : cases) {
    args.push_back(c.name);
    // Arguments and expected text grow together in the same order. The blank line goes between
    // inputs, so the first one gets none.
    expected += (expected.empty() ? "" : "\n") + std::string("reading ") + c.name + c.after_reading;
  }
  const test::ToolRun run = RunTool(args);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, expected);
}

TEST(ConversionTool, EndWarningsComeOnceAtTheEnd) {
  qel::test::ScratchDir dir;
  const std::string a = test::WritePicture(dir.Path("a.png"), test::SmoothPicture(6, 10));
  const std::string b = test::WritePicture(dir.Path("b.png"), test::SmoothPicture(10, 6));
  // Both sizes, 6x10 and 10x6, are neither powers of two nor multiples of 4, so either picture
  // alone would cause both warnings.
  const test::ToolRun run = RunTool({"-nologo", "-f", "BC1_UNORM", a, b});
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(run.out.ends_with("writing " + dir.Path("b.dds") + "\n" +
                                "\n WARNING: Not all feature levels support non-power-of-2 textures with mipmaps\n"
                                "\n WARNING: Direct3D requires BC image to be multiple of 4 in width & height\n"))
      << run.out;
  // The first and last positions being equal proves that the text occurs once.
  EXPECT_EQ(run.out.find("WARNING: Not all"), run.out.rfind("WARNING: Not all"));

  // A volume that is no power of two cannot have mips: the run ends there.
  texkit::ScratchImage volume;
  ASSERT_TRUE(volume.Initialize3D(DxgiFormat::R8G8B8A8_UNORM, 6, 4, 3, 1).IsOk());
  const std::string cube = dir.Path("v.dds");
  ASSERT_TRUE(qel::SaveDDSScratchImageToFile(volume, 0, cube).IsOk());
  // The second input is valid but must not appear in the output: this error ends the whole run
  // with code 1, unlike a failed read, after which the next input follows.
  const test::ToolRun stopped = RunTool({"-nologo", "-m", "3", cube, a});
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.out, "reading " + cube + " (6x4x3 R8G8B8A8_UNORM 3D) as" +
                             " ERROR: Cannot generate mips for non-power-of-2 volume textures\n");
  // Without -m it becomes a single level.
  const test::ToolRun single = RunTool({"-nologo", "-sx", "_1", cube});
  EXPECT_EQ(single.code, 0);
  EXPECT_NE(single.out.find(" as (6x4x3 R8G8B8A8_UNORM 3D)\n"), std::string::npos) << single.out;
}

// The picture is passed in memory and shown.png does not exist beforehand, so its name serves only
// for the messages and the destination. The second input is read from disk as usual.
TEST(ConversionTool, AHandedInImageStandsForTheFirstNameOnly) {
  qel::test::ScratchDir dir;
  const texkit::ScratchImage picture = test::SmoothPicture(8, 4);
  const std::string other = test::WritePicture(dir.Path("other.png"), test::SmoothPicture(2, 2));
  // The run empties this image, so the comparison at the end needs its own copy; it relies on
  // SmoothPicture giving the same pixels for the same size.
  ConversionImageSlot slot = std::make_unique<texkit::ScratchImage>(test::SmoothPicture(8, 4));
  const test::ToolRun run = RunTool({"-nologo", "-m", "1", "-ft", "png", dir.Path("shown.png"), other}, &slot);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out, "reading " + dir.Path("shown.png") + " (8x4 R8G8B8A8_UNORM 2D) as (8x4 R8G8B8A8_UNORM 2D)\n" +
                         "writing " + dir.Path("shown.png") + "\n\nreading " + other +
                         " (2x2 R8G8B8A8_UNORM 2D) as (2x2 R8G8B8A8_UNORM 2D)\nwriting " + other + "\n");
  ASSERT_TRUE(slot);
  // The slot keeps its object, but the pixels have been taken out of it.
  EXPECT_TRUE(slot->IsEmpty());
  // The written file holds the handed-in pixels.
  std::unique_ptr<qel::ImageInterface> shown = qel::LoadBitmapFromFile(dir.Path("shown.png"), 0);
  ASSERT_TRUE(shown);
  const qel::ImageSurface& s = shown->GetSurface(0, 0);
  ASSERT_EQ(s.GetWidth(), 8);
  // Compares the last of the four rows: 8 pixels of 4 bytes are 32 bytes. The row is found through
  // the pitch, which may be larger than that, and the width is checked first so that the range is
  // valid.
  EXPECT_EQ(std::memcmp(s.GetData() + s.GetPitch() * 3, picture.GetImages()[0].Row(3), 32), 0);
}

}  // namespace
}  // namespace dravolith
