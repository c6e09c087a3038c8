/*
 * Formats UTC time through gmtime_r and fixed name tables, so the machine's time zone has no
 * effect.
 */
#include "webserver/http_date.h"

#include <cstdio>
#include <ctime>

namespace webserver {

std::string httpDate(std::int64_t seconds) {
  // Names of the C locale, whatever the machine's locale is.
  static const char *const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  // Fails when the year does not fit in tm_year.
  if (!gmtime_r(&t, &fields))
    return {};
  char text[64];
  // tm_year counts from 1900 and tm_wday from Sunday; 0 seconds gives "Thu, 01 Jan 1970 00:00:00
  // GMT".
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[fields.tm_wday], fields.tm_mday,
                months[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text;
}

} // namespace webserver
