// Libraries loaded the first time a file needs them: one load per process, clear failures, and the codecs
// that use them failing as bad input does when the library is missing or lacks a function.
#include "QelPlatform/SharedLibrary.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/ImageEncode.h"
#include "support/CodecSamples.h"
#include "support/LibraryRedirect.h"

namespace qel::platform {
namespace {

// A name no system has: the load fails as it would where the library is not installed.
constexpr char kMissingLibrary[] = "libdravolith-no-such-library.so.0";
// A library every process has and that exports none of the codecs' functions.
constexpr char kLibraryWithoutTheFunctions[] = "libm.so.6";

using test::StandardErrorLinesOf;
using ScopedRedirect = test::ScopedLibraryRedirect;

TEST(SharedLibrary, LoadsOnceAndFindsFunctions) {
  std::string error;
  const SharedLibrary* library = SharedLibrary::Load(kLibraryWithoutTheFunctions, &error);
  ASSERT_NE(library, nullptr) << error;
  EXPECT_EQ(SharedLibrary::Load(kLibraryWithoutTheFunctions, &error), library);
  EXPECT_EQ(library->GetFileName(), kLibraryWithoutTheFunctions);
  double (*cosine)(double) = nullptr;
  ASSERT_TRUE(library->Find("cos", &cosine, &error)) << error;
  EXPECT_EQ(cosine(0.0), 1.0);

  const std::vector<std::string> lines = StandardErrorLinesOf([&] {
    EXPECT_EQ(library->FindSymbol("dravolith_no_such_function", &error), nullptr);
  });
  EXPECT_EQ(error.rfind(std::string(kLibraryWithoutTheFunctions) + " lacks dravolith_no_such_function: ", 0), 0u)
      << error;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[SharedLibrary::FindSymbol] " + error);
}

TEST(SharedLibrary, AMissingLibraryFailsWithTheSystemsReasonEveryTime) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    const std::vector<std::string> lines =
        StandardErrorLinesOf([&] { EXPECT_EQ(SharedLibrary::Load(kMissingLibrary, &error), nullptr); });
    EXPECT_EQ(error.rfind(std::string("cannot load ") + kMissingLibrary + ": ", 0), 0u) << error;
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
    ASSERT_EQ(lines.size(), 1u) << attempt;
    EXPECT_EQ(lines[0], "[SharedLibrary::Load] " + error);
  }
}

TEST(SharedLibrary, LoadsFromManyThreadsGiveOneLibrary) {
  std::vector<const SharedLibrary*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = SharedLibrary::Load("libz.so.1", nullptr); });
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (const SharedLibrary* library : seen) EXPECT_EQ(library, seen[0]);
}

// Each codec that loads its library: without it (or with one lacking its functions) the file fails with a
// message naming the library and the reason, and works again once the library is there.
TEST(SharedLibrary, CodecsFailCleanlyWithoutTheirLibrary) {
  const std::vector<uint8_t> tiff = test::MakeTinyTiff(true, std::nullopt);
  const std::vector<uint8_t> gif = test::EncodeGif(test::GifOptions{});
  const std::vector<uint8_t> pixels(4 * 3 * 4, 0x5a);
  const EncodeFrame frame{EncodeLayout::kRgba8, 4, 3, pixels.data(), 16};
  auto decode = [](const std::vector<uint8_t>& file, std::string* error) {
    DecodedImage image;
    const DecodeStatus status = DecodeImageMemory(file.data(), file.size(), &image, DecodeLimits{}, error);
    return status == DecodeStatus::kOk && image.pixels != nullptr;
  };
  struct Case {
    const char* what;
    const char* library;  // the start of the SONAME the message names
    std::function<bool(std::string*)> run;  // true when the file was read or written
  };
  const std::vector<Case> cases = {
      {"TIFF decode", "libtiff.so", [&](std::string* error) { return decode(tiff, error); }},
      {"TIFF encode", "libtiff.so",
       [&](std::string* error) {
         std::vector<uint8_t> file;
         return EncodeTiff({frame}, {}, &file, error) == EncodeStatus::kOk && !file.empty();
       }},
      {"GIF decode", "libgif.so", [&](std::string* error) { return decode(gif, error); }},
      {"HD Photo encode", "libjxrglue.so",
       [&](std::string* error) {
         std::vector<uint8_t> file;
         return EncodeHdPhoto(frame, {}, &file, error) == EncodeStatus::kOk && !file.empty();
       }},
  };
  struct Without {
    const char* replacement;
    const char* reason;
  };
  const Without withouts[] = {{kMissingLibrary, "No such file"}, {kLibraryWithoutTheFunctions, "undefined symbol"}};
  for (const Case& c : cases) {
    if (std::string(c.what) == "HD Photo encode" && !CanEncodeHdPhoto()) continue;
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_TRUE(c.run(&error)) << error;
    for (const Without& without : withouts) {
      SCOPED_TRACE(without.replacement);
      ScopedRedirect redirect(without.replacement);
      error.clear();
      bool done = true;
      const std::vector<std::string> lines = StandardErrorLinesOf([&] { done = c.run(&error); });
      EXPECT_FALSE(done);
      EXPECT_NE(error.find(c.library), std::string::npos) << error;
      EXPECT_NE(error.find(without.reason), std::string::npos) << error;
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("[SharedLibrary::", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find(error), std::string::npos) << lines[0];
    }
    error.clear();
    EXPECT_TRUE(c.run(&error)) << error;
  }
}

}  // namespace
}  // namespace qel::platform
