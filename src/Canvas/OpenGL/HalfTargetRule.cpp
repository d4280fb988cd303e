/*
 * Finds out how the driver rounds, overflows and flushes values written to a 16-bit float target,
 * and imitates it in C++ (HalfTargetBits) and in GLSL (kHalfTargetLibrary). ProbeHalfTargetRule
 * settles the rule once per process: from the kept file if it was written for the same driver,
 * otherwise by drawing known values and looking for the one candidate rule that reproduces them
 * all. HalfTargetDefinitions then passes the rule to shaders. Name the file with
 * KeepHalfTargetRuleInFile before the first probe, and make that probe with an OpenGL context
 * current. The C++ and GLSL arithmetic must change together.
 */
#include "Canvas/OpenGL/HalfTargetRule.h"

#include <GL/glew.h>

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelPlatform/FileSystem.h"

namespace dravolith {
namespace {

// Values whose halves tell the rules apart: a third either way (cut and nearest differ), ties, the
// subnormal range with and without a fraction, the edge of the largest half and past it.
constexpr std::array<float, 16> kProbeValues = {
    1.0f / 3.0f, -1.0f / 3.0f, 2.0f / 3.0f, 0.1f, 1.0009765625f + 0.00048828125f, 3.0e-5f, -3.0e-5f, 1.0e-6f,
    5.5e-8f,     65519.0f,     65521.0f,   70000.0f, -70000.0f, 1.0e9f, 6.1e-5f, 4.0f};

// Vertices 0, 1 and 2 land on (-1, -1), (3, -1) and (-1, 3): one triangle that covers the whole
// target without a vertex buffer.
constexpr char kProbeVertex[] = R"(#version 450
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
  gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// Each pixel writes its four values as they are, or as TargetHalf keeps them (the library and the
// rule's definitions put ahead).
constexpr char kProbeFragment[] = R"(
layout(location = 0) out vec4 colour;
uniform vec4 values[16];
void main() {
  vec4 v = values[int(gl_FragCoord.x)];
#ifdef THROUGH_TARGET_HALF
  colour = vec4(TargetHalf(v.rgb), TargetHalf(v.aaa).x);
#else
  colour = v;
#endif
}
)";

// Returns 0 when the source does not compile; otherwise the caller owns the shader and must delete
// it.
GLuint CompileShader(GLenum kind, const char* source) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE) {
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Draws values (four a pixel) into a one-row target of format and reads the row back as type into out.
bool DrawValues(const std::vector<float>& values, const std::string& fragment_source, GLenum format, GLenum type,
                void* out, size_t out_bytes) {
  const auto pixels = static_cast<GLsizei>(values.size() / 4);
  // The fragment shader holds 16 vec4 values and picks one by the pixel's column, so a draw takes
  // at most 64 floats, in whole groups of four.
  if (values.size() % 4 != 0 || pixels <= 0 || pixels > 16) return false;
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, kProbeVertex);
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, fragment_source.c_str());
  GLuint program = 0;
  if (vertex && fragment) {
    program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
  }
  // A shader attached to a program is only marked here and goes when the program is deleted, so
  // the linked program still works.
  if (vertex) glDeleteShader(vertex);
  if (fragment) glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  if (program) glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    if (program) glDeleteProgram(program);
    return false;
  }
  // Sets the uniform without making the program current, so the caller's program binding is
  // untouched until the saved section below.
  glProgramUniform4fv(program, glGetUniformLocation(program, "values"), pixels, values.data());
  GLuint texture = 0, frame_buffer = 0, vertex_array = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, format, pixels, 1);
  glCreateFramebuffers(1, &frame_buffer);
  glNamedFramebufferTexture(frame_buffer, GL_COLOR_ATTACHMENT0, texture, 0);
  glCreateVertexArrays(1, &vertex_array);
  const bool complete = glCheckNamedFramebufferStatus(frame_buffer, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    // The context as found, given back after the draw.
    GLint old_program = 0, old_frame_buffer = 0, old_vertex_array = 0, old_viewport[4] = {};
    GLboolean old_mask[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &old_program);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &old_frame_buffer);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &old_vertex_array);
    glGetIntegerv(GL_VIEWPORT, old_viewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, old_mask);
    // Any of these left on could alter, drop or discard the probe's pixels, and the values read
    // back would no longer show the conversion alone.
    const GLenum switches[] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST, GL_CULL_FACE,
                               GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD};
    GLboolean old_switches[std::size(switches)] = {};
    for (size_t i = 0; i < std::size(switches); ++i) {
      old_switches[i] = glIsEnabled(switches[i]);
      glDisable(switches[i]);
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame_buffer);
    // One pixel per vec4: fragment centres at 0.5, 1.5 and so on truncate to the indices 0, 1 and
    // so on.
    glViewport(0, 0, pixels, 1);
    glUseProgram(program);
    glBindVertexArray(vertex_array);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindVertexArray(static_cast<GLuint>(old_vertex_array));
    glUseProgram(static_cast<GLuint>(old_program));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(old_frame_buffer));
    glViewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
    glColorMask(old_mask[0], old_mask[1], old_mask[2], old_mask[3]);
    for (size_t i = 0; i < std::size(switches); ++i) {
      // All were turned off above, so only those that had been on need a call.
      if (old_switches[i]) glEnable(switches[i]);
    }
    // Into client memory: a pack buffer bound for a read-back elsewhere is set aside meanwhile.
    GLint old_pack_buffer = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &old_pack_buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glGetTextureImage(texture, 0, GL_RGBA, type, static_cast<GLsizei>(out_bytes), out);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(old_pack_buffer));
  }
  glDeleteVertexArrays(1, &vertex_array);
  glDeleteFramebuffers(1, &frame_buffer);
  glDeleteTextures(1, &texture);
  glDeleteProgram(program);
  // Both callers empty the error queue first, so an error found here comes from this draw.
  return complete && glGetError() == GL_NO_ERROR;
}

HalfTargetRule FindRule() {
  HalfTargetRule found;
  std::vector<uint16_t> written;
  if (!DrawIntoHalfTarget({kProbeValues.begin(), kProbeValues.end()}, &written)) {
    qel::LogPrintf(1, "[HalfTargetRule::ProbeHalfTargetRule] The probe could not draw into a half-float target.");
    return found;
  }
  // The three low bits of candidate are the three switches: 3 means nearest rounding and overflow
  // to infinity, without flushing. A candidate is accepted only if all sixteen halves match bit
  // for bit.
  for (int candidate = 0; candidate < 8; ++candidate) {
    HalfTargetRule rule{true, (candidate & 1) != 0, (candidate & 2) != 0, (candidate & 4) != 0};
    bool all = true;
    for (size_t i = 0; i < kProbeValues.size() && all; ++i) all = HalfTargetBits(kProbeValues[i], rule) == written[i];
    if (all) return rule;
  }
  qel::LogPrintf(1, "[HalfTargetRule::ProbeHalfTargetRule] No known rule gives the driver's halves (1/3 as 0x%04x).",
                 written[0]);
  return found;
}

// The kept rule: a first line naming the file, the driver's three lines, then the rule's three switches.
constexpr char kKeptRuleTitle[] = "half-target rule 1\n";
// Far more than any driver's strings; a longer file is not ours.
constexpr int64_t kMostKeptRuleBytes = 4096;
std::mutex g_kept_file_lock;
std::string g_kept_file;

bool ReadKeptRule(const std::string& path, const std::string& driver, HalfTargetRule* rule) {
  const int file = qel::platform::OpenFileForReading(path);
  if (file == qel::platform::kInvalidFile) return false;
  // One byte more than the limit, so that a file that is too long shows itself by filling it.
  std::string text(kMostKeptRuleBytes + 1, '\0');
  const int64_t read = qel::platform::ReadFileData(file, text.data(), kMostKeptRuleBytes + 1);
  qel::platform::CloseFile(file);
  if (read <= 0 || read > kMostKeptRuleBytes) return false;
  text.resize(static_cast<size_t>(read));
  const std::string head = kKeptRuleTitle + driver;
  // The length must be exact: the switches take six characters, as in "1 1 0\n". The driver's text
  // is part of the head, so a rule kept for another driver fails here and is measured again.
  if (text.size() != head.size() + 6 || text.compare(0, head.size(), head) != 0) return false;
  const char* bits = text.data() + head.size();
  for (int i = 0; i < 3; ++i) {
    // Even positions hold 0 or 1, odd ones the separators. Anything else is refused before *rule
    // is touched.
    if ((bits[2 * i] != '0' && bits[2 * i] != '1') || bits[2 * i + 1] != (i < 2 ? ' ' : '\n')) return false;
  }
  *rule = HalfTargetRule{true, bits[0] == '1', bits[2] == '1', bits[4] == '1'};
  return true;
}

// Written aside and renamed into place, so that a run starting meanwhile reads the old file or the new one.
void WriteKeptRule(const std::string& path, const std::string& driver, const HalfTargetRule& rule) {
  // ReadKeptRule expects exactly this layout and order of switches; change both together.
  const std::string text = kKeptRuleTitle + driver + (rule.nearest ? "1 " : "0 ") +
                           (rule.overflow_to_infinity ? "1 " : "0 ") + (rule.flush_subnormals ? "1\n" : "0\n");
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) qel::platform::CreateDirectory(path.substr(0, slash));
  const std::string aside = path + ".new";
  const int file = qel::platform::OpenFileForWriting(aside, qel::platform::FileDisposition::kCreateAlways);
  if (file == qel::platform::kInvalidFile) return;
  const bool written = qel::platform::WriteFileData(file, text.data(), static_cast<int64_t>(text.size())) ==
                       static_cast<int64_t>(text.size());
  qel::platform::CloseFile(file);
  // A failure here is silent and leaves no partial file; the next run just probes again.
  if (!written || !qel::platform::RenamePath(aside, path, true)) qel::platform::DeleteFile(aside);
}

}  // namespace

bool DrawIntoHalfTarget(const std::vector<float>& values, std::vector<uint16_t>* kept) {
  // GLEW leaves an entry point null when the context doesn't offer it, and DrawValues relies on
  // such direct state access calls.
  if (!glCreateTextures || !glGetTextureImage) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  // Sized before the draw, because the read-back writes straight into this memory.
  kept->assign(values.size(), 0);
  return DrawValues(values, std::string("#version 450\n") + kProbeFragment, GL_RGBA16F, GL_HALF_FLOAT, kept->data(),
                    kept->size() * sizeof(uint16_t));
}

bool DrawThroughTargetHalf(const std::vector<float>& values, const HalfTargetRule& rule, std::vector<float>* kept) {
  if (!glCreateTextures || !glGetTextureImage) return false;
  while (glGetError() != GL_NO_ERROR) {
  }
  kept->assign(values.size(), 0.0f);
  // The version line must come first, and the definitions before the library that tests them. The
  // target is 32-bit float, so what comes back is TargetHalf's own result, not rounded again by a
  // half-float target, and can be compared with DrawIntoHalfTarget's.
  const std::string source = std::string("#version 450\n#define THROUGH_TARGET_HALF 1\n") +
                             HalfTargetDefinitions(rule) + kHalfTargetLibrary + kProbeFragment;
  return DrawValues(values, source, GL_RGBA32F, GL_FLOAT, kept->data(), kept->size() * sizeof(float));
}

uint16_t HalfTargetBits(float value, const HalfTargetRule& rule) {
  uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof(bits));
  const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t magnitude = bits & 0x7FFFFFFFu;
  // Any NaN becomes one quiet NaN with its sign kept; the payload is dropped.
  if (magnitude > 0x7F800000u) return static_cast<uint16_t>(sign | 0x7E00u);
  if (magnitude == 0x7F800000u) return static_cast<uint16_t>(sign | 0x7C00u);
  float a = 0.0f;
  std::memcpy(&a, &magnitude, sizeof(a));
  // 65504 is the largest half. Nearest rounding would take 65520 up to 65536, which doesn't fit,
  // while cutting keeps everything below 65536 at 65504. So 65521 overflows under the first rule
  // and gives 0x7BFF under the second.
  if (a >= (rule.nearest ? 65520.0f : 65536.0f)) {
    return static_cast<uint16_t>(sign | (rule.overflow_to_infinity ? 0x7C00u : 0x7BFFu));
  }
  if (a < 6.103515625e-05f) {
    if (rule.flush_subnormals) return sign;
    // Below 2^-14 a half counts steps of 2^-24. 1.0e-6 is 16.78 steps, so it gives 17 when rounded
    // and 16 when cut. A value that rounds up to 1024 gives 0x400, which is already the correct
    // pattern for the smallest normal half.
    const float steps = a * 16777216.0f;
    const float kept = rule.nearest ? std::nearbyint(steps) : std::floor(steps);
    return static_cast<uint16_t>(sign | static_cast<uint16_t>(kept));
  }
  uint32_t u = magnitude;
  // Drops the 13 mantissa bits a half lacks, with ties going to even. 1 + 3 * 2^-11 is 0x3F803000;
  // its last kept bit is odd, so 0x1000 is added and the half is 0x3C02, where cutting gives
  // 0x3C01. A carry may run into the exponent, which is why the exponent is read afterwards.
  u = rule.nearest ? (u + 0xFFFu + ((u >> 13) & 1u)) & 0xFFFFE000u : u & 0xFFFFE000u;
  // Moves the exponent from bias 127 to bias 15. The range checks above leave 1 to 30, so it can't
  // spill into the sign bit.
  const uint32_t exponent = ((u >> 23) & 0xFFu) - 127u + 15u;
  return static_cast<uint16_t>(sign | (exponent << 10) | ((u >> 13) & 0x3FFu));
}

HalfTargetRule FindHalfTargetRule(const std::string& kept_file) {
  const std::string driver = qel::CurrentOpenGLDriverKey();
  HalfTargetRule rule;
  if (!kept_file.empty() && ReadKeptRule(kept_file, driver, &rule)) return rule;
  rule = FindRule();
  // An unknown rule is not saved, so a failed probe is tried again in the next run.
  if (!kept_file.empty() && rule.known) WriteKeptRule(kept_file, driver, rule);
  return rule;
}

void KeepHalfTargetRuleInFile(const std::string& path) {
  std::lock_guard lock(g_kept_file_lock);
  // ProbeHalfTargetRule copies the path on its first call; setting it later changes nothing.
  g_kept_file = path;
}

const HalfTargetRule& ProbeHalfTargetRule() {
  static std::once_flag once;
  static HalfTargetRule rule;
  // Threads that arrive during the probe wait for it. The result stands for the rest of the
  // process, even when no rule was found.
  std::call_once(once, [] {
    std::string path;
    {
      // The lock covers only the copy, so it isn't held while the probe draws or touches the disk.
      std::lock_guard lock(g_kept_file_lock);
      path = g_kept_file;
    }
    rule = FindHalfTargetRule(path);
  });
  return rule;
}

// The library tests these names with #if, so each must be 0 or 1 and the text must come ahead of
// it.
std::string HalfTargetDefinitions(const HalfTargetRule& rule) {
  return std::string("#define HALF_NEAREST ") + (rule.nearest ? "1" : "0") + "\n#define HALF_OVERFLOW_INFINITY " +
         (rule.overflow_to_infinity ? "1" : "0") + "\n#define HALF_FLUSH " + (rule.flush_subnormals ? "1" : "0") +
         "\n";
}

// The same arithmetic as HalfTargetBits, but it returns the kept value as a float: with cutting,
// 0.1 becomes 0.0999755859375. Both the normal and the subnormal result are computed for each
// channel and the right one is selected. The sign is put back last, so a negative value flushed to
// zero stays -0.
const char kHalfTargetLibrary[] = R"(// ---- what a half-float target keeps ----
// HALF_NEAREST, HALF_OVERFLOW_INFINITY and HALF_FLUSH are defined to 0 or 1 ahead of it.
vec3 TargetHalf(vec3 c) {
  vec3 a = abs(c);
  uvec3 u = floatBitsToUint(a);
#if HALF_NEAREST
  vec3 normal = uintBitsToFloat((u + 0xFFFu + ((u >> 13u) & 1u)) & 0xFFFFE000u);
  vec3 small = roundEven(a * 16777216.0) * (1.0 / 16777216.0);
  const float kPast = 65520.0;
#else
  vec3 normal = uintBitsToFloat(u & 0xFFFFE000u);
  // Below the smallest normal, whole steps of 2^-24; the scaling by a power of two is exact.
  vec3 small = floor(a * 16777216.0) * (1.0 / 16777216.0);
  const float kPast = 65536.0;
#endif
#if HALF_FLUSH
  small = vec3(0.0);
#endif
  vec3 kept = mix(normal, small, lessThan(a, vec3(6.103515625e-05)));
#if HALF_OVERFLOW_INFINITY
  float over = uintBitsToFloat(0x7F800000u);
#else
  float over = 65504.0;
#endif
  // Past the largest half but finite; NaN fails the bits' test and keeps its bits, as an infinity does.
  vec3 past = step(vec3(kPast), a) * vec3(lessThan(u, uvec3(0x7F800000u)));
  kept = mix(kept, vec3(over), greaterThan(past, vec3(0.0)));
  return uintBitsToFloat(floatBitsToUint(kept) | (floatBitsToUint(c) & 0x80000000u));
}
)";

}  // namespace dravolith
