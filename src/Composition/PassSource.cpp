/*
 * Builds the two texts that surround a pass source and runs the parser over the result.
 * ParseWrappedPassSource appends the main wrapper and hands the text to ParsePassSource, which may
 * parse twice: as written, then behind the default block if the first run met neither an error nor
 * a block end. The outcome is read back from the context as well as from the return value, with an
 * error line of -1 meaning no error.
 */
#include "Composition/PassSource.h"

namespace dravolith {

const std::string& GetDefaultDefinitionBlock() {
  static const std::string block = [] {
    const std::string indent(39, ' ');
    // Every name starts in the statement's column 19.
    const auto statement = [&](std::string keyword, const char* name) {
      // Pads or cuts to 18 characters: "time" gets 14 blanks, while "channelresolution" with 17
      // letters keeps a single one. A keyword of 18 letters would run into the name.
      keyword.resize(18, ' ');
      return indent + keyword + name + ";\n";
    };
    return "\n" + indent + "imgprocstart\n" + indent + "version: 0.1.1;\n" + "\n" + indent + "// Dynamic inputs\n" +
           statement("display", "iResolution") + statement("time", "iGlobalTime") +
           statement("timedelta", "iTimeDelta") + statement("frame", "iFrame") + statement("shadertime", "iTime") +
           statement("channeltime", "iChannelTime") + statement("channelresolution", "iChannelResolution") +
           statement("mouse", "iMouse") + statement("sampler2D", "iChannel0") + statement("sampler2D", "iChannel1") +
           statement("sampler2D", "iChannel2") + statement("sampler2D", "iChannel3") + statement("date", "iDate") +
           "\n" + indent + "imgprocend\n" + indent;
  }();
  return block;
}

const std::string& GetMainWrapper() {
  // No location on the output: "#version 150" has none, and a single output binds to 0.
  static const std::string wrapper =
      "\n"
      "out vec4 frag_color;\n"
      "\n"
      "void main(void)\n"
      "{\n"
      "    vec4 color = vec4(0.0);\n"
      "    mainImage(color, vec2(gl_FragCoord.x, gl_FragCoord.y));\n"
      "    frag_color = color;\n"
      "}\n";
  return wrapper;
}

int ParsePassSource(DravContext* context, const std::string& name, const std::string& path,
                    const std::string& source) {
  context->SetSource(name, path, source);
  const int result = dvxparse(context);
  if (result != 0 || context->GetErrorLine() != -1 || context->HasDefinitionEnd()) return result;
  context->SetSource(name, path, GetDefaultDefinitionBlock() + source);
  return dvxparse(context);
}

std::unique_ptr<DravContext> ParseWrappedPassSource(const std::string& name, const std::string& path,
                                                    const std::string& text) {
  auto context = std::make_unique<DravContext>();
  // The parser's progress lines are of no use to the user here.
  context->SetTraceSink([](std::string_view) {});
  const int result = ParsePassSource(context.get(), name, path, text + GetMainWrapper());
  // A zero result alone is not enough: the error line and the block end are checked too. Returning
  // null destroys the context, error details included.
  if (result != 0 || context->GetErrorLine() != -1 || !context->HasDefinitionEnd()) return nullptr;
  return context;
}

}  // namespace dravolith
