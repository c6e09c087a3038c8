// libFuzzer target: the first byte chooses how many of the next bytes (0 to 7) form "metadata.dat";
// the rest is a save-slot file. It is read once as given and once with the bytes after its id line
// sealed as the store seals dumps, so that the dump's records reach the preload and the load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_stream.h"
#include "core/configuration.h"
#include "core/crypto/crypt_engine.h"
#include "fuzz/fuzz_settings_support.h"
#include "score_system/score_system.h"
#include "script/script.h"

namespace {

const char storeId[] = "00000000000000000000000000000000000000000000000000000000000000AA";

class Delegate : public core::EngineDelegate {
public:
  STRING programName() const override { return "Korvane"; }
};

// The save folder, made once under a private data home.
const std::filesystem::path &saveFolder() {
  static const std::filesystem::path folder = [] {
    std::string base = (std::filesystem::temp_directory_path() / "korvane_fuzz_slots_XXXXXX").string();
    if (!mkdtemp(base.data()))
      std::abort();
    setenv("XDG_DATA_HOME", base.c_str(), 1);
    const std::filesystem::path path = std::filesystem::path(base) / "Quillfen" / "Korvane" / storeId;
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

void writeFile(const std::string &name, const std::string &bytes) {
  std::ofstream(saveFolder() / name, std::ios::binary | std::ios::trunc) << bytes;
}

// The bytes after the id line (a zero byte or a line feed ends it), sealed as a dump.
std::string sealedSlot(const std::string &file, const STRING &dumpKey) {
  const std::size_t end = file.find_first_of(std::string("\0\n", 2));
  const std::string id = end == std::string::npos ? file : file.substr(0, end);
  const std::string body = end == std::string::npos ? std::string() : file.substr(end + 1);
  auto enciphered = fuzz::sealedDump(reinterpret_cast<const std::uint8_t *>(body.data()), body.size(), dumpKey);
  std::string sealed(enciphered->size(), '\0');
  enciphered->read(sealed.data(), enciphered->size());
  return id + std::string(1, '\0') + sealed;
}

void command(ScoreSystem &scores, SCRIPT &script, int number, int a) {
  script.pushInt(number);
  script.pushInt(a);
  script.pushInt(0);
  scores.handleScriptCommand(script);
  script.popValue();
}

void readAll(const std::string &metadata, const std::string &slot) {
  auto store = fuzz::memoryStore();
  store->setString("local.store.id", storeId);
  writeFile("metadata.dat", metadata);
  writeFile("autosave.dat", slot);
  writeFile("autosave3.dat", slot);
  static core::Configuration config;
  config.setString("user", "login", "fuzz");
  config.setString("user", "password", "fuzz");
  Delegate delegate;
  ScoreSystem scores("Korvane");
  scores.initialize(delegate);
  SCRIPT script;
  command(scores, script, 1, 0);
  command(scores, script, 5, 0);
  // The slot index from the file, written back at start-up.
  if (scores.getSaveSlot() != 0)
    command(scores, script, 24, 0);
  scores.registerVariable("total_time_stat", true);
  command(scores, script, 21, 0);
  command(scores, script, 20, 0);
  command(scores, script, 26, 3);
  command(scores, script, 27, 3);
  command(scores, script, 28, 3);
  command(scores, script, 31, 3);
  scores.deinitialize();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 16)
    return 0;
  saveFolder();
  fuzz::settingsOnce();
  const std::size_t metadataLength = data[0] % 8 < size - 1 ? data[0] % 8 : size - 1;
  const std::string metadata(reinterpret_cast<const char *>(data + 1), metadataLength);
  const std::string slot(reinterpret_cast<const char *>(data + 1 + metadataLength), size - 1 - metadataLength);
  readAll(metadata, slot);
  // The player id of the login "fuzz" keys the dumps.
  const STRING owner =
      core::crypto::toHexString(core::crypto::sha256Digest(reinterpret_cast<const unsigned char *>("fuzz"), 4));
  readAll(metadata, sealedSlot(slot, owner));
  return 0;
}
