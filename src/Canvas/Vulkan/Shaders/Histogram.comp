#version 450
// The histogram: mode 0 counts each 128 x 128 tile's red, green, blue and log2 luminance into 256 bins in
// shared memory and adds them into the global bins with atomics; mode 2 finds the largest count of each
// channel and the first bin holding it. The same counts as the OpenGL histogram.
layout(local_size_x = 32, local_size_y = 32) in;
layout(binding = 0, rgba16f) readonly uniform image2D texInput;
layout(std430, binding = 1) buffer Bins { uint bins[1024]; };
layout(std430, binding = 2) writeonly buffer Statistics { uvec4 stats[2]; };
layout(push_constant, std430) uniform Constants {
  uvec2 dimensions;
  uvec2 groupCount;
  uint mode;
  uint elements;
  float min_value;
  float max_value;
  float min_log_luminance;
  float max_log_luminance;
};
shared uint histogram[1024];

uint BinOf(float value, float low, float high) {
  // A NaN counts as 0; infinities clamp to the ends.
  if (isnan(value)) value = 0.0;
  return uint(255.0 * clamp((value - low) / (high - low), 0.0, 1.0));
}

void main() {
  uint local = gl_LocalInvocationIndex;
  if (mode == 0u) {
    histogram[local] = 0u;
    memoryBarrierShared();
    barrier();
    // Each invocation counts a 4 x 4 block and adds a run of texels sharing a bin with one atomic.
    uvec2 origin = gl_GlobalInvocationID.xy * 4u;
    uvec4 last = uvec4(0u);
    uvec4 run = uvec4(0u);
    for (uint j = 0u; j < 4u; ++j) {
      for (uint i = 0u; i < 4u; ++i) {
        uvec2 p = origin + uvec2(i, j);
        if (all(lessThan(p, dimensions))) {
          vec3 rgb = imageLoad(texInput, ivec2(p)).rgb;
          float l = dot(rgb, vec3(0.2126729, 0.7151522, 0.0721750));
          // A NaN or infinite luminance counts as black, as in the exposure measurement.
          if (isnan(l) || isinf(l)) l = 0.0;
          l = log2(max(l, 0.0) + 0.0000001);
          uvec4 bin = uvec4(BinOf(rgb.r, min_value, max_value), BinOf(rgb.g, min_value, max_value),
                            BinOf(rgb.b, min_value, max_value), BinOf(l, min_log_luminance, max_log_luminance));
          for (uint c = 0u; c < 4u; ++c) {
            if (run[c] != 0u && bin[c] != last[c]) {
              atomicAdd(histogram[last[c] * 4u + c], run[c]);
              run[c] = 0u;
            }
            last[c] = bin[c];
            run[c] += 1u;
          }
        }
      }
    }
    for (uint c = 0u; c < 4u; ++c) {
      if (run[c] != 0u) atomicAdd(histogram[last[c] * 4u + c], run[c]);
    }
    memoryBarrierShared();
    barrier();
    uint count = histogram[local];
    if (count != 0u) atomicAdd(bins[local], count);
  } else if (local == 0u) {
    // The first bin with the largest count wins.
    uvec4 largest = uvec4(0u);
    uvec4 where = uvec4(0u);
    for (uint bin = 0u; bin < 256u; ++bin) {
      for (int channel = 0; channel < 4; ++channel) {
        uint count = bins[bin * 4u + uint(channel)];
        if (count > largest[channel]) {
          largest[channel] = count;
          where[channel] = bin;
        }
      }
    }
    stats[0] = largest;
    stats[1] = where;
  }
}
