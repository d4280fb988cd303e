/*
 * Turns the options and the current item gathered on the window thread into a command line, runs
 * the converter with it and judges the result from exit code and transcript together.
 * TakeConversionItem fills the item part of the input, StartConversionJob moves the whole input
 * into a heap block for the worker, and JobThreadMain passes it to RunConversionJob, which checks
 * it, builds the arguments and hands the texture over. The worker has its own input, so the
 * threads share no options, just the reference-counted item.
 */
#include "Conversion/ConversionJob.h"

#include "Conversion/ConversionFormats.h"
#include "Conversion/ConversionImages.h"
#include "Conversion/ConversionTool.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Qel/Threads/AbstractThread.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"

namespace dravolith {
namespace {

// A name from outside (a client's image name) must not lead the output into another folder.
std::string FilePartOf(const std::string& name) {
  // Either slash ends a folder, so "C:\tmp\a.png" gives "a.png". A name that ends in a slash
  // leaves an empty part, which becomes "image" as "." and ".." do.
  const size_t slash = name.find_last_of("/\\");
  std::string part = slash == std::string::npos ? name : name.substr(slash + 1);
  if (part.empty() || part == "." || part == "..") part = "image";
  return part;
}

// The first line of the transcript that tells a failure; empty when there is none.
std::string FailureLine(const std::string& transcript) {
  size_t start = 0;
  while (start < transcript.size()) {
    size_t end = transcript.find('\n', start);
    if (end == std::string::npos) end = transcript.size();
    const std::string line = transcript.substr(start, end - start);
    // These marks are the wordings RunConversionTool prints, so a change there must be made here
    // too. The first two are looked for anywhere in the line, because a failed step is appended to
    // the "reading ..." line already begun.
    if (line.find(" FAILED") != std::string::npos || line.find("ERROR:") != std::string::npos ||
        line.starts_with("Invalid value") || line.find("parameter must be positive") != std::string::npos ||
        line.starts_with("Can't use"))
      return line;
    start = end + 1;
  }
  return "";
}

struct JobThreadData {
  ConversionJobInput input;
  std::function<void(const ConversionJobOutcome&)> finished;
};

void JobThreadMain(qel::AbstractThread*, void* user_data) {
  // The worker owns the block from here on, so it is freed on return whatever the outcome.
  std::unique_ptr<JobThreadData> data(static_cast<JobThreadData*>(user_data));
  const ConversionJobOutcome outcome = RunConversionJob(data->input);
  // The item's reference goes before the window hears of the end.
  data->input.item.reset();
  if (data->finished) data->finished(outcome);
}

}  // namespace

void TakeConversionItem(const ImageController& controller, ConversionJobInput* input) {
  input->item = controller.GetCurrentItem();
  // Cleared before the item is tested, so that no name of an earlier item survives when none is
  // open.
  input->item_name.clear();
  input->item_has_file = false;
  if (!input->item) return;
  const std::string path = input->item->GetFilePath();
  // An unsaved item counts as having no file even when it has a path, since that file would not
  // hold its pixels.
  if (!path.empty() && !input->item->unsaved_) {
    input->item_name = path;
    input->item_has_file = true;
  } else {
    const std::string& source = input->item->source_name_;
    input->item_name = FilePartOf(source.empty() ? input->item->file_name_ : source);
  }
}

std::vector<std::string> BuildConversionArguments(const ConversionJobInput& input) {
  // The tool refuses an option given twice, so an option added here must not be able to appear a
  // second time.
  std::vector<std::string> args = {"texconv", "-f", GetConversionFormatName(input.format_index), "-if",
                                   GetConversionFilterName(input.filter_index)};
  switch (input.srgb) {
    case ConversionSrgbMode::kInput: args.push_back("-srgbi"); break;
    case ConversionSrgbMode::kOutput: args.push_back("-srgbo"); break;
    case ConversionSrgbMode::kInputOutput: args.push_back("-srgb"); break;
    case ConversionSrgbMode::kNone: break;
  }
  if (input.address == ConversionAddressMode::kWrap) args.push_back("-wrap");
  if (input.address == ConversionAddressMode::kMirror) args.push_back("-mirror");
  if (input.separate_alpha) args.push_back("-sepalpha");
  if (input.premultiplied_alpha) args.push_back("-pmalpha");
  if (input.dx10_header) args.push_back("-dx10");
  if (!input.use_gpu) args.push_back("-nogpu");
  if (input.horizontal_flip) args.push_back("-hflip");
  if (input.vertical_flip) args.push_back("-vflip");
  if (!input.prefix.empty()) args.insert(args.end(), {"-px", input.prefix});
  if (!input.suffix.empty()) args.insert(args.end(), {"-sx", input.suffix});
  if (input.preserve_existing) args.push_back("-noow");
  if (!input.output_folder.empty()) args.insert(args.end(), {"-o", input.output_folder});
  if (!input.mipmaps.empty()) {
    // Decimal, never throwing: "08" is 8, and a text that is no count of at least 0 asks for the full chain.
    const int64_t count = qel::DecimalStringToInt64(input.mipmaps);
    // ParseSize takes digits and no sign, so a negative count is sent as 0 instead of being
    // refused there.
    args.insert(args.end(), {"-m", std::to_string(count >= 0 ? count : 0)});
  }
  // Only the current item, under its own name: its pixels are the ones handed in.
  args.push_back(input.item_name);
  return args;
}

ConversionJobOutcome RunConversionJob(const ConversionJobInput& input) {
  ConversionJobOutcome outcome;
  if (input.format_index < 0 || input.format_index >= kConversionFormatCount || input.filter_index < 0 ||
      input.filter_index >= kConversionFilterCount) {
    outcome.message = "No format or no filter is chosen.";
    return outcome;
  }
  if (!input.item || input.item_name.empty()) {
    outcome.message = "No image is open.";
    return outcome;
  }
  // The name then has no folder part, and the tool would otherwise write to "./", the process's
  // working folder.
  if (!input.item_has_file && input.output_folder.empty()) {
    outcome.message = "The image has no file of its own: choose an output folder.";
    return outcome;
  }
  const std::vector<std::string> arguments = BuildConversionArguments(input);
  ConversionImageSlot slot;
  if (input.item->IsCubemap()) slot = MakeConversionImageCube(input.item);
  else if (input.item->IsVolume()) slot = MakeConversionImageVolume(input.item);
  else slot = MakeConversionImage2D(input.item);
  // Without a texture the job can still go on for an item with a file: the empty slot makes the
  // tool read item_name from disk.
  if (!slot && !input.item_has_file) {
    outcome.message = "The image's texture cannot be handed to the converter.";
    return outcome;
  }
  ConversionOutput output(&outcome.transcript);
  outcome.exit_code = RunConversionTool(arguments, &slot, output);
  outcome.ran = true;
  // The exit code alone is not enough: the tool returns 0 after a file that failed to read,
  // convert or write, and just the transcript tells. A skipped destination prints none of the
  // marks and so counts as success.
  outcome.message = FailureLine(outcome.transcript);
  if (outcome.exit_code != 0 && outcome.message.empty()) outcome.message = "The conversion was refused.";
  outcome.succeeded = outcome.exit_code == 0 && outcome.message.empty();
  return outcome;
}

qel::AbstractThread* StartConversionJob(qel::WindowThread* parent, ConversionJobInput input,
                                        std::function<void(const ConversionJobOutcome&)> finished) {
  auto* data = new JobThreadData{std::move(input), std::move(finished)};
  qel::AbstractThread* worker = qel::MakeWorkerThread(parent, &JobThreadMain, data, "Conversion Thread");
  // JobThreadMain frees the block once it runs; when the worker does not start, it has to be freed
  // here.
  if (!worker || worker->Start() == qel::kThreadStartFailed) {
    qel::LogPrintf(0, "[StartConversionJob] The conversion worker did not start.");
    delete data;
    return nullptr;
  }
  return worker;
}

}  // namespace dravolith
