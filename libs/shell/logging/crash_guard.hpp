// The panic hook: an uncaught exception (or any other way into std::terminate) is logged
// as "Brevanto internal error: …" under brevanto::crash_guard, then the standard report is
// printed and the process aborts, as it would without the hook.
#pragma once

namespace brevanto::crash_guard {

void install_hook();

}  // namespace brevanto::crash_guard
