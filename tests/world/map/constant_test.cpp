// Game constants: scaled fields, the multiplier, the engine-version rule of field 8, missing and short sections.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "world/map/constant.h"
#include "core/byte_stream.h"
#include "core/resource.h"
#include "support/log_capture.h"
#include "worldwriter/map_writer.h"

namespace world_test {
namespace {

using worldwriter::storedFloat;

// Wraps the bytes in a stream and opens them as a DATA resource for reading.
std::unique_ptr<RESOURCE> container(const reswriter::Bytes &bytes) {
  auto stream = std::make_shared<ByteStream>(std::uint32_t(bytes.size()), 4096);
  stream->write(bytes.data(), std::uint32_t(bytes.size()));
  // Writing leaves the stream at its end, and the resource has to be read from the start.
  stream->seek(0);
  auto res = std::make_unique<RESOURCE>();
  EXPECT_TRUE(res->open(stream, RESOURCE::OPEN_READ, resourceTag("DATA")));
  return res;
}

// Every field set, each with a value of its own.
std::vector<std::uint32_t> fullRecord() {
  std::vector<std::uint32_t> fields(26);
  // The default of 100 plus the index makes a field read from the wrong place show up as a wrong
  // number.
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i] = std::uint32_t(100 + i);
  fields[0] = 1500;   // 1.5
  fields[1] = 250;    // 0.25
  fields[2] = 2000;   // 0.002
  fields[3] = 500000; // 0.5
  // Field 7 is stored as the bits of a float, unlike its scaled neighbours, which are stored as
  // integers.
  fields[7] = storedFloat(1.25f);
  fields[8] = 30000; // 0.03 from version 20
  fields[10] = 77;
  fields[20] = 0x80808080u;
  fields[24] = 1200; // 1.2
  return fields;
}

// Builds a container with a WEAP section ahead of CNST and reads the constants from it under the
// given engine version.
CONSTANT read(const std::vector<std::uint32_t> &fields, int engineVersion) {
  auto res = container(reswriter::ResWriter::res("DATA")
                           .items("WEAP", {reswriter::Bytes(8, 1)})
                           .items("CNST", {worldwriter::constantsRecord(fields)})
                           .bytes());
  // Leaves the resource at WEAP, so the constructor has to get to CNST from another section.
  res->findFirstChunk(resourceTag("WEAP"));
  return CONSTANT(res.get(), engineVersion);
}

TEST(Constants, FieldsAreScaledAsTheyAreKept) {
  const CONSTANT c = read(fullRecord(), 20);
  EXPECT_FLOAT_EQ(c.floatField(0), 1.5f);
  EXPECT_FLOAT_EQ(c.floatField(1), 0.25f);
  EXPECT_FLOAT_EQ(c.floatField(2), 0.002f);
  EXPECT_FLOAT_EQ(c.floatField(3), 0.5f);
  EXPECT_EQ(c.intField(4), 104);
  EXPECT_EQ(c.floatField(7), 1.25f);
  EXPECT_FLOAT_EQ(c.floatField(8), 0.03f);
  EXPECT_EQ(c.intField(9), 109);
  EXPECT_EQ(c.intField(10), 0) << "read and dropped";
  // The top bit is set, so the value is negative as an int; the comparison shows that all 32 bits
  // are kept.
  EXPECT_EQ(c.intField(20), int(0x80808080u));
  EXPECT_FLOAT_EQ(c.floatField(24), 1.2f);
  EXPECT_EQ(c.intField(25), 125);
  // The named views.
  EXPECT_FLOAT_EQ(c.maxScrollX, 1.5f);
  EXPECT_FLOAT_EQ(c.maxScrollY, 0.25f);
  EXPECT_FLOAT_EQ(c.gravity1, 0.002f);
  EXPECT_FLOAT_EQ(c.gravity2, 0.5f);
  EXPECT_EQ(c.healthFactor, 1.25f);
  EXPECT_FLOAT_EQ(c.pushFriction, 0.03f);
  EXPECT_EQ(c.heroGamma, int(0x80808080u));
  EXPECT_FLOAT_EQ(c.criticalFactor, 1.2f);
}

TEST(Constants, StoredZeroMultiplierReadsOne) {
  std::vector<std::uint32_t> fields = fullRecord();
  // A zero that is present in the file is replaced by 1. A field that is absent stays 0, as the
  // missing and short section tests show.
  fields[7] = 0;
  const CONSTANT c = read(fields, 20);
  EXPECT_EQ(c.floatField(7), 1.0f);
  EXPECT_EQ(c.healthFactor, 1.0f);
}

// An engine version and the value that field 8 must have under it.
struct VersionCase {
  const char *name;
  int engineVersion;
  float field8;
};

class PushFriction : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PushFriction, FollowsTheEngineVersion) {
  const CONSTANT c = read(fullRecord(), GetParam().engineVersion);
  EXPECT_FLOAT_EQ(c.floatField(8), GetParam().field8);
}

// The record holds 0.03 in every case, but only versions from 20 on use it. The cases stand on
// both sides of each change: 12 and 13, 15 and 16, 19 and 20.
INSTANTIATE_TEST_SUITE_P(Versions, PushFriction,
                         ::testing::Values(VersionCase{"V10", 10, 0.0006f}, VersionCase{"V12", 12, 0.0006f},
                                           VersionCase{"V13", 13, 0.015f}, VersionCase{"V15", 15, 0.015f},
                                           VersionCase{"V16", 16, 0.0f}, VersionCase{"V19", 19, 0.0f},
                                           VersionCase{"V20FromTheFile", 20, 0.03f},
                                           VersionCase{"V21FromTheFile", 21, 0.03f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Constants, MissingSectionIsReportedAndLeavesZeros) {
  test::LogCapture log{core::LOG_DEBUG};
  auto res = container(reswriter::ResWriter::res("DATA").items("WEAP", {reswriter::Bytes(8, 1)}).bytes());
  // Version 12 would give field 8 the value 0.0006, yet without the section even that rule is not
  // applied and the field stays 0.
  const CONSTANT c(res.get(), 12);
  EXPECT_TRUE(log.has("Can't find CNST section", core::LOG_ERROR));
  for (int i = 0; i < CONSTANT::FieldCount; ++i)
    EXPECT_EQ(c.words[std::size_t(i)], 0u) << i;
  EXPECT_EQ(c.healthFactor, 0.0f);

  // A null resource is handled as a missing section: the same error is logged a second time.
  const CONSTANT none(nullptr, 20);
  EXPECT_EQ(log.count("Can't find CNST section", core::LOG_ERROR), 2);
}

TEST(Constants, ShortSectionLeavesTheRestZero) {
  std::vector<std::uint32_t> fields = fullRecord();
  // Keeps fields 0 to 4 only, so the multiplier in field 7 is absent and stays 0 instead of
  // becoming 1.
  fields.resize(5);
  const CONSTANT c = read(fields, 20);
  EXPECT_FLOAT_EQ(c.floatField(0), 1.5f);
  EXPECT_EQ(c.intField(4), 104);
  for (int i = 5; i < CONSTANT::FieldCount; ++i)
    EXPECT_EQ(c.words[std::size_t(i)], 0u) << i;
}

} // namespace
} // namespace world_test
