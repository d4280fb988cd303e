#version 450
// The exposure measurement: mode 0 adds up ln(Y + 0.0001) and Y of 4 x 4 texel blocks per invocation into
// one partial sum per group (each already divided by the texel count); mode 1 adds up 256 partial sums per
// group, as often as it takes; mode 3 is the last of those, one group. The same sums in the same order as
// the OpenGL measurement.
layout(local_size_x = 16, local_size_y = 16) in;
layout(binding = 0, rgba16f) readonly uniform image2D texInput;
layout(std430, binding = 1) writeonly buffer Output { vec2 uav[]; };
layout(std430, binding = 2) readonly buffer Input { vec2 uav1[]; };
layout(push_constant, std430) uniform Constants {
  uvec2 dimensions;
  uvec2 groupCount;
  uint mode;
  uint elements;
  float scale;
  float minLogLuminance;
  float logLuminanceRange;
};
shared vec2 sums[256];
void main() {
  uint local = gl_LocalInvocationIndex;
  vec2 value = vec2(0.0);
  if (mode == 0u) {
    uvec2 origin = gl_WorkGroupID.xy * (gl_WorkGroupSize.xy * 4u) + gl_LocalInvocationID.xy;
    for (uint j = 0u; j < 4u; ++j) {
      for (uint i = 0u; i < 4u; ++i) {
        uvec2 p = origin + uvec2(i, j) * gl_WorkGroupSize.xy;
        if (all(lessThan(p, dimensions))) {
          vec3 rgb = imageLoad(texInput, ivec2(p)).rgb;
          float l = dot(rgb, vec3(0.2126729, 0.7151522, 0.0721750));
          // A NaN or infinite texel counts as black, so that one cannot poison the mean.
          if (isnan(l) || isinf(l)) l = 0.0;
          l = max(l, 0.0);
          value += vec2(log(l + 0.0001), l);
        }
      }
    }
  } else {
    uint i = gl_WorkGroupID.x * 256u + local;
    if (i < elements) value = uav1[i];
  }
  sums[local] = value;
  memoryBarrierShared();
  barrier();
  for (uint stride = 128u; stride > 0u; stride >>= 1) {
    if (local < stride) sums[local] += sums[local + stride];
    memoryBarrierShared();
    barrier();
  }
  if (local == 0u) uav[gl_WorkGroupID.y * groupCount.x + gl_WorkGroupID.x] = sums[0] * scale;
}
