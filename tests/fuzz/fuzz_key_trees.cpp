// libFuzzer target: any text as settings key trees; what a tree wrote is saved and loaded back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <list>
#include <string>

#include "fuzz/fuzz_settings_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size > (1 << 20) + 16)
    return 0;
  auto store = fuzz::memoryStore();
  store->loadTrees(std::string(reinterpret_cast<const char *>(data), size), "p.");

  // What was written travels again: a second store given the saved trees holds the same values.
  const std::string saved = store->saveTrees({STRING("p.")});
  auto again = fuzz::memoryStore();
  again->loadTrees(saved, "");
  auto written = store->keysByPrefix("p.");
  for (const auto &[key, type] : *written) {
    (void)type;
    // A member named like the tree's own prefix member is left out of saved trees.
    if (std::string(key.c_str()).size() >= 7 &&
        std::string(key.c_str()).compare(std::string(key.c_str()).size() - 7, 7, "__key__") == 0)
      continue;
    if (store->getString(key, "<none>") != again->getString(key, "<none>"))
      std::abort();
  }
  return 0;
}
