#include "QelPlatform/Text/TextFonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

#include "QelPlatform/Internal/TextPango.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

// Put first in the family list, after every system and user rule, so that the toolkit's names always reach the
// same faces whatever the desktop's defaults are.
constexpr char kFamilyAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern">
    <test name="family" compare="eq" ignore-blanks="true"><string>Segoe UI</string></test>
    <edit name="family" mode="prepend_first" binding="strong"><string>DejaVu Sans</string></edit>
  </match>
  <match target="pattern">
    <test name="family" compare="eq"><string>Consolas</string></test>
    <edit name="family" mode="prepend_first" binding="strong"><string>DejaVu Sans Mono</string></edit>
  </match>
</fontconfig>
)";

// One configuration for the process (fontconfig's queries are thread-safe), made once; it lives until exit.
FcConfig* GetFontConfig() {
  static FcConfig* config = [] {
    FcConfig* made = FcInitLoadConfigAndFonts();
    if (!made) {
      LogPlatformError("[GetFontConfig] fontconfig has no configuration");
      return made;
    }
    if (!FcConfigParseAndLoadFromMemory(made, reinterpret_cast<const FcChar8*>(kFamilyAliases), FcTrue)) {
      LogPlatformError("[GetFontConfig] the family aliases were refused");
    }
    // Also the one that cairo and fontconfig's own callers use: otherwise the first of them parses the
    // whole configuration and scans the fonts a second time.
    FcConfigSetCurrent(made);
    return made;
  }();
  return config;
}

std::atomic<uint64_t> g_font_maps_made{0};

struct ProcessFonts {
  PangoFontMap* font_map = nullptr;
  PangoContext* context = nullptr;

  ProcessFonts() {
    FcConfig* config = GetFontConfig();
    if (!config) return;
    font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!font_map || !PANGO_IS_FC_FONT_MAP(font_map)) {
      LogPlatformError("[GetPangoContext] no fontconfig font map");
      return;
    }
    g_font_maps_made.fetch_add(1, std::memory_order_relaxed);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), config);
    context = pango_font_map_create_context(font_map);
    pango_cairo_context_set_resolution(context, 96.0);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    pango_context_set_base_dir(context, PANGO_DIRECTION_LTR);
    // The toolkit's formats say "en-us"; texts and metrics outside any format in the same language keep Pango
    // at one font pattern per face and size (each new pattern costs it a match and two threads).
    pango_context_set_language(context, pango_language_from_string("en-us"));
  }
};

bool FontHasFamily(FcPattern* font, const std::string& family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(font, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) return true;
  }
  return false;
}

std::string MatchFamily(const std::string& family) {
  FcConfig* config = GetFontConfig();
  // Pango reads a comma as a list of families: such a request is left to it.
  if (!config || family.empty() || family.find(',') != std::string::npos) return family;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  std::string matched = family;
  FcChar8* name = nullptr;
  if (font && !FontHasFamily(font, family) && FcPatternGetString(font, FC_FAMILY, 0, &name) == FcResultMatch) {
    matched = reinterpret_cast<const char*>(name);
  }
  if (font) FcPatternDestroy(font);
  return matched;
}

}  // namespace

const std::string& FontFamilyForPango(const std::string& family) {
  static std::mutex mutex;
  static auto* known = new std::unordered_map<std::string, std::string>;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = known->find(family);
  if (found == known->end()) found = known->emplace(family, MatchFamily(family)).first;
  return found->second;
}

PangoContext* GetPangoContext() {
  // Made once and kept until exit: layouts of every thread refer to it.
  static ProcessFonts* fonts = [] {
    std::lock_guard<std::recursive_mutex> lock(PangoLock());
    return new ProcessFonts;
  }();
  return fonts->context;
}

std::recursive_mutex& PangoLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

uint64_t GetFontMapsMade() { return g_font_maps_made.load(std::memory_order_relaxed); }

std::string ResolveFontFamily(const std::string& family) {
  PangoContext* context = GetPangoContext();
  if (!context) return {};
  std::lock_guard<std::recursive_mutex> lock(PangoLock());
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family.c_str());
  pango_font_description_set_absolute_size(description, 16 * PANGO_SCALE);
  std::string resolved;
  if (PangoFont* font = pango_context_load_font(context, description)) {
    PangoFontDescription* face = pango_font_describe(font);
    if (const char* name = pango_font_description_get_family(face)) resolved = name;
    pango_font_description_free(face);
    g_object_unref(font);
  }
  pango_font_description_free(description);
  return resolved;
}

}  // namespace qel::platform
