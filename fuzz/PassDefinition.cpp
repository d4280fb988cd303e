// Arbitrary bytes as a shader pass source: the parse never crashes and answers 0 exactly when it recorded
// no error; an accepted text assembles, and after the name and description setters (their texts taken
// from the input) the edited context's records and GLSL equal those of a fresh parse of the edited
// source, which reads the two texts back unchanged.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Composition/DravContext.h"

namespace {

using dravolith::DravContext;
using dravolith::DravSlotId;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

std::unique_ptr<DravContext> Parse(const std::string& text, int* result) {
  auto context = std::make_unique<DravContext>();
  context->SetTraceSink([](std::string_view) {});
  context->SetSource("fuzz", "fuzz.dvw", text);
  *result = dvxparse(context.get());
  Check(*result >= 0 && *result <= 2);
  Check((*result == 0) == (context->GetErrorLine() == -1));
  Check(context->HasError() == (context->GetErrorLine() != -1));
  return context;
}

void CheckSameRecords(DravContext& edited, DravContext& fresh) {
  Check(edited.GetStartLine() == fresh.GetStartLine() && edited.GetEndLine() == fresh.GetEndLine());
  for (int i = 0; i < static_cast<int>(DravSlotId::kCount); ++i) {
    const auto id = static_cast<DravSlotId>(i);
    Check(edited.GetSlot(id).text == fresh.GetSlot(id).text && edited.GetSlot(id).line == fresh.GetSlot(id).line);
  }
  Check(edited.GetParameters().size() == fresh.GetParameters().size());
  for (size_t i = 0; i < edited.GetParameters().size(); ++i) {
    Check(edited.GetParameters()[i]->GetSourceLine() == fresh.GetParameters()[i]->GetSourceLine());
  }
  edited.BuildGlslHeader();
  fresh.BuildGlslHeader();
  Check(edited.GetGlslSource() == fresh.GetGlslSource());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  int result = -1;
  std::unique_ptr<DravContext> context = Parse(text, &result);
  if (result != 0) return 0;
  context->BuildGlslHeader();
  Check(context->GetGlslSource().rfind("#version 150\n", 0) == 0);
  if (!context->HasDefinitionEnd()) return 0;

  // Empty texts are skipped: a statement with an empty value sets nothing when parsed.
  const std::string name = text.substr(0, 40);
  const std::string description = text.substr(size / 2, 40);
  if (name.empty() || description.empty()) return 0;
  Check(context->SetNameLine(name));
  Check(context->SetDescriptionLine(description));
  std::unique_ptr<DravContext> fresh = Parse(context->GetSource(), &result);
  Check(result == 0);
  Check(fresh->GetSlot(DravSlotId::kName).text == name);
  Check(fresh->GetSlot(DravSlotId::kDescription).text == description);
  CheckSameRecords(*context, *fresh);
  return 0;
}
