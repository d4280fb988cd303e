// The encoding entry: argument checks, the source's texels gathered a block at a time in the
// target's space, and the block rows shared out over threads.
#include "TextureKit/BlockEncode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>
#include <vector>

#include "TextureKit/BlockEncoders.h"
#include "TextureKit/HalfFloat.h"

namespace texkit {
namespace {

// Compresses an RGBA8 or RGBA32F image into BC blocks, spreading the block rows over several
// threads. EncodeSurface checks its arguments, fills one Job and lets the calling thread and its
// helpers run EncodeRows on it. Each block's 16 texels are gathered with the image edges repeated,
// converted between sRGB and linear if asked, and handed to the encoder of the target's family as
// bytes, signed channel values or half floats. The threads share the Job, which must be complete
// before the first one starts and outlive the last; only its row counter changes while they run.
enum class Space : uint8_t { Same, ToLinear, ToSrgb };

// The curve is applied to the magnitude and the sign put back, so negative float input is mirrored
// instead of giving NaN from pow. For example, 0.5 becomes about 0.214 and -0.5 about -0.214.
// Values above 1 are not clamped here.
float SrgbToLinear(float v) {
  const float a = std::fabs(v);
  const float l = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return std::copysign(l, v);
}

// Inverse of SrgbToLinear, mirrored for negatives in the same way; the straight part ends at
// 0.0031308, which maps to about 0.04045, the limit used there.
float LinearToSrgb(float v) {
  const float a = std::fabs(v);
  const float s = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
  return std::copysign(s, v);
}

float Convert(float v, Space space) {
  if (space == Space::ToLinear) return SrgbToLinear(v);
  if (space == Space::ToSrgb) return LinearToSrgb(v);
  return v;
}

uint8_t ToUnorm8(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  // Adding 0.5 before truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The tests above
  // keep the sum below 256, so the cast cannot overflow.
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

int ToSnorm8(float v) {
  // NaN has to be caught first, because clamp would let it through and lround has no defined
  // result for it.
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -1.0f, 1.0f);
  // lround rounds halves away from zero, so -0.5 gives -63.5 and then -64. The result never
  // reaches -128.
  return static_cast<int>(std::lround(v * 127.0f));
}

// The colour channels of an RGBA8 source, byte to byte, for each conversion.
struct ByteTables {
  // The first index is the numeric value of Space, so the enum's order and the order filled in
  // MakeByteTables must stay the same.
  uint8_t table[3][256];
};
ByteTables MakeByteTables() {
  ByteTables t{};
  for (int v = 0; v < 256; ++v) {
    const float f = static_cast<float>(v) / 255.0f;
    t.table[0][v] = static_cast<uint8_t>(v);
    t.table[1][v] = ToUnorm8(SrgbToLinear(f));
    t.table[2][v] = ToUnorm8(LinearToSrgb(f));
  }
  return t;
}
// Filled once at start-up and only read afterwards, so the encoding threads share it without a
// lock.
const ByteTables kByteTables = MakeByteTables();

enum class Family : uint8_t { Bc1Rgb, Bc1Rgba, Bc2, Bc3, Bc4, Bc5, Bc6h, Bc7 };

// Signed and unsigned variants share a family; Job::is_signed keeps the difference. ETC and EAC
// formats return false and leave family unset.
bool FamilyOf(Format format, Family* family) {
  switch (format) {
    case Format::BC1_RGB: *family = Family::Bc1Rgb; return true;
    case Format::BC1_RGBA: *family = Family::Bc1Rgba; return true;
    case Format::BC2: *family = Family::Bc2; return true;
    case Format::BC3: *family = Family::Bc3; return true;
    case Format::BC4_UNORM:
    case Format::BC4_SNORM: *family = Family::Bc4; return true;
    case Format::BC5_UNORM:
    case Format::BC5_SNORM: *family = Family::Bc5; return true;
    case Format::BC6H_UF16:
    case Format::BC6H_SF16: *family = Family::Bc6h; return true;
    case Format::BC7: *family = Family::Bc7; return true;
    default: return false;
  }
}

struct Job {
  EncodeOptions options;
  Family family;
  bool is_signed;
  Space space;
  bool float_source;
  const uint8_t* src;
  size_t src_pitch;
  uint32_t width, height;
  uint8_t* dst;
  size_t dst_pitch;
  uint32_t blocks_x, blocks_y;
  // On a cache line of its own: the threads take rows from it while reading the fields above.
  alignas(64) std::atomic<uint32_t> next_row{0};
  // Fills the rest of the counter's cache line.
  char pad[64 - sizeof(std::atomic<uint32_t>)];
};

// Texel (x, y) of block (bx, by) with the edges repeated, as floats after the colour conversion.
void FetchFloat(const Job& job, uint32_t bx, uint32_t by, float out[16][4]) {
  for (uint32_t y = 0; y < 4; ++y) {
    // Clamping repeats the last row, and the same is done for columns: at width 5, block 1 reads
    // column 4 four times. It relies on neither side being zero, which EncodeSurface ensures.
    const uint32_t sy = std::min(by * 4 + y, job.height - 1);
    const uint8_t* row = job.src + sy * job.src_pitch;
    for (uint32_t x = 0; x < 4; ++x) {
      const uint32_t sx = std::min(bx * 4 + x, job.width - 1);
      float* t = out[4 * y + x];
      if (job.float_source) {
        // Copied bytewise, so the source rows need no float alignment.
        std::memcpy(t, row + size_t{sx} * 16, 16);
      } else {
        for (int c = 0; c < 4; ++c) t[c] = static_cast<float>(row[size_t{sx} * 4 + c]) / 255.0f;
      }
      // Only the three colour channels are converted; alpha is linear in either space.
      if (job.space != Space::Same)
        for (int c = 0; c < 3; ++c) t[c] = Convert(t[c], job.space);
    }
  }
}

// Float sources go through FetchFloat and are rounded once, after the colour conversion. Byte
// sources avoid floats: a whole block without conversion is copied row by row, and anything else
// goes through the byte tables.
void FetchBytes(const Job& job, uint32_t bx, uint32_t by, uint8_t out[16][4]) {
  if (job.float_source) {
    float f[16][4];
    FetchFloat(job, bx, by, f);
    for (int i = 0; i < 16; ++i)
      for (int c = 0; c < 4; ++c) out[i][c] = ToUnorm8(f[i][c]);
    return;
  }
  if (job.space == Space::Same && bx * 4 + 4 <= job.width && by * 4 + 4 <= job.height) {
    for (uint32_t y = 0; y < 4; ++y) std::memcpy(out[4 * y], job.src + (by * 4 + y) * job.src_pitch + size_t{bx} * 16, 16);
    return;
  }
  // For an edge block without conversion this picks table 0, the identity, so the loop below
  // serves both cases.
  const uint8_t* table = kByteTables.table[static_cast<int>(job.space)];
  for (uint32_t y = 0; y < 4; ++y) {
    const uint32_t sy = std::min(by * 4 + y, job.height - 1);
    const uint8_t* row = job.src + sy * job.src_pitch;
    for (uint32_t x = 0; x < 4; ++x) {
      const uint8_t* s = row + size_t{std::min(bx * 4 + x, job.width - 1)} * 4;
      uint8_t* t = out[4 * y + x];
      for (int c = 0; c < 3; ++c) t[c] = table[s[c]];
      t[3] = s[3];
    }
  }
}

// Channel c of the block for BC4/BC5: unsigned bytes, or int8 in [-127, 127].
void FetchChannel(const Job& job, const float f[16][4], const uint8_t b[16][4], int c, int out[16]) {
  // Reads f when the target is signed and b otherwise, so the caller has to have filled the
  // matching array.
  for (int i = 0; i < 16; ++i) out[i] = job.is_signed ? ToSnorm8(f[i][c]) : b[i][c];
}

void EncodeBlockAt(const Job& job, uint32_t bx, uint32_t by, uint8_t* block) {
  const EncodeQuality q = job.options.quality;
  float f[16][4];
  uint8_t b[16][4];
  switch (job.family) {
    case Family::Bc1Rgb:
      FetchBytes(job, bx, by, b);
      detail::EncodeBc1Block(b, 0, false, q, block);
      return;
    case Family::Bc1Rgba: {
      // Floats are fetched even from a byte source, since the threshold is compared with the
      // unrounded alpha. At a threshold of 0.5, byte 127 (about 0.498) sets its bit in the mask
      // and 128 (about 0.502) does not.
      FetchFloat(job, bx, by, f);
      uint32_t transparent = 0;
      for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 4; ++c) b[i][c] = ToUnorm8(f[i][c]);
        // Not "alpha >= threshold", so that a NaN alpha counts as opaque.
        if (f[i][3] < job.options.alpha_threshold) transparent |= 1u << i;
      }
      detail::EncodeBc1Block(b, transparent, true, q, block);
      return;
    }
    case Family::Bc2:
      FetchBytes(job, bx, by, b);
      detail::EncodeBc2Block(b, q, block);
      return;
    case Family::Bc3:
      FetchBytes(job, bx, by, b);
      detail::EncodeBc3Block(b, q, block);
      return;
    case Family::Bc4:
    case Family::Bc5: {
      // Signed targets need the floats, because FetchBytes would turn every negative value into 0.
      if (job.is_signed) FetchFloat(job, bx, by, f);
      else FetchBytes(job, bx, by, b);
      int values[16];
      // BC5 is two independent 8-byte channel blocks, red at offset 0 and green at offset 8; BC4
      // is the first alone.
      for (int c = 0; c < (job.family == Family::Bc5 ? 2 : 1); ++c) {
        FetchChannel(job, f, b, c, values);
        detail::EncodeChannelBlock(values, job.is_signed, q, block + 8 * c);
      }
      return;
    }
    case Family::Bc6h: {
      FetchFloat(job, bx, by, f);
      uint16_t halves[16][3];
      for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c) halves[i][c] = detail::Bc6hInputHalf(f[i][c], job.is_signed);
      detail::EncodeBc6hBlock(halves, job.is_signed, q, block);
      return;
    }
    case Family::Bc7:
      FetchBytes(job, bx, by, b);
      detail::EncodeBc7Block(b, q, block);
      return;
  }
}

void EncodeRows(Job& job) {
  const uint32_t block_bytes = BlockBytes(job.options.format);
  for (;;) {
    // Each fetch_add hands out a different row, so no two threads write the same blocks. Relaxed
    // order is enough: starting a thread makes the job's fields visible to it, and joining it
    // makes its output visible to the caller.
    const uint32_t by = job.next_row.fetch_add(1, std::memory_order_relaxed);
    if (by >= job.blocks_y) return;
    uint8_t* out = job.dst + by * job.dst_pitch;
    for (uint32_t bx = 0; bx < job.blocks_x; ++bx) EncodeBlockAt(job, bx, by, out + bx * block_bytes);
  }
}

// Returns the status it was given, so a check can log and leave in one statement.
EncodeStatus Fail(EncodeStatus status, uint32_t width, uint32_t height) {
  std::fprintf(stderr, "[texkit::EncodeSurface] %u x %u: %s\n", width, height, EncodeStatusText(status));
  return status;
}

}  // namespace

const char* EncodeStatusText(EncodeStatus status) {
  switch (status) {
    case EncodeStatus::Ok: return "encoded";
    case EncodeStatus::UnsupportedFormat: return "the target is not a BC format";
    case EncodeStatus::UnsupportedSource: return "the source is neither RGBA8 nor RGBA32F";
    case EncodeStatus::TooLarge: return "more than 2^31 texels";
    case EncodeStatus::BadArguments: return "a pointer is null or a size or pitch is too small";
  }
  return "unknown status";
}

EncodeStatus EncodeSurface(const EncodeOptions& options, Layout src_layout, const void* src, size_t src_size,
                           size_t src_pitch, uint32_t width, uint32_t height, void* dst, size_t dst_size,
                           size_t dst_pitch) {
  Family family;
  if (!FamilyOf(options.format, &family)) return Fail(EncodeStatus::UnsupportedFormat, width, height);
  if (src_layout != Layout::RGBA8 && src_layout != Layout::RGBA32F)
    return Fail(EncodeStatus::UnsupportedSource, width, height);
  if (uint64_t{width} * height > kMaxEncodeTexels) return Fail(EncodeStatus::TooLarge, width, height);
  // Comes after the format and source checks, so those still fail for an empty image, but before
  // the pointer checks, so null pointers are accepted here.
  if (width == 0 || height == 0) return EncodeStatus::Ok;
  const uint64_t texel_bytes = TexelBytes(src_layout);
  const uint64_t src_row = width * texel_bytes;
  const uint64_t blocks_x = (uint64_t{width} + 3) / 4, blocks_y = (uint64_t{height} + 3) / 4;
  const uint64_t dst_row = blocks_x * BlockBytes(options.format);
  // Zero means tightly packed rows for the output only; a zero src_pitch fails the check below.
  if (dst_pitch == 0) dst_pitch = dst_row;
  // (rows - 1) * pitch + row <= size, each without overflow.
  if (!src || !dst || src_pitch < src_row || dst_pitch < dst_row || src_size < src_row || dst_size < dst_row ||
      (height - 1) > (src_size - src_row) / src_pitch || (blocks_y - 1) > (dst_size - dst_row) / dst_pitch)
    return Fail(EncodeStatus::BadArguments, width, height);

  Job job;
  job.options = options;
  job.family = family;
  job.is_signed = options.format == Format::BC4_SNORM || options.format == Format::BC5_SNORM ||
                  options.format == Format::BC6H_SF16;
  // Equal flags mean no conversion, whether both sides are sRGB or both linear.
  job.space = options.srgb_in == options.srgb_out ? Space::Same : (options.srgb_in ? Space::ToLinear : Space::ToSrgb);
  job.float_source = src_layout == Layout::RGBA32F;
  job.src = static_cast<const uint8_t*>(src);
  job.src_pitch = src_pitch;
  job.width = width;
  job.height = height;
  job.dst = static_cast<uint8_t*>(dst);
  job.dst_pitch = dst_pitch;
  job.blocks_x = static_cast<uint32_t>(blocks_x);
  job.blocks_y = static_cast<uint32_t>(blocks_y);

  // hardware_concurrency may return 0 when the count is unknown, hence the minimum of one.
  uint32_t threads = options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
  // More threads than block rows would find nothing to do. With blocks_y at least 1 here, threads
  // - 1 below cannot wrap.
  threads = static_cast<uint32_t>(std::min<uint64_t>(threads, blocks_y));
  std::vector<std::thread> helpers;
  try {
    helpers.reserve(threads - 1);
    for (uint32_t i = 1; i < threads; ++i) helpers.emplace_back([&job] { EncodeRows(job); });
  } catch (const std::exception& e) {
    // Fewer helpers only means slower: the rows left are taken by the threads that did start.
    std::fprintf(stderr, "[texkit::EncodeSurface] %zu of %u threads started: %s\n", helpers.size() + 1, threads,
                 e.what());
  }
  // The calling thread takes rows too, so the image is finished even if no helper started.
  EncodeRows(job);
  // Helpers hold a reference to job on this stack, so all must end before returning.
  for (std::thread& t : helpers) t.join();
  return EncodeStatus::Ok;
}

}  // namespace texkit
