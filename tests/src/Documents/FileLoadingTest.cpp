// Files decoded on a few workers at once and made into items on the window thread in order: order, the
// multi-layer item's rows, the busy state, files that cannot be read, loads that run at once, how many
// decoded files wait, the memory budget the decoders share, and a controller deleted while its decoders read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/DecodeBudget.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Popups/MessagePopup.h"
#include "Qel/Text/StaticTextBox.h"
#include "support/RecordingImageCanvas.h"
#include "QelCore/OutputDevice.h"
#include "Settings/DravolithConfig.h"
#include "support/CodecSamples.h"
#include "support/DdsWriter.h"
#include "support/LibraryRedirect.h"
#include "support/LogRecorder.h"
#include "support/ResidentMemory.h"
#include "support/ScratchDir.h"
#include "support/SettingsHome.h"
#include "support/WindowThreadHarness.h"
#include "support/ControllerLoads.h"

namespace dravolith {
namespace {

const ::testing::Environment* const loading_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// A 2 × 2 OpenEXR file with one half channel per name.
void WriteLayeredExr(const std::string& path, const std::vector<std::string>& channels) {
  Imf::Header header(2, 2);
  Imf::FrameBuffer frame;
  static std::vector<uint16_t> pixels(4, 0x3c00);  // 1.0 in half
  for (const std::string& name : channels) {
    header.channels().insert(name, Imf::Channel(Imf::HALF));
    frame.insert(name, Imf::Slice(Imf::HALF, reinterpret_cast<char*>(pixels.data()), 2, 4));
  }
  Imf::OutputFile out(path.c_str(), header);
  out.setFrameBuffer(frame);
  out.writePixels(2);
}

std::vector<uint8_t> SmallPng(uint32_t seed) {
  qel::test::PngOptions png;
  png.width = 5;
  png.height = 3;
  png.seed = seed;
  return qel::test::EncodePng(png);
}

// Log lines that mention a text, seen from whichever thread logs them (the loading worker's lines come
// from its own thread); attached for the length of a scope.
class LogLineWatch : public qel::LogOutputDevice {
 public:
  explicit LogLineWatch(std::string text) : text_(std::move(text)) { qel::GetLogOutputRedirector().AddOutputDevice(this); }
  ~LogLineWatch() override { qel::GetLogOutputRedirector().RemoveOutputDevice(this); }
  void Serialize(const char* text, const char* /*prefix*/, int /*severity*/) override {
    if (!text || !std::strstr(text, text_.c_str())) return;
    {
      std::lock_guard lock(mutex_);
      seen_ = true;
    }
    seen_changed_.notify_all();
  }
  // Whether such a line came, waiting for one up to timeout_ms.
  bool WaitSeen(uint32_t timeout_ms) {
    std::unique_lock lock(mutex_);
    return seen_changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return seen_; });
  }

 private:
  std::string text_;
  std::mutex mutex_;
  std::condition_variable seen_changed_;
  bool seen_ = false;
};

// Holds the decoder that logs a line naming `gate` inside that log call until Open (a missing file's line
// comes from the decoder that read it), while recording which of the `watched` names other lines named.
class DecodeGate : public qel::LogOutputDevice {
 public:
  DecodeGate(std::string gate, std::vector<std::string> watched)
      : gate_(std::move(gate)), watched_(std::move(watched)), seen_(watched_.size(), false) {
    qel::GetLogOutputRedirector().AddOutputDevice(this);
  }
  // A held decoder is let go and has left Serialize before the gate goes.
  ~DecodeGate() override {
    Open();
    {
      std::unique_lock lock(mutex_);
      changed_.wait_for(lock, std::chrono::seconds(60), [this] { return inside_ == 0; });
    }
    qel::GetLogOutputRedirector().RemoveOutputDevice(this);
  }
  void Serialize(const char* text, const char* /*prefix*/, int /*severity*/) override {
    if (!text) return;
    std::unique_lock lock(mutex_);
    ++inside_;
    struct Leave {
      DecodeGate& gate;
      ~Leave() {
        --gate.inside_;
        gate.changed_.notify_all();
      }
    } leave{*this};
    for (size_t i = 0; i < watched_.size(); ++i) {
      if (std::strstr(text, watched_[i].c_str())) seen_[i] = true;
    }
    changed_.notify_all();
    if (!std::strstr(text, gate_.c_str())) return;
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(60), [this] { return opened_; });
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return held_; });
  }
  // Whether lines named the first `count` watched names, waiting for them up to 30 s.
  bool WaitSeen(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
      return std::all_of(seen_.begin(), seen_.begin() + static_cast<std::ptrdiff_t>(count), [](bool s) { return s; });
    });
  }
  std::vector<bool> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  void Open() {
    {
      std::lock_guard lock(mutex_);
      opened_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::string gate_;
  std::vector<std::string> watched_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> seen_;
  bool held_ = false;
  bool opened_ = false;
  int inside_ = 0;
};

// A controller on a window thread of its own, with a recording canvas and file list; what it reports is
// recorded on the window thread and read through Call.
class FileLoading : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.ok());
    ASSERT_TRUE(harness.Call([this] {
      controller = std::make_unique<ImageController>(&canvas);
      list = std::make_unique<test::FileListRecord>(*controller);
      controller->image_changed.connect([this](ImageItemInfo info) {
        events.push_back("changed " + info.file_name);
        ++items_shown;
        // The worker waits while its file becomes an item: nothing else of this load is queued.
        most_waiting = std::max(most_waiting, controller->GetWaitingRequestCount());
      });
      controller->fit_mode_changed.connect([this](bool fit) { events.push_back(fit ? "fitted" : "actual"); });
    }));
  }
  void TearDown() override {
    harness.Call([this] {
      if (popup) controller->SetMessagePopup(nullptr);
      popup.reset();
      list.reset();
      controller.reset();
    });
  }

  // A message popup for the controller's reports, and the text it shows (empty while it is hidden).
  bool AttachMessagePopup() {
    return harness.Call([this] {
      popup = std::make_unique<MessagePopup>(controller.get());
      controller->SetMessagePopup(popup.get());
    });
  }
  std::string ShownMessage() {
    std::string text;
    harness.Call([&] { text = popup->IsVisible() ? popup->GetLabel()->GetText() : ""; });
    return text;
  }

  // Starts the loads in one window-thread call; answers whether the controller said it was busy then.
  bool Load(const std::vector<std::vector<std::string>>& loads) {
    bool busy = false;
    EXPECT_TRUE(harness.Call([&] {
      for (const auto& paths : loads) controller->LoadFiles(paths);
      busy = controller->IsLoadingFiles();
    }));
    return busy;
  }
  bool WaitUntilLoaded() { return test::WaitUntilLoaded(harness, controller); }
  // File name and status of each item, in list order.
  std::vector<std::string> Items() {
    std::vector<std::string> items;
    harness.Call([&] {
      for (const auto& item : controller->GetItems()) {
        items.push_back(item->GetImageInfo().file_name + " " + std::to_string(item->GetStatus()));
      }
    });
    return items;
  }

  qel::test::WindowThreadHarness harness{qel::test::WindowThreadHarness::Options{}};
  qel::test::ScratchDir files;
  test::RecordingImageCanvas canvas;
  std::unique_ptr<ImageController> controller;
  std::unique_ptr<test::FileListRecord> list;
  std::unique_ptr<MessagePopup> popup;
  std::vector<std::string> events;
  std::size_t most_waiting = 0;
  std::atomic<int> items_shown{0};
};

TEST_F(FileLoading, FilesArriveInOrderAndAMultiLayerFileGetsItsRows) {
  const std::string png = files.WriteFile("a.png", SmallPng(1));
  const std::string exr = files.Path("two-layer.exr");
  WriteLayeredExr(exr, {"A.R", "G"});
  ASSERT_TRUE(harness.Call([] { DravolithConfig::GetInstance()->SetBool("rendering", "load_images_scaled_to_canvas", true); }));

  EXPECT_TRUE(Load({{png, files.Path("missing.png"), exr}}));
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.png 1", "two-layer.exr 1"}));
  ASSERT_TRUE(harness.Call([&] {
    EXPECT_EQ(events, (std::vector<std::string>{"changed a.png", "fitted", "changed two-layer.exr", "fitted"}));
    EXPECT_EQ(most_waiting, 0u);
    std::shared_ptr<ImageItem> current = controller->GetCurrentImage();
    ASSERT_TRUE(current && current->IsMultiLayer());
    EXPECT_EQ(controller->GetCurrentPosition(), 2);
    EXPECT_EQ(current->GetFilePath(), exr);
    std::vector<std::string> children;
    for (qel::ListNode* node = current->list_cell_->GetFirstChild(); node; node = node->GetNextSibling()) {
      children.push_back(test::FileListRecord::Label(qel::ListEntry::FromNode(node)));
    }
    EXPECT_EQ(children, (std::vector<std::string>{"G", "A.R"}));
    EXPECT_EQ(canvas.calls.front(), "Busy 1000");
    DravolithConfig::GetInstance()->SetBool("rendering", "load_images_scaled_to_canvas", false);
  }));
}

// The worker goes on to the next file while the window thread makes the last one into an item: the missing
// file after a.png is reported while a.png's item is still being shown.
TEST_F(FileLoading, TheNextFileIsReadWhileTheLastBecomesAnItem) {
  const std::string a = files.WriteFile("a.png", SmallPng(5));
  const std::string b = files.WriteFile("b.png", SmallPng(6));
  LogLineWatch missing_reported("gone.png");
  bool reported_meanwhile = false;
  sigc::connection watch;
  ASSERT_TRUE(harness.Call([&] {
    watch = controller->image_changed.connect([&](ImageItemInfo info) {
      if (info.file_name == "a.png") reported_meanwhile = missing_reported.WaitSeen(20000);
    });
  }));
  Load({{a, files.Path("gone.png"), b}});
  ASSERT_TRUE(WaitUntilLoaded());
  harness.Call([&] { watch.disconnect(); });
  EXPECT_TRUE(reported_meanwhile);
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.png 1", "b.png 1"}));
  harness.Call([&] { EXPECT_EQ(most_waiting, 0u); });
}

TEST_F(FileLoading, AnEmptyListStillRunsAWorkerAndRelativePathsBecomeAbsolute) {
  EXPECT_TRUE(Load({{}}));
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), std::vector<std::string>{});

  // A bare name is read from the working directory, and the item keeps the whole path.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(files.Root());
  files.WriteFile("here.png", SmallPng(2));
  Load({{"here.png"}});
  ASSERT_TRUE(WaitUntilLoaded());
  std::filesystem::current_path(before);
  EXPECT_EQ(Items(), std::vector<std::string>{"here.png 1"});
  harness.Call([&] { EXPECT_EQ(controller->GetCurrentImage()->GetFilePath(), files.Path("here.png")); });
}

TEST_F(FileLoading, WhatCannotBeReadIsSkippedAndTheRestLoads) {
  const std::string good = files.WriteFile("good.png", SmallPng(3));
  const std::string other = files.WriteFile("other.png", SmallPng(4));
  qel::test::DdsDescription description;
  description.width = description.height = 64;
  const std::vector<uint8_t> dds = qel::test::MakeDds(description, std::vector<uint8_t>(64 * 64 * 4, 7));
  // The header and a few texels: a DDS file whose data ends early.
  const std::string truncated = files.WriteFile("truncated.dds", dds.data(), 160);
  const std::string fifo = files.Path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(files.Path("folder.png"));
  const std::string noise = files.WriteFile("noise.png", qel::test::RandomBytes(300, 5));

  Load({{good, files.Path("missing.png"), files.Path("folder.png"), fifo, "/dev/zero", truncated, noise, "", good,
         other}});
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), (std::vector<std::string>{"good.png 1", "truncated.dds 2", "good.png 1", "other.png 1"}));
  harness.Call([&] {
    EXPECT_EQ(controller->GetCurrentPosition(), 4);
    EXPECT_EQ(most_waiting, 0u);
  });
}

TEST_F(FileLoading, TwoLoadsAtOnceDeliverEveryFileOnce) {
  std::vector<std::string> first, second;
  for (int i = 0; i < 3; ++i) {
    first.push_back(files.WriteFile("a" + std::to_string(i) + ".png", SmallPng(10 + i)));
    second.push_back(files.WriteFile("b" + std::to_string(i) + ".png", SmallPng(20 + i)));
  }
  for (int round = 0; round < 100; ++round) {
    SCOPED_TRACE(round);
    Load({first, second});
    ASSERT_TRUE(WaitUntilLoaded());
    std::map<std::string, int> seen;
    for (const std::string& item : Items()) ++seen[item];
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [item, count] : seen) EXPECT_EQ(count, 1) << item;
    // Each load keeps its own order.
    std::vector<std::string> order_a, order_b;
    for (const std::string& item : Items()) (item[0] == 'a' ? order_a : order_b).push_back(item);
    EXPECT_EQ(order_a, (std::vector<std::string>{"a0.png 1", "a1.png 1", "a2.png 1"}));
    EXPECT_EQ(order_b, (std::vector<std::string>{"b0.png 1", "b1.png 1", "b2.png 1"}));
    harness.Call([&] { controller->CloseAllImages(); });
  }
}

TEST_F(FileLoading, AControllerDeletedWhileItLoadsStopsItsWorkers) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) paths.push_back(files.WriteFile("m" + std::to_string(i) + ".png", SmallPng(30 + i)));
  // Deleted in the same call that started the loads: the workers are still reading.
  ASSERT_TRUE(harness.Call([&] {
    controller->LoadFiles(paths);
    controller->LoadFiles(paths);
    list.reset();
    controller.reset();
  }));
  // The window thread goes on serving its loop, and the ended workers' threads are cleaned up.
  ASSERT_TRUE(harness.Call([] {}));
}

// The first file's decoder is held while the others go on: later files are decoded meanwhile, yet none
// becomes an item before the first is done, and all arrive in the order given.
TEST_F(FileLoading, LaterFilesDecodeWhileAnEarlierOneIsReadAndStillArriveInOrder) {
  if (LoadDecoderCount(5) < 3) GTEST_SKIP() << "fewer than three cores";
  const std::string a = files.WriteFile("a.png", SmallPng(40));
  const std::string b = files.WriteFile("b.png", SmallPng(41));
  const std::string c = files.WriteFile("c.png", SmallPng(42));
  DecodeGate gate("gone0.png", {"gone2.png"});
  Load({{files.Path("gone0.png"), a, files.Path("gone2.png"), b, c}});
  ASSERT_TRUE(gate.WaitHeld());
  EXPECT_TRUE(gate.WaitSeen(1)) << "the third file was not read while the first was";
  EXPECT_EQ(items_shown.load(), 0) << "a later file became an item before the first was done";
  gate.Open();
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.png 1", "b.png 1", "c.png 1"}));
  harness.Call([&] {
    EXPECT_EQ(events, (std::vector<std::string>{"changed a.png", "actual", "changed b.png", "actual", "changed c.png",
                                                "actual"}));
    EXPECT_EQ(controller->GetCurrentPosition(), 3);
    EXPECT_EQ(most_waiting, 0u);
  });
}

// While the first file is held, only as many files as there are decoders are taken up: the files after
// them are not read until the first one's turn has passed.
TEST_F(FileLoading, AtMostOneDecodedFilePerDecoderWaits) {
  const size_t decoders = LoadDecoderCount(64);
  const size_t count = decoders + 3;
  ASSERT_EQ(LoadDecoderCount(count), decoders);
  std::vector<std::string> paths, watched;
  for (size_t i = 0; i < count; ++i) {
    paths.push_back(files.Path("gone" + std::to_string(i) + ".png"));
    if (i > 0) watched.push_back("gone" + std::to_string(i) + ".png");
  }
  DecodeGate gate("gone0.png", watched);
  Load({paths});
  ASSERT_TRUE(gate.WaitHeld());
  // The other decoders read files 1 to decoders - 1; a decoder that did not wait for its turn would go on.
  ASSERT_TRUE(gate.WaitSeen(decoders - 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::vector<bool> seen = gate.Seen();
  for (size_t i = decoders; i < count; ++i) EXPECT_FALSE(seen[i - 1]) << watched[i - 1] << " read out of turn";
  gate.Open();
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), std::vector<std::string>{});
  // Once the first is done the rest are read.
  EXPECT_TRUE(gate.WaitSeen(watched.size()));
}

// The controller is deleted while one decoder is held inside a file and the others read: deleting waits
// for every decoder, then the window thread goes on, and nothing the decoders touch is freed under them.
TEST_F(FileLoading, DeletingTheControllerWhileSeveralDecodeStopsThemAll) {
  std::vector<std::string> paths{files.Path("gone0.png")};
  for (int i = 0; i < 30; ++i) paths.push_back(files.WriteFile("d" + std::to_string(i) + ".png", SmallPng(60 + i)));
  DecodeGate gate("gone0.png", {});
  Load({paths});
  ASSERT_TRUE(gate.WaitHeld());
  std::thread deleter([&] {
    harness.Call([&] {
      list.reset();
      controller.reset();
    }, 60000);
  });
  // Opened once the deletion has most likely begun; opened earlier, the test only shows less.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  gate.Open();
  deleter.join();
  bool deleted = false;
  ASSERT_TRUE(harness.Call([&] { deleted = controller == nullptr; }));
  EXPECT_TRUE(deleted);
}

// With a budget smaller than two images, the second file waits for its part while the first is held (and
// the file after it is not even taken up), whether the first fits the budget or is larger than all of it;
// two loads on a tiny budget still both finish.
TEST_F(FileLoading, DecodersWaitForTheSharedBudgetAndAFileLargerThanItLoadsAlone) {
  if (LoadDecoderCount(3) < 2) GTEST_SKIP() << "one core";
  const std::string a = files.WriteFile("a.png", SmallPng(70));  // 5 x 3 RGBA8: 60 bytes
  const std::string b = files.WriteFile("b.png", SmallPng(71));
  for (const int64_t limit : {int64_t{100}, int64_t{10}}) {
    SCOPED_TRACE(limit);
    DecodeBudget budget(limit);
    LogLineWatch third_read("gone3.png");
    int64_t held_at_a = -1;
    bool third_read_meanwhile = true;
    sigc::connection watch;
    ASSERT_TRUE(harness.Call([&] {
      controller->CloseAllImages();
      controller->SetDecodeBudget(&budget);
      watch = controller->image_changed.connect([&](ImageItemInfo info) {
        if (info.file_name != "a.png" || held_at_a >= 0) return;
        held_at_a = budget.GetHeld();
        third_read_meanwhile = third_read.WaitSeen(300);
      });
    }));
    Load({{a, b, files.Path("gone3.png")}});
    ASSERT_TRUE(WaitUntilLoaded());
    EXPECT_EQ(held_at_a, 60) << "only the first file's decoded bytes are held while it becomes an item";
    EXPECT_FALSE(third_read_meanwhile) << "a file was taken up while the one before waited for its part";
    EXPECT_EQ(Items(), (std::vector<std::string>{"a.png 1", "b.png 1"}));
    Load({{a, b}, {b, a}});
    ASSERT_TRUE(WaitUntilLoaded());
    EXPECT_EQ(Items().size(), 6u);
    EXPECT_EQ(budget.GetHeld(), 0);
    harness.Call([&] {
      watch.disconnect();
      controller->SetDecodeBudget(&DecodeBudget::Shared());
    });
  }
}

// Fifty images of two sizes opened one after another and each closed: once the first has come and gone, the
// process's resident memory stays within a tenth of what it was then.
TEST_F(FileLoading, OpeningAndClosingFiftyImagesGivesTheirMemoryBack) {
  std::string paths[2];
  const uint32_t sides[2] = {1024, 512};
  for (int i = 0; i < 2; ++i) {
    qel::test::DdsDescription description;
    description.width = description.height = sides[i];
    std::vector<uint8_t> texels(size_t{sides[i]} * sides[i] * 4);
    for (size_t t = 0; t < texels.size(); ++t) texels[t] = static_cast<uint8_t>(t * 131 + i);
    paths[i] = files.WriteFile("memory" + std::to_string(i) + ".dds", qel::test::MakeDds(description, texels));
  }
  const auto open_and_close = [&](int i) {
    Load({{paths[i % 2]}});
    ASSERT_TRUE(WaitUntilLoaded());
    ASSERT_TRUE(harness.Call([&] {
      ASSERT_EQ(controller->GetItemCount(), 1u);
      controller->CloseAllImages();
      // As the file list does once all are closed: its rows held the items.
      list->rows.clear();
    }));
  };
  open_and_close(0);
  const int64_t after_first = qel::test::SettledResidentBytes();
  ASSERT_GT(after_first, 0);
  for (int i = 1; i < 50; ++i) open_and_close(i);
  const int64_t after_all = qel::test::SettledResidentBytes();
  EXPECT_LE(after_all, after_first + after_first / 10)
      << "resident after the first image " << (after_first >> 20) << " MiB, after fifty " << (after_all >> 20)
      << " MiB";
}

TEST_F(FileLoading, FilesThatGiveNothingAreLoggedOnceAndNamedInOneMessageWhenTheLoadEnds) {
  const std::string good = files.WriteFile("good.png", SmallPng(7));
  const std::string empty = files.WriteFile("empty.png", std::vector<uint8_t>{});
  const std::string noise = files.WriteFile("noise.png", qel::test::RandomBytes(300, 9));
  std::filesystem::create_directories(files.Path("folder.png"));
  ASSERT_TRUE(AttachMessagePopup());

  {
    qel::test::LogNameCount log({"missing.png", "folder.png", "empty.png", "noise.png", "good.png"});
    Load({{good, files.Path("missing.png"), files.Path("folder.png"), empty, noise}});
    ASSERT_TRUE(WaitUntilLoaded());
    EXPECT_EQ(log.Counts(), (std::vector<int>{1, 1, 1, 1, 0}));
  }
  EXPECT_EQ(Items(), (std::vector<std::string>{"good.png 1"}));
  EXPECT_EQ(ShownMessage(),
            "Cannot open 4 files:\n"
            "\"missing.png\": the file does not exist\n"
            "\"folder.png\": it is a folder\n"
            "\"empty.png\": the file is empty\n"
            "\"noise.png\": not an image the viewer reads, or damaged or cut short");

  // The next load's failure replaces the message; a load where every file opens shows none.
  Load({{files.Path("gone.png")}});
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(ShownMessage(), "Cannot open \"gone.png\":\nthe file does not exist");
  harness.Call([&] { popup->Hide(); });
  Load({{good}});
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(ShownMessage(), "");

  // A long list names the first few and counts the rest.
  std::vector<LoadFailure> many;
  for (int i = 0; i < 9; ++i) many.push_back({"/x/f" + std::to_string(i) + ".png", "the file does not exist"});
  const std::string message = LoadFailureMessage(many);
  EXPECT_EQ(message.rfind("Cannot open 9 files:\n", 0), 0u) << message;
  EXPECT_NE(message.find("\"f5.png\""), std::string::npos) << message;
  EXPECT_EQ(message.find("\"f6.png\""), std::string::npos) << message;
  EXPECT_NE(message.find("\nand 3 more"), std::string::npos) << message;
}

// Without the module that reads OpenEXR files such a file fails as a damaged one does: the user is told that
// no layer could be read, the rest of the load opens, and the same file opens once the module is there.
TEST_F(FileLoading, AnOpenEXRFileWithoutItsModuleFailsWithItsMessageAndOpensAfter) {
  const std::string good = files.WriteFile("good.png", SmallPng(3));
  const std::string exr = files.Path("layers.exr");
  WriteLayeredExr(exr, {"A.R", "G"});
  ASSERT_TRUE(AttachMessagePopup());
  {
    qel::test::ScopedLibraryRedirect without_the_module("libdravolith-no-such-library.so.0");
    qel::test::LogNameCount log({"layers.exr"});
    Load({{exr, good}});
    ASSERT_TRUE(WaitUntilLoaded());
    EXPECT_EQ(log.Counts(), std::vector<int>{1});
  }
  EXPECT_EQ(Items(), (std::vector<std::string>{"good.png 1"}));
  EXPECT_EQ(ShownMessage(), "Cannot open \"layers.exr\":\nno layer could be read");

  Load({{exr}});
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), (std::vector<std::string>{"good.png 1", "layers.exr 1"}));
}

// A load begun before the window thread: what has decoded when the window thread takes it over becomes items
// within that call, the rest arrive through the worker in order, each file is read once, and the failures
// of both parts are named in one message when the load ends.
TEST_F(FileLoading, AnEarlyLoadShowsWhatHasDecodedAtOnceAndTheRestInOrder) {
  // Before the take-over as many files decode as there are decoders; the third is the one held.
  if (LoadDecoderCount(4) < 3) GTEST_SKIP() << "fewer than three cores";
  const std::string a = files.WriteFile("a.png", SmallPng(11));
  const std::string c = files.WriteFile("c.png", SmallPng(12));
  std::unique_ptr<MessagePopup> popup;
  ASSERT_TRUE(harness.Call([&] {
    popup = std::make_unique<MessagePopup>(controller.get());
    controller->SetMessagePopup(popup.get());
  }));
  qel::test::LogNameCount log({"gone.png", "held.png", "a.png", "c.png"});
  // The decoder of held.png stops in its log line, before the file counts as decoded.
  auto gate = std::make_unique<DecodeGate>("held.png", std::vector<std::string>{});
  auto early = std::make_unique<EarlyLoad>(std::vector<std::string>{files.Path("gone.png"), a, files.Path("held.png"), c});
  ASSERT_TRUE(gate->WaitHeld());
  ASSERT_TRUE(qel::test::WaitFor([&] { return early->GetDecodedCount() == 2; }, 30000));
  std::vector<std::string> at_once;
  ASSERT_TRUE(harness.Call([&] {
    controller->LoadFiles(std::move(early));
    for (const auto& item : controller->GetItems()) at_once.push_back(item->GetImageInfo().file_name);
  }));
  EXPECT_EQ(at_once, (std::vector<std::string>{"a.png"}));
  gate.reset();
  ASSERT_TRUE(WaitUntilLoaded());
  EXPECT_EQ(Items(), (std::vector<std::string>{"a.png 1", "c.png 1"}));
  EXPECT_EQ(log.Counts(), (std::vector<int>{1, 1, 0, 0}));
  harness.Call([&] {
    EXPECT_EQ(popup->IsVisible() ? popup->GetLabel()->GetText() : "",
              "Cannot open 2 files:\n"
              "\"gone.png\": the file does not exist\n"
              "\"held.png\": the file does not exist");
    controller->SetMessagePopup(nullptr);
    popup.reset();
  });
}

}  // namespace
}  // namespace dravolith
