#pragma once
// What a Direct3D 12 display makes with its window: the Direct3D 12 device and the graphics engine.
namespace qel {

// Lets displays of the Direct3D 12 interface make their device, and device textures of that interface
// their resources; once, at graphics start-up.
void RegisterD3D12DisplayBackend();

}  // namespace qel
