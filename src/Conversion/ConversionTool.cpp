/*
 * A command-line texture converter that runs inside the process. RunConversionTool parses the
 * arguments into RunOptions and gives the input names, one by one, to ConversionRun::Convert,
 * which loads an image or takes the one handed in, passes it through a fixed order of pixel steps
 * and writes the result. Messages go through ConversionOutput, to stdout or into the caller's
 * string, where failures are told by their wording. The exit code is 1 for refused options, failed
 * allocation of a new slot image or an image that stops the run; other failures are printed and
 * the next name follows.
 */
#include "Conversion/ConversionTool.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "Conversion/ConversionFormats.h"
#include "Conversion/ConversionImages.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/ImageIO/ScratchDds.h"
#include "QelGraphics/ImageIO/ScratchImageWriter.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/ImageIO/WicReader.h"

namespace dravolith {

void ConversionOutput::Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (capture_) {
    // Formatting runs twice, once to measure and once to write, and a va_list is used up by the
    // first pass, so that pass gets a copy.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
      const size_t start = capture_->size();
      // One extra char leaves room for the terminating zero vsnprintf writes, and the last resize
      // cuts it off again: for "abc" the string grows by 4 and then shrinks by 1. A length of 0 or
      // below appends nothing.
      capture_->resize(start + static_cast<size_t>(length) + 1);
      std::vsnprintf(capture_->data() + start, static_cast<size_t>(length) + 1, format, args);
      capture_->resize(start + static_cast<size_t>(length));
    }
  } else {
    std::vprintf(format, args);
  }
  va_end(args);
}

// Takes the text as it is, with no format string, so a percent sign in it is printed literally.
void ConversionOutput::Write(const std::string& text) {
  if (capture_) capture_->append(text);
  else std::fwrite(text.data(), 1, text.size(), stdout);
}

void ConversionOutput::Flush() {
  if (!capture_) std::fflush(stdout);
}

namespace {

namespace fs = std::filesystem;
using texkit::DxgiFormat;
using texkit::Result;
using texkit::ScratchImage;
using texkit::Status;

// The values are bit positions in RunOptions::seen, a 64-bit word, so an option added here must
// stay below 64.
enum Option : uint32_t {
  kWidth = 1, kHeight, kMipLevels, kFormat, kFilter, kSrgbIn, kSrgbOut, kSrgb, kPrefix, kSuffix, kOutputDir,
  kFileType, kHFlip, kVFlip, kDdsDword, kDx10, kNoLogo, kSeparateAlpha, kTypelessUnorm, kTypelessFloat,
  kPremultipliedAlpha, kExpandLuminance, kWrap, kMirror, kSingleProc, kNoGpu, kFeatureLevel, kPow2, kAlphaWeight,
  kNoOverwrite,
};

struct OptionName {
  const char* name;
  Option option;
};

constexpr OptionName ConversionToolOptions[] = {
    {"w", kWidth},           {"h", kHeight},
    {"m", kMipLevels},       {"f", kFormat},
    {"if", kFilter},         {"srgbi", kSrgbIn},
    {"srgbo", kSrgbOut},     {"srgb", kSrgb},
    {"px", kPrefix},         {"sx", kSuffix},
    {"o", kOutputDir},       {"ft", kFileType},
    {"hflip", kHFlip},       {"vflip", kVFlip},
    {"dword", kDdsDword},    {"dx10", kDx10},
    {"nologo", kNoLogo},     {"sepalpha", kSeparateAlpha},
    {"tu", kTypelessUnorm},  {"tf", kTypelessFloat},
    {"pmalpha", kPremultipliedAlpha}, {"xlum", kExpandLuminance},
    {"wrap", kWrap},         {"mirror", kMirror},
    {"singleproc", kSingleProc}, {"nogpu", kNoGpu},
    {"fl", kFeatureLevel},   {"pow2", kPow2},
    {"aw", kAlphaWeight},    {"noow", kNoOverwrite},
};

// An option listed here takes the next argument when no text follows its colon; one that is
// missing here leaves that argument to be read as an input name.
bool TakesValue(Option option) {
  switch (option) {
    case kWidth: case kHeight: case kMipLevels: case kFormat: case kFilter: case kPrefix: case kSuffix:
    case kOutputDir: case kFileType: case kFeatureLevel: case kAlphaWeight: return true;
    default: return false;
  }
}

struct FeatureLevel {
  const char* name;
  // Largest width or height allowed. FitPowerOfTwo halves down from this number, so it has to be a
  // power of two.
  uint64_t max_size;
};
constexpr FeatureLevel ConversionToolFeatureLevels[] = {
    {"9.1", 2048}, {"9.2", 2048}, {"9.3", 4096}, {"10.0", 8192}, {"10.1", 8192}, {"11.0", 16384}, {"11.1", 16384},
};
constexpr const char* ConversionToolFileTypes[] = {"bmp", "jpg", "jpeg", "png", "dds",
                                                   "tga", "tif", "tiff", "wdp", "hdp"};

bool SameIgnoringCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const OptionName* FindOption(const std::string& name) {
  for (const OptionName& entry : ConversionToolOptions)
    if (SameIgnoringCase(name, entry.name)) return &entry;
  return nullptr;
}

// Decimal digits only: a sign, a blank or a trailing letter is no size (scanning would wrap "-1").
bool ParseSize(const std::string& text, uint64_t* value) {
  // Twelve digits at most keep the value below 10^12, so the multiplication below cannot overflow
  // 64 bits. Leading zeros pass: "0512" is 512.
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

// The format names of the conversion table, as the library numbers them.
DxgiFormat FindToolFormat(const std::string& name) {
  // The table decides which names are accepted, before the library is asked for the number.
  // UNKNOWN stands for a name outside it, which the caller refuses.
  for (const ConversionFormatInfo& row : ConversionFormats)
    if (SameIgnoringCase(name, row.dxgi_name.c_str())) return texkit::FormatFromName(row.dxgi_name);
  return DxgiFormat::UNKNOWN;
}

bool FindToolFilter(const std::string& name, uint32_t* flags) {
  for (const char* filter : ConversionFilterNames)
    if (SameIgnoringCase(name, filter)) return texkit::FilterFromName(filter, flags);
  return false;
}

std::vector<std::string> FormatNames() {
  std::vector<std::string> names;
  for (const ConversionFormatInfo& row : ConversionFormats) names.push_back(row.dxgi_name);
  return names;
}

const char* BannerLines() {
  return "Dravolith texture converter\n"
         "Converts images to DDS and other texture file types\n";
}

// A name's folder part, with its separator ("" when it has none); either slash separates folders.
size_t FilePartStart(const std::string& name) {
  // The result is the index where the file name begins: for "/a/b.png" the last slash is at 2, so
  // 3. The folder part is what lies before it.
  const size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? 0 : slash + 1;
}

bool EndsWithSeparator(const std::string& text) { return !text.empty() && (text.back() == '/' || text.back() == '\\'); }

// Destinations being written by any run of this process: a second run for the same path waits.
class DestinationLocks {
 public:
  void Lock(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested again after each wake-up, since another waiter may have taken the
    // path first. A thread that locks a path it already holds would wait here forever.
    released_.wait(lock, [&] { return !busy_.count(path); });
    busy_.insert(path);
  }
  void Unlock(const std::string& path) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      busy_.erase(path);
    }
    // Waiters for different paths share one condition variable, so all are woken; waking a single
    // one could pick a thread whose path is still busy.
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

DestinationLocks& GetDestinationLocks() {
  // Built on first use, which the language makes thread-safe, and shared by the runs on all worker
  // threads.
  static DestinationLocks locks;
  return locks;
}

// Ties the lock to a scope, so that each early return in Convert releases the destination. It
// keeps its own copy of the path because Unlock must be given the same text as Lock.
class DestinationLock {
 public:
  explicit DestinationLock(std::string path) : path_(std::move(path)) { GetDestinationLocks().Lock(path_); }
  ~DestinationLock() { GetDestinationLocks().Unlock(path_); }
  DestinationLock(const DestinationLock&) = delete;
  DestinationLock& operator=(const DestinationLock&) = delete;

 private:
  std::string path_;
};

// Writes into a file beside the destination and renames it into place, so that a reader never sees a
// half-written texture and a failed write leaves the old file as it was.
Result WriteThroughTemporary(const ScratchImage& image, qel::ScratchFileType type, const std::string& path,
                             uint32_t dds_flags) {
  static std::atomic<uint64_t> counter{0};
  // The temporary file lies in the destination's own folder, which keeps the rename within one
  // file system. For "/out/b.dds" it is "/out/.~N-H.tmp", where the counter N differs for each
  // call in this process and H comes from the thread.
  const size_t file_part = FilePartStart(path);
  const std::string temporary = path.substr(0, file_part) + ".~" + std::to_string(counter.fetch_add(1)) + "-" +
                                std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 1000000) +
                                ".tmp";
  Result r = qel::SaveScratchImageFile(image, type, temporary, dds_flags);
  std::error_code error;
  if (r.IsOk()) {
    fs::rename(temporary, path, error);
    if (!error) return r;
    r = Result::Fail(Status::kIoError, "Renaming into " + path + " failed: " + error.message());
  }
  // Reached by a failed write and by a failed rename. The outcome of the removal is ignored, so
  // the caller gets the first failure.
  fs::remove(temporary, error);
  return r;
}

// Why an input is no file to read; Ok for a regular file. A FIFO or a device would block or never end.
Result CheckInputFile(const std::string& name) {
  std::error_code error;
  const fs::file_status status = fs::status(name, error);
  if (error || !fs::exists(status)) return {Status::kIoError, "not found"};
  if (!fs::is_regular_file(status)) return {Status::kInvalidArgument, "not a regular file"};
  return Result::Ok();
}

// Asks the disk again after a failure, so a missing file gets the same code whichever reader or
// check reported it.
uint32_t FailureCode(const Result& result, const std::string& name) {
  std::error_code error;
  if (!fs::exists(fs::status(name, error))) return 0x80070002;  // file not found
  return result.GetCode();
}

// The parsed command line. Width, height and mip count use 0 for "not given", and an UNKNOWN
// format means the source's own; typing 0 as a size therefore equals leaving the option out.
struct RunOptions {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t mip_levels = 0;
  DxgiFormat format = DxgiFormat::UNKNOWN;
  uint32_t filter = texkit::kFilterDefault;
  // Kept apart from the filter bits because the steps take different sets: resizing and mipmaps
  // run without it, compression and premultiplying take it alone.
  uint32_t srgb = 0;
  uint32_t addressing = 0;  // wrap, mirror and separate alpha
  std::string prefix;
  std::string suffix;
  std::string output_dir;
  // The text cannot tell whether a folder was given, since the prefix is appended to output_dir in
  // both cases.
  bool output_dir_given = false;
  qel::ScratchFileType file_type = qel::ScratchFileType::kDds;
  uint64_t max_size = 16384;
  float alpha_weight = 1.0f;
  // One bit for each option met so far. It catches repeated options and also serves as the on/off
  // value of those without an argument.
  uint64_t seen = 0;
  bool Has(Option option) const { return (seen >> option) & 1; }
};

// Converts the inputs of one run and remembers which warnings are due. It holds references to the
// output and the options, so both must outlive it.
class ConversionRun {
 public:
  ConversionRun(ConversionOutput& out, const RunOptions& options) : out_(out), o_(options) {}

  // False when the run must end with 1.
  bool Convert(const std::string& name, size_t index, std::unique_ptr<ScratchImage> handed_in);
  void PrintEndWarnings() const;

 private:
  // Prints a failed step in the form that is searched for in the transcript (" FAILED"), and
  // passes the verdict on so the caller can leave.
  bool Step(const Result& result, const char* what) {
    if (!result.IsOk()) out_.Print(" FAILED [%s] (%x)\n", what, result.GetCode());
    return result.IsOk();
  }
  void FitPowerOfTwo(uint64_t source_width, uint64_t source_height, uint64_t* width, uint64_t* height) const;
  std::string Destination(const std::string& name) const;
  bool Compress(ScratchImage& image, DxgiFormat target);

  ConversionOutput& out_;
  const RunOptions& o_;
  // Set by any input and printed once by PrintEndWarnings, so a run over many files does not
  // repeat them.
  bool non_power_of_2_warning_ = false;
  bool bc_size_warning_ = false;
  bool codec_warning_printed_ = false;
};

// Fits the longer side first, then picks the other side for the closest aspect ratio. For a
// 1000x600 source with no size given, 1000 drops to 512; the ratio is 1.667, and 512/256 = 2 is
// nearer to it than 512/512 = 1 or 512/128 = 4, so the result is 512x256.
void ConversionRun::FitPowerOfTwo(uint64_t source_width, uint64_t source_height, uint64_t* width,
                                  uint64_t* height) const {
  const bool wide = source_width > source_height;
  uint64_t* first = wide ? width : height;
  uint64_t* second = wide ? height : width;
  uint64_t fitted = 1;
  // Finds the largest power of two that fits in the requested longer side, capped by the feature
  // level. A side of 1 matches nothing in the loop and keeps the initial 1.
  for (uint64_t size = o_.max_size; size > 1; size >>= 1)
    if (size <= *first) {
      fitted = size;
      break;
    }
  *first = fitted;
  const double source_ratio = wide ? static_cast<double>(source_width) / static_cast<double>(source_height)
                                   : static_cast<double>(source_height) / static_cast<double>(source_width);
  uint64_t best = o_.max_size;
  double best_distance = 1e300;
  for (uint64_t size = o_.max_size; size >= 1; size >>= 1) {
    const double distance = std::fabs(source_ratio - static_cast<double>(fitted) / static_cast<double>(size));
    // Scanning downward, a tie keeps the larger size found first.
    if (distance < best_distance) {
      best_distance = distance;
      best = size;
    }
    if (size == 1) break;
  }
  *second = best;
}

std::string ConversionRun::Destination(const std::string& name) const {
  const size_t file_part = FilePartStart(name);
  std::string path;
  // Here output_dir already ends in the prefix. With folder "/out", prefix "p_" and suffix "_s",
  // the name "/a/b.png" becomes "/out/p_b.png", loses its extension and ends as "/out/p_b_s.dds".
  if (o_.output_dir_given) path = o_.output_dir;
  else path = (file_part ? name.substr(0, file_part) : std::string("./")) + o_.prefix;
  path += name.substr(file_part);
  const size_t last_slash = path.find_last_of("/\\");
  const size_t last_dot = path.find_last_of('.');
  // A dot counts as the start of an extension just when it comes after the last slash; in "/a.b/c"
  // it belongs to the folder and must stay.
  if (last_dot != std::string::npos && (last_slash == std::string::npos || last_dot > last_slash))
    path.resize(last_dot);
  return path + o_.suffix;
}

bool ConversionRun::Compress(ScratchImage& image, DxgiFormat target) {
  // Reducing the target to its linear form lets one comparison cover the sRGB variant of BC7 as
  // well.
  const DxgiFormat linear = texkit::MakeLinear(target);
  if ((linear == DxgiFormat::BC6H_UF16 || linear == DxgiFormat::BC6H_SF16 || linear == DxgiFormat::BC7_UNORM) &&
      !codec_warning_printed_) {
    // There is no GPU codec here: BC6H and BC7 always go through the CPU codec.
    out_.Print(o_.Has(kNoGpu) ? "\nWARNING: using BC6H / BC7 CPU codec\n"
                              : "\nWARNING: DirectCompute is not available, using BC6H / BC7 CPU codec\n");
    codec_warning_printed_ = true;
  }
  ScratchImage compressed;
  if (!Step(texkit::Convert(image, target, o_.srgb, 0.5f, &compressed), "compress")) return false;
  // The image is replaced after the step has succeeded, a pattern the steps in Convert follow too.
  image = std::move(compressed);
  return true;
}

// Takes one input from reading to writing. The order of steps matters: block formats are unpacked
// first and packed last, and mipmaps are made after resizing. Most failures return true, having
// printed their line, so that the next input still gets its turn.
bool ConversionRun::Convert(const std::string& name, size_t index, std::unique_ptr<ScratchImage> handed_in) {
  if (index > 0) out_.Print("\n");
  out_.Print("reading %s", name.c_str());
  out_.Flush();

  ScratchImage image;
  if (handed_in) {
    // The name is not opened in this case; it serves the messages and the destination path.
    image = std::move(*handed_in);
  } else {
    Result r = CheckInputFile(name);
    // A name without a dot yields an empty extension and so goes to the WIC reader, as does any
    // extension other than .dds and .tga.
    const std::string extension = name.substr(std::min(name.size(), name.find_last_of('.') == std::string::npos
                                                                         ? name.size()
                                                                         : name.find_last_of('.')));
    if (r.IsOk() && SameIgnoringCase(extension, ".dds")) {
      uint32_t flags = qel::kDdsReadDefault;
      if (o_.Has(kDdsDword)) flags |= qel::kDdsReadLegacyDword;
      if (o_.Has(kExpandLuminance)) flags |= qel::kDdsReadExpandLuminance;
      r = qel::LoadDDSScratchImageFromFile(name, flags, &image);
      // A typeless format does not say how its bits are to be read, so it needs -tu or -tf to
      // become a concrete one. Without either, or when the chosen reading still leaves it
      // typeless, the file is given up.
      if (r.IsOk() && texkit::IsTypeless(image.GetDescription().format)) {
        DxgiFormat format = image.GetDescription().format;
        if (o_.Has(kTypelessUnorm)) format = texkit::MakeTypelessUnorm(format);
        else if (o_.Has(kTypelessFloat)) format = texkit::MakeTypelessFloat(format);
        if (format == DxgiFormat::UNKNOWN || texkit::IsTypeless(format)) {
          out_.Print(" FAILED due to Typeless format %d\n", static_cast<int>(image.GetDescription().format));
          return true;
        }
        image.OverrideFormat(format);
      }
    } else if (r.IsOk()) {
      std::unique_ptr<qel::ImageInterface> bitmap =
          SameIgnoringCase(extension, ".tga") ? qel::LoadTGABitmapFromFile(name) : qel::LoadWICBitmapFromFile(name);
      r = bitmap ? MakeScratchImageFromBitmap(*bitmap, &image)
                 : Result::Fail(Status::kInvalidData, "no reader decodes the file");
    }
    if (!r.IsOk()) {
      out_.Print(" FAILED (%x)\n", FailureCode(r, name));
      return true;
    }
  }
  if (image.IsEmpty()) {
    out_.Print(" FAILED (%x)\n", Result{Status::kInvalidArgument, ""}.GetCode());
    return true;
  }
  const texkit::TextureDescription& info = image.GetDescription();
  PrintConversionImageInfo(out_, info);

  // A count of 0 means that none was asked for. A source with several levels then keeps its
  // number, while one with a single level stays at 0 and gets a chain further down.
  uint64_t mips = o_.mip_levels;
  if (mips == 0 && info.mip_levels > 1) mips = info.mip_levels;
  uint64_t width = o_.width ? o_.width : info.width;
  uint64_t height = o_.height ? o_.height : info.height;
  // A size the user typed is kept and merely warned about; one taken from the source is cut, each
  // side by itself. At level 11.0 a 20000x1000 source becomes 16384x1000, so the aspect ratio is
  // not kept.
  if (width > o_.max_size || height > o_.max_size) {
    if (width > o_.max_size && !o_.width) width = o_.max_size;
    if (height > o_.max_size && !o_.height) height = o_.max_size;
    out_.Print("\nWARNING: Target size exceeds maximum size for feature level (%u)\n",
               static_cast<unsigned>(o_.max_size));
  }
  // The ratio comes from the source, while the longer side starts from the size worked out above.
  if (o_.Has(kPow2)) FitPowerOfTwo(info.width, info.height, &width, &height);
  out_.Print(" as");
  out_.Flush();

  // Planar data is brought into a single plane first, as the steps that follow work on the image's
  // new format.
  if (texkit::IsPlanar(info.format)) {
    ScratchImage single;
    if (!Step(texkit::ConvertToSinglePlane(image, &single), "converttosingeplane")) return true;
    image = std::move(single);
  }
  // Has to be read before the decompression below, so that a BC1 source with no -f keeps BC1 as
  // its target.
  const DxgiFormat target = o_.format != DxgiFormat::UNKNOWN ? o_.format : image.GetDescription().format;

  ScratchImage kept_compressed;
  if (texkit::IsCompressed(image.GetDescription().format)) {
    ScratchImage decompressed;
    if (!Step(texkit::Decompress(image, &decompressed), "decompress")) return true;
    if (o_.file_type == qel::ScratchFileType::kDds) kept_compressed = std::move(image);
    image = std::move(decompressed);
  }
  if (o_.Has(kHFlip) || o_.Has(kVFlip)) {
    ScratchImage flipped;
    const uint32_t flags = (o_.Has(kHFlip) ? uint32_t{texkit::kFlipHorizontal} : 0u) |
                           (o_.Has(kVFlip) ? uint32_t{texkit::kFlipVertical} : 0u);
    if (!Step(texkit::Flip(image, flags, &flipped), "fliprotate")) return true;
    image = std::move(flipped);
  }
  if (width != image.GetDescription().width || height != image.GetDescription().height) {
    ScratchImage resized;
    if (!Step(texkit::Resize(image, width, height, o_.filter | o_.addressing, &resized), "resize")) return true;
    image = std::move(resized);
    // The blocks set aside still have the old size and can no longer stand for this image.
    kept_compressed.Release();
  }
  // A block-compressed target is left for the end, because mipmaps and premultiplying need plain
  // pixels.
  if (target != image.GetDescription().format && !texkit::IsCompressed(target)) {
    ScratchImage converted;
    if (!Step(texkit::Convert(image, target, o_.filter | o_.addressing | o_.srgb, 0.5f, &converted), "convert"))
      return true;
    image = std::move(converted);
  }

  const texkit::TextureDescription& now = image.GetDescription();
  // A power of two has a single bit set, so v & (v - 1) is 0: 8 & 7 is 0, but 6 & 5 is 4. Zero is
  // excluded by the first test.
  const auto is_pow2 = [](uint64_t v) { return v && !(v & (v - 1)); };
  if (!is_pow2(now.width) || !is_pow2(now.height) || !is_pow2(now.depth)) {
    if (now.IsVolume()) {
      // A volume of such a size gets one level when no count was asked for. An explicit count
      // above 1, or a chain the source brought along, cannot be met and ends the whole run with
      // exit code 1.
      if (mips == 0) {
        mips = 1;
      } else if (mips != 1) {
        out_.Print(" ERROR: Cannot generate mips for non-power-of-2 volume textures\n");
        return false;
      }
    } else if (mips == 0 || now.mip_levels > 1) {
      non_power_of_2_warning_ = true;
    }
  }
  // Skipped when the level count is already right, and for a 1x1x1 image, which has no smaller
  // level to make.
  if ((mips == 0 || mips != now.mip_levels) && (now.width > 1 || now.height > 1 || now.depth > 1)) {
    // A chain with the wrong count is not shortened or extended: it is cut to its top level and
    // built anew from there.
    if (now.mip_levels > 1) {
      ScratchImage top;
      if (!Step(texkit::CopyTopLevel(image, &top), "copy to single level")) return true;
      image = std::move(top);
      // The blocks set aside are cut in the same way, so their level count can still match. With
      // -m 1 on a ten-level source both sides come down to one level.
      if (!kept_compressed.IsEmpty()) {
        ScratchImage kept_top;
        if (!Step(texkit::CopyTopLevel(kept_compressed, &kept_top), "copy compressed to single level")) return true;
        kept_compressed = std::move(kept_top);
      }
    }
    ScratchImage chain;
    const uint32_t flags = o_.filter | o_.addressing;
    const Result r = image.GetDescription().IsVolume() ? texkit::GenerateMipMaps3D(image, flags, mips, &chain)
                                                       : texkit::GenerateMipMaps(image, flags, mips, &chain);
    if (!Step(r, "mipmaps")) return true;
    image = std::move(chain);
  }

  const DxgiFormat current = image.GetDescription().format;
  // Comes after the mipmaps, which are therefore filtered from straight alpha. A8_UNORM is left
  // out because it has no colour to multiply.
  if (o_.Has(kPremultipliedAlpha) && texkit::HasAlpha(current) && current != DxgiFormat::A8_UNORM) {
    if (image.GetDescription().alpha_mode == texkit::AlphaMode::kPremultiplied) {
      out_.Print("WARNING: Image is already using premultiplied alpha\n");
    } else {
      ScratchImage premultiplied;
      if (!Step(texkit::PremultiplyAlpha(image, o_.srgb, &premultiplied), "premultiply alpha")) return true;
      image = std::move(premultiplied);
    }
  }

  if (texkit::IsCompressed(target)) {
    const bool keep = o_.file_type == qel::ScratchFileType::kDds && !kept_compressed.IsEmpty() &&
                      kept_compressed.GetDescription().format == target &&
                      kept_compressed.GetDescription().mip_levels == image.GetDescription().mip_levels;
    if (keep) {
      image = std::move(kept_compressed);
    } else if (!Compress(image, target)) {
      return true;
    }
    // Blocks cover 4x4 texels: a width of 510 leaves a remainder of 2 and is noted for the end of
    // the run, but the file is still written.
    if (image.GetDescription().width % 4 || image.GetDescription().height % 4) bc_size_warning_ = true;
  }

  const DxgiFormat final_format = image.GetDescription().format;
  // The mode is chosen from the finished pixels, after premultiplying and compression. Formats
  // without alpha, and A8_UNORM, get "unknown".
  if (texkit::HasAlpha(final_format) && final_format != DxgiFormat::A8_UNORM)
    image.SetAlphaMode(texkit::ChooseAlphaMode(image, o_.Has(kSeparateAlpha)));
  else
    image.SetAlphaMode(texkit::AlphaMode::kUnknown);

  const std::string destination = Destination(name);
  // Completes the line begun with "reading", so it shows the image before and after the word "as".
  PrintConversionImageInfo(out_, image.GetDescription());
  out_.Print("\n");

  // Taken before the destination is looked at, so that the checks and the write belong together:
  // of two runs with -noow for one path, the second sees the first one's file and skips.
  DestinationLock lock(destination);
  std::error_code error;
  const fs::file_status status = fs::status(destination, error);
  if (!error && fs::exists(status)) {
    if (fs::is_directory(status)) {
      out_.Print("File %s is a folder. Skip.\n", destination.c_str());
      return true;
    }
    // Has to be tested here, because on POSIX systems a rename is governed by the folder's
    // permissions and would replace a read-only file.
    if ((status.permissions() & fs::perms::owner_write) == fs::perms::none) {
      out_.Print("File %s is read-only. Skip.\n", destination.c_str());
      return true;
    }
    if (o_.Has(kNoOverwrite)) {
      out_.Print("File %s exist. Skip.\n", destination.c_str());
      return true;
    }
  }
  out_.Print("writing %s", destination.c_str());
  out_.Flush();
  const uint32_t dds_flags = o_.Has(kDx10) ? qel::kDdsWriteForceDX10 : qel::kDdsWriteDefault;
  const Result written = WriteThroughTemporary(image, o_.file_type, destination, dds_flags);
  // A failed write ends this input but not the run, and the exit code stays 0; the printed mark is
  // what tells the caller.
  if (!written.IsOk()) out_.Print(" FAILED (%x)\n", written.GetCode());
  else out_.Print("\n");
  return true;
}

void ConversionRun::PrintEndWarnings() const {
  if (non_power_of_2_warning_)
    out_.Print("\n WARNING: Not all feature levels support non-power-of-2 textures with mipmaps\n");
  if (bc_size_warning_) out_.Print("\n WARNING: Direct3D requires BC image to be multiple of 4 in width & height\n");
}

// Returns the exit code, so that the parser can print the help and leave in one statement.
int UsageError(ConversionOutput& out) {
  PrintConversionToolUsage(out);
  return 1;
}

}  // namespace

void PrintConversionToolList(ConversionOutput& output, size_t column, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    // Counts two columns for the gap although one blank is printed, so lines break a little early.
    // Starting at 13 with ten-letter names, five bring the column to 73, and the sixth, at 85,
    // starts a new line.
    if (column + name.size() + 2 >= 80) {
      output.Print("\n      ");
      // Matches the six blanks printed after the line break.
      column = 6;
    }
    output.Print("%s ", name.c_str());
    column += name.size() + 2;
  }
  output.Print("\n");
}

void PrintConversionToolUsage(ConversionOutput& output) {
  output.Write(BannerLines());
  output.Write(
      "\n"
      "Usage: texconv <options> <files>\n"
      "\n"
      "   -w <n>              width\n"
      "   -h <n>              height\n"
      "   -m <n>              miplevels\n"
      "   -f <format>         format\n"
      "   -if <filter>        image filtering\n"
      "   -srgb{i|o}          sRGB {input, output}\n"
      "   -px <string>        name prefix\n"
      "   -sx <string>        name suffix\n"
      "   -o <directory>      output directory\n"
      "   -ft <filetype>      output file type\n"
      "   -hflip              horizonal flip of source image\n"
      "   -vflip              vertical flip of source image\n"
      "   -sepalpha           resize/generate mips alpha channel separately\n"
      "                       from color channels\n"
      "   -wrap, -mirror      texture addressing mode (wrap, mirror, or clamp)\n"
      "   -pmalpha            convert final texture to use premultiplied alpha\n"
      "   -pow2               resize to fit a power-of-2, respecting aspect ratio\n"
      "   -aw                 BC7 GPU compressor weighting for alpha error metric\n"
      "                       (defaults to 1.0)\n"
      "   -fl <feature-level> Set maximum feature level target (defaults to 11.0)\n"
      "\n"
      "                       (DDS input only)\n"
      "   -t{u|f}             TYPELESS format is treated as UNORM or FLOAT\n"
      "   -dword              Use DWORD instead of BYTE alignment\n"
      "   -xlum               expand legacy L8, L16, and A8P8 formats\n"
      "\n"
      "                       (DDS output only)\n"
      "   -dx10               Force use of 'DX10' extended header\n"
      "\n"
      "   -nologo             suppress copyright message\n"
      "   -nogpu              Do not use DirectCompute-based codecs\n"
      "\n");
  output.Write("   <format>: ");
  // 13 is the width of the label just written: three blanks, eight characters for <format> and two
  // for the colon and blank.
  PrintConversionToolList(output, 13, FormatNames());
  output.Write("\n   <filter>: ");
  PrintConversionToolList(output, 13, {ConversionFilterNames.begin(), ConversionFilterNames.end()});
  output.Write("\n   <filetype>: ");
  PrintConversionToolList(output, 15, {std::begin(ConversionToolFileTypes), std::end(ConversionToolFileTypes)});
  output.Write("\n   <feature-level>: ");
  std::vector<std::string> levels;
  for (const FeatureLevel& level : ConversionToolFeatureLevels) levels.push_back(level.name);
  PrintConversionToolList(output, 13, levels);
}

void PrintConversionImageInfo(ConversionOutput& output, const texkit::TextureDescription& info) {
  // The "%llux" is the number followed by the letter x, so 512 by 256 prints as " (512x256". The
  // closing bracket comes at the very end.
  output.Print(" (%llux%llu", static_cast<unsigned long long>(info.width), static_cast<unsigned long long>(info.height));
  if (info.IsVolume()) output.Print("x%llu", static_cast<unsigned long long>(info.depth));
  if (info.mip_levels > 1) output.Print(",%llu", static_cast<unsigned long long>(info.mip_levels));
  const char* name = texkit::FormatName(info.format);
  bool listed = false;
  // A name is printed just for formats the library lists for output or reading; anything else
  // shows as *UNKNOWN*, even if FormatName has a text for it.
  for (DxgiFormat format : texkit::OutputFormats()) listed |= format == info.format;
  for (DxgiFormat format : texkit::ReadOnlyFormats()) listed |= format == info.format;
  output.Print(" %s", listed && *name ? name : "*UNKNOWN*");
  switch (info.dimension) {
    case texkit::Dimension::kTexture1D: output.Print(info.array_size > 1 ? " 1DArray" : " 1D"); break;
    case texkit::Dimension::kTexture3D: output.Print(" 3D"); break;
    default:
      // A cube has six faces, so an array size of 6 is one cube, and 12 makes it a CubeArray.
      if (info.cube) output.Print(info.array_size > 6 ? " CubeArray" : " Cube");
      else output.Print(info.array_size > 1 ? " 2DArray" : " 2D");
  }
  output.Print(")");
}

// Parses the whole command line before any image is touched, so a refused option leaves the slot
// and the disk as they were. Parsing starts at element 1, after the program name.
int RunConversionTool(const std::vector<std::string>& arguments, ConversionImageSlot* image_slot,
                      ConversionOutput& out) {
  RunOptions o;
  std::vector<std::string> inputs;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& element = arguments[i];
    const bool dash = !element.empty() && element[0] == '-';
    const bool slash = !element.empty() && element[0] == '/';
    const size_t colon = element.find(':');
    // Takes the text between the dash or slash and the colon: "-w:512" has its colon at 2, so one
    // character, "w", is the name and "512" the value.
    const std::string name = (dash || slash) ? element.substr(1, colon == std::string::npos ? colon : colon - 1) : "";
    const OptionName* entry = (dash || slash) ? FindOption(name) : nullptr;
    // "/" also starts absolute paths: an element that names no option after it is an input name.
    if (!dash && !entry) {
      inputs.push_back(element);
      continue;
    }
    // A dash with an unknown name is an error, unlike a slash, and so is an option given a second
    // time.
    if (!entry || o.Has(entry->option)) return UsageError(out);
    o.seen |= uint64_t{1} << entry->option;
    std::string value = colon == std::string::npos ? "" : element.substr(colon + 1);
    // "-w:512" and "-w 512" mean the same. The next element is taken whatever it looks like, so a
    // value may itself begin with a dash.
    if (TakesValue(entry->option) && value.empty()) {
      if (i + 1 >= arguments.size()) return UsageError(out);
      value = arguments[++i];
    }
    // Prints the refused value at the start of a line, ahead of the usage text, where a search of
    // the transcript finds it first.
    const auto invalid = [&](const char* option) {
      out.Print("Invalid value specified with -%s (%s)\n", option, value.c_str());
      out.Print("\n");
      return UsageError(out);
    };
    switch (entry->option) {
      case kWidth: if (!ParseSize(value, &o.width)) return invalid("w"); break;
      case kHeight: if (!ParseSize(value, &o.height)) return invalid("h"); break;
      case kMipLevels: if (!ParseSize(value, &o.mip_levels)) return invalid("m"); break;
      case kFormat:
        o.format = FindToolFormat(value);
        if (o.format == DxgiFormat::UNKNOWN) return invalid("f");
        break;
      case kFilter: {
        uint32_t flags = 0;
        if (!FindToolFilter(value, &flags)) return invalid("if");
        // Replaces the default filter rather than adding to it.
        o.filter = flags;
        break;
      }
      case kSrgbIn: o.srgb |= texkit::kFilterSrgbIn; break;
      case kSrgbOut: o.srgb |= texkit::kFilterSrgbOut; break;
      case kSrgb: o.srgb |= texkit::kFilterSrgb; break;
      case kPrefix: o.prefix = value; break;
      case kSuffix: o.suffix = value; break;
      case kOutputDir:
        o.output_dir = value;
        o.output_dir_given = true;
        break;
      case kFileType: if (!qel::ScratchFileTypeFromName(value, &o.file_type)) return invalid("ft"); break;
      case kFeatureLevel: {
        bool found = false;
        for (const FeatureLevel& level : ConversionToolFeatureLevels)
          if (SameIgnoringCase(value, level.name)) {
            o.max_size = level.max_size;
            found = true;
          }
        if (!found) return invalid("fl");
        break;
      }
      case kAlphaWeight: {
        char* end = nullptr;
        const float weight = std::strtof(value.c_str(), &end);
        // The end pointer catches a text with no number and one with trailing characters, such as
        // "1.5x". strtof also reads "inf" and "nan", which the last test refuses.
        if (end == value.c_str() || *end != '\0' || !std::isfinite(weight)) return invalid("aw");
        if (weight < 0.0f) {
          out.Print("-aw (%s) parameter must be positive\n", value.c_str());
          out.Print("\n");
          return 1;
        }
        o.alpha_weight = weight;
        break;
      }
      case kWrap:
      case kMirror:
        // The bit of the current option was set above, so the clash is seen when the second of the
        // two arrives, in either order.
        if (o.Has(kWrap) && o.Has(kMirror)) {
          out.Print("Can't use -wrap and -mirror at same time\n\n");
          return UsageError(out);
        }
        o.addressing |= entry->option == kWrap ? texkit::kFilterWrap : texkit::kFilterMirror;
        break;
      case kSeparateAlpha: o.addressing |= texkit::kFilterSeparateAlpha; break;
      default: break;
    }
  }

  // With no input name the usage text is the result asked for, so the exit code is 0, not the 1 of
  // a usage error.
  if (inputs.empty()) {
    PrintConversionToolUsage(out);
    return 0;
  }
  if (!o.Has(kNoLogo)) {
    out.Write(BannerLines());
    out.Write("\n");
  }
  // From here on the options are brought into the form Destination expects: output_dir ends in a
  // separator and the prefix, and the suffix ends in the extension. With suffix "_s" and DDS
  // output that is "_s.dds".
  if (o.output_dir_given && !EndsWithSeparator(o.output_dir)) o.output_dir += "/";
  o.output_dir += o.prefix;
  o.suffix += ".";
  o.suffix += qel::ScratchFileTypeExtension(o.file_type);
  // The other file types get a single level, overriding any -m.
  if (o.file_type != qel::ScratchFileType::kDds) o.mip_levels = 1;

  ConversionRun run(out, o);
  for (size_t index = 0; index < inputs.size(); ++index) {
    // The caller's image stands for the first name only: a later name is read as a file.
    std::unique_ptr<ScratchImage> handed_in;
    // A null or empty image in the slot is passed over, and the first name is then read from disk
    // like the rest.
    if (index == 0 && image_slot && *image_slot && !(*image_slot)->IsEmpty()) {
      handed_in = std::move(*image_slot);
      *image_slot = std::unique_ptr<ScratchImage>(new (std::nothrow) ScratchImage());
      // The caller's slot gets a fresh empty image in exchange for the one taken, so it still
      // points to an object afterwards. The allocation does not throw, hence this test for null.
      if (!*image_slot) {
        out.Print(" ERROR: Memory allocation failed\n");
        return 1;
      }
    }
    // An image that stops the run leaves the names after it unread, and the end warnings are not
    // printed.
    if (!run.Convert(inputs[index], index, std::move(handed_in))) return 1;
  }
  run.PrintEndWarnings();
  return 0;
}

}  // namespace dravolith
