#pragma once
// Whether a text is acceptable for a text field: a regular expression over the whole text (ECMAScript,
// case-insensitive) and, for the numeric validators, the bounds their owners clamp values to. A validator
// never changes the text; its owner decides what a refusal means.
#include <cstdint>
#include <regex>
#include <string>

namespace qel {

class Validator {
 public:
  // The answers of Validate.
  static constexpr int kRefused = 0;
  static constexpr int kEmpty = 1;
  static constexpr int kAccepted = 2;
  // Longer texts are refused unmatched: the standard matcher recurses once per character.
  static constexpr size_t kMaxMatchedBytes = 4096;

  virtual ~Validator() = default;
  // A new validator of the same class, owned by the caller.
  virtual Validator* Clone() const = 0;
  // kEmpty for the empty text, kAccepted when the expression matches the whole text, else kRefused.
  virtual int Validate(const std::string& text) const;

  const std::string& GetPattern() const { return pattern_; }

 protected:
  Validator() = default;
  // A copy shares the compiled expression.
  Validator(const Validator& other) = default;
  Validator& operator=(const Validator&) = delete;

  void SetPattern(const std::string& pattern);
  // The whole text against an expression; false for a text too long to match.
  static bool MatchesWhole(const std::regex& expression, const std::string& text);

  std::string pattern_;
  std::regex expression_;
};

class IntegerValidator : public Validator {
 public:
  // The bounds in either order.
  IntegerValidator(int32_t minimum, int32_t maximum);
  IntegerValidator* Clone() const override { return new IntegerValidator(*this); }

  int32_t Clamp(int32_t value) const;
  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  // The decimal value of an accepted text, beyond the 32-bit range its nearest bound; not clamped. 0 for any
  // text that is not accepted.
  int32_t ToInteger(const std::string& text) const;

 private:
  int32_t minimum_, maximum_;
};

class HexRegExpValidator : public Validator {
 public:
  // The bounds are kept, in either order, for owners that want them; nothing here uses them.
  HexRegExpValidator(int32_t minimum, int32_t maximum);
  HexRegExpValidator* Clone() const override { return new HexRegExpValidator(*this); }

  int32_t GetMinimum() const { return minimum_; }
  int32_t GetMaximum() const { return maximum_; }
  // The hexadecimal value after every "0x" prefix, beyond the 32-bit range its nearest bound; 0 for any text
  // that is not accepted.
  int32_t ToInteger(const std::string& text) const;

 private:
  int32_t minimum_, maximum_;
};

class DoubleValidator : public Validator {
 public:
  // The bounds in either order; NaN bounds are kept as they are.
  DoubleValidator(double minimum, double maximum);
  DoubleValidator* Clone() const override { return new DoubleValidator(*this); }

  // A NaN stays NaN.
  double Clamp(double value) const;
  double GetMinimum() const { return minimum_; }
  double GetMaximum() const { return maximum_; }
  int32_t GetDecimals() const { return decimals_; }
  // The value of an accepted text, beyond the double range the largest finite double; not clamped. 0 for any
  // text that is not accepted.
  double ToDouble(const std::string& text) const;

 private:
  double minimum_, maximum_;
  int32_t decimals_ = 3;
};

// A name that becomes a file or folder name on any desktop system: none of / \ : * ? " < > |, no control
// character, not "." or "..", no device name (with at most a dot after it), at most 255 bytes.
class FileNameValidator : public Validator {
 public:
  static constexpr size_t kMaxNameBytes = 255;

  FileNameValidator();
  FileNameValidator* Clone() const override { return new FileNameValidator(*this); }
  int Validate(const std::string& text) const override;

 private:
  // Matched against the whole name: "." and a device name with at most a dot after it.
  std::regex dot_expression_, device_expression_;
};

}  // namespace qel
