#pragma once
// The formats and filters a texture conversion offers, by position: the conversion window's combo boxes
// store the row index, presets store the names, and the conversion tool takes the names after -f and -if.
#include <array>
#include <string>

namespace dravolith {

struct ConversionFormatInfo {
  std::string dxgi_name;          // without the DXGI_FORMAT_ prefix
  std::string description;        // the combo label: fixed columns, 66 characters
  std::string short_description;  // the same columns by component widths; not shown
};

inline constexpr int kConversionFormatCount = 75;
inline constexpr int kConversionFilterCount = 18;
inline constexpr size_t kConversionDescriptionLength = 66;

// The format rows, built on first use: every start of the program (a version query, a hand-off to the
// running instance) would otherwise pay for 150 labels before `main` that only the conversion window shows.
class ConversionFormatTable {
 public:
  using RowArray = std::array<ConversionFormatInfo, kConversionFormatCount>;
  const RowArray& GetRows() const;
  const ConversionFormatInfo& operator[](size_t index) const { return GetRows()[index]; }
  static constexpr size_t size() { return kConversionFormatCount; }
  const ConversionFormatInfo& front() const { return GetRows().front(); }
  const ConversionFormatInfo& back() const { return GetRows().back(); }
  RowArray::const_iterator begin() const { return GetRows().begin(); }
  RowArray::const_iterator end() const { return GetRows().end(); }
};

inline constexpr ConversionFormatTable ConversionFormats{};
extern const std::array<const char*, kConversionFilterCount> ConversionFilterNames;

// The row's dxgi_name; empty for an index outside 0 to 74.
const std::string& GetConversionFormatName(int index);
// The first row whose name is exactly `name` (case-sensitive); kConversionFormatCount when none is.
int FindConversionFormatIndex(const std::string& name);
// The filter's name; empty for an index outside 0 to 17.
const char* GetConversionFilterName(int index);

}  // namespace dravolith
