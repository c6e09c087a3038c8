// Writes the seed files of the web reply fuzz target into the folder given as argument.
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "reswriter/res_writer.h"
#include "webserver/coupon_writer.h"

using reswriter::ByteBuilder;

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= reswriter::saveFile(folder + "/headers",
                            ByteBuilder().u8(0).text("HTTP/1.1 200 OK\r\nDate: X\r\nA:  b \r\n\r\n").take());
  ok &= reswriter::saveFile(folder + "/coupon", ByteBuilder().u8(1).text(webserver::couponResponse({"A", "B"})).take());
  ok &= reswriter::saveFile(folder + "/pairs", ByteBuilder().u8(2).text(" Mode = Fast ;\nexpr=x=y;a;b=1;a=;z").take());
  return ok;
}
