// HTTP header map of the WebSocket client: names compare without regard to case.
#pragma once

#include <map>
#include <string>

namespace ix {

struct CaseInsensitiveLess {
  bool operator()(const std::string &a, const std::string &b) const;
};

using WebSocketHttpHeaders = std::map<std::string, std::string, CaseInsensitiveLess>;

} // namespace ix
