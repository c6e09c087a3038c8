// Streams: ByteStream growth, seeking and loading; FSTREAM modes, missing files, sharing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/bytestring.h"
#include "core/fstream.h"
#include "core/log.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Checks two kinds of stream that share an interface but not all return values: ByteStream in
// memory and FSTREAM on disk. The file tests work in a TempDir and use this helper to read a
// result back without going through FSTREAM. It opens in binary so that line ends arrive
// unchanged, and gives an empty string if the file can't be opened. In both kinds, readExact and
// writeExact return the number of bytes still missing, so 0 means success.
std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ByteStreamTest, GrowthByBlocksAndSeeking) {
  ByteStream stream(0, 4);
  EXPECT_EQ(stream.capacity(), 0u);
  EXPECT_EQ(stream.write("0123456789", 10), 10u);
  // Capacity grows in whole blocks: 10 bytes need three blocks of 4, hence 12, while size counts
  // only the bytes written.
  EXPECT_EQ(stream.capacity(), 12u);
  EXPECT_EQ(stream.size(), 10u);
  EXPECT_EQ(stream.tell(), 10u);
  EXPECT_EQ(stream.seek(0), 0u);
  char back[16] = {};
  EXPECT_EQ(stream.read(back, 16), 10u);
  EXPECT_EQ(std::string(back, 10), "0123456789");
  EXPECT_EQ(stream.read(back, 1), 0u);
  // Seeking past the end extends the data: size goes from 10 to 20, and capacity to five blocks of
  // 4. Seeking back to 5 afterwards doesn't shrink it.
  EXPECT_EQ(stream.seek(20), 20u);
  EXPECT_EQ(stream.capacity(), 20u);
  EXPECT_EQ(stream.size(), 20u);
  EXPECT_EQ(stream.seek(5), 5u);
  EXPECT_EQ(stream.size(), 20u);
  EXPECT_TRUE(stream.isOpen());
  EXPECT_TRUE(stream.isWritable());
}

TEST(ByteStreamTest, SkipAndPartialReads) {
  ByteStream stream(8, 3);
  // The initial capacity is rounded up too: 8 bytes in blocks of 3 take 9.
  EXPECT_EQ(stream.capacity(), 9u);
  stream.write("abcdefgh", 8);
  stream.seek(3);
  // A skip that would pass the start stops at 0 (3 - 5 is clamped), and the result is the new
  // position.
  EXPECT_EQ(stream.skip(-5), 0u);
  EXPECT_EQ(stream.tell(), 0u);
  EXPECT_EQ(stream.skip(0), 0u);
  EXPECT_EQ(stream.skip(2), 2u);
  EXPECT_EQ(stream.skip(-1), 1u);
  char part[4] = {};
  EXPECT_EQ(stream.readExact(part, 4), 0u);
  EXPECT_EQ(std::string(part, 4), "bcde");
  // The position is 5 of 8, so three bytes are read and 10 - 3 = 7 are reported missing.
  EXPECT_EQ(stream.readExact(part, 10), 7u);
  EXPECT_EQ(stream.tell(), 8u);
  EXPECT_EQ(stream.read(nullptr, 3), 0u);
  // Overwriting inside the data keeps the size; writing past it extends it.
  stream.seek(6);
  // Writing three bytes at 6 replaces "gh" and adds one byte, so the size becomes 9.
  EXPECT_EQ(stream.writeExact("XYZ", 3), 0u);
  EXPECT_EQ(stream.size(), 9u);
  stream.seek(0);
  char all[9];
  stream.read(all, 9);
  EXPECT_EQ(std::string(all, 9), "abcdefXYZ");
}

TEST(ByteStreamTest, ZeroBlockSizeCountsAsOne) {
  ByteStream stream(0, 0);
  // A block size of zero has no multiples to round up to, so 1 takes its place and capacity
  // follows the size exactly.
  EXPECT_EQ(stream.blockSize(), 1u);
  stream.write("abc", 3);
  EXPECT_EQ(stream.capacity(), 3u);
  stream.seek(0);
  char back[3];
  EXPECT_EQ(stream.read(back, 3), 3u);
  EXPECT_EQ(std::string(back, 3), "abc");
}

TEST(ByteStreamTest, LoadFromAnotherStream) {
  ByteStream source(0, 5);
  source.write("header:payload-bytes", 20);
  source.seek(7);
  ByteStream target(0, 4);
  // Loading starts at the source's current position, not its beginning: 20 - 7 = 13 bytes. The
  // target is left at 0, ready for reading.
  EXPECT_TRUE(target.loadFrom(source));
  EXPECT_EQ(target.size(), 13u);
  EXPECT_EQ(target.tell(), 0u);
  STRING line;
  line.readLine(&target);
  EXPECT_EQ(line, "payload-bytes");

  // A source already at its end changes nothing.
  ByteStream kept(0, 4);
  kept.write("keep", 4);
  EXPECT_TRUE(kept.loadFrom(source));
  EXPECT_EQ(kept.size(), 4u);
  // The position stays at 4 as well; an empty load doesn't rewind the target.
  EXPECT_EQ(kept.tell(), 4u);
}

TEST(ByteStreamTest, LoadFromFailures) {
  test::LogCapture errors(core::LOG_ERROR);
  FSTREAM closed("", "rb");
  ByteStream target(0, 4);
  EXPECT_FALSE(target.loadFrom(closed));
  std::vector<std::string> lines = errors.lines();
  // lines[0] is read next, so a missing message must end the test here.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("Can't load from closed stream in '", 0), 0u) << lines[0];

  // A source that promises more than it delivers.
  struct Liar : ByteStream {
    Liar() : ByteStream(0, 8) {
      write("0123456789", 10);
      // Writing left the position at 10; without the rewind the load would not start with the
      // stored digits.
      seek(0);
    }
    // Claims 20 bytes where 10 are stored, so the load runs dry halfway.
    std::uint32_t size() const override { return 20; }
  } liar;
  EXPECT_FALSE(target.loadFrom(liar));
  lines = errors.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("Can't read data from stream in '", 0), 0u) << lines[1];
  // A failed load isn't rolled back. Of the 10 bytes really there, 8 remain, two full blocks of 4;
  // the last 2 are not counted.
  EXPECT_EQ(target.size(), 8u);
}

TEST(FStreamTest, MissingFileAndEmptyName) {
  TempDir dir;
  for (const std::string &name : {std::string(), (dir / "missing.bin").string()}) {
    FSTREAM file(STRING(name.c_str()), "rb");
    EXPECT_FALSE(file.isOpen()) << name;
    EXPECT_EQ(file.size(), 0u);
    char buffer[8];
    EXPECT_EQ(file.read(buffer, 8), 0u);
    // All 8 requested bytes are missing. Since eof() is also false on a closed file, a loop that
    // waits for eof() alone would not end; check isOpen() first.
    EXPECT_EQ(file.readExact(buffer, 8), 8u);
    EXPECT_EQ(file.write("x", 1), 0u);
    EXPECT_EQ(file.tell(), 0u);
    EXPECT_FALSE(file.eof());
    EXPECT_FALSE(file.isWritable());
  }
  STRING text("kept");
  EXPECT_FALSE(text.loadFile(STRING((dir / "missing.bin").string().c_str())));
  // A failed loadFile clears the old text, unlike the failed readString further down, which keeps
  // it.
  EXPECT_TRUE(text.isEmpty());
}

TEST(FStreamTest, WritableByMode) {
  TempDir dir;
  struct Case {
    // The expected values follow "w" or "+" in the mode. "ab" opens the file but reports false.
    const char *mode;
    bool writable;
  } cases[] = {{"rb", false}, {"wb", true}, {"r+b", true}, {"ab", false}, {"rt", false}, {"w+t", true}};
  for (const Case &c : cases) {
    // The file is written anew for each mode, because "wb" and "w+t" truncate it and the "r" modes
    // need it to exist.
    const std::string path = dir.write("mode.bin", "data").string();
    FSTREAM file(STRING(path.c_str()), c.mode);
    ASSERT_TRUE(file.isOpen()) << c.mode;
    EXPECT_EQ(file.isWritable(), c.writable) << c.mode;
  }
}

TEST(FStreamTest, ReadSeekSizeAndEof) {
  TempDir dir;
  const std::string path = dir.write("data.bin", "0123456789").string();
  FSTREAM file(STRING(path.c_str()), "rb");
  ASSERT_TRUE(file.isOpen());
  EXPECT_EQ(file.size(), 10u);
  // Here seek returns 0 for success, where ByteStream returns the new position.
  EXPECT_EQ(file.seek(6), 0u);
  EXPECT_EQ(file.size(), 10u);
  // Asking for the size must not move the position.
  EXPECT_EQ(file.tell(), 6u);
  char buffer[10];
  // Four bytes remain after position 6, so 10 - 4 = 6 are missing, and reading past the end sets
  // eof.
  EXPECT_EQ(file.readExact(buffer, 10), 6u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file.tell(), 10u);
  EXPECT_TRUE(file.eof());
  EXPECT_EQ(file.skip(-8), 0u);
  EXPECT_EQ(file.tell(), 2u);
  // Going before the start is an error here, not clamped to 0 as in ByteStream.
  EXPECT_NE(file.skip(-100), 0u);
  EXPECT_EQ(file.write("x", 1), 0u);
  file.close();
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ(file.size(), 0u);
}

TEST(FStreamTest, WriteThenLoadFileAndLines) {
  TempDir dir;
  const std::string path = (dir / "out.txt").string();
  {
    // The inner scope closes the writer before the file is read back; an open writer keeps readers
    // out.
    FSTREAM out(STRING(path.c_str()), "wb");
    ASSERT_TRUE(out.isOpen());
    EXPECT_EQ(out.writeExact("one\r\ntwo", 8), 0u);
  }
  EXPECT_EQ(contents(path), "one\r\ntwo");
  {
    FSTREAM in(STRING(path.c_str()), "rt");
    STRING line;
    line.readLine(&in);
    EXPECT_EQ(line, "one");
    // The first line ends at its line break, which is dropped. Only the second line, which has
    // none, runs into the end of the file.
    EXPECT_FALSE(in.eof());
    line.readLine(&in);
    EXPECT_EQ(line, "two");
    EXPECT_TRUE(in.eof());
  }
  STRING whole;
  EXPECT_TRUE(whole.loadFile(STRING(path.c_str())));
  // loadFile keeps the line break bytes: 3 + 2 + 3 = 8.
  EXPECT_EQ(whole, "one\r\ntwo");
  EXPECT_EQ(whole.length(), 8u);

  const std::string empty = dir.write("empty.txt", "").string();
  // An empty file is a successful load of no text, unlike a missing one, which returns false.
  EXPECT_TRUE(whole.loadFile(STRING(empty.c_str())));
  EXPECT_TRUE(whole.isEmpty());
  EXPECT_FALSE(whole.loadFile(STRING((dir / "").string().c_str()))) << "a folder is not a file";
}

TEST(FStreamTest, ReadStringFromFileWithLyingLength) {
  TempDir dir;
  // The prefix promises 16 bytes but three follow. The explicit length 7 keeps the zero bytes, and
  // the split literal stops "abc" from being read as part of the hex escape.
  const std::string path = dir.write("dump.bin", std::string("\x10\x00\x00\x00"
                                                             "abc",
                                                             7))
                               .string();
  FSTREAM file(STRING(path.c_str()), "rb");
  STRING target("old");
  EXPECT_FALSE(readString(file, target));
  EXPECT_EQ(target, "old");
}

TEST(FStreamTest, DenyWriteSharing) {
  TempDir dir;
  const std::string path = dir.write("shared.bin", "original").string();
  const STRING name(path.c_str());
  {
    FSTREAM reader1(name, "rb");
    FSTREAM reader2(name, "rb");
    EXPECT_TRUE(reader1.isOpen());
    EXPECT_TRUE(reader2.isOpen());
    FSTREAM writer(name, "wb");
    // Readers can share a file, but an open reader keeps a writer out.
    EXPECT_FALSE(writer.isOpen());
  }
  // The refused writer did not truncate the file.
  EXPECT_EQ(contents(path), "original");
  {
    FSTREAM writer(name, "wb");
    ASSERT_TRUE(writer.isOpen());
    FSTREAM reader(name, "rb");
    EXPECT_FALSE(reader.isOpen());
  }
  // Both earlier handles are closed by now, so the name can be opened again.
  FSTREAM reader(name, "rb");
  EXPECT_TRUE(reader.isOpen());
}

TEST(FStreamTest, ReopenClosesPreviousFile) {
  TempDir dir;
  const std::string a = dir.write("a.bin", "aaaa").string();
  const std::string b = dir.write("b.bin", "bb").string();
  detail::FSBackend backend;
  EXPECT_TRUE(backend.open(STRING(a.c_str()), "wb"));
  // Opening b first lets go of a, and name and size then describe b alone.
  EXPECT_TRUE(backend.open(STRING(b.c_str()), "rb"));
  EXPECT_EQ(backend.name(), b.c_str());
  EXPECT_EQ(backend.size(), 2u);
  EXPECT_FALSE(backend.flush() && backend.isWritable());
  // The first file was released: it can be written again.
  FSTREAM again(STRING(a.c_str()), "wb");
  EXPECT_TRUE(again.isOpen());
  // A failed open also gives up the file held before, so the backend ends closed rather than still
  // on b.
  EXPECT_FALSE(backend.open(STRING(), "rb"));
  EXPECT_FALSE(backend.isOpen());
}

} // namespace
