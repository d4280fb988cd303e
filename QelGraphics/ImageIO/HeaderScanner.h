#pragma once
// Matching of text header lines written for scanf patterns: literal words, a space that takes any
// run of white space, and "%d" as an optionally signed decimal that must fit 32 bits (where scanf
// would overflow silently, the scan fails).
#include <cctype>
#include <cstdint>
#include <string>

namespace qel {

class HeaderScanner {
 public:
  enum IntResult { kIntOk, kIntMissing, kIntOverflow };

  explicit HeaderScanner(const std::string& text) : p_(text.c_str()) {}

  bool Literal(const char* word) {
    for (; *word; ++word, ++p_)
      if (*p_ != *word) return false;
    return true;
  }
  void Space() {
    while (std::isspace(static_cast<unsigned char>(*p_))) ++p_;
  }
  IntResult Int(int32_t* value) {
    Space();
    const bool negative = *p_ == '-';
    if (*p_ == '-' || *p_ == '+') ++p_;
    if (!std::isdigit(static_cast<unsigned char>(*p_))) return kIntMissing;
    int64_t v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p_)); ++p_) {
      v = v * 10 + (*p_ - '0');
      if (v > int64_t{INT32_MAX} + 1) return kIntOverflow;
    }
    v = negative ? -v : v;
    if (v > INT32_MAX) return kIntOverflow;
    *value = static_cast<int32_t>(v);
    return kIntOk;
  }
  // "%Ns": a word of at most max_length bytes after white space; false when there is none.
  bool Word(std::string* word, size_t max_length) {
    Space();
    word->clear();
    for (; *p_ && !std::isspace(static_cast<unsigned char>(*p_)) && word->size() < max_length; ++p_) word->push_back(*p_);
    return !word->empty();
  }

 private:
  const char* p_;
};

}  // namespace qel
