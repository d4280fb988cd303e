// dravolith-convert: the viewer's texture conversion tool as a program of its own. Takes the same options
// and prints the same transcript as a conversion started from the viewer; `dravolith-convert` alone
// prints the options.
#include <string>
#include <vector>

#include "Conversion/ConversionTool.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  dravolith::ConversionOutput output;
  const int result = dravolith::RunConversionTool(arguments, nullptr, output);
  output.Flush();
  return result;
}
