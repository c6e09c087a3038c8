// libFuzzer target: a map's 'OBJ ' items and the image file "x.vid" they may name, loaded as a map's own images.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/log.h"
#include "core/resource.h"
#include "fuzz/fuzz_file_support.h"
#include "world/map/map.h"
#include "vid/vid.h"

namespace {

// A folder of its own as the working folder while one input runs, where "x.vid" names the image-file
// part of the input; the fuzzer's own folder is back before it writes its corpus.
class InFolder {
public:
  explicit InFolder(const std::string &imageFile) : previous_(std::filesystem::current_path()) {
    static const std::filesystem::path folder = [] {
      std::filesystem::path made =
          std::filesystem::temp_directory_path() / ("korvane_fuzz_vids_" + std::to_string(getpid()));
      std::filesystem::create_directories(made);
      return made;
    }();
    std::error_code ignored;
    std::filesystem::remove(folder / "x.vid", ignored);
    std::filesystem::create_symlink(imageFile, folder / "x.vid", ignored);
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(previous_); }
  InFolder(const InFolder &) = delete;
  InFolder &operator=(const InFolder &) = delete;

private:
  std::filesystem::path previous_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3 || size > 1 << 20)
    return 0;
  static const bool quiet = [] {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    return true;
  }();
  (void)quiet;
  // First byte: the engine version; then the container's length, the container and the image file.
  const int engineVersion = data[0] % 24;
  const std::size_t length = std::min<std::size_t>(std::size_t(data[1]) | std::size_t(data[2]) << 8, size - 3);
  const InFolder folder(fuzz::fileWith(data + 3 + length, size - 3 - length));

  core::Configuration config;
  config.setString("game", "EngineVersion", utils::toString(engineVersion));
  MAP map(nullptr);
  auto stream = std::make_shared<ByteStream>(0, 4096);
  stream->write(data + 3, std::uint32_t(length));
  stream->seek(0);
  RESOURCE res;
  if (!res.open(stream, RESOURCE::OPEN_READ, resourceTag("MAP ")))
    return 0;
  if (!map.loadVids(&res, false, true))
    std::abort(); // a map's pass always completes
  for (int i = 0; i < map.vidCount; ++i)
    if (map.vids[i] && (map.vids[i]->nVid != i || i >= MAP::GroundVidEntry))
      std::abort();
  return 0;
}
