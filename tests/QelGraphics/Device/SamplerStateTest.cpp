// The sampling values of each interface, the cached OpenGL sampling parameters of a texture (written once,
// then only what changed), and what the sRGB decode switch does to sampled values.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "support/DeviceTextureFixture.h"
#include "support/RecordingGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Checks go from pure value mapping, through the cached state on its own, to real textures and
// drawn pixels. The middle tests drive TextureSamplerState directly: setters change the cache,
// Apply sends what is pending, and the recorder's Take hands over the calls since the last Take,
// so each expectation covers one step. The device tests reach the same cache through a texture,
// where binding to a unit does the applying. The last one draws through OneTexelProbe, because a
// recorded call alone cannot show what a shader reads.
DRAV_USE_PRIVATE_X_SERVER();

using R = test::RecordingGlDispatch;
using Calls = std::vector<std::string>;

// One integer goes to the wrap and the filter mappings alike, so a row holds two unrelated
// meanings. Value 5 is past the last wrap mode and falls back to repeat, yet it is a valid filter,
// linear with linear mipmaps. The rows for -1 and 99 show that values outside the range give
// repeat and nearest and do not index past a table.
TEST(SamplerState, ToolkitValuesMapToEachInterface) {
  struct Case {
    int32_t value;
    uint32_t wrap_gl;
    uint32_t filter_gl;
    int32_t wrap_d3d12;
    int32_t wrap_vk;
    // Vulkan splits a filter into three values. Value 3, linear within the nearest level, becomes
    // min 1 and mip 0. The magnification value is 1 for plain linear alone, and the mipmapped
    // filters give 0 there.
    int32_t mag_vk, min_vk, mip_vk;
  };
  const Case cases[] = {
      {0, GL_REPEAT, GL_NEAREST, 1, 0, 0, 0, 0},
      {1, GL_MIRRORED_REPEAT, GL_LINEAR, 2, 1, 1, 1, 0},
      {2, GL_CLAMP_TO_EDGE, GL_NEAREST_MIPMAP_NEAREST, 3, 2, 0, 0, 0},
      {3, GL_CLAMP_TO_BORDER, GL_LINEAR_MIPMAP_NEAREST, 4, 3, 0, 1, 0},
      {4, GL_MIRROR_CLAMP_TO_EDGE, GL_NEAREST_MIPMAP_LINEAR, 5, 4, 0, 0, 1},
      {5, GL_REPEAT, GL_LINEAR_MIPMAP_LINEAR, 1, 0, 0, 1, 1},
      {-1, GL_REPEAT, GL_NEAREST, 1, 0, 0, 0, 0},
      {99, GL_REPEAT, GL_NEAREST, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WrapModeToGL(c.value), c.wrap_gl) << c.value;
    EXPECT_EQ(FilterToGL(c.value), c.filter_gl) << c.value;
    EXPECT_EQ(WrapModeToD3D12(c.value), c.wrap_d3d12) << c.value;
    EXPECT_EQ(WrapModeToVkAddressMode(c.value), c.wrap_vk) << c.value;
    EXPECT_EQ(FilterToVkMagFilter(c.value), c.mag_vk) << c.value;
    EXPECT_EQ(FilterToVkMinFilter(c.value), c.min_vk) << c.value;
    EXPECT_EQ(FilterToVkMipmapMode(c.value), c.mip_vk) << c.value;
  }
  EXPECT_EQ(CompareFuncToD3D12(GL_LESS), 2);
  EXPECT_EQ(CompareFuncToD3D12(GL_ALWAYS), 8);
  EXPECT_EQ(CompareFuncToD3D12(GL_NEVER), 1);
  // Zero is not a GL comparison function; it gets the same result as GL_NEVER.
  EXPECT_EQ(CompareFuncToD3D12(0), 1);
  // The D3D12 filter is a sum of bits: 0x10 for linear minification, 0x04 for linear
  // magnification, 0x01 for linear mipmaps. Minification 5 with magnification 1 sets all three,
  // 0x15.
  EXPECT_EQ(FilterToD3D12(5, 1, 0), 0x15);
  // Comparison mode adds 0x80 to the same filter, so 0x15 becomes 0x95.
  EXPECT_EQ(FilterToD3D12(5, 1, GL_COMPARE_REF_TO_TEXTURE), 0x95);
  EXPECT_EQ(FilterToD3D12(4, 0, 0), 0x01);
  EXPECT_EQ(FilterToD3D12(1, 0, GL_COMPARE_REF_TO_TEXTURE), 0x90);
  // The unknown magnification value discards the whole combination: minification 5 would otherwise
  // contribute 0x11.
  EXPECT_EQ(FilterToD3D12(5, 7, 0), 0x00);  // not in the table: row 0
}

// Every parameter a new state writes, in the order it writes them.
Calls FirstApply(int64_t name) {
  // The recorder writes float arguments in thousandths, so -1000000 is an LOD of -1000 and the
  // last border value, 1000, is an alpha of 1.0. Integer parameters are not scaled: the maximum
  // level really is 1000. The device test replaces entries 5, 6 and 8 by index, so a change of
  // order here must be carried over there.
  return {
      R::Call("TextureParameteri", {name, GL_TEXTURE_MIN_FILTER, GL_NEAREST}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_MAG_FILTER, GL_NEAREST}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_WRAP_S, GL_REPEAT}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_WRAP_T, GL_REPEAT}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_WRAP_R, GL_REPEAT}),
      R::Call("TextureParameterf", {name, GL_TEXTURE_MIN_LOD, -1000000}),
      R::Call("TextureParameterf", {name, GL_TEXTURE_MAX_LOD, 1000000}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_BASE_LEVEL, 0}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_MAX_LEVEL, 1000}),
      R::Call("TextureParameterfv", {name, GL_TEXTURE_BORDER_COLOR, 0, 0, 0, 1000}),
      R::Call("TextureParameteri", {name, GL_TEXTURE_SRGB_DECODE_EXT, GL_DECODE_EXT}),
  };
}

TEST(SamplerState, FirstApplyWritesEverythingThenOnlyChanges) {
  R gl(false);
  TextureSamplerState state(GL_TEXTURE_2D);
  state.Apply();
  EXPECT_TRUE(gl.Take().empty());  // no texture to write to yet
  // The Apply without a name must not have marked the values as written, or the full list expected
  // next would be missing.
  state.SetTextureName(7);
  state.Apply();
  EXPECT_EQ(gl.Take(), FirstApply(7));
  state.Apply();
  EXPECT_TRUE(gl.Take().empty());

  // The steps share one state and build on each other, so their order matters. "same border", for
  // instance, expects no calls because the step before it set that very colour.
  struct Step {
    const char* name;
    std::function<void()> change;
    Calls calls;
  };
  // Values are written in groups: changing one wrap sends all three, and changing the
  // magnification filter sends the minification filter too. Setting a value equal to the cached
  // one sends nothing.
  const Step steps[] = {
      {"same wraps", [&] { state.SetWrap(GL_REPEAT, GL_REPEAT, GL_REPEAT); }, {}},
      {"one wrap", [&] { state.SetWrap(GL_REPEAT, GL_CLAMP_TO_EDGE, GL_REPEAT); },
       {R::Call("TextureParameteri", {7, GL_TEXTURE_WRAP_S, GL_REPEAT}),
        R::Call("TextureParameteri", {7, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE}),
        R::Call("TextureParameteri", {7, GL_TEXTURE_WRAP_R, GL_REPEAT})}},
      {"magnification", [&] { state.SetFilters(GL_NEAREST, GL_LINEAR); },
       {R::Call("TextureParameteri", {7, GL_TEXTURE_MIN_FILTER, GL_NEAREST}),
        R::Call("TextureParameteri", {7, GL_TEXTURE_MAG_FILTER, GL_LINEAR})}},
      // Fractional limits stay fractional.
      {"LOD", [&] { state.SetLOD(0.5f, 3.7f); },
       {R::Call("TextureParameterf", {7, GL_TEXTURE_MIN_LOD, 500}),
        R::Call("TextureParameterf", {7, GL_TEXTURE_MAX_LOD, 3700})}},
      {"level range", [&] { state.SetLevelRange(1, 4); },
       {R::Call("TextureParameteri", {7, GL_TEXTURE_BASE_LEVEL, 1}),
        R::Call("TextureParameteri", {7, GL_TEXTURE_MAX_LEVEL, 4})}},
      {"border alpha", [&] { state.SetBorderColour(0.0f, 0.0f, 0.0f, 0.5f); },
       {R::Call("TextureParameterfv", {7, GL_TEXTURE_BORDER_COLOR, 0, 0, 0, 500})}},
      {"same border", [&] { state.SetBorderColour(0.0f, 0.0f, 0.0f, 0.5f); }, {}},
      {"decode off", [&] { state.SetSRGBDecode(GL_SKIP_DECODE_EXT); },
       {R::Call("TextureParameteri", {7, GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT})}},
  };
  for (const Step& step : steps) {
    step.change();
    state.Apply();
    // Take also empties the record, so calls of one step cannot be counted in the next.
    EXPECT_EQ(gl.Take(), step.calls) << step.name;
  }
}

// OpenGL allows neither mipmap filters nor repeating wraps on rectangle textures, and no sampler
// parameters at all on multisample ones. A forbidden call would raise a GL error, so the state has
// to adjust or hold back such values itself.
TEST(SamplerState, RectanglesAndMultisampleTexturesTakeWhatTheyAllow) {
  R gl(false);
  TextureSamplerState rectangle(GL_TEXTURE_RECTANGLE);
  rectangle.SetTextureName(3);
  rectangle.SetFilters(GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_NEAREST);
  rectangle.SetWrap(GL_REPEAT, GL_MIRRORED_REPEAT, GL_CLAMP_TO_BORDER);
  rectangle.SetLOD(0.5f, 3.7f);
  // The adjustment happens in the setters, as the values are read back before Apply. Both mipmap
  // filters become GL_LINEAR, and the S and T wraps become clamp to edge.
  EXPECT_EQ(rectangle.Get(TextureSamplerState::kMinFilter).int_value, GL_LINEAR);
  EXPECT_EQ(rectangle.Get(TextureSamplerState::kMagFilter).int_value, GL_LINEAR);
  EXPECT_EQ(rectangle.Get(TextureSamplerState::kWrapS).int_value, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(rectangle.Get(TextureSamplerState::kWrapT).int_value, GL_CLAMP_TO_EDGE);
  // A rectangle has no third coordinate, and the R wrap is kept as given.
  EXPECT_EQ(rectangle.Get(TextureSamplerState::kWrapR).int_value, GL_CLAMP_TO_BORDER);
  rectangle.Apply();
  // The calls are searched for the parameter's number in decimal, which relies on the recorder
  // printing enums that way. This Take also clears the rectangle's calls before the multisample
  // check.
  for (const std::string& call : gl.Take()) EXPECT_EQ(call.find(std::to_string(GL_TEXTURE_MIN_LOD)), std::string::npos);
  // The limits count as dealt with although no call was made for them; otherwise they would stay
  // pending at each later Apply.
  EXPECT_FALSE(rectangle.IsDirty(TextureSamplerState::kMinLod));
  EXPECT_FALSE(rectangle.IsDirty(TextureSamplerState::kMaxLod));

  TextureSamplerState multisample(GL_TEXTURE_2D_MULTISAMPLE);
  multisample.SetTextureName(4);
  multisample.Apply();
  // The level range is all that is left for a multisample texture; filters, wraps, LOD limits,
  // border and decode are held back.
  EXPECT_EQ(gl.Take(), (Calls{R::Call("TextureParameteri", {4, GL_TEXTURE_BASE_LEVEL, 0}),
                              R::Call("TextureParameteri", {4, GL_TEXTURE_MAX_LEVEL, 1000})}));
}

using SamplerStateOnDevice = test::DeviceTextureFixture;

TEST_F(SamplerStateOnDevice, NewTexturesWriteEveryParameterAndBindingWritesOnlyChanges) {
  // The calls must reach the driver as well as the record here, since the end of the test reads
  // the parameters back from it.
  R gl;
  auto texture = device_->CreateTexture2D(16, 16, 3, RGBA8_UNORM, 0, "", 0);
  const int64_t name = texture->GetOpenGLID();
  Calls calls = gl.Take();
  // Storage, then the initial sampling on top of the defaults.
  Calls expected = {R::Call("CreateTextures", {GL_TEXTURE_2D, 1}),
                    R::Call("TextureStorage2D", {name, 3, GL_RGBA8, 16, 16}),
                    R::Call("BindTexture", {GL_TEXTURE_2D, name})};
  Calls first = FirstApply(name);
  // Three levels, 0 to 2, replace the wide defaults: the LOD runs from 0 to 2.0, recorded as 2000,
  // and the maximum level is 2.
  first[5] = R::Call("TextureParameterf", {name, GL_TEXTURE_MIN_LOD, 0});
  first[6] = R::Call("TextureParameterf", {name, GL_TEXTURE_MAX_LOD, 2000});
  first[8] = R::Call("TextureParameteri", {name, GL_TEXTURE_MAX_LEVEL, 2});
  expected.insert(expected.end(), first.begin(), first.end());
  EXPECT_EQ(calls, expected);

  // Nothing changed since creation, so binding costs just the unit switch and the bind.
  texture->BindToTextureUnit(GL_TEXTURE2);
  EXPECT_EQ(gl.Take(), (Calls{R::Call("ActiveTexture", {GL_TEXTURE2}), R::Call("BindTexture", {GL_TEXTURE_2D, name})}));
  // The setters only touch the cache. Their four calls show up after the next BindTexture, and the
  // untouched wraps, levels and border are not sent again.
  texture->SetFiltering(FILTER_LINEAR_MIPMAP_LINEAR, FILTER_LINEAR);
  texture->SetLOD(0.25f, 1.5f);
  texture->BindToTextureUnit(GL_TEXTURE2);
  EXPECT_EQ(gl.Take(), (Calls{R::Call("ActiveTexture", {GL_TEXTURE2}), R::Call("BindTexture", {GL_TEXTURE_2D, name}),
                              R::Call("TextureParameteri", {name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR}),
                              R::Call("TextureParameteri", {name, GL_TEXTURE_MAG_FILTER, GL_LINEAR}),
                              R::Call("TextureParameterf", {name, GL_TEXTURE_MIN_LOD, 250}),
                              R::Call("TextureParameterf", {name, GL_TEXTURE_MAX_LOD, 1500})}));
  // The driver holds what the cache says.
  GLfloat lod[2] = {};
  glGetTextureParameterfv(static_cast<GLuint>(name), GL_TEXTURE_MIN_LOD, &lod[0]);
  glGetTextureParameterfv(static_cast<GLuint>(name), GL_TEXTURE_MAX_LOD, &lod[1]);
  EXPECT_FLOAT_EQ(lod[0], 0.25f);
  EXPECT_FLOAT_EQ(lod[1], 1.5f);
  GLint min_filter = 0;
  glGetTextureParameteriv(static_cast<GLuint>(name), GL_TEXTURE_MIN_FILTER, &min_filter);
  EXPECT_EQ(min_filter, GL_LINEAR_MIPMAP_LINEAR);
  // Binding left unit 2 active, so unit 0 is made current again for whatever uses this context
  // next.
  glActiveTexture(GL_TEXTURE0);
}

// Draws one texel of a texture bound to unit 0 into a float target and reads it.
class OneTexelProbe {
 public:
  // Needs a current context. Compile and link results are not looked at here; Sample checks the
  // link status before it draws.
  OneTexelProbe() {
    // Three vertices without any buffer make one triangle larger than the screen: IDs 0, 1 and 2
    // give (-1,-1), (3,-1) and (-1,3), which covers the whole target.
    const char* vertex =
        "#version 330 core\n"
        "void main() {\n"
        "  vec2 p = vec2(float(gl_VertexID & 1) * 4.0 - 1.0, float(gl_VertexID >> 1) * 4.0 - 1.0);\n"
        "  gl_Position = vec4(p, 0.0, 1.0);\n"
        "}\n";
    const char* fragment =
        "#version 330 core\n"
        "uniform sampler2D tex;\n"
        "out vec4 colour;\n"
        "void main() { colour = texture(tex, vec2(0.5)); }\n";
    program_ = glCreateProgram();
    for (auto [type, text] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
      const GLuint shader = glCreateShader(type);
      glShaderSource(shader, 1, &text, nullptr);
      glCompileShader(shader);
      glAttachShader(program_, shader);
      // A shader deleted while attached is only marked; the driver frees it once the program is
      // gone.
      glDeleteShader(shader);
    }
    glLinkProgram(program_);
    // The draw reads no attributes, but a core profile still refuses to draw without a vertex
    // array bound.
    glCreateVertexArrays(1, &vertex_array_);
    glCreateTextures(GL_TEXTURE_2D, 1, &target_);
    // A 32-bit float target keeps the sampled value as it is, with no rounding to 8 bits and no
    // sRGB encoding on write.
    glTextureStorage2D(target_, 1, GL_RGBA32F, 1, 1);
    glCreateFramebuffers(1, &frame_buffer_);
    glNamedFramebufferTexture(frame_buffer_, GL_COLOR_ATTACHMENT0, target_, 0);
  }
  ~OneTexelProbe() {
    glDeleteFramebuffers(1, &frame_buffer_);
    glDeleteTextures(1, &target_);
    glDeleteVertexArrays(1, &vertex_array_);
    glDeleteProgram(program_);
  }

  // Returns the four channels, or an empty vector when the program did not link, so callers must
  // check the size before indexing. The texture has to be on unit 0 already.
  std::vector<float> Sample() {
    GLint linked = 0;
    glGetProgramiv(program_, GL_LINK_STATUS, &linked);
    if (!linked) return {};
    glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer_);
    glViewport(0, 0, 1, 1);
    glUseProgram(program_);
    // glUniform1i acts on the program in use, so it has to follow glUseProgram.
    glUniform1i(glGetUniformLocation(program_, "tex"), 0);
    glBindVertexArray(vertex_array_);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<float> texel(4);
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, texel.data());
    // The vertex array, program and framebuffer bindings go back to zero, but the viewport stays
    // at 1 by 1 and is left to the caller.
    glBindVertexArray(0);
    glUseProgram(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return texel;
  }

 private:
  GLuint program_ = 0;
  GLuint vertex_array_ = 0;
  GLuint target_ = 0;
  GLuint frame_buffer_ = 0;
};

TEST_F(SamplerStateOnDevice, SRGBDecodeSwitchChangesSampledValues) {
  // A single texel in a single level makes the result independent of filter and wrap: any sample
  // at the centre returns that texel.
  auto texture = device_->CreateTexture2D(1, 1, 1, RGBA8_UNORM, kTextureSampleSRGB, "", 0);
  LockedRect locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr), kLockOk);
  const uint8_t texel[4] = {128, 64, 255, 255};
  std::memcpy(locked.bits, texel, 4);
  ASSERT_EQ(texture->UnlockRect(0), kLockOk);

  OneTexelProbe probe;
  // sRGB 128/255 decodes to 0.2158, 64/255 to 0.0513.
  struct Step {
    bool decode;
    float red;
    float green;
  };
  // Decoding goes on, off and on again, so the switch is shown to work in both directions on one
  // texture.
  for (const Step step : {Step{true, 0.2158f, 0.0513f}, Step{false, 128.0f / 255.0f, 64.0f / 255.0f},
                          Step{true, 0.2158f, 0.0513f}}) {
    if (step.decode) {
      texture->EnableSRGBDecode();
    } else {
      texture->DisableSRGBDecode();
    }
    // The switch takes effect through the bind, which sends the pending decode parameter; sampling
    // without it could still show the previous mode.
    texture->BindToTextureUnit(GL_TEXTURE0);
    const std::vector<float> sampled = probe.Sample();
    ASSERT_EQ(sampled.size(), 4u);
    // The tolerance is far below the gap between the two modes, 0.2158 against 0.502 for red, so a
    // switch that did nothing would fail.
    EXPECT_NEAR(sampled[0], step.red, 0.002f) << step.decode;
    EXPECT_NEAR(sampled[1], step.green, 0.002f) << step.decode;
    // Full blue is 1.0 with and without decoding, which makes it a check on the upload and the
    // draw themselves.
    EXPECT_NEAR(sampled[2], 1.0f, 0.001f) << step.decode;
  }
  // Undoes the 1 by 1 viewport that Sample left behind.
  glViewport(0, 0, 32, 32);
}

}  // namespace
}  // namespace qel
