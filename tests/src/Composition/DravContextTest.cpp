// The pass-definition context: the GLSL it assembles (and that a GLSL 1.50 compiler accepts), the text
// setters, the loaders, and the shader-compile worker's parse with the default block.
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>

#include "Composition/PassSource.h"
#include "src/Composition/CompositionFixtures.h"
#include "support/ChildProcess.h"
#include "support/ScratchDir.h"

namespace dravolith::test {
namespace {

// Expects glsl to end in rest and returns what stands before it. The min keeps the subtraction
// from wrapping when glsl is the shorter one: the expectations fail, but the test goes on with an
// empty header instead of an exception.
std::string HeaderOf(const std::string& glsl, const std::string& rest) {
  EXPECT_GE(glsl.size(), rest.size());
  EXPECT_EQ(glsl.substr(glsl.size() - std::min(glsl.size(), rest.size())), rest);
  return glsl.substr(0, glsl.size() - std::min(glsl.size(), rest.size()));
}

TEST(DravContext, DefaultBlockGivesTheCommonHeader) {
  const std::string& block = GetDefaultDefinitionBlock();
  const std::string indent(39, ' ');
  // The lengths add up as one newline, 39 spaces of indent and the 13 characters of "imgprocstart"
  // with its newline.
  EXPECT_EQ(block.substr(0, 1 + 39 + 13), "\n" + indent + "imgprocstart\n");
  EXPECT_NE(block.find("\n" + indent + "channelresolution iChannelResolution;\n"), std::string::npos);
  EXPECT_NE(block.find("\n" + indent + "date              iDate;\n\n" + indent + "imgprocend\n"), std::string::npos);
  EXPECT_EQ(block.substr(block.size() - 40), "\n" + indent);

  const std::string source = "void mainImage(out vec4 c, in vec2 p) { c = vec4(iGlobalTime); }\n";
  DravContext context;
  std::string trace;
  context.SetTraceSink([&trace](std::string_view text) { trace.append(text); });
  ASSERT_EQ(ParsePassSource(&context, "pass", "", source), 0);
  EXPECT_TRUE(context.HasDefinitionEnd());
  EXPECT_EQ(context.GetErrorLine(), -1);
  EXPECT_EQ(context.GetStartLine(), 2);
  EXPECT_EQ(context.GetEndLine(), 20);
  // Some slots carry no "@" here because the default block leaves them without a recorded line,
  // while version, channeltime, channelresolution and shadertime have one.
  EXPECT_EQ(Describe(context),
            "block 2-20 | version=0.1.1@3 | time=iGlobalTime | display=iResolution | mouse=iMouse | date=iDate | "
            "frame=iFrame | timedelta=iTimeDelta | channeltime=iChannelTime@11 | "
            "channelresolution=iChannelResolution@12 | shadertime=iTime@10 | sampler iChannel0 2D #0 | "
            "sampler iChannel1 2D #1 | sampler iChannel2 2D #2 | sampler iChannel3 2D #3");
  EXPECT_NE(trace.find("// Dynamic inputs\ndisplay: iResolution\ntime: iGlobalTime\n"), std::string::npos) << trace;
  context.BuildGlslHeader();
  // The cut runs from the start marker through the newline after the end marker. What is left of
  // the block is its first newline, the indent before the start marker and the indent after the
  // end marker, hence the two indents ahead of the source.
  EXPECT_EQ(HeaderOf(context.GetGlslSource(), "\n" + indent + indent + source),
            "#version 150\n"
            "uniform sampler2D iChannel0;\nuniform sampler2D iChannel1;\nuniform sampler2D iChannel2;\n"
            "uniform sampler2D iChannel3;\n"
            "\n"
            "uniform float iGlobalTime;\nuniform vec3 iResolution;\nuniform vec4 iMouse;\nuniform vec4 iDate;\n"
            "uniform int iFrame;\nuniform float iTimeDelta;\nuniform float iChannelTime[4];\n"
            "uniform vec3 iChannelResolution[4];\nuniform float iTime;\n");
}

// An end marker with no start before it is ordinary text and stays. Both real blocks go, the first
// together with the newline after it, while the two spaces before the second remain. Defaults come
// out in short form: 100000 becomes 1e+05.
TEST(DravContext, EveryAcceptedBlockIsCutOut) {
  ParseRun run = ParseText(
      "A imgprocend B\nimgprocstart float f (0.005);\nimgprocend\nC\n  imgprocstart float g (100000); "
      "float h (.0000001); imgprocend");
  ASSERT_EQ(run.result, 0);
  run.context->BuildGlslHeader();
  EXPECT_EQ(run.context->GetGlslSource(),
            "#version 150\n\nuniform float f = 0.005;\nuniform float g = 1e+05;\nuniform float h = 1e-07;\n"
            "A imgprocend B\nC\n  ");
}

TEST(DravContext, DefaultsAreWrittenTheSameInAnyLocale) {
  const char* locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "C.UTF-8"};
  // Copied into a string because a later setlocale call may overwrite the text it returned.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* used = nullptr;
  for (const char* name : locales) {
    // A locale that is not installed gives null and changes nothing, so the loop stops at the
    // first one present. The German and French ones write a decimal comma, which would turn 0.005
    // into "0,005" in the shader.
    if ((used = std::setlocale(LC_ALL, name))) break;
  }
  // Both the parse and the assembly run under the changed locale, so reading and writing numbers
  // are covered alike.
  ParseRun run = ParseText("imgprocstart float a (0.005); rgba c (0.1, 2.5, -0, 1); imgprocend");
  run.context->BuildGlslHeader();
  // Restored before the expectation, so that a failure cannot leave the changed locale to later
  // tests.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(run.context->GetGlslSource(),
            "#version 150\n\nuniform float a = 0.005;\nuniform vec4 c = vec4(0.1, 2.5, -0.0, 1.0);\n")
      << "locale " << (used ? used : "C");
}

// Returns the first executable of that name along PATH, or an empty string when there is none.
std::string FindProgram(const char* name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin";
  // The bound is inclusive so that the part after the last colon is searched too. With
  // "/bin:/usr/bin", 13 characters long, begin takes the values 0 and 5, then 14 ends the loop.
  for (size_t begin = 0, end; begin <= folders.size(); begin = end + 1) {
    end = folders.find(':', begin);
    if (end == std::string::npos) end = folders.size();
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(begin, end - begin)) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return "";
}

// Every parameter type, sampler kind and built-in, assembled with the main wrapper, is a valid GLSL 1.50
// fragment shader.
TEST(DravContext, EveryHeaderShapeCompilesAsGlsl150) {
  const std::string validator = FindProgram("glslangValidator");
  if (validator.empty()) GTEST_SKIP() << "glslangValidator is not installed (Debian package glslang-tools)";
  // The body uses the inputs where their GLSL type matters: d has to be a vec3 to sample a cube,
  // dt a vec4 for a cube array, and s1 and ct have to accept an index. The values of i3 and i4 do
  // not fit 32 bits, yet the header must still hold literals the compiler takes.
  const std::string all_shapes =
      "imgprocstart\n"
      "version: 1.2.3; name: \"all\"; description: \"every shape\"; shaderentryfunc: \"mainImage\";\n"
      "time t; display d; mouse m; date dt; frame fr; timedelta td;\n"
      "channeltime ct; channelresolution cr; shadertime st;\n"
      "bool b1; bool b2 (1); bool b3 (true);\n"
      "float f1; float f2 (0.005); float f3 (-.0000001) : [-1, 1]; float f4 (340000000000000000000000000000000000000);\n"
      "int i1; int i2 (-3) : [-10, 10]; int i3 (-99999999999); int i4 (99999999999);\n"
      "rgb c1; rgb c2 (1, 0.5, 0); rgba c3; rgba c4 (0.1, 0.2, 0.3, 1);\n"
      "splinecurve s1; splinecurve s2;\n"
      "sampler a2 : 2d; sampler a3 : 3d; sampler ac : cube; sampler2D p2; sampler3D p3; samplerCube pc;\n"
      "sampler2D l2 (\"a.png\"); sampler3D l3 (\"b.dds\"); samplerCube lc (\"c.dds\");\n"
      "sampler2DARRAY la (\"d.dds\"); samplerCubeARRAY lca (\"e.dds\"); samplerRECT lr (\"f.png\");\n"
      "imgprocend\n"
      "void mainImage(out vec4 fragColor, in vec2 fragCoord) {\n"
      "  fragColor = texture(a2, fragCoord) + texture(a3, vec3(t)) + texture(ac, d) + texture(la, vec3(m.xyz))\n"
      "      + texture(lca, dt) + texture(lr, fragCoord) + vec4(s1[1], s2[0]) + c4 + vec4(c2, f2 + float(i3))\n"
      "      + vec4(ct[0] + cr[1].x + st + td + float(fr) + float(b1 || b2 || b3));\n"
      "}\n";
  const std::string default_block_source = "void mainImage(out vec4 c, in vec2 p) {\n"
                                           "  c = texture(iChannel0, p / iResolution.xy) * iGlobalTime;\n"
                                           "}\n";
  qel::test::ScratchDir dir;
  int index = 0;
  for (const std::string& source : {all_shapes, default_block_source}) {
    DravContext context;
    context.SetTraceSink([](std::string_view) {});
    // The sources define only mainImage, so the wrapper is appended to give the compiler a
    // complete shader.
    ASSERT_EQ(ParsePassSource(&context, "pass", "", source + GetMainWrapper()), 0);
    ASSERT_EQ(context.GetErrorLine(), -1);
    context.BuildGlslHeader();
    // The .frag ending tells glslangValidator which shader stage to check.
    const std::string path = dir.Path("pass" + std::to_string(index++) + ".frag");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the compiler starts.
    std::ofstream(path) << context.GetGlslSource();
    qel::test::ChildProcess compiler(validator, {path});
    ASSERT_TRUE(compiler.started());
    EXPECT_EQ(compiler.Wait(), 0) << compiler.output() << "\n" << context.GetGlslSource();
  }
}

std::string NameOfParsed(const std::string& source) {
  return ParseText(source).context->GetSlot(DravSlotId::kName).text;
}

// After each edit, what the context recorded equals what a fresh parse of the edited source finds, and the
// assembly cuts the edited block.
void ExpectRecordsMatchFreshParse(const DravContext& edited) {
  ParseRun fresh = ParseText(edited.GetSource());
  // A fatal failure here leaves only this helper; the calling test carries on.
  ASSERT_EQ(fresh.result, 0) << edited.GetSource();
  EXPECT_EQ(Describe(edited), Describe(*fresh.context)) << edited.GetSource();
}

// Walks one context through several edits in a row. Each edit has to leave the recorded lines and
// spans right, since the next one writes by them.
TEST(DravContext, SettersWriteEscapedStatementsOverTheirOwnSpan) {
  // No name statement: one is inserted as the block's last statement, then replaced in place.
  ParseRun run = ParseText("AAA\nimgprocstart\nfloat f; description: \"old\" ; int i;\n  imgprocend\nBBB");
  ASSERT_EQ(run.result, 0);
  DravContext& context = *run.context;
  // An octal escape followed by a digit would read as one run of digits: the digit is escaped as well.
  const std::string name = "My \"pass\" \\ with\ta line\nfeed and \x01" + std::string("2\0z", 3);
  // The explicit length of 3 keeps the zero byte inside the name. The digit 2 after \x01 must come
  // out as \062, as "\0012" would run together, while the z after the zero byte needs no escape.
  ASSERT_TRUE(context.SetNameLine(name));
  EXPECT_EQ(context.GetSource(),
            "AAA\nimgprocstart\nfloat f; description: \"old\" ; int i;\n"
            "name : \"My \\\"pass\\\" \\\\ with\ta line\\nfeed and \\001\\062\\000z\";\n  imgprocend\nBBB");
  EXPECT_EQ(context.GetSlot(DravSlotId::kName).line, 4);
  EXPECT_EQ(context.GetEndLine(), 5);
  EXPECT_EQ(NameOfParsed(context.GetSource()), name);
  ExpectRecordsMatchFreshParse(context);

  ASSERT_TRUE(context.SetNameLine("second"));
  EXPECT_EQ(context.GetSource(),
            "AAA\nimgprocstart\nfloat f; description: \"old\" ; int i;\nname : \"second\";\n  imgprocend\nBBB");
  ExpectRecordsMatchFreshParse(context);

  // The description shares its line with two other statements, which stay.
  ASSERT_TRUE(context.SetDescriptionLine("a much longer description"));
  // Only the span from the keyword to the closing quote is rewritten, so the space before the ';'
  // survives.
  EXPECT_EQ(context.GetSource(),
            "AAA\nimgprocstart\nfloat f; description : \"a much longer description\" ; int i;\nname : \"second\";\n"
            "  imgprocend\nBBB");
  ExpectRecordsMatchFreshParse(context);
  context.BuildGlslHeader();
  EXPECT_EQ(context.GetGlslSource(), "#version 150\n\nuniform float f = 0.0;\nuniform int i = 0;\nAAA\nBBB");

  // At 512 characters the name is refused and the slot keeps its old text; 511 is the longest that
  // passes.
  EXPECT_FALSE(context.SetNameLine(std::string(512, 'n')));
  EXPECT_EQ(context.GetSlot(DravSlotId::kName).text, "second");
  EXPECT_TRUE(context.SetNameLine(std::string(511, 'n')));
  EXPECT_EQ(NameOfParsed(context.GetSource()), std::string(511, 'n'));
}

// The recorded lines have to follow both kinds of edit, those that take lines away and those that
// add one.
TEST(DravContext, SetterEditsMoveTheRecordedLines) {
  // A name statement over three lines becomes one: everything after it moves up two lines, in this
  // block and the next.
  ParseRun run = ParseText(
      "imgprocstart\nname\n:\n\"a\"; float f;\nchanneltime c;\nimgprocend\n\nimgprocstart int i; imgprocend "
      "imgprocend");
  ASSERT_EQ(run.result, 0);
  ASSERT_TRUE(run.context->SetNameLine("b"));
  EXPECT_EQ(run.context->GetSource(),
            "imgprocstart\nname : \"b\"; float f;\nchanneltime c;\nimgprocend\n\nimgprocstart int i; imgprocend "
            "imgprocend");
  ExpectRecordsMatchFreshParse(*run.context);

  // The end marker follows a statement on its line: the new statement goes right before the marker.
  ParseRun same_line = ParseText("imgprocstart float f; imgprocend\nvoid main() {}");
  ASSERT_TRUE(same_line.context->SetDescriptionLine("d"));
  EXPECT_EQ(same_line.context->GetSource(), "imgprocstart float f; description : \"d\" ;\nimgprocend\nvoid main() {}");
  ExpectRecordsMatchFreshParse(*same_line.context);
  same_line.context->BuildGlslHeader();
  EXPECT_EQ(same_line.context->GetGlslSource(), "#version 150\n\nuniform float f = 0.0;\nvoid main() {}");

  // The end marker right after the name's ';': the name stays on its line when the description goes in
  // before the marker.
  ParseRun glued = ParseText("imgprocstart name: \"a\";imgprocend");
  // The new statement is two characters longer than the old one. The recorded place of the end
  // marker has to shift by the same two, or the description below would land inside the name
  // statement.
  ASSERT_TRUE(glued.context->SetNameLine("bb"));
  ASSERT_TRUE(glued.context->SetDescriptionLine("d"));
  EXPECT_EQ(glued.context->GetSource(), "imgprocstart name : \"bb\";description : \"d\" ;\nimgprocend");
  ExpectRecordsMatchFreshParse(*glued.context);

  // Without a block the slot takes the text and the source stays as it is.
  ParseRun no_block = ParseText("void main() {}");
  // The setter still reports success here, so its result does not tell whether the source was
  // changed.
  EXPECT_TRUE(no_block.context->SetNameLine("n"));
  EXPECT_EQ(no_block.context->GetSlot(DravSlotId::kName).text, "n");
  EXPECT_EQ(no_block.context->GetSource(), "void main() {}");
}

TEST(DravContext, LoadersKeepOrReplaceTheText) {
  DravContext context;
  context.SetTraceSink([](std::string_view) {});
  ASSERT_TRUE(context.SetSource("first", "a.dvw", "imgprocstart float f; imgprocend"));
  // An empty text is refused as a whole: name, path and source all keep their earlier values.
  EXPECT_FALSE(context.SetSource("second", "b.dvw", ""));
  EXPECT_EQ(context.GetName(), "first");
  EXPECT_EQ(context.GetPath(), "a.dvw");
  EXPECT_EQ(context.GetSource(), "imgprocstart float f; imgprocend");

  qel::test::ScratchDir dir;
  EXPECT_FALSE(context.LoadFile(dir.Path("missing.dvw")));
  EXPECT_EQ(context.GetPath(), "a.dvw");

  const std::string path = dir.Path("pass.dvw");
  // Binary mode writes the CR LF pairs exactly as given; loading turns each into a single newline,
  // so the lines count as 1 to 3.
  std::ofstream(path, std::ios::binary) << "imgprocstart\r\nint i;\r\nimgprocend\r\n";
  ASSERT_TRUE(context.LoadFile(path));
  EXPECT_EQ(context.GetSource(), "imgprocstart\nint i;\nimgprocend\n");
  EXPECT_EQ(dvxparse(&context), 0);
  EXPECT_EQ(Describe(context), "block 1-3 | int i=0@2");

  // A file above the limit is not read; its parse fails.
  const std::string large = dir.Path("large.dvw");
  std::ofstream(large, std::ios::binary).close();
  // Growing an empty file gives it the size of one byte over the limit without having to write
  // that much data.
  std::filesystem::resize_file(large, kMaxPassSourceBytes + 1);
  DravContext refused;
  refused.SetTraceSink([](std::string_view) {});
  // Unlike a missing file, one that is too large loads with success and an empty source. The
  // refusal shows up only in the parse, as result 2 and a message with both sizes.
  ASSERT_TRUE(refused.LoadFile(large));
  EXPECT_EQ(refused.GetSource(), "");
  EXPECT_EQ(dvxparse(&refused), 2);
  EXPECT_EQ(refused.GetErrorMessage(), "text of 16777217 bytes is longer than a pass source may be (16777216 bytes)");
}

// Equals compares type and value. The floats "f" and "g" are equal although their names and lines
// differ as well.
TEST(DravContext, ParameterCopiesAndComparisons) {
  const ShaderParameterFloat ranged("f", 3, 0.5, 0.0, 1.0);
  const ShaderParameterFloat plain("g", 4, 0.5);
  const ShaderParameterFloat nan("n", 1, std::nan(""));
  const ShaderParameterInt integer("i", 1, 0);
  const ShaderParameterBool flag("b", 1, false);
  const ShaderParameterRGBA color("c", 1, 1, 2, 3, 4);
  const ShaderParameterSplineCurve curve("s", 1);
  EXPECT_TRUE(ranged.Equals(&plain));  // the range is not compared
  // NaN is unequal to itself, so such a parameter does not even equal the same object.
  EXPECT_FALSE(nan.Equals(&nan));
  EXPECT_FALSE(integer.Equals(&flag));  // same value, other type
  EXPECT_FALSE(flag.Equals(nullptr));
  const ShaderParameterRGBA other_alpha("c", 1, 1, 2, 3, 5);
  EXPECT_FALSE(color.Equals(&other_alpha));
  // A spline curve never counts as equal here, not even to itself.
  EXPECT_FALSE(curve.Equals(&curve));
  const auto copy = ranged.Clone();
  // The cast holds because a clone has the same class as its original; name, line and range come
  // along with the value.
  const auto& same = static_cast<const ShaderParameterFloat&>(*copy);
  EXPECT_EQ(same.GetName(), "f");
  EXPECT_EQ(same.GetSourceLine(), 3);
  EXPECT_TRUE(same.HasRange());
  EXPECT_EQ(same.GetMaximum(), 1.0);
  EXPECT_TRUE(color.Clone()->Equals(&color));
}

}  // namespace
}  // namespace dravolith::test
