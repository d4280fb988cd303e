// The OpenGL engine on a real display: the uniform and storage rings at the driver's alignments, a
// compute shader's results read back in fence order, rings refusing buffers the GPU still holds, the
// stream buffer's reservations and growth, the texture units of a core context, copies of the back
// buffer, and the refusal of a context older than 4.5.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "GlEngineFixture.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelPlatform/Thread.h"
#include "support/ChildTest.h"
#include "support/LogRecorder.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Runs the engine's rings, stream buffer, texture units and back-buffer copies against a real
// OpenGL context and checks them from both ends: what the engine answers, and which calls reach
// the driver. The fixture makes the context, and an EngineGlCalls placed after the setup records
// from that point on; each Take empties the record, so an expected list covers the steps since the
// last one. Answers and fence results are forced where a test needs fixed numbers or a busy GPU.
// The last two tests work as a pair, the second running the first in a child process.
DRAV_USE_PRIVATE_X_SERVER();

using test::EngineGlCalls;

// Matched against the log word for word, both for direct calls of Align and for a ring that hits
// it through its alignment.
constexpr char kAlignMessage[] = "[Align] 'bits' is not a power of 2.";
// Both halves of the old-context pair pass this name: the parent to start the child, the child to
// find out that it is one.
constexpr char kOldContextChild[] = "DRAV_GL_ENGINE_OLD_CONTEXT_CHILD";

class GraphicsEngineOpenGLTest : public test::GlEngineTest {};

// Asks OpenGL directly rather than through the engine, so tests can compare the engine's idea of a
// value with the context's own.
int32_t QueryInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

TEST(Align, RoundsUpToPowersOfTwoOnly) {
  test::LogRecorder log;
  struct Case {
    int64_t value, alignment, expected;
  };
  // 10000 needs 40 steps of 256, which gives 10240. An alignment of 1 is a power of two and
  // changes nothing, while 0, 48 and -16 are not: each returns 0 and logs once, hence the count of
  // 3 below.
  const Case cases[] = {{10000, 256, 10240}, {17, 16, 32}, {16, 16, 16}, {0, 16, 0},
                        {5, 1, 5},           {5, 0, 0},    {5, 48, 0},   {5, -16, 0}};
  for (const Case& c : cases) EXPECT_EQ(Align(c.value, c.alignment), c.expected) << c.value << " " << c.alignment;
  EXPECT_EQ(log.Count(kAlignMessage), 3);
}

TEST_F(GraphicsEngineOpenGLTest, UniformRingTakesSlotsOfTheQueriedAlignment) {
  UniformBufferRing ring;
  const int32_t a = ring.GetAlignment();
  EXPECT_EQ(a, QueryInteger(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT));
  EXPECT_EQ(ring.GetSlotSize(), a);
  // 256 slots, or as many as make the buffer 64 KiB where the alignment is small.
  const int32_t n = ring.GetSlotsPerBuffer();
  // At an alignment of 256, 256 slots already make 64 KiB; at 16 they would make only 4 KiB, so
  // the ring takes 65536 / 16 = 4096 slots instead.
  EXPECT_EQ(n, std::max(UniformBufferRing::kSlotsPerBuffer, UniformBufferRing::kMinBufferBytes / a));
  EXPECT_GE(int64_t{n} * a, UniformBufferRing::kMinBufferBytes);
  // Three alignments long because the largest block below is 2 * a + 1 bytes.
  const std::vector<uint8_t> data(static_cast<size_t>(3 * a), 7);
  // A block below the alignment takes one slot, one of exactly the alignment two.
  struct Case {
    int32_t size, slots;
  };
  // The slot count is size / a + 1, not a plain rounding up. At an alignment of 256, 128 bytes
  // take one slot, 256 take two and 513 take three.
  const Case cases[] = {{std::max(1, a / 2), 1}, {a, 2}, {2 * a + 1, 3}};
  int32_t slot = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(ring.BindData(0, c.size, data.data()), c.slots) << c.size;
    slot += c.slots;
    EXPECT_EQ(ring.GetCurrentSlot(), slot);
  }

  UniformBufferRing fresh;
  EngineGlCalls gl;
  // One-byte blocks, each differing from the one before.
  uint8_t block = 0;
  // The byte wraps after 255, but neighbours still differ, which is what matters: a block equal to
  // the last one at this binding would return 0 and take no slot. The n blocks fill buffer 0
  // exactly without leaving it.
  for (int32_t i = 0; i < n; ++i, ++block) ASSERT_EQ(fresh.BindData(1, 1, &block), 1);
  EXPECT_EQ(fresh.GetCurrentBuffer(), 0);
  // A full buffer has no fence yet; it gets one only when the ring leaves it.
  EXPECT_FALSE(fresh.HasFence(0));
  // The next buffers are made only when the ring first moves on to them.
  EXPECT_NE(fresh.GetBufferName(0), 0u);
  EXPECT_EQ(fresh.GetBufferName(1), 0u);
  EXPECT_EQ(fresh.GetBufferName(2), 0u);
  const std::vector<std::string> filled = gl.Take();
  // The last slot begins at (n - 1) * a, and the single byte is bound as a whole slot of a bytes.
  EXPECT_EQ(filled.back(), EngineGlCalls::Call("BindBufferRange", {GL_UNIFORM_BUFFER, 1, (n - 1) * a, a}));
  EXPECT_EQ(fresh.BindData(1, 1, &block), 1);
  EXPECT_EQ(fresh.GetCurrentBuffer(), 1);
  EXPECT_EQ(fresh.GetCurrentSlot(), 1);
  EXPECT_TRUE(fresh.HasFence(0));
  EXPECT_NE(fresh.GetBufferName(1), 0u);
  EXPECT_NE(fresh.GetBufferName(1), fresh.GetBufferName(0));
  EXPECT_EQ(fresh.GetBufferName(2), 0u);
  // The fence for buffer 0 must come before the first bind in buffer 1, so that it covers the work
  // that used buffer 0 and nothing of the next.
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{EngineGlCalls::Call("FenceSync"),
                                                 EngineGlCalls::Call("BindBufferRange", {GL_UNIFORM_BUFFER, 1, 0, a})}));
  // Blocks no buffer holds are refused.
  EXPECT_EQ(fresh.BindData(1, 0, data.data()), -1);
  // One byte more than a whole buffer. The vector holds only 3 * a bytes, so the refusal has to
  // come before the block is read.
  EXPECT_EQ(fresh.BindData(1, n * a + 1, data.data()), -1);
  EXPECT_TRUE(gl.Take().empty());
}

// An unchanged block costs no slot and no call, but only while the binding still holds this ring's
// range with those bytes. The steps break one of these conditions at a time.
TEST_F(GraphicsEngineOpenGLTest, UniformRingBindsAnUnchangedBlockOnce) {
  UniformBufferRing ring;
  UniformBufferRing other;
  const int32_t a = ring.GetAlignment();
  const std::array<float, 16> matrix{1, 2, 3, 4};
  std::array<float, 16> changed = matrix;
  // Only the last float differs, so a comparison that stops short of the full 64 bytes would miss
  // the change.
  changed[15] = 1;
  EngineGlCalls gl;
  // The same size / a + 1 rule: one slot at an alignment of 256, two at 64, five at 16.
  const int32_t slots = 64 / a + 1;
  ASSERT_EQ(ring.BindData(0, 64, matrix.data()), slots);
  EXPECT_EQ(ring.BindData(0, 64, matrix.data()), 0);
  EXPECT_EQ(ring.GetCurrentSlot(), slots);
  // The same block at another binding, a changed block, or the binding taken by someone else: bound anew.
  EXPECT_EQ(ring.BindData(2, 64, matrix.data()), slots);
  EXPECT_EQ(ring.BindData(0, 64, changed.data()), slots);
  // The other ring binds identical bytes, so the first ring cannot rely on its own last block
  // being equal; it has to notice that the binding is no longer its own.
  EXPECT_EQ(other.BindData(0, 64, changed.data()), slots);
  EXPECT_EQ(ring.BindData(0, 64, changed.data()), slots);
  EXPECT_EQ(ring.BindData(0, 64, changed.data()), 0);
  // Clears the binding without going through either ring, and the next BindData must still notice.
  glBindBufferBase(GL_UNIFORM_BUFFER, 0, 0);
  EXPECT_EQ(ring.BindData(0, 64, changed.data()), slots);
  const std::vector<std::string> calls = gl.Take();
  // Six binds for eight BindData calls: the two that returned 0 made none. The other ring's bind
  // counts too, because both rings call through the same table.
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const std::string& call) { return call.rfind("BindBufferRange", 0) == 0; }),
            6);
  // Once the ring has gone round its buffers, the block is written anew: the slot that held it has been
  // written over since.
  uint8_t block = 0;
  // The filler blocks go to binding 1, so binding 0 keeps its old range and its bytes still look
  // unchanged. That is the trap: the range now lies in a buffer that is being filled again.
  for (int moves = 0; moves < UniformBufferRing::kBufferCount; ++moves) {
    const int32_t from = ring.GetCurrentBuffer();
    while (ring.GetCurrentBuffer() == from) ring.BindData(1, 1, &++block);
  }
  ASSERT_EQ(ring.GetCurrentBuffer(), 0);
  EXPECT_EQ(ring.BindData(0, 64, changed.data()), slots);
  // The filler block that moved the ring back to buffer 0 took slot 0, so this one starts at
  // offset a. Its 64 bytes are bound rounded up to whole alignments: 256 at an alignment of 256,
  // 64 at 16.
  EXPECT_EQ(gl.Take().back(), EngineGlCalls::Call("BindBufferRange", {GL_UNIFORM_BUFFER, 0, a, Align(64, a)}));
}

TEST_F(GraphicsEngineOpenGLTest, RingsOfAnAlignmentThatIsNoPowerOfTwoBindNothing) {
  EngineGlCalls gl;
  // Set before the ring is constructed, as are the recorders, so that a query or message from its
  // constructor is caught as well.
  gl.answers[GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT] = 48;
  test::LogRecorder log;
  UniformBufferRing ring;
  const uint8_t data[64] = {};
  EXPECT_EQ(ring.BindData(0, 64, data), -1);
  EXPECT_EQ(log.Count(kAlignMessage), 1);
  // Searching backwards from position 0 can match only at the start, so npos means the call is not
  // a BindBufferRange.
  for (const std::string& call : gl.Take()) EXPECT_EQ(call.rfind("BindBufferRange", 0), std::string::npos) << call;
}

TEST_F(GraphicsEngineOpenGLTest, StorageRingRegionsAreAlignedToTheQueriedAlignment) {
  // Checked first with the driver's own alignment, then below with a forced one, so that the
  // literal sizes hold on any driver.
  EXPECT_EQ(StorageBufferRing(10000).GetRegionSize(), Align(10000, QueryInteger(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT)));
  EngineGlCalls gl;
  gl.answers[GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT] = 256;
  StorageBufferRing ring(10000);
  EXPECT_EQ(ring.GetAlignment(), 256);
  EXPECT_EQ(ring.GetRegionSize(), 10240);
  test::LogRecorder log;
  // A ring of no size has no regions. Binding and fencing must then fail quietly, with false and a
  // null fence, and not touch a buffer.
  StorageBufferRing empty(0);
  EXPECT_FALSE(empty.HasRegions());
  EXPECT_FALSE(empty.BindRange(0, 4, "abcd", true));
  EXPECT_EQ(empty.InsertFence(), nullptr);
}

// Turns each value v into 2v + 1. One work group covers 16 values, which is the 64 bytes each
// range holds, and binding 3 must match the index given to BindRange.
constexpr char kDoublingShader[] = R"(#version 450
layout(local_size_x = 16) in;
layout(std430, binding = 3) buffer Values { uint values[]; };
void main() { values[gl_GlobalInvocationID.x] = values[gl_GlobalInvocationID.x] * 2u + 1u; }
)";

TEST_F(GraphicsEngineOpenGLTest, ComputeResultsAreReadBackInFenceOrder) {
  auto program = device_->CreateShaderProgram("doubling");
  std::string compile_log;
  ASSERT_TRUE(program->LoadShader(kShaderKindCompute, kDoublingShader, "", &compile_log)) << compile_log;
  ASSERT_TRUE(program->Link()) << program->GetLinkLog();
  program->Begin();
  StorageBufferRing ring(1024);
  EngineGlCalls gl;
  std::vector<uint32_t> first(16), second(16);
  // The inputs 0 to 15 and 100 to 115 give 1 to 31 and 201 to 231. The results do not overlap, so
  // reading the wrong range cannot pass unnoticed.
  std::iota(first.begin(), first.end(), 0u);
  std::iota(second.begin(), second.end(), 100u);
  ASSERT_TRUE(ring.BindRange(3, 64, first.data(), true));
  glDispatchCompute(1, 1, 1);
  RingFence first_fence = ring.InsertFence();
  ASSERT_TRUE(ring.BindRange(3, 64, second.data(), true));
  glDispatchCompute(1, 1, 1);
  RingFence second_fence = ring.InsertFence();
  // The mappings are not coherent: each fence follows a barrier for them.
  const std::string barrier = EngineGlCalls::Call("MemoryBarrier", {GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT});
  std::vector<std::string> calls = gl.Take();
  // Only the order of barriers and fences is compared here, so the binds in between are dropped.
  calls.erase(std::remove_if(calls.begin(), calls.end(),
                             [](const std::string& call) { return call.rfind("BindBufferRange", 0) == 0; }),
              calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{barrier, EngineGlCalls::Call("FenceSync"), barrier,
                                             EngineGlCalls::Call("FenceSync")}));

  std::vector<uint32_t> out(16, 0xDEAD);
  // ReadBack answers 0 once it has copied and 1 when it has not, whether the GPU is still busy or
  // the request does not fit. Neither of these two refusals may write to the output or use up a
  // pending read-back.
  EXPECT_EQ(ring.ReadBack(second_fence, 64, out.data()), 1);  // not the oldest
  EXPECT_EQ(ring.ReadBack(first_fence, 68, out.data()), 1);   // more than its range
  EXPECT_EQ(out[0], 0xDEADu);
  EXPECT_EQ(ring.GetPendingReadBacks(), 2u);
  for (auto [fence, source] : {std::pair{first_fence, &first}, std::pair{second_fence, &second}}) {
    int32_t answer = 1;
    // ReadBack does not block, so the test polls, sleeping a millisecond between tries and giving
    // up after 2000. The fences are taken oldest first because a later one is turned away while an
    // earlier one is pending.
    for (int tries = 0; tries < 2000 && answer == 1; ++tries) {
      answer = ring.ReadBack(fence, 64, out.data());
      if (answer == 1) platform::Sleep(1);
    }
    ASSERT_EQ(answer, 0);
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], (*source)[i] * 2 + 1) << i;
  }
  EXPECT_EQ(ring.GetPendingReadBacks(), 0u);
  // A fence that has been read back is spent, and asking again copies nothing.
  EXPECT_EQ(ring.ReadBack(second_fence, 64, out.data()), 1);
  // A timeout of 0 makes each wait a mere poll. The flush flag is what makes polling end: without
  // it the fence could sit in an unsent command queue and never signal.
  for (const EngineGlCalls::Wait& wait : gl.waits) {
    EXPECT_EQ(wait.timeout, 0u);
    EXPECT_TRUE(wait.flags & GL_SYNC_FLUSH_COMMANDS_BIT);
  }
}

TEST_F(GraphicsEngineOpenGLTest, RingsNeverReuseABufferTheGPUStillHolds) {
  EngineGlCalls gl;
  test::LogRecorder log;
  // With 128-byte alignment and 256-byte regions, exactly two of the ranges below fit in a region,
  // whatever the driver's own alignment is.
  gl.answers[GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT] = 128;
  StorageBufferRing ring(256);
  const std::vector<uint8_t> data(128, 1);
  // Two ranges a region: the seventh comes back to the first region, whose fence does not signal.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(ring.BindRange(0, 128, data.data(), true)) << i;
  EXPECT_EQ(ring.GetCurrentRegion(), 2);
  gl.ForceWaitResult(GL_TIMEOUT_EXPIRED);
  EXPECT_FALSE(ring.BindRange(0, 128, data.data(), true));
  // A failed move leaves the ring where it was, so the next call tries the same region again and
  // does not skip it.
  EXPECT_EQ(ring.GetCurrentRegion(), 2);
  EXPECT_EQ(log.lines().size(), 1u);
  // One wait in all: the first moves to regions 1 and 2 needed none.
  ASSERT_EQ(gl.waits.size(), 1u);
  // The timeout is in nanoseconds, so the ring blocks for at most one second before it gives up.
  EXPECT_EQ(gl.waits[0].timeout, 1000000000u);
  EXPECT_TRUE(gl.waits[0].flags & GL_SYNC_FLUSH_COMMANDS_BIT);
  gl.ForceWaitResult(std::nullopt);
  EXPECT_TRUE(ring.BindRange(0, 128, data.data(), true));
  EXPECT_EQ(ring.GetCurrentRegion(), 0);
  // Ranges no region holds are refused.
  EXPECT_FALSE(ring.BindRange(0, 0, data.data(), true));
  // One byte over the region size. The vector holds 128 bytes, so the size has to be checked
  // before anything is copied.
  EXPECT_FALSE(ring.BindRange(0, 257, data.data(), true));
}

TEST_F(GraphicsEngineOpenGLTest, StreamRangesAndGrowth) {
  const uint32_t stream = engine_->GetStreamBufferId();
  ASSERT_NE(stream, GraphicsEngineOpenGL::kNoStreamBuffer);
  EXPECT_EQ(engine_->GetStreamBufferSize(), 2048);
  struct Case {
    int32_t size, offset;
  };
  // Each reservation is rounded up to 16 bytes: 384 and 96 end at 480, the single byte moves the
  // next offset to 496, and 17 bytes take 32 and end at 528. Refused sizes return -1 and leave the
  // offset at 0.
  const Case cases[] = {{0, -1}, {2049, -1}, {-3, -1}, {384, 0}, {96, 384}, {1, 480}, {17, 496}};
  for (const Case& c : cases) EXPECT_EQ(engine_->ReserveStreamRange(c.size), c.offset) << c.size;

  // Growth takes the stream buffer itself, not whatever is bound as the array buffer.
  auto other = device_->CreateVertexBuffer(16, GL_DYNAMIC_DRAW);
  device_->GetRenderStatesOpenGL()->BindArrayBuffer(other->GetOpenGLID());
  // 528 + 2048 = 2576 no longer fits in 2048 bytes, so the buffer grows and the offsets run on. A
  // single request of 2049 was refused above all the same.
  EXPECT_EQ(engine_->ReserveStreamRange(2048), 528);
  EXPECT_EQ(engine_->ReserveStreamRange(1000), 2576);
  // Growth gives new storage to the same buffer name, so an id fetched earlier stays valid.
  EXPECT_EQ(engine_->GetStreamBufferId(), stream);
  GLint size = 0;
  glGetNamedBufferParameteriv(stream, GL_BUFFER_SIZE, &size);
  EXPECT_EQ(size, engine_->GetStreamBufferSize());
  EXPECT_GE(size, 2576 + 1000);
  glGetNamedBufferParameteriv(other->GetOpenGLID(), GL_BUFFER_SIZE, &size);
  // The buffer bound as the array buffer keeps its 16 bytes; growing through that binding would
  // have resized this one.
  EXPECT_EQ(size, 16);
}

TEST_F(GraphicsEngineOpenGLTest, TextureUnitsOfACoreContext) {
  const auto texture = device_->CreateTexture2D(2, 2, 1, RGBA8_UNORM, 0, "", 0);
  const uint32_t unit = GL_TEXTURE0 + 3;
  const uint32_t past = GL_TEXTURE0 + 32;
  // Placed after the texture is created, so that binds made during creation are not in the record.
  EngineGlCalls gl;
  using C = EngineGlCalls;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::vector<std::string> expected;
  };
  // A core context has no texture enable to switch, so enabling only selects the unit and
  // disabling also unbinds the target. Units past the range, and a null texture, must make no call
  // at all, not even select a unit.
  const Case cases[] = {
      {"enable", [&] { engine_->EnableTextureMode(unit, GL_TEXTURE_2D); }, {C::Call("ActiveTexture", {unit})}},
      {"disable",
       [&] { engine_->DisableTextureMode(unit, GL_TEXTURE_3D); },
       {C::Call("ActiveTexture", {unit}), C::Call("BindTexture", {GL_TEXTURE_3D, 0})}},
      {"disable an unknown target", [&] { engine_->DisableTextureMode(unit, GL_RGBA); }, {C::Call("ActiveTexture", {unit})}},
      {"enable past the units", [&] { engine_->EnableTextureMode(past, GL_TEXTURE_2D); }, {}},
      {"disable past the units", [&] { engine_->DisableTextureMode(past, GL_TEXTURE_2D); }, {}},
      {"disable all past the units", [&] { engine_->DisableAllTextureModes(past); }, {}},
      {"set past the units", [&] { engine_->SetTexture(past, texture); }, {}},
      {"set null", [&] { engine_->SetTexture(unit, nullptr); }, {}},
  };
  for (const Case& c : cases) {
    c.call();
    EXPECT_EQ(gl.Take(), c.expected) << c.what;
  }
  engine_->SetTexture(unit, texture);
  // The binding query on the next line reads the active unit, so the unit has to be checked first
  // for that answer to mean anything.
  EXPECT_EQ(QueryInteger(GL_ACTIVE_TEXTURE), static_cast<int32_t>(unit));
  EXPECT_EQ(QueryInteger(GL_TEXTURE_BINDING_2D), static_cast<int32_t>(texture->GetOpenGLID()));
  engine_->DisableAllTextureModes(unit);
  EXPECT_EQ(QueryInteger(GL_TEXTURE_BINDING_2D), 0);
}

// The texture's texels as RGBA bytes, rows from the top (OpenGL keeps them from the bottom).
std::vector<uint32_t> TexelsTopDown(const IOpenGLBaseTexture& texture) {
  const int32_t width = texture.GetWidth(), height = texture.GetHeight();
  std::vector<uint32_t> rows(static_cast<size_t>(width) * height);
  // Four bytes a texel keep each row a multiple of 4, so the default pack alignment adds no
  // padding and the vector's size is exact.
  glGetTextureImage(texture.GetOpenGLID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(rows.size() * 4),
                    rows.data());
  std::vector<uint32_t> top_down(rows.size());
  for (int32_t y = 0; y < height; ++y) {
    // Output row y comes from stored row height - 1 - y: in a texture 100 high, row 0 is read from
    // row 99.
    std::copy_n(rows.begin() + static_cast<ptrdiff_t>(height - 1 - y) * width, width,
                top_down.begin() + static_cast<ptrdiff_t>(y) * width);
  }
  return top_down;
}

constexpr uint32_t kRedTexel = 0xFF0000FF;    // RGBA bytes, little-endian
constexpr uint32_t kGreenTexel = 0xFF00FF00;

TEST_F(GraphicsEngineOpenGLTest, BackBufferCopiesClipToTheFrame) {
  // A frame buffer of 800 x 600, green with a red square of 50 at the top left.
  UseTarget(800, 600);
  engine_->DrawColorQuad(0, 0, 800, 600, Color(0, 1, 0, 1));
  engine_->DrawColorQuad(0, 0, 50, 50, Color(1, 0, 0, 1));
  struct Case {
    int32_t x, y, width, height;
    int32_t left, top, copied_width, copied_height;  // what of the frame the copy holds; 0 wide for none
  };
  // A negative origin moves to 0 and the size is kept, unlike a scissor, which shrinks: -10 with
  // width 100 still copies 100 columns. The far edges then clip, so 790 with width 100 leaves 10.
  // A start at or past an edge, or a zero size, gives no texture.
  const Case cases[] = {
      {-10, 0, 100, 100, 0, 0, 100, 100},  // a negative origin moves to 0
      {20, 30, 60, 40, 20, 30, 60, 40},    {790, 590, 100, 100, 790, 590, 10, 10}, {-10, -20, 900, 700, 0, 0, 800, 600},
      {800, 0, 10, 10, 0, 0, 0, 0},        {0, 600, 10, 10, 0, 0, 0, 0},          {10, 10, 0, 5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const DeviceTextureRef copy = engine_->CreateTextureFromBackBuffer(c.x, c.y, c.width, c.height);
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.width << ", " << c.height);
    if (c.copied_width == 0) {
      EXPECT_FALSE(copy);
      continue;
    }
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->GetWidth(), c.copied_width);
    ASSERT_EQ(copy->GetHeight(), c.copied_height);
    EXPECT_EQ(copy->GetPixelFormat(), RGBA8_UNORM);
    const std::vector<uint32_t> texels = TexelsTopDown(*copy);
    // Wrong texels are counted and checked once; an expectation for each would run to 480000 for
    // the full frame.
    int32_t wrong = 0;
    for (int32_t y = 0; y < c.copied_height; ++y) {
      for (int32_t x = 0; x < c.copied_width; ++x) {
        // Copy texel (x, y) is frame pixel (left + x, top + y). For the copy taken at (20, 30),
        // red ends at column 30 and row 20.
        const bool red = c.left + x < 50 && c.top + y < 50;
        wrong += texels[static_cast<size_t>(y) * c.copied_width + x] != (red ? kRedTexel : kGreenTexel);
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // Without a frame buffer the window is the source.
  device_->DeactivateFrameBuffer();
  const int32_t width = engine_->GetWindowWidth(), height = engine_->GetWindowHeight();
  // Viewport and projection still fit the 800 x 600 target and have to follow the window before
  // anything is drawn.
  engine_->SetViewport(0, 0, width, height);
  engine_->SetOrthographicProjection(width, height);
  engine_->DrawColorQuad(0, 0, width, height, Color(0, 1, 0, 1));
  engine_->DrawColorQuad(0, 0, 50, 50, Color(1, 0, 0, 1));
  const DeviceTextureRef copy = engine_->CreateTextureFromBackBuffer(40, -5, 500, 20);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetWidth(), width - 40);
  EXPECT_EQ(copy->GetHeight(), 20);
  const std::vector<uint32_t> texels = TexelsTopDown(*copy);
  // The copy starts at frame column 40, so texel 0 lies in the red square and texel 10, at column
  // 50, is the first green one.
  EXPECT_EQ(texels[0], kRedTexel);
  EXPECT_EQ(texels[10], kGreenTexel);
  EXPECT_EQ(texels.back(), kGreenTexel);
}

// Runs in a child process whose driver claims OpenGL 4.4: the display does not start.
TEST(GraphicsEngineOpenGL, OldContextChild) {
  // In an ordinary run the driver reports its real version, so the refusal can be tested only in
  // the child.
  if (!test::IsChildTest(kOldContextChild)) GTEST_SKIP() << "run by OldContextIsRefused";
  ASSERT_TRUE(test::StartToolkit());
  test::LogRecorder log;
  GraphicsDisplay* display = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("old", 64, 64, 0, nullptr);
  EXPECT_EQ(display, nullptr);
  delete display;
  EXPECT_EQ(log.Count("[GraphicsEngineOpenGL::Create] OpenGL 4.5 is needed; the context gives 4.4."), 1);
}

TEST(GraphicsEngineOpenGL, OldContextIsRefused) {
  // The override is read from the environment by the driver, so it is given to a fresh process and
  // cannot affect the other tests. The first argument names the test above and must follow it if
  // that is renamed.
  EXPECT_TRUE(test::RunChildTest("GraphicsEngineOpenGL.OldContextChild", kOldContextChild,
                                 {"MESA_GL_VERSION_OVERRIDE=4.4"}));
}

}  // namespace
}  // namespace qel
