#pragma once
// The values of one texel as the pixel inspector shows them: one or two value objects per texel,
// each naming its channels, their channel flags and their values in a type that suits the format.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageSurface.h"

namespace qel {

// How a channel's value is stored.
enum class TexelValueType : uint8_t { kUnsigned8, kSigned16, kUnsigned16, kFloat32, kUnsigned32 };

// Kinds of the value classes; the caller presents a value by its kind (and, for the one kind
// that two classes share, by the channel's type).
enum : int32_t {
  kTexelValueRGBA8 = 1,
  kTexelValueRGB8 = 2,
  kTexelValueDepthStencil = 4,
  kTexelValueR16F = 5,
  kTexelValueR16 = 7,  // TexelValueR16I (signed) and TexelValueR16UI (unsigned)
  kTexelValueRG16F = 11,
  kTexelValueRG16I = 12,
  kTexelValueRG16UI = 13,
  kTexelValueRGB16F = 17,
  kTexelValueRGB32F = 20,
  kTexelValueRGBA16F = 23,
  kTexelValueRGBA16UI = 25,
  kTexelValueRGBA32F = 26,
  kTexelValueR8 = 29,
  kTexelValueA8 = 30,
  kTexelValueL8 = 31,
  kTexelValueL16 = 32,
  kTexelValueFloat = 33,
  kTexelValueUInt32 = 34,
};

struct TexelChannel {
  std::string name;  // "R", "G", "B", "A", "L", "D" or "S"
  int32_t flag;      // the pixel-format table's channel flag
  TexelValueType type;
  union {
    uint8_t u8;
    int16_t i16;
    uint16_t u16;
    float f32;
    uint32_t u32;
  } value;

  static TexelChannel Unsigned8(const char* name, int32_t flag, uint32_t v);
  static TexelChannel Signed16(const char* name, int32_t flag, int32_t v);
  static TexelChannel Unsigned16(const char* name, int32_t flag, uint32_t v);
  static TexelChannel Float32(const char* name, int32_t flag, float v);
  static TexelChannel Unsigned32(const char* name, int32_t flag, uint32_t v);

  // The value with its sign, exactly.
  double GetValue() const;
  // Integers in decimal with their sign; floats with the digits that give the float back.
  std::string GetValueText() const;
};

class AbstractTexelValue {
 public:
  virtual ~AbstractTexelValue() = default;
  // A new object of the same class with the same kind, names, flags and values.
  virtual std::unique_ptr<AbstractTexelValue> Clone() const = 0;

  int32_t GetKind() const { return kind_; }
  int32_t GetChannelCount() const { return static_cast<int32_t>(channels_.size()); }
  const TexelChannel& GetChannel(int32_t index) const { return channels_[static_cast<size_t>(index)]; }

 protected:
  AbstractTexelValue(int32_t kind, std::vector<TexelChannel> channels) : kind_(kind), channels_(std::move(channels)) {}
  AbstractTexelValue(const AbstractTexelValue&) = default;

 private:
  int32_t kind_;
  std::vector<TexelChannel> channels_;
};

template <class Derived>
class TexelValueOf : public AbstractTexelValue {
 public:
  std::unique_ptr<AbstractTexelValue> Clone() const override {
    return std::make_unique<Derived>(static_cast<const Derived&>(*this));
  }

 protected:
  using AbstractTexelValue::AbstractTexelValue;
};

// 8-bit classes keep the low 8 bits of each argument; 16-bit ones the low 16 bits, read as
// signed by the signed classes (TexelValueR16I, TexelValueRG16I) and unsigned by the others.
class TexelValueRGBA8 final : public TexelValueOf<TexelValueRGBA8> {
 public:
  TexelValueRGBA8(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
};
class TexelValueRGB8 final : public TexelValueOf<TexelValueRGB8> {
 public:
  TexelValueRGB8(uint32_t r, uint32_t g, uint32_t b);
};
class TexelValueDepthStencil final : public TexelValueOf<TexelValueDepthStencil> {
 public:
  TexelValueDepthStencil(float depth, uint32_t stencil);
};
class TexelValueR16F final : public TexelValueOf<TexelValueR16F> {
 public:
  explicit TexelValueR16F(float r);
};
class TexelValueR16I final : public TexelValueOf<TexelValueR16I> {
 public:
  explicit TexelValueR16I(int32_t r);
};
class TexelValueR16UI final : public TexelValueOf<TexelValueR16UI> {
 public:
  explicit TexelValueR16UI(uint32_t r);
};
class TexelValueRG16F final : public TexelValueOf<TexelValueRG16F> {
 public:
  TexelValueRG16F(float r, float g);
};
class TexelValueRG16I final : public TexelValueOf<TexelValueRG16I> {
 public:
  TexelValueRG16I(int32_t r, int32_t g);
};
class TexelValueRG16UI final : public TexelValueOf<TexelValueRG16UI> {
 public:
  TexelValueRG16UI(uint32_t r, uint32_t g);
};
class TexelValueRGB16F final : public TexelValueOf<TexelValueRGB16F> {
 public:
  TexelValueRGB16F(float r, float g, float b);
};
class TexelValueRGB32F final : public TexelValueOf<TexelValueRGB32F> {
 public:
  TexelValueRGB32F(float r, float g, float b);
};
class TexelValueRGBA16F final : public TexelValueOf<TexelValueRGBA16F> {
 public:
  TexelValueRGBA16F(float r, float g, float b, float a);
};
class TexelValueRGBA16UI final : public TexelValueOf<TexelValueRGBA16UI> {
 public:
  TexelValueRGBA16UI(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
};
class TexelValueRGBA32F final : public TexelValueOf<TexelValueRGBA32F> {
 public:
  TexelValueRGBA32F(float r, float g, float b, float a);
};
class TexelValueR8 final : public TexelValueOf<TexelValueR8> {
 public:
  explicit TexelValueR8(uint32_t r);
};
class TexelValueA8 final : public TexelValueOf<TexelValueA8> {
 public:
  explicit TexelValueA8(uint32_t a);
};
class TexelValueL8 final : public TexelValueOf<TexelValueL8> {
 public:
  explicit TexelValueL8(uint32_t l);
};
class TexelValueL16 final : public TexelValueOf<TexelValueL16> {
 public:
  explicit TexelValueL16(uint32_t l);
};
class TexelValueFloat final : public TexelValueOf<TexelValueFloat> {
 public:
  explicit TexelValueFloat(float r);
};
class TexelValueUInt32 final : public TexelValueOf<TexelValueUInt32> {
 public:
  explicit TexelValueUInt32(uint32_t r);
};

// The values of one texel, owned, in the order they were made.
using TexelValueList = std::vector<std::unique_ptr<AbstractTexelValue>>;

void ClearTexelValues(TexelValueList* list);
// Clears the target, then appends a clone of every value of the source.
void CopyTexelValues(const TexelValueList& source, TexelValueList* target);

// The values of texel (x, y) of a surface, read from its bytes; block-compressed texels come
// from decoding the block that holds them. Empty for coordinates outside the surface, for a
// surface without data (one that describes a level without holding it) and for formats the
// inspector does not read.
TexelValueList GetTexelValues(const ImageSurface& surface, int32_t x, int32_t y);

}  // namespace qel
