// dravolith-send: a client of the viewer's network input. Reads each file through the viewer's own load
// chain and sends its first level (first face, slice or layer) as an image named after the file,
// optionally after a client name. Exits 0 only once the viewer has taken everything sent; a viewer busy
// with another client is tried again for a few seconds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Network/NetworkProtocol.h"
#include "Network/NetworkSender.h"
#include "QelGraphics/ImageIO/ImageLoader.h"

namespace {

void PrintUsage() {
  std::fprintf(stderr,
               "usage: dravolith-send [--host ADDRESS] [--port PORT] [--name CLIENT] [--flip] FILE...\n"
               "Sends the first level of each image file to a viewer listening for network images\n"
               "(default 127.0.0.1, port 2001).\n");
}

std::string FileName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The image message of the file's first level; empty, with the reason printed, when there is none.
std::vector<uint8_t> MakeImageMessage(const std::string& path, bool flip) {
  std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadBitmapFromFile(path, 1);
  if (!bitmap || bitmap->IsNull() || bitmap->GetKind() >= qel::kBitmapUndefined) {
    std::fprintf(stderr, "dravolith-send: %s: not an image the viewer reads\n", path.c_str());
    return {};
  }
  const qel::ImageSurface& surface = bitmap->GetSurface(0, 0);
  if (!surface.GetData()) {
    std::fprintf(stderr, "dravolith-send: %s: holds no texels\n", path.c_str());
    return {};
  }
  const int32_t format = surface.GetFormat();
  if (!dravolith::IsLumisendImageFormat(format)) {
    std::fprintf(stderr, "dravolith-send: %s: format %d cannot be sent\n", path.c_str(), format);
    return {};
  }
  dravolith::LumisendImageHeader header;
  header.width = surface.GetWidth();
  header.height = surface.GetHeight();
  header.row_pitch = surface.GetPitch();
  header.format = format;
  header.flip_rows = flip ? 1 : 0;
  const int64_t payload = int64_t{dravolith::GetLumisendPayloadRows(format, header.height)} * header.row_pitch;
  if (payload > dravolith::kLumisendMaxPayloadBytes || payload > surface.GetBufferSize()) {
    std::fprintf(stderr, "dravolith-send: %s: too large to send\n", path.c_str());
    return {};
  }
  return dravolith::EncodeLumisendImage(header, FileName(path), surface.GetData(), static_cast<size_t>(payload));
}

}  // namespace

int main(int argc, char** argv) {
  std::string host = "127.0.0.1";
  long port = 2001;
  std::string client_name;
  bool flip = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool has_value = i + 1 < argc;
    if (argument == "--host" && has_value) {
      host = argv[++i];
    } else if (argument == "--port" && has_value) {
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || port < 1 || port > 65535) {
        std::fprintf(stderr, "dravolith-send: bad port %s\n", argv[i]);
        return 2;
      }
    } else if (argument == "--name" && has_value) {
      client_name = argv[++i];
    } else if (argument == "--flip") {
      flip = true;
    } else if (argument == "-h" || argument == "--help") {
      PrintUsage();
      return 0;
    } else if (!argument.empty() && argument[0] == '-' && argument != "-") {
      PrintUsage();
      return 2;
    } else {
      files.push_back(argument);
    }
  }
  if (files.empty()) {
    PrintUsage();
    return 2;
  }

  std::vector<std::vector<uint8_t>> messages;
  if (!client_name.empty()) messages.push_back(dravolith::EncodeLumisendClientName(client_name));
  int status = 0;
  for (const std::string& path : files) {
    std::vector<uint8_t> message = MakeImageMessage(path, flip);
    if (message.empty()) {
      status = 1;
    } else {
      messages.push_back(std::move(message));
    }
  }
  if (messages.empty()) return status;
  std::string error;
  if (!dravolith::SendLumisendMessages(host, static_cast<uint32_t>(port), messages, {}, &error)) {
    std::fprintf(stderr, "dravolith-send: %s port %ld: %s\n", host.c_str(), port, error.c_str());
    return 1;
  }
  return status;
}
