/*
 * Copies and compares parameters by value. Each Clone runs the concrete class's copy constructor,
 * so name, source line and any range come along. Each Equals here narrows the other object with
 * SameType and then compares the value alone.
 */
#include "Composition/ShaderParameter.h"

namespace dravolith {

namespace {

// Gives null for a null pointer or another type, so callers need one test. The static_cast relies
// on each class passing its own tag to the base constructor.
template <class T>
const T* SameType(const ShaderParameter* other, ShaderParameterType type) {
  return other && other->GetType() == type ? static_cast<const T*>(other) : nullptr;
}

}  // namespace

std::unique_ptr<ShaderParameter> ShaderParameterBool::Clone() const {
  return std::make_unique<ShaderParameterBool>(*this);
}

bool ShaderParameterBool::Equals(const ShaderParameter* other) const {
  const auto* same = SameType<ShaderParameterBool>(other, ShaderParameterType::kBool);
  return same && same->value_ == value_;
}

std::unique_ptr<ShaderParameter> ShaderParameterFloat::Clone() const {
  return std::make_unique<ShaderParameterFloat>(*this);
}

bool ShaderParameterFloat::Equals(const ShaderParameter* other) const {
  const auto* same = SameType<ShaderParameterFloat>(other, ShaderParameterType::kFloat);
  // Exact comparison without a tolerance, though 0.0 and -0.0 count as equal.
  return same && same->value_ == value_;
}

std::unique_ptr<ShaderParameter> ShaderParameterInt::Clone() const {
  return std::make_unique<ShaderParameterInt>(*this);
}

bool ShaderParameterInt::Equals(const ShaderParameter* other) const {
  const auto* same = SameType<ShaderParameterInt>(other, ShaderParameterType::kInt);
  return same && same->value_ == value_;
}

std::unique_ptr<ShaderParameter> ShaderParameterRGB::Clone() const {
  return std::make_unique<ShaderParameterRGB>(*this);
}

bool ShaderParameterRGB::Equals(const ShaderParameter* other) const {
  const auto* same = SameType<ShaderParameterRGB>(other, ShaderParameterType::kRGB);
  return same && same->red_ == red_ && same->green_ == green_ && same->blue_ == blue_;
}

std::unique_ptr<ShaderParameter> ShaderParameterRGBA::Clone() const {
  return std::make_unique<ShaderParameterRGBA>(*this);
}

bool ShaderParameterRGBA::Equals(const ShaderParameter* other) const {
  // An RGB parameter with the same three components is still unequal, since its tag differs.
  const auto* same = SameType<ShaderParameterRGBA>(other, ShaderParameterType::kRGBA);
  return same && same->red_ == red_ && same->green_ == green_ && same->blue_ == blue_ && same->alpha_ == alpha_;
}

std::unique_ptr<ShaderParameter> ShaderParameterSplineCurve::Clone() const {
  // The copy does not compare equal to its original, because Equals of a curve is false for any
  // argument.
  return std::make_unique<ShaderParameterSplineCurve>(*this);
}

}  // namespace dravolith
