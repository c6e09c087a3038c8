// Writes the stored fuzz regression inputs (tests/fuzz/regressions/<target>/) with the formats' writers:
//   fuzz_write_regression_inputs tests/fuzz/regressions
// Each input is shaped after a fault the fuzzer once found; regressions/README.md names the faults.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "packetwriter/packet_writer.h"
#include "reswriter/res_writer.h"
#include "vidwriter/frame_set_writer.h"
#include "vidwriter/hardware_writer.h"
#include "vidwriter/vid_writer.h"
#include "worldwriter/map_writer.h"
#include "worldwriter/menu_writer.h"
#include "worldwriter/slider_writer.h"
#include "worldwriter/world_writer.h"

using reswriter::Bytes;
using vidwriter::flatFrame;
using vidwriter::greyPalette;

namespace {

// Set by main before any writer runs, because save() puts it in front of each path.
std::string root;
// Cleared by a failed save or by a marker patch32 can't find, and never set again; it becomes the
// exit code.
bool ok = true;

// A failed write is reported and remembered, but the run goes on, so one bad file doesn't hide the
// others. A folder that can't be made is different: create_directories throws.
void save(const std::string &target, const std::string &name, const Bytes &bytes) {
  std::filesystem::create_directories(root + "/" + target);
  if (!reswriter::saveFile(root + "/" + target + "/" + name, bytes)) {
    std::fprintf(stderr, "can't write %s/%s\n", target.c_str(), name.c_str());
    ok = false;
  }
}

// The target's first byte, then the file.
Bytes led(std::uint8_t first, const Bytes &file) {
  Bytes out{first};
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

// PNG chunk by chunk; a chunk's stated length may differ from its data.
struct Chunk {
  // Exactly four characters are read from here, without looking for a terminator.
  const char *type;
  Bytes data;
  // Written as it stands and never compared with data.size(), so the caller gives the true length
  // for a well-formed chunk: 13 for IHDR.
  std::uint32_t statedLength;
};

// Writes the signature, then for each chunk the stated length, type, data and CRC. Only the stated
// length can be false; the CRC is computed from the real bytes.
Bytes pngOf(const std::vector<Chunk> &chunks) {
  Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto u32 = [&out](std::uint32_t v) {
    // PNG numbers are big-endian, so the top byte goes first: 13 becomes 0, 0, 0, 13.
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(std::uint8_t(v >> shift));
  };
  for (const Chunk &c : chunks) {
    u32(c.statedLength);
    // The CRC covers the type and the data but not the length, so both are gathered in one buffer
    // first.
    Bytes typed(c.type, c.type + 4);
    typed.insert(typed.end(), c.data.begin(), c.data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    u32(std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
  }
  return out;
}

// Gives the 13 data bytes of IHDR: two 4-byte sizes and five single-byte settings.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
  Bytes data;
  for (std::uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8)
      data.push_back(std::uint8_t(v >> shift));
  data.insert(data.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, not interlaced
  return data;
}

void pictures() {
  const Bytes idat{0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
  // Far more than the few bytes present, so a reader that adds it to its position without a check
  // leaves the file.
  const std::uint32_t huge = 0x49001A44u;
  save("fuzz_images", "png-chunk-length-overflow.png-input",
       led(0, pngOf({{"IHDR", pngHeader(5, 3), 13}, {"zTXt", {'k', 0, 0, 'x'}, huge}})));
  Bytes cut = led(0, pngOf({{"IHDR", pngHeader(5, 3), 13}, {"zTXt", {}, huge}}));
  // One lead byte, then 33 for the 8-byte signature and the 25-byte IHDR chunk (4 + 4 + 13 + 4),
  // then 9 of the next chunk's 12: its length, its type and one byte of its CRC.
  cut.resize(1 + 33 + 9); // the file ends inside the chunk's header
  save("fuzz_images", "png-chunk-header-cut-at-end.png-input", cut);
  // At four bytes a pixel the header promises 1,024,000,000 bytes of picture, while the IDAT chunk
  // holds 9.
  save("fuzz_images", "png-picture-larger-than-file.png-input",
       led(0, pngOf({{"IHDR", pngHeader(16000, 16000), 13}, {"IDAT", idat, 9}, {"IEND", {}, 0}})));
}

vidwriter::FrameSetFrame meshFrame() {
  std::vector<std::optional<Bytes>> pixels;
  for (int i = 0; i < 16; ++i)
    pixels.push_back(vidwriter::argb1555(31, 0, 0));
  vidwriter::FrameSetFrame f = flatFrame(4, 4, pixels, 2, 2, 2);
  // The points form a square from 2 to 6 on both axes, four units a side like the frame; the two
  // triangles below share the edge from point 0 to point 2.
  f.points = {vidwriter::meshPoint(2, 2, 32), vidwriter::meshPoint(6, 2, 32), vidwriter::meshPoint(6, 6, 40),
              vidwriter::meshPoint(2, 6, 40)};
  f.indices = {0, 1, 2, 0, 2, 3};
  return f;
}

vidwriter::FrameSetFile palettedSet() {
  vidwriter::FrameSetFile file;
  file.flags = 0x0040 | 0x0008;
  file.format = 41;
  file.meshType = 1;
  file.fxType = 0;
  file.palette = greyPalette();
  return file;
}

void frameSets() {
  vidwriter::FrameSetFile rows;
  rows.format = 25; // A1R5G5B5
  rows.meshType = 3;
  rows.fxType = 2;
  // Starts as a good frame, so it keeps its pixels, points and indices when its height becomes 0.
  vidwriter::FrameSetFrame empty = meshFrame();
  empty.sizeY = 0;
  // Only points 0 to 3 exist, so index 4000 lies far outside the table.
  empty.indices = {0, 1, 4000};
  rows.frames = {meshFrame(), empty};
  save("fuzz_frame_sets", "mesh-tables-of-frame-without-rows.vid-input", rows.bytes());

  vidwriter::FrameSetFile blocks;
  blocks.format = 0x31545844; // DXT1
  vidwriter::FrameSetFrame block;
  block.sizeX = 8;
  block.sizeY = 4;
  // DXT1 stores each 4x4 block in 8 bytes, so an 8x4 frame needs two blocks, the 16 bytes given
  // here.
  block.pixels = {0xFF, 0xFF, 0, 0, 0x55, 0x55, 0x55, 0x55, 0, 0, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
  blocks.frames = {block, block};
  save("fuzz_frame_sets", "block-coded-frame-composed-into-tile.vid-input", blocks.bytes());

  // The target turns and scales every odd frame.
  vidwriter::FrameSetFile wide = palettedSet();
  // All 60000 pixels start without a value; only the first and the last get one, which puts the
  // drawn pixels at the far ends of the frame.
  std::vector<std::optional<Bytes>> pixels(30000 * 2);
  pixels.front() = Bytes{9};
  pixels.back() = Bytes{200};
  // The order matters: the wide frame has to be second, at index 1, to be one of the odd frames
  // the target turns.
  wide.frames = {flatFrame(2, 1, {Bytes{5}, Bytes{6}}, 1), flatFrame(30000, 2, pixels, 1)};
  save("fuzz_frame_sets", "turned-frame-wider-than-texture.vid-input", wide.bytes());
}

vidwriter::SurfTexture texture(std::int16_t w, std::int16_t h) {
  // Both sides must not be negative, since a negative size would turn into a huge std::size_t
  // here.
  std::vector<std::uint16_t> texels(std::size_t(w) * std::size_t(h));
  for (std::size_t i = 0; i < texels.size(); ++i)
    texels[i] = std::uint16_t(i * 0x0841u);
  return vidwriter::SurfTexture::words(w, h, texels);
}

// Two linked records: the first, 4x4, names record 1 as its next, and that one is 2x2 and shifted
// by 3 in x.
std::vector<vidwriter::PieceRecord> twoPieces() {
  std::vector<vidwriter::PieceRecord> r(2);
  r[0].width = 4;
  r[0].height = 4;
  r[0].next = 1;
  r[1].width = 2;
  r[1].height = 2;
  r[1].dx = 3;
  return r;
}

// Replaces each 32-bit little-endian `marker` in the bytes by `value`.
void patch32(Bytes &bytes, std::int32_t marker, std::int32_t value) {
  bool found = false;
  // The test i + 4 <= size also covers inputs shorter than four bytes, where the loop never runs.
  // The scan covers the whole file at every offset, so a marker must be a value that occurs
  // nowhere but in its field, or other bytes change too.
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (std::memcmp(&bytes[i], &marker, 4) == 0) {
      std::memcpy(&bytes[i], &value, 4);
      found = true;
    }
  // A marker that is missing fails the whole run, so a change in the writer's layout can't quietly
  // leave an input without its extreme values.
  ok &= found;
}

void hardwareImages() {
  vidwriter::HardwareFile skip;
  vidwriter::SurfTexture invalid = texture(4, 4);
  // A zero width makes the texture invalid while its declared size is 1 GiB, so stepping over it
  // by that size goes far past the end. The good texture comes first, so the reader is already
  // inside the list.
  invalid.width = 0;
  invalid.declaredSize = 0x40000000;
  skip.textures = {texture(4, 4), invalid};
  skip.records = twoPieces();
  save("fuzz_hardware_images", "texture-skip-past-end-of-stream.vid-input", *skip.bytes());

  vidwriter::HardwareFile count;
  count.textures = {texture(4, 4)};
  // The file states 30000 textures and holds one.
  count.count = 30000;
  count.records = twoPieces();
  save("fuzz_hardware_images", "texture-count-beyond-file.vid-input", *count.bytes());

  vidwriter::HardwareFile records;
  records.textures = {texture(4, 4)};
  records.records = twoPieces();
  // Nearly 2 GiB of records are declared, but only two follow.
  records.declaredDataSize = 0x7FFFFFF0u;
  save("fuzz_hardware_images", "piece-records-beyond-file.vid-input", *records.bytes());

  // Memory-form records hold 32-bit values; the writer's 16-bit fields carry markers replaced below.
  vidwriter::HardwareFile far;
  far.flags = vidwriter::MemoryRecords;
  far.frameCount = 2;
  far.textures = {texture(8, 8)};
  std::vector<vidwriter::PieceRecord> r(2);
  // The five markers differ from each other and lie below 0x8000, so as 32-bit values their upper
  // half is zero and patch32 can find them. For example, 0x1357 is stored as 57 13 00 00.
  r[0].width = 0x1357;
  r[0].height = 0x2468;
  r[0].dx = 0x1122;
  r[0].next = 1;
  r[1].width = 4;
  r[1].height = 4;
  r[1].srcX = 0x3344;
  r[1].dy = 0x0A0B;
  far.records = r;
  Bytes bytes = *far.bytes();
  // The new values sit at the edges of 32-bit arithmetic: the first piece's dx plus its width is
  // -0x7FFFFFF0 + 0x7FFFFF00 = -240, while the second piece's dy of 0x7FFFFFFF plus its height of
  // 4 no longer fits.
  patch32(bytes, 0x1357, 0x7FFFFF00);
  patch32(bytes, 0x2468, 0x7FFFFFF0);
  patch32(bytes, 0x1122, -0x7FFFFFF0);
  patch32(bytes, 0x3344, 0x40000000);
  patch32(bytes, 0x0A0B, 0x7FFFFFFF);
  save("fuzz_hardware_images", "piece-beyond-screen-arithmetic.vid-input", bytes);
}

worldwriter::MapFile mapSample(std::int32_t version) {
  worldwriter::MapFile file;
  file.version = version;
  file.width = 320.0f;
  file.height = 200.0f;
  // The grid must have one cell for each column and row the writer derives from the size, so set
  // width and height first.
  file.grid.assign(worldwriter::gridColumns(file.width) * worldwriter::gridRows(file.height), 3);
  file.sprites = {worldwriter::MapSprite{.id = 1, .image = 0, .x = 100, .y = 100},
                  worldwriter::MapSprite{.id = 2, .image = 2, .x = 10, .y = 190, .z = 4, .army = 3}};
  // The data entries refer to the sprites above by id, so both lists have to change together.
  file.spriteData = {{{.id = 1, .data = {1, 2, 3}}, {.id = 2, .data = {4}}}};
  return file;
}

void maps() {
  worldwriter::MapFile head = mapSample(16);
  // The 'SPR ' record and the 'SPRD' item share id 5, but the 'SPRD' chunk states a size of
  // 0x7FFFFFF0 and holds one small item.
  const Bytes broken =
      reswriter::ResWriter::res("MAP ")
          .items("GRPH", {Bytes(20, 0)})
          .items("HEAD", {worldwriter::newMapHead(head)})
          .items("SPR ", {worldwriter::spriteRecords({worldwriter::MapSprite{.id = 5, .image = 1}}, 16, true)})
          .chunkWithSize("SPRD", 0x7FFFFFF0u,
                         reswriter::ResWriter::itemData({reswriter::ByteBuilder().i32(5).u8(1).take()}))
          .bytes();
  save("fuzz_map_file", "sprite-data-after-failed-section-search.map-input", led(0, broken));
  // Replayed in name order: a level of version 20, then a chunk file of version 9.
  save("fuzz_map_file", "chunk-own-version-layout-1-level-v20.map-input", led(0, worldwriter::mapFile(mapSample(20))));
  // The lead byte is 1 for the chunk file, where the level has 0; the 1 and 2 in the names keep
  // the level first.
  save("fuzz_map_file", "chunk-own-version-layout-2-chunk-v9.map-input", led(1, worldwriter::mapFile(mapSample(9))));
  // A sprite far beyond any 32-bit whole number between two that load: its record is refused where it is
  // read, before any part of the world takes whole numbers of its place.
  worldwriter::MapFile far = mapSample(16);
  // The good sprites on both sides show whether reading stays in step after the bad record. The
  // bad one's x of 4.3e12 and z of 3.0e9 both exceed 2147483647.
  far.sprites = {worldwriter::MapSprite{.id = 1, .image = 1, .x = 100, .y = 100},
                 worldwriter::MapSprite{.id = 2, .image = 2, .x = 4.3e12f, .y = -4.3e12f, .z = 3.0e9f},
                 worldwriter::MapSprite{.id = 3, .image = 2, .x = 10, .y = 190}};
  // The sample's data entries belong to its own ids 1 and 2, which now stand for other sprites.
  far.spriteData.clear();
  save("fuzz_map_file", "sprite-position-beyond-int32.map-input", led(0, worldwriter::mapFile(far)));
}

void menus() {
  // A column slider with clipping corners whose places and step are far beyond an int: its clip
  // rectangle and scroll place are converted to whole numbers.
  worldwriter::SliderLayout far;
  far.markerImage = 1;
  far.templateImage = 2;
  far.thumbImage = 1;
  far.trackEndImage = 1;
  // These values are finite floats, since the limit is about 3.4e38, but sums of them need not be:
  // clipRight minus clipLeft is 6.0e38, which is infinite as a float. clipBottom, 2.5e9, is only
  // just beyond an int.
  far.stepY = 3.0e38f;
  far.bottomY = 2.5e38f;
  far.clippingCorners = true;
  far.clipLeft = -3.0e38f;
  far.clipTop = -1.0e30f;
  far.clipRight = 3.0e38f;
  far.clipBottom = 2.5e9f;
  save("fuzz_menu", "slider-coordinates-beyond-int.men-input", worldwriter::menuFile(worldwriter::sliderMenu(far)));
}

void mapImages() {
  // Engine version 20 makes a picture of a plain sprite class a software frame set.
  worldwriter::StoredParameters p;
  p.spriteClass = 6;
  // Two sides are far outside an int, one of them negative, and the third is ordinary.
  p.size = {-2.8e14f, 3.0e38f, 12.0f};
  const Bytes container =
      reswriter::ResWriter::res("MAP ").items("OBJ ", {worldwriter::objItem(6, "box", p, 704, "p.png")}).bytes();
  vidwriter::VidFile image;
  image.flags = vidwriter::Surface;
  // The same three lead bytes that fuzz_vids reads: the engine version, then the container's
  // length, low byte first. A container of 65536 bytes or more would wrap, and the target would
  // split the input in the wrong place.
  Bytes data{20, std::uint8_t(container.size()), std::uint8_t(container.size() >> 8)};
  data.insert(data.end(), container.begin(), container.end());
  const Bytes file = *image.bytes();
  data.insert(data.end(), file.begin(), file.end());
  save("fuzz_vids", "frame-set-box-from-any-float-size.vids-input", data);

  // A light image (head flag bit 7) whose stored size is 2.6e10: its frame box is taken from the size.
  worldwriter::StoredParameters light;
  light.size = {2.6e10f, 16.0f, 20.0f};
  const Bytes lights =
      reswriter::ResWriter::res("MAP ").items("OBJ ", {worldwriter::objItem(2, "seed", light, 696, "x.vid")}).bytes();
  // Version 15 goes with the 696-byte block above, as 20 went with 704; change them together.
  Bytes lightData{15, std::uint8_t(lights.size()), std::uint8_t(lights.size() >> 8)};
  lightData.insert(lightData.end(), lights.begin(), lights.end());
  const Bytes lightImage = vidwriter::lightFile({0xFF804020u}, 8, 8);
  lightData.insert(lightData.end(), lightImage.begin(), lightImage.end());
  save("fuzz_vids", "light-image-huge-size.vids-input", lightData);

  // A font image (a ".ttf" file name) whose stored size is NaN and whose face numbers are beyond int: its
  // frame box and typeface numbers are taken from them.
  worldwriter::StoredParameters font;
  // NaN makes every ordered comparison false, so a test such as "below the minimum or above the
  // maximum" doesn't catch it; the second side, -3.0e38, is caught by such a test.
  font.size = {std::numeric_limits<float>::quiet_NaN(), -3.0e38f, 20.0f};
  font.param2 = 5.0e9f;
  font.param3 = std::numeric_limits<float>::quiet_NaN();
  const Bytes fonts =
      reswriter::ResWriter::res("MAP ").items("OBJ ", {worldwriter::objItem(3, "type", font, 696, "f.ttf")}).bytes();
  Bytes fontData{15, std::uint8_t(fonts.size()), std::uint8_t(fonts.size() >> 8)};
  fontData.insert(fontData.end(), fonts.begin(), fonts.end());
  // No image part follows the container, so the target links x.vid to an empty file.
  save("fuzz_vids", "font-image-size-not-a-number.vids-input", fontData);
}

// Received replication packets: the packet byte, the sender, the payload.
void replication() {
  namespace pw = packetwriter;
  using namespace pw::game;
  // The first byte picks the kind of packet: 0 for the tick inputs below and 2 for the joined one.
  const auto input = [](std::uint8_t which, std::uint8_t sender, const pw::Fields &payload) {
    Bytes out{which, sender};
    out.insert(out.end(), payload.bytes().begin(), payload.bytes().end());
    return out;
  };
  const pw::Fields sync = pw::Fields().number(SyncCurrentTime, 9500);
  pw::Fields future;
  // 4000000000 fits an unsigned 32-bit number, whose limit is 4294967295, but not a signed one.
  future.message(TickSyncInfo, pw::Fields().number(SyncCurrentTime, 4000000000u));
  save("fuzz_replication_input", "tick-time-beyond-int32.tick-input", input(0, 5, future));
  pw::Fields missing;
  missing.message(TickSyncInfo, sync);
  // Handles 100 to 1299 make 1200 records in one packet; the time sent with them is an ordinary
  // 9500, so only their number is unusual.
  for (std::uint32_t handle = 100; handle < 1300; ++handle)
    missing.message(TickIdleHandles, pw::Fields().number(1, handle));
  save("fuzz_replication_input", "tick-missing-records-beyond-bound.tick-input", input(0, 5, missing));
  pw::Fields joined = pw::syncJoined(1, 4);
  // Each of the 4200 creations has a place of its own, (0, 0), (1, -1) and so on, so no two are
  // the same.
  for (int i = 0; i < 4200; ++i)
    joined.message(JoinedCreationInfos, pw::Fields().int32(PlaceNvid, 2).int32(PlaceX, i).int32(PlaceY, -i));
  save("fuzz_replication_input", "sync-joined-creations-beyond-bound.joined-input", input(2, 255, joined));
}

// Shared values of one packet (replication input 3, from participant 5) beyond the room's bounds.
void sharedValues() {
  namespace pw = packetwriter;
  const auto input = [](const pw::Fields &payload) {
    Bytes out{3, 5};
    out.insert(out.end(), payload.bytes().begin(), payload.bytes().end());
    return out;
  };
  const auto key = [](const char *kind, int i) {
    char name[48];
    // The prefix has 24 characters, so with a one-letter kind and four digits a key takes 29 and
    // its terminator, well within 48. The padding keeps keys equally long: 7 becomes "k0007".
    std::snprintf(name, sizeof name, "temp.multiplayer.shared.%s%04d", kind, i);
    return std::string(name);
  };
  std::vector<std::pair<std::string, std::int32_t>> ints;
  // The keys all differ, so each one adds an entry instead of replacing an earlier one.
  for (int i = 0; i < 1100; ++i)
    ints.emplace_back(key("k", i), i);
  save("fuzz_replication_input", "shared-keys-beyond-count-bound.skv-input", input(pw::syncKeyValues(ints, {})));
  std::vector<std::pair<std::string, std::string>> texts;
  // Only 70 keys, but 70 * 1024 = 71680 bytes of values, so this input strains the total size and
  // not the count.
  for (int i = 0; i < 70; ++i)
    texts.emplace_back(key("t", i), std::string(1024, 'v'));
  save("fuzz_replication_input", "shared-values-beyond-size-bound.skv-input", input(pw::syncKeyValues({}, texts)));
}

// Remote ICE candidates (first byte odd: a connection that has its remote description).
void candidates() {
  const auto input = [](const std::string &text) {
    // The letter 's' is 115, an odd number, so the target passes the text to its ready connection
    // as a candidate.
    Bytes out{'s'};
    out.insert(out.end(), text.begin(), text.end());
    return out;
  };
  // A double ends near 1.8e308. Here the number is the whole text; in the next input it stands as
  // a member where the candidate's text belongs.
  save("fuzz_webrtc_signalling", "candidate-number-beyond-double.candidate-input", input("1e999"));
  save("fuzz_webrtc_signalling", "candidate-member-beyond-double.candidate-input",
       input(R"({"sdp":1e999,"sdp_mid":"0"})"));
}

} // namespace

// Exit code 2 means wrong arguments, 1 that at least one input couldn't be written or patched, and
// 0 that all were. The writers don't depend on each other, so a new one can go anywhere after root
// is set.
int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <regressions folder>\n", argv[0]);
    return 2;
  }
  root = argv[1];
  pictures();
  frameSets();
  hardwareImages();
  maps();
  menus();
  mapImages();
  replication();
  sharedValues();
  candidates();
  return ok ? 0 : 1;
}
