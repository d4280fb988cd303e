#pragma once
// What a Vulkan display makes with its window: the Vulkan device, with vertical sync off, and the graphics
// engine.
namespace qel {

// Lets displays of the Vulkan interface make their device, and device textures of that interface their
// images; once, at graphics start-up.
void RegisterVulkanDisplayBackend();

}  // namespace qel
