// The pass-definition language: what a parse stores, the syntax-error messages the grammar's states give,
// the scanner's tokens and trace, hostile texts, and parses on several threads at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include <climits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "Composition/PassDefinitionParser.h"
#include "Composition/PassSource.h"
#include "src/Composition/CompositionFixtures.h"

namespace dravolith::test {
namespace {

// Feeds pass-definition texts to the parser and compares its result code, the recorded error line
// and message, and the stored definitions with expected values. Most tests go through ParseText,
// whose ParseRun holds the result, the context and the captured trace. The scanner and
// memory-failure tests set up a run by hand, because they must act between loading the source and
// reading it: CaptureTrace, then SetSource, then dvxlex or dvxparse. Where a test walks a table,
// its rows share nothing but the table, since each row builds its own ParseRun.
struct LanguageCase {
  std::string text;
  // 0 for an accepted text and 1 for one that the parser rejected; a result of 2 appears only in
  // the size-limit and memory tests further down.
  int result;
  // -1 means that no error was recorded; otherwise the line counts from 1.
  int error_line;
  const char* message;
  const char* stored;     // Describe() after the parse
  const char* glsl;       // the assembled source, checked when not null
  const char* trace = nullptr;  // a part of the trace, checked when not null
};

// Statements completed before an error stay stored: "float x;" is still described after the
// missing end of its block fails the parse. Values are converted to the declared type, so int i
// (2.7) stores 2 and bool b (0.5) stores false. Samplers are listed by name, not by declaration,
// and a second sampler with the same name replaces the first but takes the next number, hence "a
// Cube #1".
TEST(PassDefinition, DocumentedCases) {
  const LanguageCase cases[] = {
      {"", 0, -1, "", "", nullptr},
      {"void mainImage(out vec4 c, in vec2 p) { c = vec4(1.0); }\n", 0, -1, "", "", nullptr},
      // A saved file ends with a line feed, so its end is on line 3; without one the end is on line 2.
      {"imgprocstart\nfloat x;\n", 1, 3, "syntax error, unexpected $end", "block 1-0 open | float x=0@2", nullptr},
      {"imgprocstart\nfloat x;", 1, 2, "syntax error, unexpected $end", "block 1-0 open | float x=0@2", nullptr},
      {"imgprocstart\nfloat x = 1;", 1, 2, "syntax error, unexpected $undefined, expecting ';' or '('",
       "block 1-0 open", nullptr},
      {"imgprocstart name : abc;", 1, 1, "syntax error, unexpected STRING, expecting STRING_LITERAL", "block 1-0 open",
       nullptr},
      {"imgprocstart version 1;", 1, 1, "syntax error, unexpected NUMBER, expecting ':'", "block 1-0 open", nullptr},
      {"imgprocstart sampler t : 2D;", 1, 1, "syntax error, unexpected STRING, expecting TEX2D or TEXCUBE or TEX3D",
       "block 1-0 open", nullptr},
      {"imgprocstart int i (1) : [0 10];", 1, 1, "syntax error, unexpected NUMBER, expecting ','", "block 1-0 open",
       nullptr},
      {"imgprocstart rtwidth : 640;", 1, 1, "syntax error, unexpected NUMBER, expecting INTEGER", "block 1-0 open",
       nullptr},
      {"imgprocstart sampler2DARRAY a;", 1, 1, "syntax error, unexpected ';', expecting '('", "block 1-0 open", nullptr},
      {"imgprocstart version: 0.1.1; imgprocend", 0, -1, "", "block 1-1 | version=0.1.1@1", nullptr,
       "Detected start of definitions.\nversion: 0.1.1\nDetected end of definitions.\n\n*** Success ***\n"},
      {"imgprocstart version: 1.5;", 1, 1, "syntax error, unexpected NUMBER, expecting STRING", "block 1-0 open",
       nullptr},
      {"imgprocstart\nint i (2.7);\nbool b (0.5);\nbool c (TRUE);\nbool d (yes);\nimgprocend\n", 0, -1, "",
       "block 1-6 | int i=2@2 | bool b=false@3 | bool c=true@4 | bool d=false@5", nullptr},
      {"imgprocstart\nfloat f; // note\nimgprocend", 0, -1, "", "block 1-3 | float f=0@2", nullptr,
       "Float shader parameter\n// note\nDetected end"},
      {"xximgprocstart float f; imgprocend", 0, -1, "", "block 1-1 | float f=0@1", nullptr},
      // A raw line break inside a quoted string is dropped and not counted.
      {"imgprocstart\nname: \"\\101\\9B\";\ndescription: \"a\nb\";\nfloat f;\nimgprocend", 0, -1, "",
       "block 1-5 | name=AB@2 | description=ab@3 | float f=0@4", nullptr},

      {"imgprocstart time t; mouse m; imgprocend", 0, -1, "", "block 1-1 | time=t | mouse=m",
       "#version 150\n\nuniform float t;\nuniform vec4 m;\n"},
      {"imgprocstart float f (0.5); rgb c (1, 0.5, 0); bool b; imgprocend", 0, -1, "",
       "block 1-1 | float f=0.5@1 | rgb c=1,0.5,0@1 | bool b=false@1",
       "#version 150\n\nuniform float f = 0.5;\nuniform vec3 c = vec3(1.0, 0.5, 0.0);\nuniform bool b = false;\n"},
      {"imgprocstart sampler2D zeta; sampler2D alpha; imgprocend", 0, -1, "",
       "block 1-1 | sampler alpha 2D #1 | sampler zeta 2D #0",
       "#version 150\nuniform sampler2D alpha;\nuniform sampler2D zeta;\n\n"},
      {"imgprocstart sampler a : 2d; samplerCube a; imgprocend", 0, -1, "", "block 1-1 | sampler a Cube #1",
       "#version 150\nuniform samplerCube a;\n\n"},
      {"AAA\nimgprocstart\nfloat f;\nimgprocend\nBBB", 0, -1, "", "block 2-4 | float f=0@3",
       "#version 150\n\nuniform float f = 0.0;\nAAA\nBBB"},
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.text);
    ParseRun run = ParseText(c.text);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.context->GetErrorLine(), c.error_line);
    EXPECT_EQ(run.context->GetErrorMessage(), c.message);
    // HasError must agree with the line: an error without a line, or a line without an error,
    // fails here.
    EXPECT_EQ(run.context->HasError(), c.error_line != -1);
    EXPECT_EQ(Describe(*run.context), c.stored);
    if (c.error_line != -1) {
      // A recorded error is also written to the trace as line, colon, message and line feed, for
      // instance "3:syntax error, unexpected $end". The search accepts it anywhere, because
      // scanner output can come before it.
      EXPECT_NE(run.trace->find(std::to_string(c.error_line) + ":" + c.message + "\n"), std::string::npos)
          << *run.trace;
    }
    if (c.trace) {
      EXPECT_NE(run.trace->find(c.trace), std::string::npos) << *run.trace;
    }
    if (c.glsl) {
      // The header has to be built before the source is read. It puts the version first, then the
      // samplers by name, then the other uniforms, and the text outside the block follows, as
      // "AAA" and "BBB" do in the last row. Rows that fail to parse leave glsl null and skip this
      // step.
      run.context->BuildGlslHeader();
      EXPECT_EQ(run.context->GetGlslSource(), c.glsl);
    }
  }
}

// Each statement form with a wrong token at its positions: the expected tokens are those the parser's
// state accepts, in the order of its tables, named when there are at most four.
TEST(PassDefinition, SyntaxErrorMessages) {
  struct MessageCase {
    const char* block;  // after "imgprocstart\n"
    int line;
    const char* message;
  };
  // A message with no "expecting" part comes from a state that accepts more than four tokens, such
  // as the start of a statement. Inside a block "imgprocstart" is an ordinary STRING; it becomes
  // START again only once the scanner has left the block.
  const MessageCase cases[] = {
      {"", 2, "syntax error, unexpected $end"},
      {"name abc;", 2, "syntax error, unexpected STRING, expecting ':'"},
      {"name : \"x\" x", 2, "syntax error, unexpected STRING, expecting ';'"},
      {"description \"x\";", 2, "syntax error, unexpected STRING_LITERAL, expecting ':'"},
      {"shaderentryfunc : main;", 2, "syntax error, unexpected STRING, expecting STRING_LITERAL"},
      {"bool ;", 2, "syntax error, unexpected ';', expecting STRING"},
      {"bool b (\"x\");", 2, "syntax error, unexpected STRING_LITERAL, expecting STRING or NUMBER"},
      {"bool b (1;", 2, "syntax error, unexpected ';', expecting ')'"},
      {"bool b (on) x", 2, "syntax error, unexpected STRING, expecting ';'"},
      {"float f (x);", 2, "syntax error, unexpected STRING, expecting NUMBER"},
      {"float f (1) [0, 1];", 2, "syntax error, unexpected '[', expecting ':' or ';'"},
      {"float f (1) : (0, 1);", 2, "syntax error, unexpected '(', expecting '['"},
      {"float f (1) : [0, 1;", 2, "syntax error, unexpected ';', expecting ']'"},
      {"float f (1) : [0, 1] x", 2, "syntax error, unexpected STRING, expecting ';'"},
      {"float f\n(\n1\n;", 5, "syntax error, unexpected ';', expecting ')'"},
      {"int 5;", 2, "syntax error, unexpected NUMBER, expecting STRING"},
      {"int i (1) : [0, 10]];", 2, "syntax error, unexpected ']', expecting ';'"},
      {"rgba c (1, 2, 3);", 2, "syntax error, unexpected ')', expecting ','"},
      {"rgba c (1, 2, 3, 4;", 2, "syntax error, unexpected ';', expecting ')'"},
      {"rgb c (1, 2, 3, 4);", 2, "syntax error, unexpected ',', expecting ')'"},
      {"rgb c 1;", 2, "syntax error, unexpected NUMBER, expecting ';' or '('"},
      {"splinecurve s (1);", 2, "syntax error, unexpected '(', expecting ';'"},
      {"version : \"1\";", 2, "syntax error, unexpected STRING_LITERAL, expecting STRING"},
      {"sampler t 2d;", 2, "syntax error, unexpected TEX2D, expecting ':'"},
      {"sampler t : 2d", 2, "syntax error, unexpected $end, expecting ';'"},
      {"sampler2D t (x);", 2, "syntax error, unexpected STRING, expecting STRING_LITERAL"},
      {"sampler2D t (\"a\";", 2, "syntax error, unexpected ';', expecting ')'"},
      {"samplerCubeARRAY c (\"a\") x", 2, "syntax error, unexpected STRING, expecting ';'"},
      {"samplerRECT r;", 2, "syntax error, unexpected ';', expecting '('"},
      {"rtheight : 5;", 2, "syntax error, unexpected NUMBER, expecting INTEGER"},
      {"rtwidth 5;", 2, "syntax error, unexpected NUMBER, expecting ':'"},
      {"date d;\nframe f;\ntimedelta t x", 4, "syntax error, unexpected STRING, expecting ';'"},
      {"time 5;", 2, "syntax error, unexpected NUMBER, expecting STRING"},
      {"mouse m", 2, "syntax error, unexpected $end, expecting ';'"},
      {"channeltime c;\nchannelresolution r;\nshadertime s; ;", 4, "syntax error, unexpected ';'"},
      {"param p;", 2, "syntax error, unexpected PARAM"},
      {"{", 2, "syntax error, unexpected $undefined"},
      {"imgprocstart", 2, "syntax error, unexpected STRING"},
      {"float f imgprocend", 2, "syntax error, unexpected END, expecting ';' or '('"},
      // "*/" with no comment open leaves the block: the next "imgprocstart" starts a block inside this one.
      {"*/ float x; imgprocend\nimgprocstart", 3, "syntax error, unexpected START"},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.block);
    ParseRun run = ParseText(std::string("imgprocstart\n") + c.block);
    // Every row here is a failing text, so the result is fixed rather than kept in the table.
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.context->GetErrorLine(), c.line);
    EXPECT_EQ(run.context->GetErrorMessage(), c.message);
  }
}

// The scanner alone: each token with its value and line, then the whole trace it wrote.
std::string TokenName(int code) {
  static const std::map<int, const char*> kNames = {
      {START, "START"}, {END, "END"}, {SAMPLER2D, "SAMPLER2D"}, {SAMPLER2DARRAY, "SAMPLER2DARRAY"},
      {TEX2D, "TEX2D"}, {TEX3D, "TEX3D"}, {TEXCUBE, "TEXCUBE"}, {TIME, "TIME"}, {STRING, "STRING"},
      {STRING_LITERAL, "STRING_LITERAL"}, {NUMBER, "NUMBER"}, {DVXGerror, "error"}};
  // Named tokens come first, then single characters in quotes, so ';' gives "';'". A code that is
  // in neither group prints as its number, which makes a token absent from the table visible in
  // the failure text.
  const auto found = kNames.find(code);
  if (found != kNames.end()) return found->second;
  if (code > 0 && code < 256) return std::string("'") + static_cast<char>(code) + "'";
  return std::to_string(code);
}

// What one scan produced: the tokens joined by spaces into one string, and the complete trace.
struct Scanned {
  std::string tokens;
  std::string trace;
};

// Calls the scanner directly, without the grammar, so token sequences that no statement allows can
// still be checked. CaptureTrace comes before the first dvxlex call so that the trace holds the
// scanner's output from the start.
Scanned Scan(const std::string& text) {
  ParseRun run;
  CaptureTrace(&run);
  run.context->SetSource("pass", "pass.dvw", text);
  Scanned scanned;
  DravTokenValue value{};
  // A code of 0 marks the end of the input. Each call overwrites value, so its text, numbers and
  // line must be read before the next call.
  for (int code = dvxlex(&value, run.context.get()); code != 0; code = dvxlex(&value, run.context.get())) {
    std::string token = TokenName(code);
    if (code == STRING || code == STRING_LITERAL) {
      // The text is looked up through the context, so this has to happen while the run is alive;
      // the copy in the token string outlives it.
      token += " \"" + std::string(DravParseActions::Text(run.context.get(), value)) + "\"";
    } else if (code == NUMBER) {
      // Both readings of a number are shown, integer then float: ".5" gives "0/0.5", and
      // 18446744073709551621 gives "2147483647/1.84467441e+19".
      token += " " + std::to_string(value.int_value) + "/" + NumberText(value.float_value);
    }
    scanned.tokens += (scanned.tokens.empty() ? "" : " ") + token + "@" + std::to_string(value.line);
    // The error token is not 0, so the loop condition alone would go on scanning after it.
    if (code == DVXGerror) break;
  }
  // Copied after the loop because the call that returns 0 is the one that adds " End of File." to
  // the trace.
  scanned.trace = *run.trace;
  return scanned;
}

TEST(PassDefinition, ScannerTokens) {
  using namespace std::string_literals;
  struct TokenCase {
    std::string text;
    std::string tokens;
    // Compared in full, unlike the trace in LanguageCase, which only has to occur somewhere.
    const char* trace;
  };
  // 41 nines are about 1e41, above the largest float of about 3.4e38, so the float reading is
  // infinite while the integer reading stops at the limit of int.
  const std::string big(41, '9');
  const TokenCase cases[] = {
      {"imgprocstart 1.", "START@1 NUMBER 1/1@1", ". End of File."},
      {"imgprocstart 1e5 123abc", "START@1 STRING \"1e5\"@1 STRING \"123abc\"@1", " End of File."},
      {"imgprocstart 1.2.3.4", "START@1 STRING \"1.2.3\"@1 NUMBER 0/0.400000006@1", " End of File."},
      {"imgprocstart timex sampler2DArray time sampler2DARRAY",
       "START@1 STRING \"timex\"@1 STRING \"sampler2DArray\"@1 TIME@1 SAMPLER2DARRAY@1", " End of File."},
      {"imgprocstart 2d 3d volume cube 2dx", "START@1 TEX2D@1 TEX3D@1 TEX3D@1 TEXCUBE@1 STRING \"2dx\"@1",
       " End of File."},
      {"imgprocstart -5 +.5 - 5 .5.", "START@1 NUMBER -5/-5@1 NUMBER 0/0.5@1 NUMBER 5/5@1 NUMBER 0/0.5@1",
       "-. End of File."},
      // 2^64 + 5: saturates, where a wrapping sum would give 5.
      {"imgprocstart " + big + " -" + big + " 18446744073709551621",
       "START@1 NUMBER 2147483647/inf@1 NUMBER -2147483648/-inf@1 NUMBER 2147483647/1.84467441e+19@1",
       " End of File."},
      {"imgprocstart = { } ( ) , : ; [ ]", "START@1 '='@1 '{'@1 '}'@1 '('@1 ')'@1 ','@1 ':'@1 ';'@1 '['@1 ']'@1",
       " End of File."},
      {"xximgprocstart imgprocstart imgprocend x imgprocend\n\nimgprocstart",
       "START@1 STRING \"imgprocstart\"@1 END@1 START@3", " End of File."},
      {"imgprocstart \"\\101\" \"a\\9b\\1018c\" L\"q\"", "START@1 STRING_LITERAL \"A\"@1 STRING_LITERAL \"abc\"@1 "
       "STRING_LITERAL \"q\"@1", " End of File."},
      {"imgprocstart \"\\400\\377\\0z\" \"\\n\\t\\q\\\"\" \"\\\nx\" \"a\nb\"\nc",
       "START@1 STRING_LITERAL \"\xff\0z\"@1 STRING_LITERAL \"\n\tq\"\"@1 STRING_LITERAL \"\nx\"@1 "
       "STRING_LITERAL \"ab\"@1 STRING \"c\"@2"s, " End of File."},
      {"imgprocstart a // c1 */\nb /* c2\r\n**/ c\n/*/ d */ e", "START@1 STRING \"a\"@1 STRING \"b\"@2 STRING \"c\"@3 "
       "STRING \"e\"@4", "// c1 */\n/* c2\n**/\n/*/ d */\n End of File."},
      {"imgprocstart\r\nx\ry\n", "START@1 STRING \"x\"@2 STRING \"y\"@2", " End of File."},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Scanned scanned = Scan(c.text);
    EXPECT_EQ(scanned.tokens, c.tokens);
    EXPECT_EQ(scanned.trace, c.trace);
  }
}

// Outside input: each text gets a recorded error or an accepted parse.
TEST(PassDefinition, HostileTexts) {
  using namespace std::string_literals;
  struct HostileCase {
    std::string text;
    int result;
    int error_line;
    // A std::string, as are text and stored, so that a zero byte inside an expected value is
    // compared and does not end it.
    std::string message;
    std::string stored;
  };
  // About 7.8e39, too large for a float. As a bool default it is accepted and gives true; as a
  // float default, a range limit or a colour component it is refused as not finite.
  const std::string digits40(40, '7');
  // The longest quoted string that is accepted. The row that fails has 300 + 211 characters plus
  // one from the escape, 512 in all; the raw line feed between the parts adds none.
  const std::string long511(511, 'q');
  const HostileCase cases[] = {
      {"imgprocstart\0 float f;\0 name: \"a\0b\";\0 imgprocend\0"s, 0, -1, "", "block 1-1 | name=a\0b@1 | float f=0@1"s},
      {"\xff\xfe imgprocstart \xc0\xaf \xe2\x82 float f; name: \"\xc0\xaf\xff\"; imgprocend \xff", 0, -1, "",
       "block 1-1 | name=\xc0\xaf\xff@1 | float f=0@1"},
      {"imgprocstart\r\nfloat f;\r\nimgprocend\r\n", 0, -1, "", "block 1-3 | float f=0@2"},
      {"imgprocstart\rfloat f;\rimgprocend\r", 0, -1, "", "block 1-1 | float f=0@1"},
      {"imgprocstart\nfloat f;\n/* never ends", 1, 3, "syntax error, unexpected $end", "block 1-0 open | float f=0@2"},
      {"imgprocstart */ float f; imgprocend", 1, 1, "syntax error, unexpected $end", "block 1-0 open"},
      {"*/ imgprocstart float f; imgprocend */", 0, -1, "", "block 1-1 | float f=0@1"},
      {"imgprocstart bool b (" + digits40 + "); int i (3000000000); int j (-3000000000) : [-" + digits40 + "0, 1];",
       1, 1, "parameter \"j\" has a number that is not finite", "block 1-0 open | bool b=true@1 | int i=2147483647@1"},
      // Beyond a double's range: infinity when large, zero when small, as atof reads them.
      {"imgprocstart float g (." + std::string(400, '0') + "1); float h (" + std::string(400, '9') + ");", 1, 1,
       "parameter \"h\" has a number that is not finite", "block 1-0 open | float g=0@1"},
      {"imgprocstart\nfloat f (1) : [0, " + digits40 + "];", 1, 2, "parameter \"f\" has a number that is not finite",
       "block 1-0 open"},
      {"imgprocstart rgba c (1, 1, 1, -" + digits40 + ");", 1, 1, "parameter \"c\" has a number that is not finite",
       "block 1-0 open"},
      {"imgprocstart name: \"" + long511 + "\"; imgprocend", 0, -1, "", "block 1-1 | name=" + long511 + "@1"},
      // 512 characters, the last from an escape, the string broken by a raw line feed: its line is where it began.
      {"imgprocstart\ndescription: \"" + long511.substr(0, 300) + "\n" + long511.substr(300) + "\\101\";", 1, 2,
       "syntax error, quoted string longer than 511 characters", "block 1-0 open"},
      {"imgprocstart name: \"unterminated \\", 1, 1, "syntax error, unexpected $end, expecting STRING_LITERAL",
       "block 1-0 open"},
  };
  for (const HostileCase& c : cases) {
    // Cut to 80 characters because some rows run to several hundred.
    SCOPED_TRACE(c.text.substr(0, 80));
    ParseRun run = ParseText(c.text);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.context->GetErrorLine(), c.error_line);
    EXPECT_EQ(run.context->GetErrorMessage(), c.message);
    EXPECT_EQ(Describe(*run.context), c.stored);
  }
}

// The limit itself is allowed: a text of exactly kMaxPassSourceBytes parses, and 32 bytes more are
// refused.
TEST(PassDefinition, TextsAboveSixteenMebibytesAreRefusedBeforeScanning) {
  std::string text(kMaxPassSourceBytes, 'x');
  // A line feed at every 64th byte. The size is a multiple of 64, so the text ends with one and
  // the block appended later starts a line of its own.
  for (size_t i = 63; i < text.size(); i += 64) text[i] = '\n';
  ParseRun largest = ParseText(text);
  EXPECT_EQ(largest.result, 0);
  EXPECT_EQ(largest.context->GetErrorLine(), -1);
  EXPECT_FALSE(largest.context->HasDefinitionStart());
  // Text outside a block leaves nothing in the trace but the end mark.
  EXPECT_EQ(*largest.trace, " End of File.");

  text += "imgprocstart float f; imgprocend";
  ParseRun refused = ParseText(text);
  EXPECT_EQ(refused.result, 2);
  EXPECT_EQ(refused.context->GetErrorLine(), 1);
  EXPECT_EQ(refused.context->GetErrorMessage(),
            "text of 16777248 bytes is longer than a pass source may be (16777216 bytes)");
  EXPECT_TRUE(refused.context->GetParameters().empty());
  // The refused text remains available as the context's source.
  EXPECT_EQ(refused.context->GetSource(), text);
}

// One token of megabytes (a paste of anything): scanned once, not once more for every buffer refill.
TEST(PassDefinition, AWordOfMegabytesIsScannedOnce) {
  const std::string word(8 << 20, 'w');
  const auto start = std::chrono::steady_clock::now();
  ParseRun run = ParseText("imgprocstart\nfloat " + word + ";\nimgprocend\n");
  // The time is printed for the reader and not checked, so a slow machine cannot fail the test.
  std::printf("%.0f ms\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(run.result, 0);
  // ASSERT, because the next line reads element 0 and must not run on an empty list.
  ASSERT_EQ(run.context->GetParameters().size(), 1u);
  EXPECT_EQ(run.context->GetParameters()[0]->GetName().size(), word.size());
}

TEST(PassDefinition, HundredThousandStatementsInOneBlock) {
  std::string text = "imgprocstart\n";
  for (int i = 0; i < 100000; ++i) text += "float p" + std::to_string(i) + " (" + std::to_string(i) + ");\n";
  text += "imgprocend\n";
  ParseRun run = ParseText(text);
  ASSERT_EQ(run.result, 0);
  EXPECT_EQ(run.context->GetEndLine(), 100002);
  ASSERT_EQ(run.context->GetParameters().size(), 100000u);
  // The cast is unchecked and relies on every statement in the text being a float. back() is the
  // last one declared, since parameters keep the order of the text.
  const auto& last = static_cast<const ShaderParameterFloat&>(*run.context->GetParameters().back());
  EXPECT_EQ(last.GetName(), "p99999");
  EXPECT_EQ(last.GetValue(), 99999.0);
  EXPECT_EQ(last.GetSourceLine(), 100001);
}

// A scanner that runs out of memory ends the parse with 2 and its message, never the process.
TEST(PassDefinition, ScannerFailureEndsTheParse) {
  const struct {
    // The number of allocations that succeed before one fails: 0 fails the first, the buffer
    // stack, and 3 lets the scanner start but not enlarge its buffer.
    int budget;
    int line;
    const char* message;
  } cases[] = {
      {0, 1, "out of dynamic memory in dvxensure_buffer_stack()"},
      {1, 1, "out of dynamic memory in dvx_create_buffer()"},
      {2, 1, "out of dynamic memory in dvx_create_buffer()"},
      // A word longer than the buffer, in the block on line 3: the buffer cannot grow.
      {3, 3, "fatal error - scanner input buffer overflow"},
  };
  for (const auto& c : cases) {
    ParseRun run;
    CaptureTrace(&run);
    run.context->SetSource("pass", "pass.dvw", "\n\nimgprocstart float " + std::string(20000, 'w') + "; imgprocend");
    // Set between loading and parsing, which ParseText gives no chance to do, as it returns only
    // after the parse.
    DravParseActions::Scan(run.context.get()).allocation_budget = c.budget;
    EXPECT_EQ(dvxparse(run.context.get()), 2);
    EXPECT_EQ(run.context->GetErrorLine(), c.line);
    EXPECT_EQ(run.context->GetErrorMessage(), c.message);
    EXPECT_TRUE(run.context->GetParameters().empty());
    EXPECT_NE(run.trace->find(std::to_string(c.line) + ":" + c.message + "\n"), std::string::npos);
  }
  // Without a limit the same text parses.
  ParseRun whole = ParseText("\n\nimgprocstart float " + std::string(20000, 'w') + "; imgprocend");
  // The control for the rows above: with the same text accepted here, their failures come from the
  // budget and not from the length of the word.
  EXPECT_EQ(whole.result, 0);
  EXPECT_EQ(whole.context->GetParameters().size(), 1u);
}

// A parse consumes its text: a second parse without a new load finds nothing.
TEST(PassDefinition, SecondParseFindsAnExhaustedText) {
  ParseRun run = ParseText("imgprocstart float f; imgprocend");
  ASSERT_EQ(run.result, 0);
  // Emptied so that the comparison below sees only what the second parse writes.
  run.trace->clear();
  EXPECT_EQ(dvxparse(run.context.get()), 0);
  EXPECT_EQ(*run.trace, " End of File.");
  // The second parse neither clears what the first one stored nor adds it again.
  EXPECT_EQ(run.context->GetParameters().size(), 1u);
}

// Each thread parses its own texts, whose blocks start further down the more threads came before; every
// line reported is the thread's own.
TEST(PassDefinition, ParsesOnEightThreadsAtOnce) {
  constexpr int kThreads = 8;
  // One slot per thread, sized before any thread starts. Each thread writes only to its own
  // element and the vector never grows, so no lock is needed.
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads run; failures is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([t, &failures] {
      // The first block is complete; the second is cut short by the stray "x" after the semicolon,
      // so every parse has to fail at a line that depends on t.
      const std::string text = std::string(t * 7, '\n') + "imgprocstart\nfloat f;\n// comment\nint i (" +
                               std::to_string(t) + ");\nimgprocend\nimgprocstart\nbool b (1)\n;x\n";
      for (int round = 0; round < 50 && failures[t].empty(); ++round) {
        ParseRun run = ParseText(text);
        const int first = t * 7 + 1;
        const std::string want = "block " + std::to_string(first + 5) + "-" + std::to_string(first + 4) +
                                 " | float f=0@" + std::to_string(first + 1) + " | int i=" + std::to_string(t) +
                                 "@" + std::to_string(first + 3) + " | bool b=true@" + std::to_string(first + 7);
        // The thread only records a mismatch, which also ends its rounds; the expectations run on
        // the main thread.
        if (run.result != 1 || run.context->GetErrorLine() != first + 7 || Describe(*run.context) != want) {
          failures[t] = "thread " + std::to_string(t) + ": " + std::to_string(run.context->GetErrorLine()) + " " +
                        Describe(*run.context);
        }
      }
    });
  }
  // All threads must be joined before failures is read, and a std::thread destroyed while still
  // joinable would terminate the process.
  for (std::thread& thread : threads) thread.join();
  for (const std::string& failure : failures) EXPECT_EQ(failure, "");
}

}  // namespace
}  // namespace dravolith::test
