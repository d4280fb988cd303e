// Writes first + step * i to element i: compiled at build time and at run time alike.
cbuffer Fill : register(b0) { uint first; uint step; };
RWStructuredBuffer<uint> result : register(u0);
[numthreads(8, 1, 1)] void main(uint3 id : SV_DispatchThreadID) { result[id.x] = first + step * id.x; }
