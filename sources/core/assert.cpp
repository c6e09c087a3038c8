// Fatal assertions: the broken invariant is logged, then the process ends.
#include "core/auto_singleton.h"

#include <cstdio>

namespace core {

void fatalAssertion(const char *expression, const char *signature, const char *path, int line) {
  { LogRecord(LOG_FATAL, signature, path, line).stream() << "Assertion failed: " << expression; }
  std::fprintf(stderr, "Assertion failed: %s in '%s' <%s> at %d\n", expression, signature, path, line);
  std::abort();
}

} // namespace core
