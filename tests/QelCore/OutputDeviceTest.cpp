/*
 * Checks the text output devices: what the consoles, the log file and the null device write, and
 * how a redirector passes a text on to the devices attached to it. The logging tests print through
 * LogPrintf, DebugPrintf or a device's own Printf, then compare captured stdout and stderr, the
 * records of a RecordingDevice or the bytes of a file. A recorder hangs on the process-wide
 * redirector beside the real consoles, so a test that logs through it also captures the console
 * streams. The other tests cover message boxes, answered by a scripted handler instead of a user,
 * system error texts and UTF conversions.
 */
#include "QelCore/OutputDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/Platform.h"
#include "QelPlatform/MessageBox.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// Keeps what reaches Serialize, with the formatted text and the prefix apart, so a test can check
// each without parsing a console line. The members have no lock, so print to it from one thread.
struct RecordingDevice : LogOutputDevice {
  void Serialize(const char* text, const char* prefix, int severity) override {
    records.emplace_back(text, prefix, severity);
  }
  void Flush() override { ++flushes; }
  void Shutdown() override {
    ++shutdowns;
    // The base call stays in so that a recorder goes through a device's real shutdown; the
    // redirector test looks at IsClosed afterwards.
    LogOutputDevice::Shutdown();
  }
  std::vector<std::tuple<std::string, std::string, int>> records;
  int flushes = 0;
  int shutdowns = 0;
};

// Attaches a recording device to the process redirector for the length of a test.
class AttachedRecorder {
 public:
  AttachedRecorder() { GetLogOutputRedirector().AddOutputDevice(&device); }
  // The redirector was given the address of the member, so it has to be taken off before device is
  // destroyed. A destructor's body runs before the members go, which gives that order.
  ~AttachedRecorder() { GetLogOutputRedirector().RemoveOutputDevice(&device); }
  RecordingDevice device;
};

// The visual console writes to stderr and the printf console to stdout, with the same bytes, so
// each is captured on its own stream.
TEST(OutputDevice, EachConsoleDeviceWritesPrefixTextAndCrLf) {
  const char* text = "[IOpenGLResource::GetOpenGLID] Invalid call.";
  const std::string expected = std::string("Qel: ") + text + "\r\n";

  testing::internal::CaptureStderr();
  GetVisualOutputConsole().Printf(0, "%s", text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);

  testing::internal::CaptureStdout();
  GetPrintfOutputConsole().Printf(0, "%s", text);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

  // Through the process redirector: both consoles, once each.
  testing::internal::CaptureStdout();
  // googletest allows one open capture per stream. Both streams can be captured together, but each
  // must be read before it is captured again.
  testing::internal::CaptureStderr();
  LogPrintf(0, "%s", text);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

TEST(OutputDevice, FormattedTextsReachTheDevicesUnchanged) {
  // At 300 characters, or 306 with the "%s%s%s" tail, a cut at a fixed buffer of, say, 256 would
  // show.
  const std::string long_text(300, 'x');
  const struct {
    std::string written;
    std::string expected;
  } cases[] = {
      {"", ""},
      {"100%d done %s %n", "100%d done %s %n"},
      {long_text, long_text},
      {long_text + "%s%s%s", long_text + "%s%s%s"},
  };
  for (const auto& c : cases) {
    AttachedRecorder recorder;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The text goes in as the argument of "%s", so its own percent signs must come out as plain
    // characters. A second formatting pass on the way to a device would take "%d" or "%n" for
    // directives.
    LogPrintf(2, "%s", c.written.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // Read and thrown away: the stdout capture has to end before the next round opens a new one.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(recorder.device.records.size(), 1u) << c.written;
    EXPECT_EQ(std::get<0>(recorder.device.records[0]), c.expected);
    EXPECT_EQ(std::get<1>(recorder.device.records[0]), "Qel");
    EXPECT_EQ(std::get<2>(recorder.device.records[0]), 2);
    EXPECT_EQ(err, "Qel: " + c.expected + "\r\n");
  }
}

TEST(OutputDevice, LongFormatsAndSixtyFourBitValuesFormatWhole) {
  AttachedRecorder recorder;
  const uint64_t big = 0x123456789ABCDEF0ull;
  // The dashes push the numbers past the 270th character, so a shortened line loses them. Both
  // values need 64 bits: cut to 32, big would print as 2596069104, and -5000000000 lies below the
  // smallest 32-bit integer.
  const std::string pad(270, '-');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  LogPrintf(4, "%s|%" PRIu64 "|%" PRId64 "|%s", pad.c_str(), big, int64_t{-5000000000}, "end");
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(recorder.device.records.size(), 1u);
  EXPECT_EQ(std::get<0>(recorder.device.records[0]),
            pad + "|1311768467463790320|-5000000000|end");
}

// A record with an empty text would still print "Qel: " and a line end, so both checks are needed:
// empty stderr for the console, and no record at all, not even an empty one, for the recorder.
TEST(OutputDevice, NothingIsWrittenForNullOrBrokenFormats) {
  AttachedRecorder recorder;
  testing::internal::CaptureStderr();
  LogPrintf(0, nullptr);
  DebugPrintf(nullptr);
  // A wide character the C locale cannot convert makes the formatting itself fail.
  LogPrintf(0, "%ls", L"\xFF10");
  DebugPrintf("%ls", L"\xFF10");
  // Straight to the device, past the redirector: the device's own Printf has to give up as well.
  recorder.device.Printf(0, "%ls", L"\xFF10");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(recorder.device.records.empty());
}

TEST(OutputDevice, DebugPrintfAddsNoPrefixOrLineEnd) {
  testing::internal::CaptureStderr();
  // The doubled percent sign shows that the text is formatted exactly once.
  DebugPrintf("plain %d%%", 7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plain 7%");
}

TEST(OutputDevice, RedirectorKeepsOneEntryPerDeviceInOrder) {
  // A redirector of its own, so that the shutdown below leaves the process-wide one working for
  // other tests.
  LogOutputRedirector redirector;
  RecordingDevice a, b, c;
  redirector.AddOutputDevice(&a);
  redirector.AddOutputDevice(&b);
  // Adding a device again leaves one entry, which the single record of "one" in a confirms; the
  // null pointer that follows is skipped.
  redirector.AddOutputDevice(&a);
  redirector.AddOutputDevice(nullptr);
  redirector.AddOutputDevice(&c);
  redirector.RemoveOutputDevice(&b);
  redirector.RemoveOutputDevice(&b);  // not attached any more: nothing changes
  EXPECT_TRUE(redirector.IsAttached(&a));
  EXPECT_FALSE(redirector.IsAttached(&b));
  EXPECT_TRUE(redirector.IsAttached(&c));

  redirector.Printf(1, "one");
  EXPECT_EQ(a.records.size(), 1u);
  EXPECT_TRUE(b.records.empty());
  EXPECT_EQ(c.records.size(), 1u);

  // A disabled redirector drops the text instead of holding it back: after it is enabled again, a
  // still has one record.
  redirector.SetEnabled(false);
  redirector.Printf(1, "dropped");
  redirector.SetEnabled(true);
  EXPECT_EQ(a.records.size(), 1u);

  redirector.Flush();
  EXPECT_EQ(a.flushes, 1);
  EXPECT_EQ(c.flushes, 1);

  // Shutdown reaches the devices still attached and also detaches them, as the IsAttached check
  // below shows.
  redirector.Shutdown();
  EXPECT_EQ(a.shutdowns, 1);
  EXPECT_EQ(c.shutdowns, 1);
  EXPECT_TRUE(a.IsClosed());
  EXPECT_FALSE(redirector.IsAttached(&a));
  // A closed device drops what it is asked to print.
  a.Printf(0, "late");
  EXPECT_EQ(a.records.size(), 1u);
}

TEST(OutputDevice, DisabledDevicesWriteNothing) {
  // Local consoles, so the process-wide ones stay enabled for other tests.
  VisualOutputConsole visual;
  PrintfOutputConsole console;
  visual.SetEnabled(false);
  console.SetEnabled(false);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  visual.Printf(0, "x");
  console.Printf(0, "x");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(OutputDevice, LinesFromManyThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  const std::string body(280, 'z');
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it while the threads run; body is shared by reference
    // and is only read.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) LogPrintf(4, "%d:%s", t, body.c_str());
    });
  }
  // The writers must be finished before the captures end, or late lines would be missing from the
  // count.
  for (auto& thread : threads) thread.join();
  std::string outputs[] = {testing::internal::GetCapturedStderr(),
                           testing::internal::GetCapturedStdout()};
  for (const std::string& output : outputs) {
    std::istringstream lines(output);
    std::string line;
    int count = 0;
    while (std::getline(lines, line, '\n')) {
      // 5 characters of "Qel: ", a digit and a colon, 280 of body and the '\r' that getline leaves
      // make 288. The 2 relies on one-digit thread numbers, so more than ten threads would break
      // it.
      ASSERT_EQ(line.size(), 5u + 2u + body.size() + 1u);
      ASSERT_EQ(line.substr(0, 5), "Qel: ");
      ASSERT_EQ(line.back(), '\r');
      ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
  }
}

TEST(OutputDevice, ConsoleAttributesBySeverity) {
  // Severities 0 to 4 have an attribute; 5 and -1, just outside that range on either side, give
  // -1.
  const std::pair<int, int> table[] = {{0, 0xBC}, {1, 0x0C}, {2, 0x0E}, {3, 0x0A},
                                       {4, 0x0F}, {5, -1},   {-1, -1}};
  for (auto [severity, attribute] : table)
    EXPECT_EQ(PrintfOutputConsole::GetSeverityAttribute(severity), attribute) << severity;
}

// Answers message boxes in place of a user for as long as it lives, and notes what the last one
// showed. The handler captures this, so the object must stay where it was built, and the
// destructor clears the handler before the fields go.
class ScriptedMessageBox {
 public:
  explicit ScriptedMessageBox(int answer) {
    platform::SetMessageBoxHandlerForTesting(
        [this, answer](const std::string& text, const std::string& caption, uint32_t style) {
          ++shown;
          last_text = text;
          last_caption = caption;
          last_style = style;
          return answer;
        });
  }
  ~ScriptedMessageBox() { platform::SetMessageBoxHandlerForTesting(nullptr); }
  int shown = 0;
  std::string last_text;
  std::string last_caption;
  uint32_t last_style = 0;
};

TEST(OutputDevice, MessageBoxAnswersByKindAndButton) {
  using namespace platform;
  // pressed is the button number the platform returns and answer the library's own number for it,
  // which does not depend on the kind: Cancel gives 1 in kinds 2, 3 and 4, and Yes gives 5 in
  // kinds 1 and 3. Kind 9 is unknown and gets the single OK button of kind 0.
  const struct {
    int kind;
    int pressed;
    int answer;
    uint32_t buttons;
  } cases[] = {
      {0, IDOK, 0, MB_OK},
      {9, IDOK, 0, MB_OK},
      {1, IDYES, 5, MB_YESNO},
      {1, IDNO, 6, MB_YESNO},
      {2, IDOK, 0, MB_OKCANCEL},
      {2, IDCANCEL, 1, MB_OKCANCEL},
      {3, IDYES, 5, MB_YESNOCANCEL},
      {3, IDNO, 6, MB_YESNOCANCEL},
      {3, IDCANCEL, 1, MB_YESNOCANCEL},
      {4, IDCANCEL, 1, MB_CANCELTRYCONTINUE},
      {4, IDTRYAGAIN, 9, MB_CANCELTRYCONTINUE},
      {4, IDCONTINUE, 10, MB_CANCELTRYCONTINUE},
      {5, IDABORT, 2, MB_ABORTRETRYIGNORE},
      {5, IDRETRY, 3, MB_ABORTRETRYIGNORE},
      {5, IDIGNORE, 4, MB_ABORTRETRYIGNORE},
  };
  for (const auto& c : cases) {
    ScriptedMessageBox box(c.pressed);
    EXPECT_EQ(ShowMessageBox(nullptr, "Info", c.kind, 2, 0, "%s", "50% done"), c.answer)
        << c.kind << " " << c.pressed;
    EXPECT_EQ(box.shown, 1);
    EXPECT_EQ(box.last_text, "50% done");
    EXPECT_EQ(box.last_caption, "Info");
    // The style carries the icon bits too, so the mask leaves just the buttons to compare.
    EXPECT_EQ(box.last_style & MB_TYPEMASK, c.buttons);
  }
}

TEST(OutputDevice, MessageBoxIcons) {
  using namespace platform;
  // Numbers outside 0 to 7, here 8 and -1, fall back to the information icon.
  const std::pair<int, uint32_t> icons[] = {
      {0, MB_ICONWARNING}, {1, MB_ICONWARNING},     {2, MB_ICONINFORMATION}, {3, MB_ICONINFORMATION},
      {4, MB_ICONQUESTION}, {5, MB_ICONERROR},      {6, MB_ICONERROR},       {7, MB_ICONERROR},
      {8, MB_ICONINFORMATION}, {-1, MB_ICONINFORMATION}};
  for (auto [icon, style] : icons) {
    ScriptedMessageBox box(IDOK);
    ShowMessageBox(nullptr, "Error", 0, icon, 0, "x");
    EXPECT_EQ(box.last_style & MB_ICONMASK, style) << icon;
  }
}

TEST(OutputDevice, MessageBoxThatCannotBeFormattedIsDismissedNotConfirmed) {
  // kind -> answer: no box is shown, and no kind with a Cancel or No answers OK or Yes.
  const std::pair<int, int> cases[] = {{0, 0}, {1, 6}, {2, 1}, {3, 1}, {4, 1}, {5, 2}};
  for (auto [kind, answer] : cases) {
    // If a box were shown after all, it would be answered with Yes. The expected numbers are those
    // of the refusing buttons instead: 6 for No, 1 for Cancel, 2 for Abort. Kind 0 has nothing but
    // OK and gives 0.
    ScriptedMessageBox box(platform::IDYES);
    EXPECT_EQ(ShowMessageBox(nullptr, "Error", kind, 6, 0, "%ls", L"\xFF10"), answer) << kind;
    EXPECT_EQ(box.shown, 0);
  }
}

TEST(OutputDevice, SystemErrorTexts) {
  EXPECT_EQ(GetSystemErrorText(ENOENT), "No such file or directory");
  // -1 asks for the text of the current errno, so nothing that could change errno may come between
  // this line and the call.
  errno = EACCES;
  EXPECT_EQ(GetSystemErrorText(-1), "Permission denied");
  // An unknown number gives an empty text, not a general phrase.
  EXPECT_EQ(GetSystemErrorText(987654), "");
}

TEST(OutputDevice, LogFileWritesThroughItsWriterAndClosesWithATimeStamp) {
  test::ScratchDir dir;
  const std::string path = dir.Path("log.txt");
  LogFileOutput device;
  // Without a writer the text is dropped, not kept for later: the file has to begin with "first
  // 1%".
  device.Printf(0, "before any writer");
  device.SetWriter(GetFileManager().CreateFileWriter(path, 0, &GetNullOutput()), path);
  EXPECT_EQ(device.GetFileName(), path);
  device.Printf(1, "first %d%%", 1);
  device.Printf(4, "%s", std::string(300, 'y').c_str());
  device.Shutdown();
  EXPECT_TRUE(device.HasShutDown());
  // Must not reach the file: its letters would end up in the stamp checked below, which allows
  // digits, colons, slashes and spaces.
  device.Printf(0, "after shutdown");

  std::ifstream in(path, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string expected_start = "Qel: first 1%\r\nQel: " + std::string(300, 'y') + "\r\n";
  ASSERT_EQ(content.substr(0, expected_start.size()), expected_start);
  // The closing line carries the local time, "h:m:s: d/m/y".
  const std::string closing = content.substr(expected_start.size());
  const std::string closing_start = "Qel: Log file closed, ";
  // Needs more than the opening words and the final CR LF, so that the length worked out for stamp
  // below cannot wrap below zero.
  ASSERT_GT(closing.size(), closing_start.size() + 2) << closing;
  EXPECT_EQ(closing.substr(0, closing_start.size()), closing_start);
  EXPECT_EQ(closing.substr(closing.size() - 2), "\r\n");
  const std::string stamp = closing.substr(closing_start.size(), closing.size() - closing_start.size() - 2);
  // Two colons part the time and a third follows it.
  EXPECT_EQ(std::count(stamp.begin(), stamp.end(), ':'), 3) << stamp;
  EXPECT_EQ(std::count(stamp.begin(), stamp.end(), '/'), 2) << stamp;
  EXPECT_EQ(stamp.find_first_not_of("0123456789:/ "), std::string::npos) << stamp;
}

TEST(OutputDevice, TextConversionWrappers) {
  // The two converters differ on the last row, which holds a lone low surrogate: Utf8String writes
  // it as the three bytes ED B0 80, while WideToUtf8 gives up the whole text. The literal is split
  // before the b because a hex escape would otherwise take the b as another digit.
  const struct {
    std::u16string utf16;
    std::string lenient_utf8;  // Utf8String
    std::string strict_utf8;   // WideToUtf8
  } cases[] = {
      {u"", "", ""},
      {u"plain", "plain", "plain"},
      {u"\u00e9\u4e2d\U0001F600", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", "\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80"},
      {std::u16string(u"a") + char16_t(0xDC00) + u"b", "a\xed\xb0\x80" "b", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8String(c.utf16).GetString(), c.lenient_utf8);
    EXPECT_EQ(WideToUtf8(c.utf16), c.strict_utf8);
  }
  EXPECT_EQ(Utf16String("\xc3\xa9\xf0\x9f\x98\x80").GetString(), u"\u00e9\U0001F600");
  // Illegal input gives nothing; a text cut inside its last character keeps what came before.
  EXPECT_EQ(Utf16String("a\xc3\x28" "b").GetString(), u"");
  EXPECT_EQ(Utf16String("ab\xc3").GetString(), u"ab");
  EXPECT_EQ(Utf16String("").GetString(), u"");
}

TEST(OutputDevice, NullOutputIsSilent) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  GetNullOutput().Printf(0, "nothing");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace qel
