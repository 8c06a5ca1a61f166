/*
 * Ends the process on a failed check, flushing the message first because abort need not flush open
 * streams.
 */
#include "base/assert.hpp"

#include <cstdio>
#include <cstdlib>

namespace brevanto::detail {

void assertion_failed(const char* message, const char* expr, const char* file, int line) {
  std::fprintf(stderr, "assertion failed: %s (%s) at %s:%d\n", message, expr, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace brevanto::detail
