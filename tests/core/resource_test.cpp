// Container reader over files made by the container writer: search, items, loading, every error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/application_events.h"
#include "core/byte_stream.h"
#include "core/fstream.h"
#include "core/kv_store.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/resource.h"
#include "reswriter/res_writer.h"
#include "support/log_capture.h"

namespace {

using reswriter::ByteBuilder;
using reswriter::Bytes;
using reswriter::ResWriter;

constexpr std::uint32_t T_AAAA = RESOURCE::tag("AAAA");
constexpr std::uint32_t T_BBBB = RESOURCE::tag("BBBB");
// The tag for searches that should find nothing. Some damaged files do contain such a chunk, but
// behind the damage, where a search must not arrive.
constexpr std::uint32_t T_CCCC = RESOURCE::tag("CCCC");
constexpr std::uint32_t T_WEAP = RESOURCE::tag("WEAP");
constexpr std::uint32_t T_DATA = RESOURCE::tag("DATA");

// Hides the support class of the same name within this namespace. It captures from debug level up,
// so a check for an empty log also covers records milder than errors.
struct LogCapture : test::LogCapture {
  LogCapture() : test::LogCapture(core::LOG_DEBUG) {}
  // True when some line starts with the text and carries the error suffix.
  bool has(const std::string &text) const { return hasPrefix(text + " in '"); }
};

struct TestDelegate : core::EngineDelegate {
  STRING programName() const override { return "Korvane"; }
};

// Writing leaves the position at the end, so it is set back to 0, where open starts to read. An
// empty vector skips the write, as its data pointer may be null.
std::shared_ptr<ByteStream> memory(const Bytes &bytes) {
  auto stream = std::make_shared<ByteStream>(0, 4096);
  if (!bytes.empty())
    stream->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream->seek(0);
  return stream;
}

// Gives bytes that count up from first and wrap after 255. Buffers with different first values
// differ at each position, so a copy from the wrong item or offset shows up.
Bytes filled(std::size_t n, std::uint8_t first) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i)
    bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

// The stream is made here and handed over, so afterwards the resource's own pointer is what keeps
// it alive.
bool openBytes(RESOURCE &res, const Bytes &bytes, std::uint32_t type = RESOURCE::ANY) {
  return res.open(memory(bytes), RESOURCE::OPEN_READ, type);
}

// ---------------------------------------------------------------------------------------------
// Opening

struct OpenCase {
  const char *name;
  Bytes file;
  // The form type that open is asked to accept; ANY takes whatever type the file has.
  std::uint32_t expectedType;
  const char *error; // null: opens
};

class ResourceOpen : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ResourceOpen, ReportsResultAndMessage) {
  const OpenCase &c = GetParam();
  LogCapture log;
  RESOURCE res;
  const bool opened = openBytes(res, c.file, c.expectedType);
  // A null error means that the open must succeed, and then without a single log line.
  EXPECT_EQ(opened, c.error == nullptr);
  EXPECT_EQ(res.isOpen(), opened);
  if (c.error) {
    EXPECT_TRUE(log.has(c.error)) << (log.lines().empty() ? "(no log)" : log.lines().back());
    EXPECT_EQ(res.stream, nullptr) << "a failed open holds no stream";
  } else {
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  }
}

// A header is 12 bytes: signature, size and type, 4 each. In SizeFieldCut the size is incomplete
// and counts as 0, so the reported length is 6 - 8 as unsigned 32-bit, 4294967294. TypeCut has 8
// bytes and a size of 0, passes the length check and fails at the type.
std::vector<OpenCase> openCases() {
  const Bytes wave = reswriter::wave({});
  Bytes header12 = ResWriter::res("DATA").bytes();
  return {
      {"EmptyFile", {}, RESOURCE::ANY, "Empty resource file"},
      {"ThreeBytes", {'R', 'E', 'S'}, RESOURCE::ANY, "Empty resource file"},
      {"BadSignature", ByteBuilder().code("FORM").u32(4).code("DATA").take(), RESOURCE::ANY,
       "Invalid resource signature"},
      // 12 bytes, form claims 100 bytes after the size: 12 - 108 as unsigned 32-bit.
      {"FormPastEnd", ResWriter::res("DATA").formSize(100).bytes(), RESOURCE::ANY,
       "Invalid resource file length: 4294967200"},
      // 8 + 0xFFFFFFFF wraps to 7 in 32 bits and would pass a 32-bit check.
      {"FormSizeWraps", ResWriter::res("DATA").formSize(0xFFFFFFFFu).bytes(), RESOURCE::ANY,
       "Invalid resource file length: 5"},
      {"SizeFieldCut", {'R', 'E', 'S', ' ', 4, 0}, RESOURCE::ANY, "Invalid resource file length: 4294967294"},
      {"TypeCut", ByteBuilder().code("RES ").u32(0).take(), RESOURCE::ANY, "Invalid resource type"},
      {"WrongType", header12, RESOURCE::tag("MAP "), "Invalid resource type"},
      {"WaveAsMap", wave, RESOURCE::tag("MAP "), "Invalid resource type"},
      {"WaveAsWave", wave, RESOURCE::tag("WAVE"), nullptr},
      {"WaveAsAny", wave, RESOURCE::ANY, nullptr},
      {"ResAsData", header12, T_DATA, nullptr},
      {"ResAsAny", header12, RESOURCE::ANY, nullptr},
  };
}

INSTANTIATE_TEST_SUITE_P(Files, ResourceOpen, ::testing::ValuesIn(openCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Resource, OpenModesAndStreams) {
  LogCapture log;
  RESOURCE res;
  EXPECT_FALSE(res.open(nullptr, RESOURCE::OPEN_READ, RESOURCE::ANY));
  EXPECT_TRUE(log.has("Resource file is empty."));

  // Append is refused without touching the stream.
  auto stream = memory(ResWriter::res("DATA").bytes());
  // An odd position that is neither the start nor the end, so a read, write or seek by the refused
  // open would show.
  stream->seek(3);
  EXPECT_FALSE(res.open(stream, RESOURCE::OPEN_APPEND, RESOURCE::ANY));
  EXPECT_TRUE(log.has("Append not supported..."));
  EXPECT_EQ(stream->tell(), 3u);
  EXPECT_EQ(stream->size(), 12u);

  // Create writes a form header and stands after it, with no chunk.
  auto target = std::make_shared<ByteStream>(0, 64);
  ASSERT_TRUE(res.open(target, RESOURCE::OPEN_CREATE, T_DATA));
  // There is nothing behind the new header, so the search gives 2, the result for not found.
  EXPECT_EQ(res.findFirstChunk(RESOURCE::ANY), 2);
  res.close();
  // The bytes are compared after close, when the header is final. The test's own pointer keeps the
  // stream alive once the resource has let go of it.
  Bytes written(target->size());
  target->seek(0);
  target->read(written.data(), static_cast<std::uint32_t>(written.size()));
  EXPECT_EQ(written, ResWriter::res("DATA").bytes());

  // Create on a stream that cannot be written.
  const std::string path = ::testing::TempDir() + "resource_readonly.res";
  ASSERT_TRUE(ResWriter::res("DATA").save(path));
  // Opened with "rb", so the stream cannot take the header that create mode has to write.
  auto readOnly = std::make_shared<FSTREAM>(STRING(path.c_str()), "rb");
  EXPECT_FALSE(res.open(readOnly, RESOURCE::OPEN_CREATE, T_DATA));
  EXPECT_TRUE(log.has("Can't write to read-only stream."));
  std::filesystem::remove(path);
}

TEST(Resource, OpensAtStreamPosition) {
  Bytes file = {0xEE, 0xEE, 0xEE};
  const Bytes form = ResWriter::res("DATA").items("AAAA", {filled(3, 1)}).bytes();
  file.insert(file.end(), form.begin(), form.end());
  auto stream = memory(file);
  // The form begins behind three foreign bytes, and open must take the current position as its
  // start.
  stream->seek(3);
  RESOURCE res;
  ASSERT_TRUE(res.open(stream, RESOURCE::OPEN_READ, T_DATA));
  EXPECT_EQ(res.formPos, 3u);
  EXPECT_EQ(res.formEnd, static_cast<std::uint32_t>(file.size()));
  // Positions count from the start of the stream and not of the form: 3 foreign bytes plus the
  // 12-byte header.
  EXPECT_EQ(res.chunkPos, 15u);
  EXPECT_EQ(res.chunkTag, T_AAAA);
}

// ---------------------------------------------------------------------------------------------
// Chunk search

TEST(Resource, FindsChunksByTagAndAny) {
  // AAAA holds 5 bytes (padded to 6), so BBBB's tag is at 12 + 8 + 6.
  const Bytes file =
      ResWriter::res("DATA").chunk("AAAA", ByteBuilder().u32(0).u8(7).take()).items("BBBB", {filled(4, 10)}).bytes();
  // Checks the writer's padding first, so that a failure further down points at the reader.
  ASSERT_EQ(std::string(file.begin() + 26, file.begin() + 30), "BBBB");

  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file, T_DATA));
  EXPECT_EQ(res.chunkTag, T_AAAA) << "open stands on the first chunk";
  // The size as stored in the chunk, without the padding byte.
  EXPECT_EQ(res.size(), 5u);

  // A search returns 0 when the chunk is found, 2 when the form ends without it and 1 when no
  // resource is open.
  EXPECT_EQ(res.findFirstChunk(T_BBBB), 0);
  EXPECT_EQ(res.chunkPos, 26u);
  EXPECT_EQ(res.itemCount, 1u);
  EXPECT_EQ(res.itemSize, 4u);
  std::uint8_t first = 0;
  ASSERT_EQ(res.read(&first, 1), 1u);
  EXPECT_EQ(first, 10) << "the stream stands on the first item's bytes";

  EXPECT_EQ(res.findFirstChunk(T_CCCC), 2);
  EXPECT_EQ(res.findNextChunk(T_CCCC), 2) << "a further search ends at once";
  // A first search starts again from the beginning of the form, even after an earlier search has
  // run to the end.
  EXPECT_EQ(res.findFirstChunk(RESOURCE::ANY), 0);
  EXPECT_EQ(res.chunkPos, 12u);
  EXPECT_EQ(res.findNextChunk(RESOURCE::ANY), 0);
  EXPECT_EQ(res.chunkTag, T_BBBB);
  EXPECT_EQ(res.findNextChunk(RESOURCE::ANY), 2);
  EXPECT_EQ(res.chunkPos, 26u) << "not found leaves the last chunk examined";

  res.close();
  EXPECT_EQ(res.findFirstChunk(T_AAAA), 1);
  EXPECT_EQ(res.findNextChunk(T_AAAA), 1);
  // Without an open resource an item step gives -1, which differs from the 2 that marks the end of
  // a walk.
  EXPECT_EQ(res.nextItem(T_AAAA), -1);
  EXPECT_EQ(res.countItems(T_AAAA), 0u);
}

TEST(Resource, RiffChunksArePlainData) {
  const Bytes samples = {1, 2, 3};
  const Bytes file = reswriter::wave({2, 44100, 16}, samples);
  // 12 bytes of form header, 8 + 16 for the format chunk and 8 for the header of an empty data
  // chunk make 44.
  ASSERT_EQ(reswriter::wave({}).size(), 44u);
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file, RESOURCE::tag("WAVE")));
  EXPECT_EQ(res.signature, RESOURCE::SIGNATURE_RIFF);
  EXPECT_EQ(res.chunkTag, RESOURCE::tag("fmt "));
  EXPECT_EQ(res.size(), 16u);
  std::uint8_t fmt[16];
  // readExact returns 0 on success, unlike read, which returns the number of bytes it got.
  ASSERT_EQ(res.readExact(fmt, 16), 0u);
  EXPECT_EQ(fmt[0], 1) << "PCM";
  // The channel count is a 16-bit little-endian field at offset 2, so its low byte comes first.
  EXPECT_EQ(fmt[2], 2) << "channels";

  EXPECT_EQ(res.findNextChunk(RESOURCE::tag("data")), 0);
  EXPECT_EQ(res.size(), 3u);
  std::uint8_t data[3];
  ASSERT_EQ(res.readExact(data, 3), 0u);
  EXPECT_EQ(Bytes(data, data + 3), samples);
  // Chunks of this signature have no item headers; taking the samples for a count would give
  // nonsense.
  EXPECT_EQ(res.countItems(RESOURCE::tag("data")), 0u);
}

struct DamageCase {
  const char *name;
  Bytes file;
  const char *error;
};

class ResourceDamage : public ::testing::TestWithParam<DamageCase> {};

// Sizes near 2^32 must neither loop nor reach outside the form.
TEST_P(ResourceDamage, SearchEndsWithError) {
  const DamageCase &c = GetParam();
  LogCapture log;
  RESOURCE res;
  // The form header is intact in each of these files, so open must succeed and leave the damage
  // for the search to report.
  ASSERT_TRUE(openBytes(res, c.file));
  EXPECT_EQ(res.findFirstChunk(T_CCCC), 2);
  EXPECT_TRUE(log.has(c.error)) << (log.lines().empty() ? "(no log)" : log.lines().back());
  EXPECT_EQ(res.findNextChunk(T_CCCC), 2);
  EXPECT_EQ(res.countItems(T_CCCC), 0u);

  // An item walk after the failed search ends too, and the stream it reads keeps its size.
  const std::uint32_t bytes = res.stream->size();
  EXPECT_EQ(res.findFirstChunk(T_CCCC), 2);
  // Several steps in a row, since a walk that has ended must not start to deliver items again.
  for (int step = 0; step < 4; ++step)
    EXPECT_NE(res.nextItem(T_CCCC), 0);
  EXPECT_EQ(res.stream->size(), bytes);
  EXPECT_LE(res.itemPos, bytes);
}

// The claimed 0xFFFFFFF7 is odd, so padding makes it 0xFFFFFFF8, and adding the 8-byte header
// wraps to 0. ChunkPastForm claims 64 bytes where 8 are present, more than the rest of the form
// holds. HeaderCut ends after 5 of the 8 header bytes.
INSTANTIATE_TEST_SUITE_P(
    Files, ResourceDamage,
    ::testing::Values(
        // 8 + 0xFFFFFFF8 is 0 in 32 bits: the old walk stood still forever.
        DamageCase{
            "ChunkSizeWraps",
            ResWriter::res("DATA").items("AAAA", {}).chunkWithSize("BBBB", 0xFFFFFFF7u, {}).items("CCCC", {}).bytes(),
            "Invalid resource chunk size"},
        DamageCase{"ChunkPastForm",
                   ResWriter::res("DATA").chunkWithSize("AAAA", 64, Bytes(8)).items("CCCC", {}).bytes(),
                   "Invalid resource chunk size"},
        DamageCase{"HeaderCut", ResWriter::res("DATA").items("AAAA", {}).trailer({'C', 'C', 'C', 'C', 1}).bytes(),
                   "Invalid resource chunk header"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Items

TEST(Resource, ItemHeadersShortAndLong) {
  // The long header holds a lead of -1, an extra word and then the count, 12 bytes in all; the
  // short one holds the count alone.
  const Bytes file = ResWriter::res("DATA")
                         .longItems("AAAA", -1, 0xCAFE, {filled(2, 1), filled(3, 5), filled(1, 9)})
                         .items("AAAA", {filled(4, 20)})
                         .items("BBBB", {filled(1, 30), filled(1, 31)})
                         .bytes();
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file));
  EXPECT_EQ(res.itemLead, -1);
  EXPECT_EQ(res.itemExtra, 0xCAFEu);
  EXPECT_EQ(res.itemCount, 3u);
  // 12 bytes of form header, 8 of chunk header and 12 of long item header put the first item at
  // 32.
  EXPECT_EQ(res.itemPos, 12u + 8 + 12);
  // Counting runs over all chunks with the tag: three in the long one and one in the short one.
  EXPECT_EQ(res.countItems(T_AAAA), 4u) << "the count, not the -1";
  EXPECT_EQ(res.countItems(T_BBBB), 2u);
  EXPECT_EQ(res.countItems(T_CCCC), 0u);

  // Walk: three items, then the next AAAA chunk, then the end.
  ASSERT_EQ(res.findFirstChunk(T_AAAA), 0);
  // The search already stands on the first item, so its size is noted before the loop. Starting
  // with nextItem would skip it.
  std::vector<std::uint32_t> sizes = {res.itemSize};
  int result = 0;
  // At the end of a chunk the step moves on to the next one with the same tag, and gives 2 when
  // there is none.
  while ((result = res.nextItem(T_AAAA)) == 0)
    sizes.push_back(res.itemSize);
  EXPECT_EQ(result, 2);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{2, 3, 1, 4}));

  ASSERT_EQ(res.findFirstChunk(T_AAAA), 0);
  ASSERT_EQ(res.nextItem(T_AAAA), 0);
  void *item = nullptr;
  // Returns the item's size and hands over a new buffer, which the caller releases with free.
  ASSERT_EQ(res.SubLoad(&item, nullptr), 3);
  EXPECT_EQ(Bytes(static_cast<std::uint8_t *>(item), static_cast<std::uint8_t *>(item) + 3), filled(3, 5));
  std::free(item);
  // itemPos marks the item's 4-byte size word, and the 3 data bytes follow it.
  EXPECT_EQ(res.tell(), res.itemPos + 4 + 3) << "after the item";
}

TEST(Resource, SubLoadFailures) {
  const Bytes file = ResWriter::res("DATA").items("AAAA", {{}, filled(6, 1)}).bytes();
  LogCapture log;
  RESOURCE res;
  // A non-null marker that is never dereferenced; it shows that a failed call sets the output to
  // null.
  void *out = reinterpret_cast<void *>(1);
  EXPECT_EQ(res.SubLoad(&out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(log.has("Resource file not loaded"));

  ASSERT_TRUE(openBytes(res, file));
  // The first item is empty, and a size of 0 is refused in the same way as a damaged one.
  EXPECT_EQ(res.SubLoad(&out, nullptr), 0);
  EXPECT_TRUE(log.has("Sub resource size is invalid"));

  // The last item of the file, with two of its bytes already read: the read falls short.
  ASSERT_EQ(res.nextItem(T_AAAA), 0);
  std::uint8_t skipped[2];
  // The position now lies 2 bytes into the item, so just 4 of the 6 bytes asked for are left.
  ASSERT_EQ(res.read(skipped, 2), 2u);
  EXPECT_EQ(res.SubLoad(&out, nullptr), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(log.has("Can't read subload data"));
}

TEST(Resource, DamagedItemsStayInsideTheirChunk) {
  // A first item claiming 2^32 - 1 bytes, and a chunk whose second item runs past its end.
  const Bytes file = ResWriter::res("DATA")
                         .chunk("AAAA", ByteBuilder().u32(1).u32(0xFFFFFFFFu).u32(0).take())
                         .chunk("AAAA", ByteBuilder().u32(2).u32(1).u8(7).u32(50).fill(3).take())
                         .items("AAAA", {filled(2, 40)})
                         .bytes();
  LogCapture log;
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file));
  // A size that does not fit into the chunk is shown as 0, so no later step can use the false
  // value.
  EXPECT_EQ(res.itemSize, 0u);
  void *out = nullptr;
  EXPECT_EQ(res.SubLoad(&out, nullptr), 0);
  EXPECT_TRUE(log.has("Sub resource size is invalid"));

  // The walk gives the whole items only: 1 byte (second chunk), then 2 bytes (third chunk).
  std::vector<std::uint32_t> sizes;
  // The walk starts with a step because the current item is the damaged one that was just refused.
  for (int r = res.nextItem(T_AAAA); r == 0; r = res.nextItem(T_AAAA))
    sizes.push_back(res.itemSize);
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_TRUE(log.has("Invalid resource item size"));
}

TEST(Resource, RawChunksOpenWithoutErrorRecords) {
  // A header chunk of plain fields: its first words read as an item header make no sense, and
  // entering it is no error.
  const Bytes file = ResWriter::res("MENU")
                         .chunk("HEAD", ByteBuilder().i32(16).f32(960.0f).f32(540.0f).f32(0.0f).f32(0.0f).take())
                         .items("SPR ", {filled(3, 1)})
                         .bytes();
  LogCapture log;
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file));
  EXPECT_EQ(res.findFirstChunk(RESOURCE::ANY), 0);
  EXPECT_EQ(res.findNextChunk(RESOURCE::ANY), 0);
  EXPECT_EQ(res.itemSize, 3u);
  // The empty prefix matches any text, so this counts all error records.
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0);
}

// ---------------------------------------------------------------------------------------------
// Records

struct LoadCase {
  const char *name;
  std::uint32_t itemSize;
  std::uint32_t recordSize;
};

class ResourceLoad : public ::testing::TestWithParam<LoadCase> {};

// Weapon records are 640 or 632 bytes by data version; items of the other size must neither
// read into the next item nor leave bytes undefined.
TEST_P(ResourceLoad, RecordsInContainerOrder) {
  const LoadCase &c = GetParam();
  // A chunk with another tag stands between the two weapon chunks, which use the short and the
  // long header. The load must skip the first and join the others in file order.
  const Bytes file = ResWriter::res("DATA")
                         .items("WEAP", {filled(c.itemSize, 1), filled(c.itemSize, 2)})
                         .items("MISC", {filled(4, 0)})
                         .longItems("WEAP", -1, 0, {filled(c.itemSize, 3)})
                         .bytes();
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file));
  void *out = nullptr;
  // The result is the number of records, not of bytes.
  ASSERT_EQ(res.Load(T_WEAP, &out, c.recordSize), 3);
  ASSERT_NE(out, nullptr);
  const auto *records = static_cast<const std::uint8_t *>(out);
  for (std::uint32_t i = 0; i < 3; ++i) {
    // A record keeps as many bytes as both sizes allow and is filled up with zeros. An item of 640
    // read as 632 loses its last 8 bytes; one of 632 read as 640 gains 8 zeros.
    Bytes expected = filled(std::min(c.itemSize, c.recordSize), static_cast<std::uint8_t>(i + 1));
    expected.resize(c.recordSize, 0);
    EXPECT_EQ(Bytes(records + i * c.recordSize, records + (i + 1) * c.recordSize), expected) << "record " << i;
  }
  std::free(out);
}

// The Empty row has items without data, so each of its 8-byte records must consist of zeros.
INSTANTIATE_TEST_SUITE_P(Sizes, ResourceLoad,
                         ::testing::Values(LoadCase{"Exact640", 640, 640}, LoadCase{"Exact632", 632, 632},
                                           LoadCase{"Longer", 640, 632}, LoadCase{"Shorter", 632, 640},
                                           LoadCase{"Empty", 0, 8}),
                         [](const auto &info) { return std::string(info.param.name); });

// Counts the exit requests instead of shutting anything down.
struct ExitCounter : core::ApplicationEventsAnnouncer {
  ExitCounter() { setRunning(); }
  void exit() override { ++exits; }
  int exits = 0;
};

// A settings store that knows only the selected language, named the process's store meanwhile.
struct LanguageSetting : core::IKVStore {
  // The member is initialised from the parameter of the same name before the body registers the
  // object, so the code is in place once lookups can arrive.
  explicit LanguageSetting(const char *code) : code(code) { core::setSettingsStore(this); }
  // Takes the object out of use before it is gone, so the process does not keep a pointer to a
  // dead store.
  ~LanguageSetting() override { core::clearSettingsStore(this); }
  STRING getString(const STRING &key, const STRING &defaultValue) override {
    return key == "selected.language.code" ? code : defaultValue;
  }
  void setString(const STRING &, const STRING &) override {}
  int getInt(const STRING &, int defaultValue) override { return defaultValue; }
  void setInt(const STRING &, int) override {}
  void remove(const STRING &) override {}
  std::shared_ptr<std::list<std::pair<STRING, int>>> keysByPrefix(const STRING &) override { return nullptr; }
  STRING code;
};

TEST(Resource, LoadFailures) {
  LogCapture log;
  ExitCounter application;
  RESOURCE res;
  void *out = nullptr;
  // Nothing has been opened yet; this is the first of the two failures that ask the application to
  // exit.
  EXPECT_EQ(res.Load(T_WEAP, &out, 640), 0);
  EXPECT_TRUE(log.has("Resource file not loaded"));
  EXPECT_EQ(out, nullptr);

  ASSERT_TRUE(openBytes(res, ResWriter::res("DATA").items("MISC", {filled(4, 0)}).bytes()));
  EXPECT_EQ(res.Load(T_WEAP, &out, 640), 0);
  // The message gives the tag as a decimal number and not as its four letters.
  EXPECT_TRUE(log.has("Resource section not found: " + std::to_string(T_WEAP)));
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(application.exits, 2) << "the game cannot run without its records";

  // The header claims five records but the chunk holds two: nothing is allocated or written.
  ASSERT_TRUE(openBytes(
      res, ResWriter::res("DATA")
               .chunk("WEAP", ByteBuilder().u32(5).bytes(ResWriter::itemData({filled(8, 1), filled(8, 2)})).take())
               .bytes()));
  EXPECT_EQ(res.Load(T_WEAP, &out, 8), 0);
  EXPECT_TRUE(log.has("Resource section is damaged: " + std::to_string(T_WEAP)));
  EXPECT_EQ(out, nullptr);

  // A count near 2^32 with no items must not allocate count x size.
  ASSERT_TRUE(openBytes(res, ResWriter::res("DATA").chunk("WEAP", ByteBuilder().u32(0x7FFFFFFF).take()).bytes()));
  EXPECT_EQ(res.Load(T_WEAP, &out, 640), 0);
  EXPECT_EQ(out, nullptr);
  // Still 2, from the closed resource and the missing section; the two damaged sections have added
  // none.
  EXPECT_EQ(application.exits, 2) << "damaged records are reported, not a reason to quit";
}

TEST(Resource, LoadIntoExistingBuffer) {
  const Bytes file = ResWriter::res("DATA").items("WEAP", {filled(4, 1), filled(4, 5)}).bytes();
  LogCapture log;
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file));

  std::uint8_t small[7];
  std::memset(small, 0xAA, sizeof small);
  // A non-null pointer asks for a load into the caller's own buffer, whose size in bytes is the
  // last argument. That size must be right, as it is what the needed space is compared with.
  void *out = small;
  EXPECT_EQ(res.Load(T_WEAP, &out, 4, sizeof small), 0) << "8 bytes do not fit in 7";
  EXPECT_TRUE(log.has("Already loaded."));
  EXPECT_EQ(small[0], 0xAA) << "nothing written";

  std::uint8_t exact[8] = {};
  out = exact;
  // Two records of 4 bytes fill the 8 bytes exactly, which is allowed. The pointer must still be
  // the caller's, as no new buffer is made.
  EXPECT_EQ(res.Load(T_WEAP, &out, 4, sizeof exact), 2);
  EXPECT_EQ(out, exact);
  EXPECT_EQ(Bytes(exact, exact + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---------------------------------------------------------------------------------------------
// Stream face

TEST(Resource, StreamOperations) {
  RESOURCE closed;
  std::uint8_t byte = 0;
  EXPECT_EQ(closed.read(&byte, 1), 0u);
  EXPECT_EQ(closed.write(&byte, 1), 0u);
  EXPECT_EQ(closed.tell(), 0u);
  EXPECT_EQ(closed.seek(4), 0u);
  EXPECT_EQ(closed.skip(4), 0u);
  EXPECT_FALSE(closed.isOpen());
  EXPECT_FALSE(closed.isWritable());
  EXPECT_EQ(closed.chunkTag, RESOURCE::SIGNATURE_RES);
  // The value of a fresh object. The steps further down expect 2 after a skip and 1 after a read.
  EXPECT_EQ(closed.lastAccess, 2);

  const Bytes file = ResWriter::res("DATA").items("AAAA", {filled(3, 1)}).bytes();
  RESOURCE res;
  ASSERT_TRUE(openBytes(res, file));
  EXPECT_TRUE(res.isWritable()) << "over a memory stream";
  EXPECT_EQ(res.read(&byte, 0), 0u);
  EXPECT_EQ(res.seek(1000), static_cast<std::uint32_t>(file.size())) << "cut to the stream's size";
  EXPECT_EQ(res.tell(), file.size());
  res.seek(0);
  // Leads from the start past the signature, so the next read gets the size field.
  EXPECT_EQ(res.skip(4), 4u);
  EXPECT_EQ(res.lastAccess, 2);
  std::uint32_t formSize = 0;
  ASSERT_EQ(res.read(&formSize, 4), 4u);
  // The stored size leaves out the signature and the size field itself, 4 bytes each.
  EXPECT_EQ(formSize, file.size() - 8);
  EXPECT_EQ(res.lastAccess, 1);
}

TEST(Resource, CloseRewritesFormSizeWhenChanged) {
  auto target = std::make_shared<ByteStream>(0, 64);
  RESOURCE res;
  ASSERT_TRUE(res.open(target, RESOURCE::OPEN_CREATE, T_DATA));
  // A whole chunk of 12 bytes: the tag, a payload size of 4 and an item count of 0. Create mode
  // has left the position behind the header, so it lands at offset 12.
  const Bytes chunk = ByteBuilder().code("AAAA").u32(4).u32(0).take();
  ASSERT_EQ(res.write(chunk.data(), static_cast<std::uint32_t>(chunk.size())), chunk.size());
  // The end of the form is moved by hand to take in the new chunk. The changed flag then tells
  // close to write the new size into the header.
  res.formEnd += static_cast<std::uint32_t>(chunk.size());
  res.changed = true;
  res.close();
  EXPECT_FALSE(res.changed);
  EXPECT_EQ(res.formEnd, 0u);

  target->seek(0);
  RESOURCE reread;
  ASSERT_TRUE(reread.open(target, RESOURCE::OPEN_READ, T_DATA));
  // 12 bytes of header and 12 of chunk; with the old size the form would end at 12 and the chunk
  // would stay out of reach.
  EXPECT_EQ(reread.formEnd, 24u);
  EXPECT_EQ(reread.chunkTag, T_AAAA);
}

// ---------------------------------------------------------------------------------------------
// Files

class ResourceFiles : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/korvane_resource_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // Must be read before the change of folder, or there would be no way back.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(root_);
  }
  void TearDown() override {
    // The process leaves the folder before it is deleted, so that it does not end up in a working
    // folder that no longer exists.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path root_, previous_;
};

TEST_F(ResourceFiles, OpenFileReadsWholeFile) {
  LogCapture log;
  ASSERT_TRUE(ResWriter::res("MAP ").items("HEAD", {filled(3, 7)}).save("level.map"));
  ASSERT_TRUE(reswriter::saveFile("empty.res", {}));

  RESOURCE res;
  ASSERT_TRUE(res.openFile("level.map", RESOURCE::tag("MAP "), false));
  EXPECT_EQ(res.chunkTag, RESOURCE::tag("HEAD"));
  // With the file gone, the load below can succeed only if open has already read its data.
  std::filesystem::remove("level.map");
  void *out = nullptr;
  EXPECT_EQ(res.SubLoad(&out, nullptr), 3) << "the data is in memory";
  std::free(out);

  // The resource still holds the first file here. A failed open must leave it closed and not with
  // the earlier data.
  EXPECT_FALSE(res.openFile("missing.res", RESOURCE::ANY, false));
  EXPECT_TRUE(log.has("Can't open 'missing.res'"));
  EXPECT_FALSE(res.isOpen());

  EXPECT_FALSE(res.openFile("empty.res", RESOURCE::ANY, false));
  EXPECT_TRUE(log.has("Empty resource file"));
}

TEST_F(ResourceFiles, LocalisedOpenPrefersLanguageFolder) {
  std::filesystem::create_directories("i18n/en");
  // The tag of the first chunk tells the copies apart, so the checks can see which file was
  // opened.
  ASSERT_TRUE(ResWriter::res("VID ").items("BASE", {}).save("sprite.vid"));
  ASSERT_TRUE(ResWriter::res("VID ").items("LOCL", {}).save("i18n/en/sprite.vid"));
  ASSERT_TRUE(ResWriter::res("VID ").items("BASE", {}).save("other.vid"));

  // Must be in place before the locale is initialised, which is when the code is read. Being
  // declared first, it is also destroyed after the locale.
  LanguageSetting language("en");
  core::Locale locale;
  ASSERT_TRUE(locale.initialize(TestDelegate()));

  RESOURCE res;
  ASSERT_TRUE(res.openFile("sprite.vid", RESOURCE::tag("VID "), true));
  EXPECT_EQ(res.chunkTag, RESOURCE::tag("LOCL"));
  // Opens over a resource that is still open; the new file must replace the old one completely.
  ASSERT_TRUE(res.openFile("sprite.vid", RESOURCE::tag("VID "), false));
  EXPECT_EQ(res.chunkTag, RESOURCE::tag("BASE"));
  ASSERT_TRUE(res.openFile("other.vid", RESOURCE::tag("VID "), true)) << "no copy: the file itself";
  EXPECT_EQ(res.chunkTag, RESOURCE::tag("BASE"));
}

} // namespace
