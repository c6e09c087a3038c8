// The data-path test: names from maps and scripts never reach outside the data folder.
#include "core/data_path.h"

#include <string_view>

bool isSafeDataPath(const STRING &path) {
  const std::string_view text(path.c_str(), path.length());
  if (!text.empty() && (text[0] == '/' || text[0] == '\\'))
    return false;
  if (text.size() >= 2 && text[1] == ':')
    return false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos)
      end = text.size();
    if (text.substr(start, end - start) == "..")
      return false;
    start = end + 1;
  }
  return true;
}
