/*
 * Turns a pass text into something a test can compare with a single string. ParseText fills a
 * ParseRun: it hooks up the trace first, then sets the source and runs the parser, so that nothing
 * either step traces is lost. Describe then only reads the context and writes down what was
 * recorded. The parser's result is handed on unchecked, so a test looks at it before relying on
 * the description.
 */
#pragma once
// Parsing a text into a fresh context with its trace captured, and a one-line description of what the
// parse stored, so that tables of cases can state it.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Composition/DravContext.h"

namespace dravolith::test {

// Context and trace live on the heap, so their addresses stay the same when the run is moved. A
// result of -1 means no parse has been run yet.
struct ParseRun {
  std::unique_ptr<DravContext> context = std::make_unique<DravContext>();
  std::shared_ptr<std::string> trace = std::make_shared<std::string>();
  int result = -1;
};

// The sink takes its own share of the string and keeps no pointer to the run, which may be moved
// or gone by the time text arrives.
inline void CaptureTrace(ParseRun* run) {
  run->context->SetTraceSink([trace = run->trace](std::string_view text) { trace->append(text); });
}

inline ParseRun ParseText(const std::string& text) {
  ParseRun run;
  CaptureTrace(&run);
  run.context->SetSource("pass", "pass.dvw", text);
  run.result = dvxparse(run.context.get());
  return run;
}

// Nine significant digits tell any two floats apart, and %g drops trailing zeros: 0.5 stays "0.5".
// The decimal mark follows the current C locale.
inline std::string NumberText(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

// Flags and lines, slots with their lines, parameters and textures, in that order, e.g.
// "block 1-4 | name=x@2 | float f=0.5@3 | sampler a 2D #0 'file'".
inline std::string Describe(const DravContext& context) {
  // Indexed by the value of DravSlotId, so the names must keep the order of the enum.
  static const char* const kSlotNames[] = {"version",     "time",        "display",     "mouse", "date",
                                           "frame",       "timedelta",   "name",        "description",
                                           "channeltime", "channelresolution", "shadertime", "shaderentryfunc"};
  static const char* const kKinds[] = {"2D", "3D", "Cube", "2DArray", "CubeArray", "Rect"};
  std::string out;
  const auto add = [&out](const std::string& part) { out += (out.empty() ? "" : " | ") + part; };
  if (context.HasDefinitionStart() || context.HasDefinitionEnd()) {
    add("block " + std::to_string(context.GetStartLine()) + "-" + std::to_string(context.GetEndLine()) +
        (context.HasDefinitionEnd() ? "" : " open"));
  }
  // A slot is left out only when it has neither text nor line. Text without a line is printed
  // without the "@" part, as in "time=iGlobalTime".
  for (int i = 0; i < static_cast<int>(DravSlotId::kCount); ++i) {
    const DravSlot& slot = context.GetSlot(static_cast<DravSlotId>(i));
    if (slot.text.empty() && slot.line == -1) continue;
    add(std::string(kSlotNames[i]) + "=" + slot.text + (slot.line == -1 ? "" : "@" + std::to_string(slot.line)));
  }
  for (const auto& parameter : context.GetParameters()) {
    std::string part;
    // Each cast relies on GetType naming the object's real class. A range follows its value in
    // brackets, as in "float f=0.5[0,1]@3".
    switch (parameter->GetType()) {
      case ShaderParameterType::kBool:
        part = "bool " + parameter->GetName() + "=" +
               (static_cast<const ShaderParameterBool&>(*parameter).GetValue() ? "true" : "false");
        break;
      case ShaderParameterType::kFloat: {
        const auto& p = static_cast<const ShaderParameterFloat&>(*parameter);
        part = "float " + parameter->GetName() + "=" + NumberText(p.GetValue());
        if (p.HasRange()) part += "[" + NumberText(p.GetMinimum()) + "," + NumberText(p.GetMaximum()) + "]";
        break;
      }
      case ShaderParameterType::kInt: {
        const auto& p = static_cast<const ShaderParameterInt&>(*parameter);
        part = "int " + parameter->GetName() + "=" + std::to_string(p.GetValue());
        if (p.HasRange()) part += "[" + std::to_string(p.GetMinimum()) + "," + std::to_string(p.GetMaximum()) + "]";
        break;
      }
      case ShaderParameterType::kRGB: {
        const auto& p = static_cast<const ShaderParameterRGB&>(*parameter);
        part = "rgb " + parameter->GetName() + "=" + NumberText(p.GetRed()) + "," + NumberText(p.GetGreen()) + "," +
               NumberText(p.GetBlue());
        break;
      }
      case ShaderParameterType::kRGBA: {
        const auto& p = static_cast<const ShaderParameterRGBA&>(*parameter);
        part = "rgba " + parameter->GetName() + "=" + NumberText(p.GetRed()) + "," + NumberText(p.GetGreen()) + "," +
               NumberText(p.GetBlue()) + "," + NumberText(p.GetAlpha());
        break;
      }
      case ShaderParameterType::kSplineCurve:
        part = "splinecurve " + parameter->GetName();
        break;
    }
    add(part + "@" + std::to_string(parameter->GetSourceLine()));
  }
  for (const auto& [name, texture] : context.GetTextures()) {
    add("sampler " + name + " " + kKinds[static_cast<int>(texture.kind)] + " #" + std::to_string(texture.index) +
        (texture.second_name.empty() ? "" : " '" + texture.second_name + "'"));
  }
  return out;
}

}  // namespace dravolith::test
