// The export's image writer: the format lookup, what each container keeps, the metadata it writes, and
// that a failed write leaves nothing behind.
#include "QelPlatform/WicImageWriter.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QelPlatform/ImageEncode.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScratchDir.h"

namespace qel::platform {
namespace {

using F = WicPixelFormat;

// Returns what the command prints, errors included, because stderr is folded into the pipe. The
// exit status is dropped, and a pipe that cannot be opened gives an empty string.
std::string RunTool(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
    char buffer[512];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The shell prints a path or name only for a command it can find, so empty output means the tool
// is missing. Tests then skip the checks that need it.
bool HaveTool(const char* name) { return !RunTool(std::string("command -v ") + name).empty(); }

// A file that cannot be opened reads as empty, so callers see a missing file as a size or content
// mismatch.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A picture with edges, gradients and varying alpha, so that lossy coding shows.
std::vector<uint8_t> TestPicture(uint32_t w, uint32_t h) {
  // Widening w first makes the whole product size_t, so it cannot wrap in 32 bits.
  std::vector<uint8_t> p(size_t{w} * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t{y} * w + x) * 4];
      // A ramp from 0 at the left edge to 255 at the right: with w = 64, x = 32 gives 8160 / 63 =
      // 129. The division needs w of at least 2, as the alpha line below needs h of at least 2.
      q[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      // Squares of 4 by 4 pixels alternate between 30 and 220: x = 0 to 3 in the top row give 30,
      // x = 4 to 7 give 220.
      q[1] = static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? 220 : 30);
      // Wraps at 256, which makes sharp jumps: x = 63, y = 47 gives 441 + 611 = 1052, stored as
      // 28.
      q[2] = static_cast<uint8_t>((x * 7 + y * 13) & 0xFF);
      // The top row is fully transparent and the bottom one opaque, so an encoder that dropped
      // colour under zero alpha would fail the exact comparisons.
      q[3] = static_cast<uint8_t>(y * 255 / (h - 1));
    }
  return p;
}

// The decoder calls back once it knows the frame's size; only then is the buffer sized and handed
// over as tightly packed RGBA rows. The optional w and h are filled in at that moment, so they may
// be set even if decoding fails later.
std::vector<uint8_t> DecodeRgba(const std::string& path, uint32_t* w = nullptr, uint32_t* h = nullptr) {
  std::vector<uint8_t> out;
  DecodeStatus s = DecodeImageFileInto(path.c_str(), [&](const ImageFrameInfo& frame, PixelDestination* d) {
    if (w) *w = frame.width;
    if (h) *h = frame.height;
    out.resize(size_t{frame.width} * frame.height * 4);
    *d = {F::k32bppRGBA, out.data(), size_t{frame.width} * 4, out.size()};
    return DecodeStatus::kOk;
  });
  // A partly decoded picture is thrown away, so a failure is an empty result that cannot pass for
  // a match.
  if (s != DecodeStatus::kOk) out.clear();
  return out;
}

// Compares only the colour bytes and skips each fourth one, the alpha, which JPEG does not store.
double ColourPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (i % 4 == 3) continue;
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d, ++n;
  }
  // Identical pictures would divide by zero, so they get a fixed 99. Otherwise, a difference of 10
  // in each colour byte gives a mean square of 100 and about 28.1 dB.
  return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / n));
}

// Each test gets a fresh fixture, and so its own scratch folder and its own 64 by 48 picture;
// tests can count folder entries without seeing one another's files.
class WicWriter : public ::testing::Test {
 protected:
  static constexpr uint32_t kW = 64, kH = 48;
  std::vector<uint8_t> pixels_ = TestPicture(kW, kH);
  qel::test::ScratchDir dir_;

  // Rows are tightly packed: 64 * 4 = 256 bytes each, 256 * 48 = 12,288 in all. Format 28 is plain
  // 8-bit RGBA, the layout of the test picture.
  int32_t Write(const std::string& name, WICWriteOptions options, uint32_t format = 28, std::string* error = nullptr) {
    return WriteWICImageFile(pixels_.data(), kW, kH, kW * 4, kW * kH * 4, format, dir_.Path(name), options, error);
  }
};

TEST(WicFormats, DxgiLookupGivesTheTableRowsAndTheSpecialIds) {
  const struct {
    uint32_t dxgi;
    bool exchange;
    F expected;  // kUndefined: no equivalent
  } cases[] = {
      {2, false, F::k128bppRGBAFloat},     {10, false, F::k64bppRGBAHalf},    {11, false, F::k64bppRGBA},
      {28, false, F::k32bppRGBA},          {87, false, F::k32bppBGRA},        {88, false, F::k32bppBGR},
      {89, false, F::k32bppRGBA1010102XR}, {24, false, F::k32bppRGBA1010102}, {86, false, F::k16bppBGRA5551},
      {85, false, F::k16bppBGR565},        {41, false, F::k32bppGrayFloat},   {54, false, F::k16bppGrayHalf},
      {56, false, F::k16bppGray},          {61, false, F::k8bppGray},         {65, false, F::k8bppAlpha},
      {66, false, F::kBlackWhite},
      // The ids outside the table.
      {29, false, F::k32bppRGBA},          {28, true, F::k32bppBGRA},         {29, true, F::k32bppBGRA},
      {40, false, F::k32bppGrayFloat},     {55, false, F::k16bppGray},        {91, false, F::k32bppBGRA},
      {93, false, F::k32bppBGR},           {87, true, F::k32bppBGRA},
      {6, false, F::kUndefined},           {0, false, F::kUndefined},         {71, false, F::kUndefined},
  };
  for (const auto& c : cases) {
    // Starts as a format that no row expects, so a lookup that leaves the output alone is noticed.
    // An unknown id must write kUndefined as well as return false.
    F got = F::k24bppRGB;
    EXPECT_EQ(DXGIToWICPixelFormat(c.dxgi, &got, c.exchange), c.expected != F::kUndefined) << c.dxgi;
    EXPECT_EQ(got, c.expected) << c.dxgi << (c.exchange ? " exchanged" : "");
  }
  // Rows are checked by position, so the table's order is part of what is tested: reordering it
  // breaks these lines even if each lookup still works.
  ASSERT_EQ(DxgiWicTable().size(), 16u);
  EXPECT_EQ(DxgiWicTable()[3].dxgi, 28u);
  EXPECT_FALSE(DxgiWicTable()[0].srgb_capable);
  EXPECT_TRUE(DxgiWicTable()[13].srgb_capable);
}

// The float 0.45f lies slightly below 0.45, so cutting off its exact percentage would give 44
// instead of 45. Results stay within 1 to 100: 0 becomes 1 and 2.0 becomes 100. NaN, which fails
// each ordered comparison, must come out as 1.
TEST(WicFormats, JpegQualityIsTheRoundedPercentage) {
  const struct {
    float quality;
    int expected;
  } cases[] = {{1.0f, 100}, {0.85f, 85}, {0.45f, 45}, {0.1f, 10}, {0.9f, 90}, {0.0f, 1}, {2.0f, 100}, {NAN, 1}};
  for (const auto& c : cases) EXPECT_EQ(JpegQualityFromWic(c.quality), c.expected) << c.quality;
}

TEST_F(WicWriter, PngTagsTheSoftwareAndSrgbOnlyForSrgbFormats) {
  const struct {
    uint32_t format;
    bool srgb;
  } cases[] = {{28, false}, {29, true}, {87, false}, {91, true}};
  for (const auto& c : cases) {
    const std::string name = "tagged" + std::to_string(c.format) + ".png";
    ASSERT_EQ(Write(name, {}, c.format), kWicOk) << c.format;
    const std::vector<uint8_t> file = ReadAll(dir_.Path(name));
    const std::string bytes(file.begin(), file.end());
    // The explicit length keeps the zero byte inside the literal: 4 for the chunk type, 8 for the
    // keyword, 1 for the separator and 9 for the name make 22.
    EXPECT_NE(bytes.find(std::string("tEXtSoftware\0Dravolith", 22)), std::string::npos) << c.format;
    EXPECT_EQ(bytes.find("sRGB") != std::string::npos, c.srgb) << c.format;
    // Both RGB orders give the same picture.
    EXPECT_EQ(DecodeRgba(dir_.Path(name)).size(), pixels_.size()) << c.format;
  }
  // Format 28 must give back the input bytes unchanged. Formats 87 and 91 read the same bytes as
  // BGRA, so red and blue trade places in the decoded picture and only its size is checked above.
  EXPECT_EQ(DecodeRgba(dir_.Path("tagged28.png")), pixels_);
  if (HaveTool("pngcheck")) {
    const std::string report = RunTool("pngcheck -t " + dir_.Path("tagged28.png"));
    EXPECT_NE(report.find("Software:"), std::string::npos) << report;
    EXPECT_NE(report.find("Dravolith"), std::string::npos) << report;
    EXPECT_NE(report.find("OK"), std::string::npos) << report;
  }
}

TEST_F(WicWriter, InterlacedPngHoldsTheSamePixels) {
  // Odd sizes make the last Adam7 passes short.
  for (uint32_t w : {1u, 7u, 64u}) {
    for (uint32_t h : {1u, 5u, 48u}) {
      const std::string name = "adam7-" + std::to_string(w) + "x" + std::to_string(h) + ".png";
      WICWriteOptions options;
      options.interlace = 1;
      // The stride stays that of the full 64-pixel picture, so smaller sizes export its top left
      // corner.
      ASSERT_EQ(WriteWICImageFile(pixels_.data(), w, h, kW * 4, 0, 28, dir_.Path(name), options), kWicOk) << name;
      uint32_t dw = 0, dh = 0;
      const std::vector<uint8_t> back = DecodeRgba(dir_.Path(name), &dw, &dh);
      ASSERT_EQ(back.size(), size_t{w} * h * 4) << name;
      // Compared row by row because the decoded rows are w * 4 bytes apart while the source rows
      // are 256 apart.
      for (uint32_t y = 0; y < h; ++y)
        ASSERT_EQ(0, std::memcmp(back.data() + size_t{y} * w * 4, pixels_.data() + size_t{y} * kW * 4, w * 4))
            << name << " row " << y;
      const std::vector<uint8_t> file = ReadAll(dir_.Path(name));
      // 8 bytes of signature, 4 of length and 4 of type put IHDR's data at 16. Width and height
      // take 8, then depth, colour type, compression and filter one each, which leads to offset
      // 28.
      EXPECT_EQ(file[28], 1) << name << ": IHDR interlace method";
    }
  }
  if (HaveTool("pngcheck")) {
    const std::string report = RunTool("pngcheck -v " + dir_.Path("adam7-64x48.png"));
    EXPECT_NE(report.find("interlaced"), std::string::npos) << report;
    // "non-interlaced" contains "interlaced", so the check above would pass for either report;
    // this one tells them apart.
    EXPECT_EQ(report.find("non-interlaced"), std::string::npos) << report;
  }
}

TEST_F(WicWriter, JpegQualityOrdersSizeAndFidelity) {
  // Kept in rising order, because each file must be both larger and closer to the source than the
  // one before it.
  const float qualities[] = {0.1f, 0.45f, 0.85f, 1.0f};
  const int expected[] = {10, 45, 85, 100};
  std::vector<size_t> sizes;
  std::vector<double> psnr;
  for (size_t i = 0; i < 4; ++i) {
    const std::string name = "q" + std::to_string(i) + ".jpg";
    WICWriteOptions options;
    options.container = WicContainer::kJpeg;
    options.quality = qualities[i];
    ASSERT_EQ(Write(name, options), kWicOk) << qualities[i];
    sizes.push_back(ReadAll(dir_.Path(name)).size());
    psnr.push_back(ColourPsnr(DecodeRgba(dir_.Path(name)), pixels_));
    if (HaveTool("identify")) {
      const int read = std::atoi(RunTool("identify -format %Q " + dir_.Path(name)).c_str());
      // The tool works the quality out from the file's quantisation tables, so it may be one off.
      EXPECT_NEAR(read, expected[i], 1) << name;
    }
    if (i > 0) {
      EXPECT_GT(sizes[i], sizes[i - 1]) << qualities[i];
      EXPECT_GT(psnr[i], psnr[i - 1]) << qualities[i];
    }
  }
  // Software in a comment, the sRGB colour space where asked.
  const std::vector<uint8_t> low = ReadAll(dir_.Path("q0.jpg"));
  const std::string plain(low.begin(), low.end());
  EXPECT_NE(plain.find("Dravolith"), std::string::npos);
  WICWriteOptions options;
  options.container = WicContainer::kJpeg;
  // Format 29 is the sRGB form of 28. The q files were written with 28, so one of them serves as
  // the untagged counterpart; the Exif value for sRGB is 1.
  ASSERT_EQ(Write("srgb.jpg", options, 29), kWicOk);
  DecodedImage srgb, linear;
  ASSERT_EQ(DecodeImageFile(dir_.Path("srgb.jpg").c_str(), &srgb), DecodeStatus::kOk);
  ASSERT_EQ(DecodeImageFile(dir_.Path("q0.jpg").c_str(), &linear), DecodeStatus::kOk);
  EXPECT_EQ(srgb.metadata.exif_color_space, std::optional<uint16_t>(1));
  EXPECT_FALSE(linear.metadata.exif_color_space.has_value());
}

TEST_F(WicWriter, BmpKeepsAlphaAndTiffReadsBack) {
  WICWriteOptions options;
  options.container = WicContainer::kBmp;
  ASSERT_EQ(Write("v5.bmp", options), kWicOk);
  const std::vector<uint8_t> bmp = ReadAll(dir_.Path("v5.bmp"));
  ASSERT_GT(bmp.size(), 18u);
  // The info header follows the 14-byte file header and starts with its own size, low byte first.
  // A version-5 header is 124 bytes long.
  EXPECT_EQ(bmp[14], 124) << "a version-5 header";
  EXPECT_EQ(DecodeRgba(dir_.Path("v5.bmp")), pixels_);
  options.container = WicContainer::kTiff;
  ASSERT_EQ(Write("page.tif", options), kWicOk);
  EXPECT_EQ(DecodeRgba(dir_.Path("page.tif")), pixels_);
  if (HaveTool("identify")) {
    const std::string info = RunTool("identify -format '%m %wx%h %[tiff:software]' " + dir_.Path("page.tif"));
    EXPECT_EQ(info, "TIFF 64x48 Dravolith") << info;
  }
}

// An exported picture is readable as any new file is, and writing over one keeps its mode.
TEST_F(WicWriter, ExportedFilesGetTheModesOfOrdinaryFiles) {
  // The mask is process-wide, so it is fixed here and put back at the end. With 022 an ordinary
  // new file gets 0666 less 022, which is 0644.
  const mode_t mask = ::umask(022);
  struct stat st{};
  ASSERT_EQ(Write("shared.png", {}), kWicOk);
  ASSERT_EQ(::stat(dir_.Path("shared.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ::chmod(dir_.Path("shared.png").c_str(), 0664);
  // 0664 is a mode that a new file could not get under this mask, so finding it afterwards proves
  // that it was carried over from the replaced file.
  ASSERT_EQ(Write("shared.png", {}), kWicOk);
  ASSERT_EQ(::stat(dir_.Path("shared.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  ::umask(mask);
}

TEST_F(WicWriter, RefusalsNameTheReasonAndLeaveNothing) {
  WICWriteOptions other;
  other.container = WicContainer::kOther;
  WICWriteOptions beyond;
  beyond.container = static_cast<WicContainer>(5);
  WICWriteOptions jpeg;
  jpeg.container = WicContainer::kJpeg;
  const struct {
    const char* what;
    WICWriteOptions options;
    uint32_t format;
    int32_t expected;
  } cases[] = {
      {"other container", other, 28, kWicErrComponentNotFound},
      {"container 5", beyond, 28, kWicErrComponentNotFound},
      {"R32G32B32_FLOAT", {}, 6, kWicErrUnsupportedPixelFormat},
      {"a float format the encoders do not store", {}, 2, kWicErrUnsupportedPixelFormat},
      {"16-bit JPEG", jpeg, 56, kWicErrUnsupportedPixelFormat},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(Write("refused.png", c.options, c.format, &error), c.expected) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // All the cases above wrote to the same folder, so one look after the loop covers them all,
  // temporary files included.
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Root()));
  std::string error;
  // 255 bytes cannot hold a row of 64 four-byte pixels, so the stride is refused; the next call is
  // refused for its zero width.
  EXPECT_EQ(WriteWICImageFile(pixels_.data(), kW, kH, kW * 4 - 1, 0, 28, dir_.Path("short.png"), {}, &error),
            kWicErrInvalidArg);
  EXPECT_EQ(WriteWICImageFile(pixels_.data(), 0, kH, kW * 4, 0, 28, dir_.Path("empty.png"), {}, &error),
            kWicErrInvalidArg);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.Root()));
}

TEST_F(WicWriter, FailedFileWritesLeaveNoFileAndNoTemporaryFile) {
  qel::test::ReadOnlyFolder locked;
  // A folder already holds the target name, so a file cannot take its place.
  std::filesystem::create_directory(dir_.Path("taken.png"));
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing folder", dir_.Path("missing/out.png")},
      {"read-only folder", locked.Path() + "/drav-export-test.png"},
      {"a folder of that name", dir_.Path("taken.png")},
  };
  for (const auto& c : cases) {
    std::string error;
    // Only the sign is checked, since the cause differs from case to case; failures are negative.
    EXPECT_LT(WriteWICImageFile(pixels_.data(), kW, kH, kW * 4, 0, 28, c.path, {}, &error), 0) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.Path("missing")));
  EXPECT_EQ(locked.CountEntries("drav-export-test"), 0);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Path("taken.png")));
  // Counted before the oddly named file below is written, so the one entry is the taken.png
  // folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Root()), {}), 1) << "only the folder";
  // A name that is not UTF-8 is a name like any other.
  const std::string odd = dir_.Path("caf\xe9\xff.png");
  EXPECT_EQ(WriteWICImageFile(pixels_.data(), kW, kH, kW * 4, 0, 28, odd, {}), kWicOk);
  EXPECT_EQ(DecodeRgba(odd), pixels_);
}

// A PNG goes to the file as it is encoded, never whole in memory: the file holds exactly the bytes the
// in-memory encoder makes, also when it is many times larger than what the writer gathers per write.
TEST_F(WicWriter, AStreamedPngHoldsTheInMemoryEncodersBytes) {
  const uint32_t big_w = 1024, big_h = 768;
  std::vector<uint8_t> noise(size_t{big_w} * big_h * 4);
  uint32_t state = 12345;
  // A fixed seed gives the same bytes in each run. The top eight bits are used because the low
  // bits of such a generator repeat after short cycles. Noise hardly compresses, so the file stays
  // near the 1024 * 768 * 4 = 3,145,728 bytes of the pixels.
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  const struct {
    const char* what;
    const std::vector<uint8_t>* pixels;
    uint32_t width, height, format;
    int32_t interlace;
  } cases[] = {
      {"small", &pixels_, kW, kH, 28, 0},
      {"small, sRGB, interlaced", &pixels_, kW, kH, 29, 1},
      {"noise of 3 MiB", &noise, big_w, big_h, 28, 0},
      {"noise, interlaced", &noise, big_w, big_h, 28, 1},
  };
  for (const auto& c : cases) {
    // The cases share one path, so each write replaces the file before it and a single entry must
    // remain at the end.
    const std::string path = dir_.Path("streamed.png");
    WICWriteOptions options;
    options.interlace = c.interlace;
    ASSERT_EQ(WriteWICImageFile(c.pixels->data(), c.width, c.height, c.width * 4, 0, c.format, path, options), kWicOk)
        << c.what;
    // These options must match what the writer chooses by itself, namely the software name, the
    // sRGB mark for format 29 and the interlacing; any difference would change the bytes.
    EncodeOptions encode;
    encode.software = "Dravolith";
    encode.srgb = c.format == 29;
    encode.png_interlace = c.interlace != 0;
    std::vector<uint8_t> in_memory;
    ASSERT_EQ(EncodePng({EncodeLayout::kRgba8, c.width, c.height, c.pixels->data(), c.width * 4}, encode, &in_memory,
                        nullptr),
              EncodeStatus::kOk);
    const std::vector<uint8_t> file = ReadAll(path);
    EXPECT_EQ(file.size(), in_memory.size()) << c.what;
    EXPECT_TRUE(file == in_memory) << c.what;
    EXPECT_EQ(DecodeRgba(path), *c.pixels) << c.what;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Root()), {}), 1) << "only the file";
}

// The disk filling up while the PNG streams out: the write fails with the system's reason, the file it
// would replace keeps its contents and no temporary file is left.
TEST_F(WicWriter, ADiskThatFillsWhileThePngStreamsLeavesTheOldFile) {
  const std::string path = dir_.WriteFile("kept.png", std::string_view("old"));
  // The pixels alone are 512 * 512 * 4 = 1,048,576 bytes, exactly the limit set below. Noise does
  // not shrink, so filter bytes and chunk headers push the PNG past it.
  std::vector<uint8_t> noise(size_t{512} * 512 * 4);
  uint32_t state = 7;
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  // A file-size limit in a child process: past the first gathered megabyte the next write fails.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Exceeding the limit normally kills the process with SIGXFSZ. With that signal ignored, write
    // fails with EFBIG instead, and this is the error the writer has to pass on.
    rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    // The child reports through its exit status, 0 only if both the code and the "write: " prefix
    // of the message are right. It leaves by _exit, so the fixture's destructors and the test
    // runner's shutdown do not run in the child too.
    const int32_t result = WriteWICImageFile(noise.data(), 512, 512, 512 * 4, 0, 28, path, {}, &error);
    ::_exit(result == WicResultFromErrno(EFBIG) && error.rfind("write: ", 0) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to trust, so a normal exit is required before
  // the status is read.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<uint8_t> kept = ReadAll(path);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Root()), {}), 1) << "no temporary file";
}

}  // namespace
}  // namespace qel::platform
