// Writes HTTP "Date" values (RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <cstdint>
#include <string>

namespace webserver {

// The value for seconds since 1970 UTC; empty when the time does not convert.
std::string httpDate(std::int64_t seconds);

} // namespace webserver
