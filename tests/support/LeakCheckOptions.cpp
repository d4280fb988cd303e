// Leak-check defaults compiled into every test and helper program; LSAN_OPTIONS still adds to them.
//
// The sanitizer runtime watches __tls_get_addr to learn where each thread-local block of a library
// loaded at run time (the OpenGL driver's) lies. It can size such a block only by a guess: one that
// starts 16 bytes past a page boundary is taken for an old C library's layout, and the allocator's own
// chunk header just before it is read as the block's start and size. The check at exit then scans that
// made-up range from address 0x1400 or so, and its tracer crashes with signal 11 in whichever test the
// allocator happened to place the block there. Anywhere else the guess gives the block no size and
// nothing of it is scanned, so not watching the call changes nothing but that.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
