// Writes coupon reply bodies: the attributes as field 1 (length-delimited strings), in order.
#pragma once

#include <string>
#include <vector>

namespace webserver {

std::string couponResponse(const std::vector<std::string> &attributes);

} // namespace webserver
