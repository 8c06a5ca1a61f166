// Checks of preconditions that callers guarantee. A failed check prints the message with
// the file and line to standard error and aborts; it stays on in every build type.
#pragma once

namespace brevanto::detail {
[[noreturn]] void assertion_failed(const char* message, const char* expr, const char* file,
                                   int line);
}  // namespace brevanto::detail

#define BREVANTO_ASSERT(cond, message)                                                   \
  do {                                                                                   \
    if (!(cond)) [[unlikely]]                                                            \
      ::brevanto::detail::assertion_failed((message), #cond, __FILE__, __LINE__);        \
  } while (false)
