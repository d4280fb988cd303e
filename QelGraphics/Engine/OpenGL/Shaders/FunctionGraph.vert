#version 450
// The graph's rectangle, four positions.
layout(location = 0) in vec4 in_vertex;

uniform mat4 ViewProjectionMatrix;

void main() { gl_Position = ViewProjectionMatrix * in_vertex; }
