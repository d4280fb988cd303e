#pragma once
// How the driver turns a fragment's float into what an RGBA16F target keeps. A program that computes in
// one pass what a chain of passes through such targets would give must convert alike, or its pictures
// differ by a half-float step: llvmpipe cuts toward zero, a hardware driver may round to the nearest. The
// rule is found once per process by drawing known values into a target and reading them back.
#include <cstdint>
#include <string>
#include <vector>

namespace dravolith {

struct HalfTargetRule {
  // False until a draw matched one of the rules below; nothing may then rely on the conversion.
  bool known = false;
  // To the nearest half, ties to even; else cut toward zero.
  bool nearest = false;
  // What is past the largest half (by the rule's rounding) becomes an infinity; else the largest half.
  bool overflow_to_infinity = false;
  // Values below the smallest normal half become 0; else they keep the subnormal steps of 2^-24.
  bool flush_subnormals = false;
};

// The half float (its bits) the rule keeps of value. NaN stays a NaN, an infinity an infinity.
uint16_t HalfTargetBits(float value, const HalfTargetRule& rule);

// The rule of the calling thread's current OpenGL context, found on the first call and kept for the
// process (one driver serves it): FindHalfTargetRule with the file KeepHalfTargetRuleInFile named.
const HalfTargetRule& ProbeHalfTargetRule();

// The rule of the current context's driver: the one kept_file holds for this driver (its vendor, renderer
// and version alike), else probed and, when known, written there for the runs that follow — the probe
// compiles a program and waits for a read-back, which a start with a picture would wait for. Unknown, with
// one log line, when the probe cannot draw or no rule gives what the driver wrote. The probe keeps the
// context's bindings and switches as it found them. An empty path probes and keeps nothing.
HalfTargetRule FindHalfTargetRule(const std::string& kept_file);

// Where ProbeHalfTargetRule keeps the rule between runs; to be set before its first call. Empty (the
// default) keeps none.
void KeepHalfTargetRuleInFile(const std::string& path);

// Draws values (four a pixel, at most 64) into a one-row RGBA16F target on the calling thread's current
// context and reads back the half floats the driver kept; or, through TargetHalf of the rule, into an
// RGBA32F target, the floats the program computed. The context's bindings are kept. False when nothing
// could be drawn.
bool DrawIntoHalfTarget(const std::vector<float>& values, std::vector<uint16_t>* kept);
bool DrawThroughTargetHalf(const std::vector<float>& values, const HalfTargetRule& rule, std::vector<float>* kept);

// "#define HALF_NEAREST ..." and the others of kHalfTargetLibrary for the rule.
std::string HalfTargetDefinitions(const HalfTargetRule& rule);

// TargetHalf(vec3): the value the target keeps, by the definitions above.
extern const char kHalfTargetLibrary[];

}  // namespace dravolith
