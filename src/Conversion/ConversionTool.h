#pragma once
// The texture conversion tool: a command line of options and input names, run inside the process. Each
// input (a DDS, TGA or other image file, or an image handed in by the caller) goes through one chain:
// single plane, decompression, flip, resize, format conversion, mips, premultiplied alpha and block
// compression, and is written as DDS, TGA or another image file type. Progress, warnings and failures
// are printed as the tool's transcript.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TextureKit/TextureProcessing.h"

namespace dravolith {

// Where the transcript goes: standard output (flushed where the tool flushes), or a text the caller reads.
class ConversionOutput {
 public:
  // Null: standard output.
  explicit ConversionOutput(std::string* capture = nullptr) : capture_(capture) {}
  void Print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Write(const std::string& text);
  void Flush();

 private:
  std::string* capture_;
};

// The caller's image: the tool takes the image out (it then converts it in place of the first input
// name's file) and leaves a fresh empty image in the slot; the caller releases what the slot holds.
using ConversionImageSlot = std::unique_ptr<texkit::ScratchImage>;

// Element 0 is the program name. Returns 0 when every input name was processed (single inputs may have
// failed) or when there was none; 1 after a usage error, a memory shortage or a non-power-of-2 volume
// with mips.
int RunConversionTool(const std::vector<std::string>& arguments, ConversionImageSlot* image_slot,
                      ConversionOutput& output);

void PrintConversionToolUsage(ConversionOutput& output);
// The names separated by blanks from `column` on, wrapped before column 80 to column 6.
void PrintConversionToolList(ConversionOutput& output, size_t column, const std::vector<std::string>& names);
// " (WxH[xD][,mips] FORMAT DIMENSION)".
void PrintConversionImageInfo(ConversionOutput& output, const texkit::TextureDescription& description);

}  // namespace dravolith
