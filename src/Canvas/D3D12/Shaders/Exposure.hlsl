// The exposure measurement: mode 0 adds up ln(Y + 0.0001) and Y of 4 x 4 texel blocks per invocation into
// one partial sum per group (each already divided by the texel count); mode 1 adds up 256 partial sums per
// group, as often as it takes; mode 3 is the last of those, one group. The same sums in the same order as
// the other interfaces' measurements.
cbuffer Constants : register(b0) {
  uint2 dimensions;
  uint2 groupCount;
  uint mode;
  uint elements;
  float scale;
  float minLogLuminance;
  float logLuminanceRange;
};
Texture2D<float4> texInput : register(t0);
RWStructuredBuffer<float2> uav : register(u0);
RWStructuredBuffer<float2> uav1 : register(u1);

groupshared float2 sums[256];

[numthreads(16, 16, 1)]
void CSMain(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID, uint local : SV_GroupIndex) {
  float2 value = float2(0.0, 0.0);
  if (mode == 0) {
    uint2 origin = group.xy * uint2(64, 64) + thread.xy;
    for (uint j = 0; j < 4; ++j) {
      for (uint i = 0; i < 4; ++i) {
        uint2 p = origin + uint2(i, j) * uint2(16, 16);
        if (p.x < dimensions.x && p.y < dimensions.y) {
          float3 rgb = texInput.Load(int3(int2(p), 0)).rgb;
          float l = dot(rgb, float3(0.2126729, 0.7151522, 0.0721750));
          // A NaN or infinite texel counts as black, so that one cannot poison the mean.
          if (isnan(l) || isinf(l)) l = 0.0;
          l = max(l, 0.0);
          value += float2(log(l + 0.0001), l);
        }
      }
    }
  } else {
    uint i = group.x * 256 + local;
    if (i < elements) value = uav1[i];
  }
  sums[local] = value;
  GroupMemoryBarrierWithGroupSync();
  for (uint stride = 128; stride > 0; stride >>= 1) {
    if (local < stride) sums[local] += sums[local + stride];
    GroupMemoryBarrierWithGroupSync();
  }
  if (local == 0) uav[group.y * groupCount.x + group.x] = sums[0] * scale;
}
