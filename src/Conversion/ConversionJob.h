#pragma once
// One conversion of the current image, started by the conversion window: the window's options become a
// command line for the conversion tool, the current item's texture is handed in as the image to convert,
// and the tool runs on a worker thread. Its transcript comes back as the job's outcome.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qel {
class AbstractThread;
class WindowThread;
}  // namespace qel

namespace dravolith {

class ImageController;
class ImageItem;

enum class ConversionSrgbMode { kNone, kInput, kOutput, kInputOutput };
enum class ConversionAddressMode { kClamp, kMirror, kWrap };

// What a job takes on the window thread; the worker reads nothing else.
struct ConversionJobInput {
  int format_index = -1;  // row of the format table, -1 none
  int filter_index = -1;  // -1 none
  ConversionSrgbMode srgb = ConversionSrgbMode::kNone;
  ConversionAddressMode address = ConversionAddressMode::kClamp;
  bool separate_alpha = false;
  bool premultiplied_alpha = false;
  bool dx10_header = false;
  bool use_gpu = true;
  bool horizontal_flip = false;
  bool vertical_flip = false;
  bool preserve_existing = false;
  std::string prefix;
  std::string suffix;
  std::string mipmaps;
  std::string output_folder;
  // The current item and the name its output is made from: its file path, or the name a network image
  // came with (then without a folder, so an output folder is needed).
  std::shared_ptr<ImageItem> item;
  std::string item_name;
  bool item_has_file = false;
};

struct ConversionJobOutcome {
  bool ran = false;        // the tool ran
  bool succeeded = false;  // it ran, returned 0 and reported no failure
  int exit_code = 0;
  std::string message;     // the failure: the tool's failing line, or why the tool did not run
  std::string transcript;  // everything the tool printed
};

// Window thread: the current item of the controller and its name, with the options left as they are.
void TakeConversionItem(const ImageController& controller, ConversionJobInput* input);

// The tool's command line for the input (element 0 is the program name).
std::vector<std::string> BuildConversionArguments(const ConversionJobInput& input);

// The worker's body: hands the current item's pixels to the tool and runs it.
ConversionJobOutcome RunConversionJob(const ConversionJobInput& input);

// Window thread: runs the job on a worker child of `parent`; `finished` is called on the worker with the
// outcome. Null, with a log line, when the worker does not start.
qel::AbstractThread* StartConversionJob(qel::WindowThread* parent, ConversionJobInput input,
                                        std::function<void(const ConversionJobOutcome&)> finished);

}  // namespace dravolith
