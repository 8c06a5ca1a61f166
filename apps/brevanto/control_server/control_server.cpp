/*
 * Turns each request the automation transport submits into a ControlRequest on a channel: the
 * transport's submit hook sends, and the caller of start holds the receiving end.
 */
#include "control_server/control_server.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "automation/server/transport.hpp"

namespace brevanto::control_server {

namespace {

void print_err(const std::string& line) {
  // Text and newline go out in one write, so another thread's output to stderr cannot land between
  // them.
  const std::string l = line + "\n";
  std::fwrite(l.data(), 1, l.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

std::optional<Receiver<interface::ControlRequest>> start(const shell::HandOver::Control& control,
                                                         std::function<void()> wake) {
  auto [tx, rx] = channel<interface::ControlRequest>();
  automation::server::Hooks hooks;
  // The sender moves into the hook and the hook into the transport, leaving this function just the
  // receiver.
  hooks.submit = [tx = std::move(tx)](automation::server::Request r) mutable {
    return tx.send(interface::ControlRequest{std::move(r.method), std::move(r.params), std::move(r.reply), r.deadline});
  };
  hooks.wake = std::move(wake);
  const std::string where = "127.0.0.1:" + std::to_string(control.port);
  auto started = automation::server::start(control.port, control.token, std::move(hooks));
  if (started)
    print_err("brevanto: control server listening on " + where);
  else
    print_err("brevanto: control server failed to bind " + where + ": " + started.error());
  // A structured binding is not moved implicitly on return, hence the explicit move.
  return std::move(rx);
}

}  // namespace brevanto::control_server
