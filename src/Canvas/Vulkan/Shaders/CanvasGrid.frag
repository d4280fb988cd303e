#version 450
// The grid's colour as the marker gives it.
layout(location = 0) in vec4 f_color;
layout(location = 0) out vec4 frag_color;

void main() { frag_color = f_color; }
