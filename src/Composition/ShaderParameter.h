/*
 * Models a parameter as a base object with a type tag, a name and a source line, plus one derived
 * class per type that adds the value. The derived constructor fixes the tag, and Equals relies on
 * it before casting. Values have getters but no setters, so a different value means a new object;
 * the source line can be changed later. Code that holds parameters through the base copies them
 * with Clone and reads GetType before casting to reach a value.
 */
#pragma once
// The user parameters a pass declares: each becomes a uniform with a default and, in the pass's input
// panel, a control.
#include <cstdint>
#include <memory>
#include <string>

namespace dravolith {

// Each enumerator belongs to one derived class; a new type needs an enumerator, a class and its
// own Clone and Equals.
enum class ShaderParameterType : int {
  kBool = 0,
  kFloat = 1,
  kInt = 2,
  kRGB = 3,
  kRGBA = 4,
  kSplineCurve = 5,
};

class ShaderParameter {
 public:
  ShaderParameter(ShaderParameterType type, std::string name, int source_line)
      : type_(type), name_(std::move(name)), source_line_(source_line) {}
  // Clone hands out objects as pointers to the base, so deleting through the base must reach the
  // derived destructor.
  virtual ~ShaderParameter() = default;

  // The caller owns the copy, which shares nothing with the original.
  virtual std::unique_ptr<ShaderParameter> Clone() const = 0;
  // Accepts null, which equals nothing. Name and source line do not count, so two parameters with
  // different names can be equal.
  virtual bool Equals(const ShaderParameter* other) const = 0;

  ShaderParameterType GetType() const { return type_; }
  // The reference is valid as long as the parameter lives.
  const std::string& GetName() const { return name_; }
  // The line of the statement's closing ';'.
  int GetSourceLine() const { return source_line_; }
  // Moving a statement to another line leaves equality untouched, as the line is not compared.
  void SetSourceLine(int line) { source_line_ = line; }

 private:
  // Has no setter: a tag that no longer matched the class would make the cast in Equals invalid.
  ShaderParameterType type_;
  std::string name_;
  int source_line_;
};

class ShaderParameterBool : public ShaderParameter {
 public:
  ShaderParameterBool(std::string name, int source_line, bool value = false)
      : ShaderParameter(ShaderParameterType::kBool, std::move(name), source_line), value_(value) {}
  std::unique_ptr<ShaderParameter> Clone() const override;
  bool Equals(const ShaderParameter* other) const override;
  bool GetValue() const { return value_; }

 private:
  bool value_;
};

class ShaderParameterFloat : public ShaderParameter {
 public:
  ShaderParameterFloat(std::string name, int source_line, double value = 0.0)
      : ShaderParameter(ShaderParameterType::kFloat, std::move(name), source_line), value_(value) {}
  // Takes both bounds or none: no constructor accepts a minimum alone. The value is not clamped,
  // so 5.0 with bounds 0.0 and 1.0 stays 5.0.
  ShaderParameterFloat(std::string name, int source_line, double value, double minimum, double maximum)
      : ShaderParameter(ShaderParameterType::kFloat, std::move(name), source_line),
        value_(value), minimum_(minimum), maximum_(maximum), has_range_(true) {}
  std::unique_ptr<ShaderParameter> Clone() const override;
  // The range is not compared; NaN equals nothing.
  bool Equals(const ShaderParameter* other) const override;
  double GetValue() const { return value_; }
  // Returns 0.0 when no range was given, which looks the same as a declared bound of 0.0; ask
  // HasRange first.
  double GetMinimum() const { return minimum_; }
  double GetMaximum() const { return maximum_; }
  // Minimum and maximum mean something only when this is set.
  bool HasRange() const { return has_range_; }

 private:
  double value_;
  double minimum_ = 0.0;
  double maximum_ = 0.0;
  bool has_range_ = false;
};

class ShaderParameterInt : public ShaderParameter {
 public:
  ShaderParameterInt(std::string name, int source_line, int32_t value = 0)
      : ShaderParameter(ShaderParameterType::kInt, std::move(name), source_line), value_(value) {}
  // The bounds are kept as written: neither ordered nor used to clamp the value.
  ShaderParameterInt(std::string name, int source_line, int32_t value, int32_t minimum, int32_t maximum)
      : ShaderParameter(ShaderParameterType::kInt, std::move(name), source_line),
        value_(value), minimum_(minimum), maximum_(maximum), has_range_(true) {}
  std::unique_ptr<ShaderParameter> Clone() const override;
  // Leaves out the range, as for floats: 3 within 0 to 10 equals 3 within 0 to 5.
  bool Equals(const ShaderParameter* other) const override;
  int32_t GetValue() const { return value_; }
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  // False means that both bounds are just their initial 0.
  bool HasRange() const { return has_range_; }

 private:
  int32_t value_;
  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
  bool has_range_ = false;
};

class ShaderParameterRGB : public ShaderParameter {
 public:
  // Components left out are 0.0, so passing 0.5 alone gives (0.5, 0.0, 0.0). Nothing is clamped to
  // 0 to 1.
  ShaderParameterRGB(std::string name, int source_line, double red = 0.0, double green = 0.0, double blue = 0.0)
      : ShaderParameter(ShaderParameterType::kRGB, std::move(name), source_line),
        red_(red), green_(green), blue_(blue) {}
  std::unique_ptr<ShaderParameter> Clone() const override;
  bool Equals(const ShaderParameter* other) const override;
  double GetRed() const { return red_; }
  double GetGreen() const { return green_; }
  double GetBlue() const { return blue_; }

 private:
  double red_;
  double green_;
  double blue_;
};

class ShaderParameterRGBA : public ShaderParameter {
 public:
  // Alpha defaults to 0.0 like the colours, so a caller that wants 1.0 has to pass it.
  ShaderParameterRGBA(std::string name, int source_line, double red = 0.0, double green = 0.0, double blue = 0.0,
                      double alpha = 0.0)
      : ShaderParameter(ShaderParameterType::kRGBA, std::move(name), source_line),
        red_(red), green_(green), blue_(blue), alpha_(alpha) {}
  std::unique_ptr<ShaderParameter> Clone() const override;
  bool Equals(const ShaderParameter* other) const override;
  double GetRed() const { return red_; }
  double GetGreen() const { return green_; }
  double GetBlue() const { return blue_; }
  double GetAlpha() const { return alpha_; }

 private:
  double red_;
  double green_;
  double blue_;
  double alpha_;
};

// Adds no data of its own: an object carries the curve's name and source line alone.
class ShaderParameterSplineCurve : public ShaderParameter {
 public:
  ShaderParameterSplineCurve(std::string name, int source_line)
      : ShaderParameter(ShaderParameterType::kSplineCurve, std::move(name), source_line) {}
  std::unique_ptr<ShaderParameter> Clone() const override;
  // A curve's points live in the pass, not here: two curves are never the same value.
  bool Equals(const ShaderParameter* other) const override { return false; }
};

}  // namespace dravolith
