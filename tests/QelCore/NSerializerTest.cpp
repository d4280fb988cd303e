/*
 * Checks the buffered file reader and writer and the helpers that load and save a whole file as
 * text. The reader tests write known bytes, open them through the file manager and compare each
 * read with the source, with sizes chosen around a 1024-byte window. The writer tests look at the
 * file itself to see when pending bytes reach it. Errors are followed through two channels, the
 * sticky error flag and the text sent to the capturing log, so most tests check that the log stays
 * empty or holds exactly one line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/FileManager/NWindowsSerialFileReader.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelCore/OutputDevice.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// Keeps each line with its severity and drops the prefix. The two vectors grow together, so the
// same index in both belongs to one message.
class CaptureOutput : public LogOutputDevice {
 public:
  void Serialize(const char* text, const char* prefix, int severity) override {
    lines.push_back(text);
    severities.push_back(severity);
  }
  std::vector<std::string> lines;
  std::vector<int> severities;
};

std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Multiplying by 7 alone repeats every 256 bytes, so a read that is off by a whole window would
  // look right. Adding i / 256 shifts each block: byte 0 is 0, byte 256 is 1 and byte 1024 is 4.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 256) & 0xFF);
  return bytes;
}

class NSerializerTest : public ::testing::Test {
 protected:
  // Each call overwrites the same data.bin. The reader gets a pointer to log_, a fixture member
  // that outlives any reader held in a test body.
  std::unique_ptr<NSerializer> OpenReader(const std::vector<uint8_t>& bytes) {
    std::string path = scratch_.WriteFile("data.bin", bytes);
    return GetFileManager().CreateFileReader(path, kFileShareRead, &log_);
  }
  test::ScratchDir scratch_;
  CaptureOutput log_;
};

TEST_F(NSerializerTest, ReadsAcrossWindowRefillsAndDirectReads) {
  const std::vector<uint8_t> bytes = Pattern(10000);
  // Sizes below, at and above the window, so reads cross window edges and take both paths.
  const std::vector<int64_t> sizes = {4, 1019, 1, 1023, 1024, 3, 2048, 1500, 7, 1025, 0, 2};
  auto reader = OpenReader(bytes);
  ASSERT_TRUE(reader);
  EXPECT_TRUE(reader->IsReader());
  EXPECT_FALSE(reader->IsWriter());
  EXPECT_EQ(reader->GetSize(), 10000);
  int64_t position = 0;
  // The first three reads, 4 + 1019 + 1, end exactly at 1024, the window's edge. The whole list
  // adds up to 7656 bytes and leaves 2344 for the random reads.
  for (int64_t size : sizes) {
    std::vector<uint8_t> got(static_cast<size_t>(size));
    reader->Deserialize(got.data(), size);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + position)) << "read of " << size << " at " << position;
    position += size;
    EXPECT_EQ(reader->Tell(), position);
  }
  // Random small and large reads to the end of the file.
  std::mt19937 random(7);
  while (position < 10000) {
    // Roughly one read in three asks for 1024 to 2523 bytes and the others for 0 to 39, cut to
    // what is left so that the loop ends exactly at 10000. A size of 0 just takes another turn.
    // The fixed seed repeats the same sequence on each run.
    int64_t size = std::min<int64_t>(10000 - position, random() % 3 == 0 ? 1024 + random() % 1500 : random() % 40);
    std::vector<uint8_t> got(static_cast<size_t>(size));
    reader->Deserialize(got.data(), size);
    ASSERT_TRUE(std::equal(got.begin(), got.end(), bytes.begin() + position));
    position += size;
  }
  EXPECT_FALSE(reader->GetErrorFlag());
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_TRUE(reader->Close());
  EXPECT_EQ(reader->GetSize(), -1);
}

TEST_F(NSerializerTest, ReadPastTheEndDeliversTheRestThenFailsForGood) {
  auto reader = OpenReader({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  ASSERT_TRUE(reader);
  uint32_t word = 0;
  reader->DeserializeValue(word);
  reader->DeserializeValue(word);
  // Bytes 4 to 7 of the file in little-endian order: the byte read first is the lowest.
  EXPECT_EQ(word, 0x07060504u);
  // The marker value tells bytes the reader delivered from bytes it left alone. Eight of ten bytes
  // are gone, so only the first two places may change.
  uint8_t tail[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  reader->Deserialize(tail, 4);
  EXPECT_EQ(tail[0], 8);
  EXPECT_EQ(tail[1], 9);
  EXPECT_EQ(tail[2], 0xEE);
  EXPECT_TRUE(reader->GetErrorFlag());
  ASSERT_EQ(log_.lines.size(), 1u);
  // The numbers are the position reached, the bytes still missing and the file size: two of the
  // four bytes came from the file, which leaves 2 missing at 10.
  EXPECT_EQ(log_.lines[0], "ReadFile beyond EOF 10+2/10");
  EXPECT_EQ(log_.severities[0], 4);
  // Sticky: after a seek back to the start nothing more is handed out.
  reader->Seek(0, 0);
  uint8_t byte = 0xEE;
  reader->Deserialize(&byte, 1);
  EXPECT_EQ(byte, 0xEE);
  EXPECT_FALSE(reader->Close());
}

TEST_F(NSerializerTest, ZeroLengthReadAtTheEndDoesNothing) {
  auto reader = OpenReader({1, 2});
  uint16_t value = 0;
  reader->DeserializeValue(value);
  // The position is already at the end and the pointer is null, so a zero length has to return
  // before either is looked at.
  reader->Deserialize(nullptr, 0);
  EXPECT_FALSE(reader->GetErrorFlag());
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(NSerializerTest, SeeksCountFromWhatTheCallerHasRead) {
  const std::vector<uint8_t> bytes = Pattern(3000);
  auto reader = OpenReader(bytes);
  struct Case {
    int64_t offset;
    int origin;
    int64_t expected;
  };
  // After each seek four bytes are read, so origin 1 starts four bytes further on.
  const Case cases[] = {{100, 0, 100}, {-4, 1, 100}, {-8, 1, 96}, {-4, 2, 2996}, {1024, 0, 1024}, {0, 1, 1028}};
  // The rows depend on each other. Seeking to 100 and reading 4 gives 104, so -4 from there is 100
  // again; that read ends at 104 and -8 gives 96. The reader has fetched further ahead than this,
  // so a relative seek must count from the caller's position and not from the file's.
  for (const Case& c : cases) {
    EXPECT_EQ(reader->Seek(c.offset, c.origin), c.expected) << c.offset << "/" << c.origin;
    uint8_t got[4];
    reader->Deserialize(got, 4);
    EXPECT_EQ(std::memcmp(got, bytes.data() + c.expected, 4), 0) << c.offset << "/" << c.origin;
  }
  EXPECT_FALSE(reader->GetErrorFlag());
}

TEST_F(NSerializerTest, SeekPastTheEndThenLargeReadStaysInBounds) {
  const std::vector<uint8_t> bytes = Pattern(1500);
  // A read of 4 goes through the window, while 1024 and 8192 go straight to the file. The two
  // paths notice the end in different ways and log different texts, but both must fail and leave
  // the buffer alone.
  for (int64_t length : {int64_t(4), int64_t(1024), int64_t(8192)}) {
    auto reader = OpenReader(bytes);
    log_.lines.clear();
    // Going past the end is not an error in itself; only the read that follows fails.
    EXPECT_EQ(reader->Seek(1600, 0), 1600);
    std::vector<uint8_t> got(static_cast<size_t>(length), 0xEE);
    reader->Deserialize(got.data(), length);
    EXPECT_TRUE(reader->GetErrorFlag()) << length;
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint8_t b) { return b == 0xEE; })) << length;
    ASSERT_EQ(log_.lines.size(), 1u) << length;
    EXPECT_NE(log_.lines[0].find(length < 1024 ? "ReadFile beyond EOF 1600+4/1500" : "ReadFile failed: Count=0 Length="),
              std::string::npos)
        << log_.lines[0];
  }
}

TEST_F(NSerializerTest, PositionsBeyondFourGigabytesAreReportedWhole) {
  // A sparse file of 4 GiB + 10 bytes costs no disk space.
  const int64_t size = (int64_t(1) << 32) + 10;
  std::string path = scratch_.WriteFile("sparse.bin", "");
  std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
  auto reader = GetFileManager().CreateFileReader(path, kFileShareRead, &log_);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetSize(), size);
  EXPECT_EQ(reader->Seek(-2, 2), size - 2);
  uint32_t word = 0xFFFFFFFF;
  reader->DeserializeValue(word);
  // The hole in a sparse file reads as zeros. The two bytes left before the end clear the low half
  // of the word, and the high half keeps its start value.
  EXPECT_EQ(word, 0xFFFF0000u);
  ASSERT_EQ(log_.lines.size(), 1u);
  // 4294967306 is 2^32 + 10. A position cut to 32 bits would be printed as 10.
  EXPECT_EQ(log_.lines[0], "ReadFile beyond EOF 4294967306+2/4294967306");
}

TEST_F(NSerializerTest, NegativeSeekFailsAndKeepsThePosition) {
  auto reader = OpenReader(Pattern(64));
  uint32_t word;
  reader->DeserializeValue(word);
  // The refused seek answers the position held before it, 4 after the word read above, and sets
  // the error flag.
  EXPECT_EQ(reader->Seek(-10, 0), 4);
  EXPECT_TRUE(reader->GetErrorFlag());
  ASSERT_EQ(log_.lines.size(), 1u);
  // Only the start is compared, since more text follows the position. The numbers are the offset
  // asked for, the file size and the position kept.
  EXPECT_EQ(log_.lines[0].rfind("SetFilePointer Failed -10/64: 4 ", 0), 0u) << log_.lines[0];
}

TEST_F(NSerializerTest, ClosedReaderHandsOutItsWindowOnly) {
  const std::vector<uint8_t> bytes = Pattern(2000);
  auto reader = OpenReader(bytes);
  uint8_t got[8];
  reader->Deserialize(got, 8);
  EXPECT_TRUE(reader->Close());
  // The first read of 8 filled the window, so these bytes come from memory and need no open file.
  // The 1100 asked for next are more than the window holds, so that read must fail.
  reader->Deserialize(got, 8);
  EXPECT_EQ(std::memcmp(got, bytes.data() + 8, 8), 0);
  EXPECT_FALSE(reader->GetErrorFlag());
  std::vector<uint8_t> rest(1100);
  reader->Deserialize(rest.data(), 1100);
  EXPECT_TRUE(reader->GetErrorFlag());
}

TEST_F(NSerializerTest, WriterBatchesInThirtyTwoByteWrites) {
  std::string path = scratch_.Path("out.bin");
  auto writer = GetFileManager().CreateFileWriter(path, 0, &log_);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->IsWriter());
  const std::vector<uint8_t> bytes = Pattern(100);
  // 25 times 4 makes 100 bytes: 96 go out as three writes of 32, and the last 4 wait for Flush.
  writer->SerializeArray(bytes.data(), 25, 4);
  EXPECT_EQ(writer->GetSize(), 96);  // three full buffers written, four bytes pending
  writer->Flush();
  EXPECT_EQ(writer->GetSize(), 100);
  writer->SerializeString("abc");
  EXPECT_EQ(writer->Tell(), 103);
  // The seek has to write out the pending "abc" first. Otherwise those bytes would land at the
  // start of the file and not at offset 100.
  EXPECT_EQ(writer->Seek(0, 0), 0);
  writer->SerializeString("XY");
  EXPECT_TRUE(writer->Close());
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(writer->Tell(), -1);
  EXPECT_EQ(writer->GetSize(), -1);
  // Writing after Close is dropped without a log line, as the last check of this test shows.
  writer->SerializeString("ignored");
  std::vector<uint8_t> expected = bytes;
  expected.insert(expected.end(), {'a', 'b', 'c'});
  expected[0] = 'X';
  expected[1] = 'Y';
  EXPECT_EQ(test::ScratchDir::ReadFile(path), expected);
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(NSerializerTest, WriterFlagsChooseHowTheFileIsOpened) {
  struct Case {
    uint32_t flags;
    bool exists;
    bool opens;
    std::string result;
  };
  // Without flags an existing file is emptied. Writing to an existing file without append replaces
  // bytes from the start and keeps the rest, so "new" over "old-text" gives "new-text". Both flags
  // together do not append: the file must exist, and it is emptied.
  const Case cases[] = {
      {0, true, true, "new"},
      {0, false, true, "new"},
      {kFileAppend, true, true, "old-textnew"},
      {kFileAppend, false, true, "new"},
      {kFileWriteExisting, true, true, "new-text"},
      {kFileWriteExisting, false, false, ""},
      {kFileWriteExisting | kFileAppend, true, true, "new"},
      {kFileWriteExisting | kFileAppend, false, false, ""},
  };
  int index = 0;
  for (const Case& c : cases) {
    std::string path = scratch_.Path("flags" + std::to_string(index++));
    // WriteFile takes a name inside the scratch folder, so the folder part of the path is cut off.
    if (c.exists) scratch_.WriteFile(path.substr(path.rfind('/') + 1), "old-text");
    auto writer = GetFileManager().CreateFileWriter(path, c.flags, &log_);
    ASSERT_EQ(writer != nullptr, c.opens) << c.flags << " " << c.exists;
    if (!writer) continue;
    writer->SerializeString("new");
    EXPECT_TRUE(writer->Close());
    std::vector<uint8_t> got = test::ScratchDir::ReadFile(path);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.result) << c.flags << " " << c.exists;
  }
}

TEST_F(NSerializerTest, FailedFlushIsReportedAndCloseAnswersFalse) {
  // Every write to /dev/full fails with "no space".
  auto writer = GetFileManager().CreateFileWriter("/dev/full", kFileWriteExisting, &log_);
  if (!writer) GTEST_SKIP() << "no /dev/full";
  writer->SerializeString("short");
  // Five bytes fit into the 32-byte buffer, so nothing has been written yet and there is no error
  // to see before Flush.
  EXPECT_FALSE(writer->GetErrorFlag());
  writer->Flush();
  EXPECT_TRUE(writer->GetErrorFlag());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0], "[NWindowsSerialFileWriter::_Flush] Write failed");
  EXPECT_FALSE(writer->Close());
  EXPECT_FALSE(writer->Close());
}

TEST_F(NSerializerTest, SharedWriterKeepsEachWriteWhole) {
  std::string path = scratch_.Path("shared.bin");
  auto writer = GetFileManager().CreateFileWriter(path, 0, &log_);
  constexpr int kThreads = 4, kRecords = 300, kRecordSize = 45;  // records span several buffers
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t while the threads are
    // running.
    threads.emplace_back([&, t] {
      std::string record(kRecordSize, static_cast<char>('A' + t));
      for (int i = 0; i < kRecords; ++i) writer->SerializeString(record);
    });
  }
  for (auto& thread : threads) thread.join();
  // Close must come before the file is read: the total is 54000 bytes, 16 more than a multiple of
  // 32, and those 16 may still be pending.
  ASSERT_TRUE(writer->Close());
  std::vector<uint8_t> got = test::ScratchDir::ReadFile(path);
  ASSERT_EQ(got.size(), size_t(kThreads * kRecords * kRecordSize));
  for (size_t r = 0; r < got.size(); r += kRecordSize) {
    // Records may come in any order, but each block of 45 must hold a single letter. If the writer
    // released its lock between two buffers, another thread's letters would appear inside a block.
    ASSERT_TRUE(std::all_of(got.begin() + r, got.begin() + r + kRecordSize, [&](uint8_t b) { return b == got[r]; }))
        << "record at " << r;
  }
}

TEST_F(NSerializerTest, WholeFileTextRoundTrip) {
  struct Case {
    std::string stored;
    int64_t count;
    std::string text;
  };
  // Only a carriage return directly before a line feed is dropped, and the count is taken after
  // that: four bytes of "\r\r\n\n" become three. A zero byte ends the text but not the count, so
  // "ab\0cd" gives 5 with "ab". Its length is passed explicitly because the literal would
  // otherwise stop at the zero.
  const Case cases[] = {
      {"a\r\nb", 3, "a\nb"},
      {"a\rb\r", 4, "a\rb\r"},
      {"\r\r\n\n", 3, "\r\n\n"},
      {std::string("ab\0cd", 5), 5, "ab"},
  };
  for (const Case& c : cases) {
    std::string path = scratch_.Path("text.txt");
    ASSERT_TRUE(SaveStringToFile(c.stored, path));
    std::vector<uint8_t> raw = test::ScratchDir::ReadFile(path);
    EXPECT_EQ(std::string(raw.begin(), raw.end()), c.stored);
    std::string text = "unchanged";
    EXPECT_EQ(LoadFileToString(&text, path), c.count);
    EXPECT_EQ(text, c.text);
  }
  std::string text = "unchanged";
  // An empty file, a missing one and a folder all answer 0 and leave the string alone, so 0 does
  // not tell them apart.
  EXPECT_EQ(LoadFileToString(&text, scratch_.WriteFile("empty.txt", "")), 0);
  EXPECT_EQ(LoadFileToString(&text, scratch_.Path("missing.txt")), 0);
  EXPECT_EQ(LoadFileToString(&text, scratch_.Root().string()), 0);
  EXPECT_EQ(text, "unchanged");
  // A bound on the size: a file one byte over it is not read; a file at it is.
  const std::string four = scratch_.WriteFile("four.txt", "abcd");
  EXPECT_EQ(LoadFileToString(&text, four, 3), 0);
  EXPECT_EQ(text, "unchanged");
  EXPECT_EQ(LoadFileToString(&text, four, 4), 4);
  EXPECT_EQ(text, "abcd");
  // Saving does not create missing parent folders.
  EXPECT_FALSE(SaveStringToFile("x", scratch_.Path("no/such/folder.txt")));
}

}  // namespace
}  // namespace qel
