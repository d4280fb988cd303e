#pragma once
// OpenGL contexts for windows, in place of WGL. Every window is made with a GLX frame-buffer configuration
// (RGBA 8-bit, 24-bit depth, 8-bit stencil, double-buffered), so any window can take a context.
// Contexts belong to the window's thread; entry points are the same for all contexts on GLX. OpenGL goes
// through one connection of the process per server, set up by its first window, whatever thread a window
// belongs to.
#include <cstddef>
#include <cstdint>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

struct GlContextObject;
using HGLRC = GlContextObject*;

// Creates a context for drawing into the window. A version below 0 takes the newest the driver gives,
// trying 4.6 down to 3.0, then any context; core_profile asks for the core profile (3.2 and later).
// Null (and a log line) when no such context can be made. On the window's thread only.
HGLRC CreateGlContext(HWND hwnd, int major, int minor, bool core_profile, bool debug);
// Binds the context to the window on the calling thread; null context and window release the binding.
bool MakeGlContextCurrent(HWND hwnd, HGLRC context);
// Deletes a context of the calling thread (released first when it is current).
bool DeleteGlContext(HGLRC context);
// Presents the window's back buffer. What the back buffer holds afterwards is undefined.
bool SwapBuffers(HWND hwnd);
// Whether PresentRectangles can present the window: the driver copies parts of the back buffer onto the
// window, the swap interval is 0 (such a copy does not wait for the vertical blank), and the process
// allows it.
bool CanPresentRectangles(HWND hwnd);
// Off, every window of the process is presented by whole swaps (the fall-back where the driver cannot
// copy parts); on by default.
void AllowPresentingRectangles(bool allowed);
// Copies these rectangles of the back buffer (window coordinates, top row first, cut to the window) onto the
// window. The back buffer keeps its pixels (`kept`), so that the next frame needs to draw only what
// changes; a window's first frame, and its first at a new size, is swapped whole instead (not kept). False,
// with nothing presented, when the window cannot (the caller swaps instead).
bool PresentRectangles(HWND hwnd, const RECT* rects, size_t count, bool* kept);
// The presents SwapBuffers and PresentRectangles have made in the process so far, for every window: for tests.
uint64_t GetSwapBuffersCount();
// The frame-buffer configurations the process has chosen: one per connection OpenGL was set up on, for tests.
uint64_t GetGlConfigChoiceCount();
// Returns once the display server holds what was presented to the window so far: the context's work is
// finished and the OpenGL connection, which carried the frames, has made a round trip. For whoever must read
// the screen right after a present; a frame never needs it.
bool WaitForPresented(HWND hwnd);
// Frames between swaps (0: do not wait for the vertical blank); false when the driver has no control.
bool SetSwapInterval(HWND hwnd, int interval);
// An OpenGL entry point by name (the same for every context), or null.
void* GetGlProcAddress(const char* name);
// The version the context reports (for a context that is current).
bool GetGlContextVersion(int* major, int* minor);

}  // namespace qel::platform
