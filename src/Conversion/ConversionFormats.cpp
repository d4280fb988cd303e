/*
 * Turns a compact table of format columns into padded labels and answers lookups by index and by
 * name. BuildFormats runs each entry of kRows through Describe twice, once for the full label and
 * once for the short one, with Padded and PlaceNote keeping the columns aligned. GetRows holds the
 * finished rows in a function-local static, so the first access builds all of them and later ones
 * share the result. A row's position is its index for every lookup, so inserting or reordering
 * rows changes what a stored index means.
 */
#include "Conversion/ConversionFormats.h"

namespace dravolith {
namespace {

// A row written as its columns: layout name, component widths, channel letters, bits or block kind,
// and the value text of the description and of the short description. The texts are padded here so
// that every label lines up in a fixed-width font.
struct FormatColumns {
  // Must not be null: it is assigned straight to a std::string.
  const char* dxgi_name;
  // Null makes the full label start with the widths and channels, as the short label does.
  const char* layout;
  const char* widths;
  const char* channels;
  // At most 6 characters, as in "128bpp" or "BC6 UF"; a longer one would push the value text out
  // of its column.
  const char* kind;
  const char* text;
  const char* short_text;  // null: the same as text
};

// Notes "(*)" and "(**)" stand in one column of the value text.
#define NOTE(text, note) text "                              " note
// Counted from the start of the value text. The longest text with a note, "unsigned float [0..1]
// srgb", has 26 characters, which leaves three blanks before the note.
constexpr size_t kNoteColumn = 29;

// The number of rows has to match kConversionFormatCount. One too many does not compile, but one
// too few does: the missing rows are then filled with null pointers, which BuildFormats would turn
// into strings.
constexpr FormatColumns kRows[kConversionFormatCount] = {
    {"R32G32B32A32_FLOAT", "R32G32B32A32", "32.32.32.32", "RGBA", "128bpp", "floating point", nullptr},
    {"R32G32B32A32_UINT", "R32G32B32A32", "32.32.32.32", "RGBA", "128bpp", "unsigned integer", "unsigned"},
    {"R32G32B32A32_SINT", "R32G32B32A32", "32.32.32.32", "RGBA", "128bpp", "signed integer", "signed"},
    {"R32G32B32_FLOAT", "R32G32B32", "32.32.32", "RGB", "96bpp", "floating point", nullptr},
    {"R32G32B32_UINT", "R32G32B32", "32.32.32", "RGB", "96bpp", "unsigned integer", "unsigned"},
    {"R32G32B32_SINT", "R32G32B32", "32.32.32", "RGB", "96bpp", "signed integer", "signed"},
    {"R16G16B16A16_FLOAT", "R16G16B16A16", "16.16.16.16", "RGBA", "64bpp", "floating point", nullptr},
    {"R16G16B16A16_UNORM", "R16G16B16A16", "16.16.16.16", "RGBA", "64bpp", "unsigned, normalized", nullptr},
    {"R16G16B16A16_UINT", "R16G16B16A16", "16.16.16.16", "RGBA", "64bpp", "unsigned integer", "unsigned"},
    {"R16G16B16A16_SNORM", "R16G16B16A16", "16.16.16.16", "RGBA", "64bpp", "signed, normalized", nullptr},
    {"R16G16B16A16_SINT", "R16G16B16A16", "16.16.16.16", "RGBA", "64bpp", "signed integer", "signed"},
    {"R32G32_FLOAT", "R32G32", "32.32", "RG", "64bpp", "floating point", nullptr},
    {"R32G32_UINT", "R32G32", "32.32", "RG", "64bpp", "unsigned integer", "unsigned"},
    {"R32G32_SINT", "R32G32", "32.32", "RG", "64bpp", "signed integer", "signed"},
    {"R10G10B10A2_UNORM", "R10G10B10A2", "10.10.10.2", "RGBA", "32bpp", "unsigned float [0..1]", nullptr},
    {"R10G10B10A2_UINT", "R10G10B10A2", "10.10.10.2", "RGBA", "32bpp", "unsigned integer", "unsigned"},
    {"R11G11B10_FLOAT", "R11G11B10", "11.11.10", "RGB", "32bpp", "float", nullptr},
    {"R8G8B8A8_UNORM", "R8G8B8A8", "8.8.8.8", "RGBA", "32bpp", "unsigned float [0..1]", nullptr},
    {"R8G8B8A8_UNORM_SRGB", "R8G8B8A8", "8.8.8.8", "RGBA", "32bpp", "unsigned float [0..1] srgb", nullptr},
    {"R8G8B8A8_UINT", "R8G8B8A8", "8.8.8.8", "RGBA", "32bpp", "unsigned integer", "unsigned"},
    {"R8G8B8A8_SNORM", "R8G8B8A8", "8.8.8.8", "RGBA", "32bpp", "signed float   [-1..1]", nullptr},
    {"R8G8B8A8_SINT", "R8G8B8A8", "8.8.8.8", "RGBA", "32bpp", "signed integer", "signed"},
    {"R16G16_FLOAT", "R16G16", "16.16", "RG", "32bpp", "float", nullptr},
    {"R16G16_UNORM", "R16G16", "16.16", "RG", "32bpp", "unsigned float [0..1]", nullptr},
    {"R16G16_UINT", "R16G16", "16.16", "RG", "32bpp", "unsigned integer", "unsigned"},
    {"R16G16_SNORM", "R16G16", "16.16", "RG", "32bpp", "signed float   [-1..1]", nullptr},
    {"R16G16_SINT", "R16G16", "16.16", "RG", "32bpp", "signed integer", "signed"},
    {"R32_FLOAT", "R32", "32", "R", "32bpp", "float", nullptr},
    {"R32_UINT", "R32", "32", "R", "32bpp", "unsigned integer", "unsigned"},
    {"R32_SINT", "R32", "32", "R", "32bpp", "signed integer", "signed"},
    {"R8G8_UNORM", "R8G8", "8.8", "RG", "16bpp", "unsigned float [0..1]", nullptr},
    {"R8G8_UINT", "R8G8", "8.8", "RG", "16bpp", "unsigned integer", "unsigned"},
    {"R8G8_SNORM", "R8G8", "8.8", "RG", "16bpp", "signed float   [-1..1]", nullptr},
    {"R8G8_SINT", "R8G8", "8.8", "RG", "16bpp", "signed integer", "signed"},
    {"R16_FLOAT", "R16", "16", "R", "16bpp", "float", nullptr},
    {"R16_UNORM", "R16", "16", "R", "16bpp", "unsigned float [0..1]", nullptr},
    {"R16_UINT", "R16", "16", "R", "16bpp", "unsigned integer", "unsigned"},
    {"R16_SNORM", "R16", "16", "R", "16bpp", "signed float   [-1..1]", nullptr},
    {"R16_SINT", "R16", "16", "R", "16bpp", "signed integer", "signed"},
    {"R8_UNORM", "R8", "8", "R", "8bpp", "unsigned float [0..1]", nullptr},
    {"R8_UINT", "R8", "8", "R", "8bpp", "unsigned integer", "unsigned"},
    {"R8_SNORM", "R8", "8", "R", "8bpp", "signed float   [-1..1]", nullptr},
    {"R8_SINT", "R8", "8", "R", "8bpp", "signed integer", "signed"},
    {"A8_UNORM", "A8", "8", "A", "8bpp", "unsigned float [0..1]", nullptr},
    // From here on most rows read the same in both columns: the layout is told by component widths.
    {"R9G9B9E5_SHAREDEXP", nullptr, "9.9.9.5", "RGBE", "32bpp", "float", nullptr},
    {"R8G8_B8G8_UNORM", nullptr, "8.8.8.8", "RGB", "32bpp", NOTE("float | UYVY", "(*)"), nullptr},
    {"G8R8_G8B8_UNORM", nullptr, "8.8.8.8", "RGB", "32bpp", NOTE("float | YUY2", "(*)"), nullptr},
    {"BC1_UNORM", nullptr, "5.6.5.1", "RGBA", "BC1", "unsigned float [0..1]      | DXT1", nullptr},
    {"BC1_UNORM_SRGB", nullptr, "5.6.5.1", "RGBA", "BC1", "unsigned float [0..1] srgb | DXT1", nullptr},
    {"BC2_UNORM", nullptr, "5.6.5.4", "RGBA", "BC2", "unsigned float [0..1]      | DXT3", nullptr},
    {"BC2_UNORM_SRGB", nullptr, "5.6.5.4", "RGBA", "BC2", "unsigned float [0..1] srgb | DXT3", nullptr},
    {"BC3_UNORM", nullptr, "5.6.5.8", "RGBA", "BC3", "unsigned float [0..1]      | DXT5", nullptr},
    {"BC3_UNORM_SRGB", nullptr, "5.6.5.8", "RGBA", "BC3", "unsigned float [0..1] srgb | DXT5", nullptr},
    {"BC4_UNORM", nullptr, "8", "R", "BC4", "unsigned float [0..1]", nullptr},
    {"BC4_SNORM", nullptr, "8", "R", "BC4", "signed float   [-1..1]", nullptr},
    {"BC5_UNORM", nullptr, "8.8", "RG", "BC5", "unsigned float [0..1]", nullptr},
    {"BC5_SNORM", nullptr, "8.8", "RG", "BC5", "signed float   [-1..1]", nullptr},
    {"B5G6R5_UNORM", "B5G6R5", "5.6.5", "BGR", "16bpp", "unsigned float [0..1]", nullptr},
    {"B5G5R5A1_UNORM", "B5G5R5A1", "5.5.5.1", "BGRA", "16bpp", "unsigned float [0..1]", nullptr},
    {"B8G8R8A8_UNORM", "B8G8R8A8", "8.8.8.8", "BGRA", "32bpp", "unsigned float [0..1]", nullptr},
    {"B8G8R8X8_UNORM", "B8G8R8X8", "8.8.8.8", "BGR", "32bpp", NOTE("unsigned float [0..1]", "(**)"), nullptr},
    {"R10G10B10_XR_BIAS_A2_UNORM", "R10G10B10XRBIASA2", "10.10.10.2", "RGBA", "32bpp", "2.8 fixed point [0..1]",
     "2.8 fixed point"},
    {"B8G8R8A8_UNORM_SRGB", "B8G8R8A8", "8.8.8.8", "BGRA", "32bpp", "unsigned float [0..1] srgb", nullptr},
    {"B8G8R8X8_UNORM_SRGB", "B8G8R8X8", "8.8.8.8", "RGB", "32bpp", NOTE("unsigned float [0..1] srgb", "(**)"),
     nullptr},
    {"BC6H_UF16", "16.16.16    RGB", "16.16.16", "RGB", "BC6 UF", "unsigned float", nullptr},
    {"BC6H_SF16", "16.16.16    RGB", "16.16.16", "RGB", "BC6 SF", "signed float", nullptr},
    {"BC7_UNORM", "8.8.8.8     RGBA", "8.8.8.8", "RGBA", "BC7 UN", "unsigned float [0..1]", nullptr},
    {"BC7_UNORM_SRGB", "8.8.8.8     RGBA", "8.8.8.8", "RGBA", "BC7 UN", "signed float  srgb", nullptr},
    {"AYUV", nullptr, "8.8.8.8", "RGBA", "AYUV", NOTE("YUV 4:4:4", "(*)"), nullptr},
    {"Y410", nullptr, "10.10.10.2", "RGBA", "Y410", NOTE("YUV 4:4:4", "(*)"), nullptr},
    {"Y416", nullptr, "16.16.16.16", "RGBA", "Y416", NOTE("YUV 4:4:4", "(*)"), nullptr},
    {"YUY2", nullptr, "8.8.8.8", "RGBA", "YUY2", NOTE("YUV 4:2:2", "(*)"), nullptr},
    {"Y210", nullptr, "10.10.10.10", "RGBA", "Y210", NOTE("YUV 4:2:2", "(*)"), nullptr},
    {"Y216", nullptr, "16.16.16.16", "RGBA", "Y216", NOTE("YUV 4:2:2", "(*)"), nullptr},
    {"B4G4R4A4_UNORM", nullptr, "4.4.4.4", "BGRA", "16bpp", "unsigned float [0..1]", nullptr},
};
#undef NOTE

// Fills up with blanks and does not cut: a longer text comes back unchanged and shifts everything
// after it.
std::string Padded(std::string text, size_t width) {
  // Without the test the unsigned subtraction would wrap round to a huge count for a longer text.
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A NOTE text carries a run of blanks before its note: cut it back so the note stands at its column.
std::string PlaceNote(const std::string& text) {
  // Finds the last blank before the note. The pattern stops after the first star, so it matches
  // both "(*)" and "(**)".
  const size_t note = text.find(" (*");
  if (note == std::string::npos) return text;
  // Searches backwards from that blank to the last character of the text proper. "YUV 4:4:4" ends
  // at 8, so 9 characters are kept, 20 blanks are added and the note starts at 29.
  const size_t end = text.find_last_not_of(' ', note);
  // Skips the blank that the search matched, so the note itself lands on the column.
  return Padded(text.substr(0, end + 1), kNoteColumn) + text.substr(note + 1);
}

// Lays out one label: 17 characters of name, "| ", 6 of kind and " | ", so the value text starts
// at offset 28. The longest name, "R10G10B10XRBIASA2", fills its 17 exactly. The longest value
// text has 33 characters and ends at 61, within the total of 66; the outer padding brings each
// label to that length.
std::string Describe(const std::string& name, const char* kind, const char* text) {
  return Padded(Padded(name, 17) + "| " + Padded(kind, 6) + " | " + PlaceNote(text), kConversionDescriptionLength);
}

std::array<ConversionFormatInfo, kConversionFormatCount> BuildFormats() {
  std::array<ConversionFormatInfo, kConversionFormatCount> formats;
  for (int i = 0; i < kConversionFormatCount; ++i) {
    const FormatColumns& row = kRows[i];
    // "8.8" with "RG" becomes "8.8", nine blanks and "RG". The BC6H and BC7 rows spell out this
    // same form in their layout column.
    const std::string widths = Padded(row.widths, 12) + row.channels;
    // BC6H and BC7 name their block kind without the value form in the short column.
    std::string short_kind = row.kind;
    // Cuts "BC6 UF" to "BC6"; the other block kinds have three characters already.
    if (short_kind.starts_with("BC6") || short_kind.starts_with("BC7")) short_kind.resize(3);
    formats[i].dxgi_name = row.dxgi_name;
    formats[i].description = Describe(row.layout ? row.layout : widths, row.kind, row.text);
    // Rows with a short text use it here, so "unsigned integer" shrinks to "unsigned"; the others
    // repeat the full text.
    formats[i].short_description = Describe(widths, short_kind.c_str(), row.short_text ? row.short_text : row.text);
  }
  return formats;
}

}  // namespace

const ConversionFormatTable::RowArray& ConversionFormatTable::GetRows() const {
  // Initialized once, even if several threads arrive together, and shared by all table objects,
  // which hold no data themselves. References to rows stay valid until the program's statics are
  // destroyed.
  static const RowArray built = BuildFormats();
  return built;
}

// The order is the filter index. Six base filters come first, the dithered forms follow 6 later
// and the diffusion forms 12 later: CUBIC is 2, CUBIC_DITHER 8 and CUBIC_DITHER_DIFFUSION 14. The
// extern declaration in the header is what gives this const array external linkage.
const std::array<const char*, kConversionFilterCount> ConversionFilterNames = {
    "POINT",
    "LINEAR",
    "CUBIC",
    "FANT",
    "BOX",
    "TRIANGLE",
    "POINT_DITHER",
    "LINEAR_DITHER",
    "CUBIC_DITHER",
    "FANT_DITHER",
    "BOX_DITHER",
    "TRIANGLE_DITHER",
    "POINT_DITHER_DIFFUSION",
    "LINEAR_DITHER_DIFFUSION",
    "CUBIC_DITHER_DIFFUSION",
    "FANT_DITHER_DIFFUSION",
    "BOX_DITHER_DIFFUSION",
    "TRIANGLE_DITHER_DIFFUSION",
};

const std::string& GetConversionFormatName(int index) {
  // A static, so that the returned reference outlives the call.
  static const std::string empty;
  // The "not found" value of FindConversionFormatIndex, 75, also ends up here as an empty name.
  return index >= 0 && index < kConversionFormatCount ? ConversionFormats[index].dxgi_name : empty;
}

// Searches from the front and builds the table if this is its first use.
int FindConversionFormatIndex(const std::string& name) {
  for (int i = 0; i < kConversionFormatCount; ++i)
    if (ConversionFormats[i].dxgi_name == name) return i;
  // One past the last row, so a caller has to test for it before using operator[], which does not
  // check its index.
  return kConversionFormatCount;
}

// Returns an empty text instead of null, so the result can be used as a string without a test.
const char* GetConversionFilterName(int index) {
  return index >= 0 && index < kConversionFilterCount ? ConversionFilterNames[index] : "";
}

}  // namespace dravolith
