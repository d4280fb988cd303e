// A library that the leak check's test loads at run time: its thread-local block is allocated from the
// heap at each thread's first use, as the OpenGL driver's is.
#include <cstdlib>

namespace {

// 48 bytes: with the allocator's header one 64-byte chunk.
struct Block {
  void* pointers[6];
};
thread_local Block block;

}  // namespace

extern "C" {

void* ThreadLocalBlock() { return &block; }
void HoldInThreadLocalBlock(void* pointer) { block.pointers[3] = pointer; }
void* TakeFromThreadLocalBlock() {
  void* pointer = block.pointers[3];
  block.pointers[3] = nullptr;
  return pointer;
}

}  // extern "C"
