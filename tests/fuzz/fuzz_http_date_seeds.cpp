// Writes the seed files of the "Date" fuzz target into the folder given as argument.
#include <fstream>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "webserver/http_date.h"

namespace {

bool writeDateSeed(const std::string &path, const std::string &value) {
  std::ofstream out(path, std::ios::binary);
  out << value;
  return bool(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= writeDateSeed(folder + "/sample", webserver::httpDate(784111777) + "\r\n");
  ok &= writeDateSeed(folder + "/epoch", webserver::httpDate(0));
  ok &= writeDateSeed(folder + "/after_2038", webserver::httpDate(2147483648LL));
  ok &= writeDateSeed(folder + "/year_9999", webserver::httpDate(253402300799LL));
  // Near misses: the obsolete forms and a value cut before the seconds.
  ok &= writeDateSeed(folder + "/rfc850", "Sunday, 06-Nov-94 08:49:37 GMT");
  ok &= writeDateSeed(folder + "/asctime", "Sun Nov  6 08:49:37 1994");
  ok &= writeDateSeed(folder + "/cut", webserver::httpDate(784111777).substr(0, 22));
  return ok;
}
