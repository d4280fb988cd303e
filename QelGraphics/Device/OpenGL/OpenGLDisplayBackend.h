#pragma once
// What an OpenGL display makes with its window: the OpenGL device, with vertical sync off, and the
// graphics engine.
namespace qel {

// Lets displays of the OpenGL interface make their device; once, at graphics start-up.
void RegisterOpenGLDisplayBackend();

}  // namespace qel
