// The histogram: mode 0 counts each 128 x 128 tile's red, green, blue and log2 luminance into 256 bins in
// group-shared memory and adds them into the global bins with atomics; mode 2 finds the largest count of
// each channel and the first bin holding it. The same counts as the other interfaces' histograms.
cbuffer Constants : register(b0) {
  uint2 dimensions;
  uint2 groupCount;
  uint mode;
  uint elements;
  float min_value;
  float max_value;
  float min_log_luminance;
  float max_log_luminance;
};
Texture2D<float4> texInput : register(t0);
RWStructuredBuffer<uint> bins : register(u0);
RWStructuredBuffer<uint4> stats : register(u1);

groupshared uint histogram[1024];

uint BinOf(float value, float low, float high) {
  // A NaN counts as 0; infinities clamp to the ends.
  if (isnan(value)) value = 0.0;
  return uint(255.0 * clamp((value - low) / (high - low), 0.0, 1.0));
}

[numthreads(32, 32, 1)]
void CSMain(uint3 global : SV_DispatchThreadID, uint local : SV_GroupIndex) {
  if (mode == 0) {
    histogram[local] = 0;
    GroupMemoryBarrierWithGroupSync();
    // Each invocation counts a 4 x 4 block and adds a run of texels sharing a bin with one atomic.
    uint2 origin = global.xy * 4;
    uint4 last = uint4(0, 0, 0, 0);
    uint4 run = uint4(0, 0, 0, 0);
    for (uint j = 0; j < 4; ++j) {
      for (uint i = 0; i < 4; ++i) {
        uint2 p = origin + uint2(i, j);
        if (p.x < dimensions.x && p.y < dimensions.y) {
          float3 rgb = texInput.Load(int3(int2(p), 0)).rgb;
          float l = dot(rgb, float3(0.2126729, 0.7151522, 0.0721750));
          // A NaN or infinite luminance counts as black, as in the exposure measurement.
          if (isnan(l) || isinf(l)) l = 0.0;
          l = log2(max(l, 0.0) + 0.0000001);
          uint4 bin = uint4(BinOf(rgb.r, min_value, max_value), BinOf(rgb.g, min_value, max_value),
                            BinOf(rgb.b, min_value, max_value), BinOf(l, min_log_luminance, max_log_luminance));
          for (uint c = 0; c < 4; ++c) {
            if (run[c] != 0 && bin[c] != last[c]) {
              InterlockedAdd(histogram[last[c] * 4 + c], run[c]);
              run[c] = 0;
            }
            last[c] = bin[c];
            run[c] += 1;
          }
        }
      }
    }
    for (uint c = 0; c < 4; ++c) {
      if (run[c] != 0) InterlockedAdd(histogram[last[c] * 4 + c], run[c]);
    }
    GroupMemoryBarrierWithGroupSync();
    uint count = histogram[local];
    if (count != 0) InterlockedAdd(bins[local], count);
  } else if (local == 0) {
    // The first bin with the largest count wins.
    uint4 largest = uint4(0, 0, 0, 0);
    uint4 where = uint4(0, 0, 0, 0);
    for (uint bin = 0; bin < 256; ++bin) {
      for (uint channel = 0; channel < 4; ++channel) {
        uint count = bins[bin * 4 + channel];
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
