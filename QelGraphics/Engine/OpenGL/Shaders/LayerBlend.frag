#version 450
// A foreground colour blended over a tinted background texture by one blend function: the function's
// text takes the place of the marker line below, and BLEND_FUNCTION, defined ahead of it, names it. The
// foreground's alpha is the layer's opacity; the result is opaque.
uniform vec4 bkg_color;
layout(binding = 0) uniform sampler2D bkg_texture;
uniform vec4 frg_color;

layout(location = 0) in vec4 bkg_tex_coord;

layout(location = 0) out vec4 frag_color;

//@ blend function

void main() {
  vec4 tex = texture(bkg_texture, bkg_tex_coord.st) * bkg_color;
  frag_color.rgb = mix(tex.rgb, BLEND_FUNCTION(tex.rgb, frg_color.rgb), frg_color.a);
  frag_color.a = 1.0;
}
