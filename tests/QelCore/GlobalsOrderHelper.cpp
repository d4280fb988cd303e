// Shows when the process globals exist: a static object of this file logs and releases a toolkit
// object in its constructor and destructor, and a log device reports its shutdown at teardown.
#include <cstdio>
#include <new>

#include "QelCore/Object.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/Platform.h"

namespace {

struct EchoDevice : qel::LogOutputDevice {
  void Serialize(const char* text, const char*, int) override { std::printf("echo: %s\n", text); }
  void Shutdown() override {
    std::printf("echo: shut down, redirector %s\n",
                qel::globals::log_output_redirector ? "alive" : "gone");
    std::fflush(stdout);
    LogOutputDevice::Shutdown();
  }
};

// Never destroyed, so the redirector can shut it down after every static object is gone.
alignas(EchoDevice) unsigned char echo_storage[sizeof(EchoDevice)];

struct StaticUser {
  StaticUser() {
    qel::GetVisualOutputConsole().SetEnabled(false);
    qel::GetPrintfOutputConsole().SetEnabled(false);
    qel::GetLogOutputRedirector().AddOutputDevice(new (echo_storage) EchoDevice);
    object = qel::ObjectRef<qel::Object>::Adopt(new qel::Object);
    qel::LogPrintf(0, "static object built");
  }
  ~StaticUser() {
    object.Release();
    qel::LogPrintf(0, "static object destroyed, %u objects left", qel::GetObjectStats().GetObjectCount());
  }
  qel::ObjectRef<qel::Object> object;
};

StaticUser static_user;

}  // namespace

int main() {
  std::printf("main\n");
  return 0;
}
