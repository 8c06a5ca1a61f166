// The program's control server: the automation transport (automation/server/) started on
// the configured port once the window exists, its requests handed to the application's
// request queue. Start-up reports on standard error whether it listens; a port that cannot
// be bound leaves the editor running without a server.
#pragma once

#include <functional>
#include <optional>

#include "base/channel.hpp"
#include "interface/core/seams.hpp"
#include "shell/window/window_run.hpp"

namespace brevanto::control_server {

// Binds 127.0.0.1 on the control's port and starts the listener; prints
// "brevanto: control server listening on 127.0.0.1:{port}" or "brevanto: control server
// failed to bind 127.0.0.1:{port}: {error}". The queue's receiving end either way (without a
// server no request ever arrives).
std::optional<Receiver<interface::ControlRequest>> start(const shell::HandOver::Control& control,
                                                         std::function<void()> wake);

}  // namespace brevanto::control_server
