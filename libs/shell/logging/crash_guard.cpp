/*
 * Routes std::terminate through a handler that logs what went wrong, hands over to the handler
 * that was in place before, and aborts.
 */
#include "shell/logging/crash_guard.hpp"

#include <exception>
#include <string>
#include <typeinfo>

#include "shell/logging/logging.hpp"

namespace brevanto::crash_guard {

namespace {

std::terminate_handler g_kept = nullptr;

// The panic's description: the exception's type and message when one is in flight.
std::string describe_panic() {
  const std::exception_ptr e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return std::string("uncaught exception of type ") + typeid(ex).name() + ": " + ex.what();
  } catch (...) {
    return "uncaught exception of unknown type";
  }
}

[[noreturn]] void on_terminate() {
  logging::log(logging::Level::Error, "brevanto::crash_guard",
               "Brevanto internal error: " + describe_panic());
  // std::abort covers the cases where no handler was kept or the kept one returns.
  if (g_kept) g_kept();
  std::abort();
}

}  // namespace

void install_hook() {
  std::terminate_handler previous = std::set_terminate(on_terminate);
  // A second install gets on_terminate itself back as the previous handler; keeping that would
  // make the handler call itself without end.
  if (previous != on_terminate) g_kept = previous;
}

}  // namespace brevanto::crash_guard
