// The control dispatcher driven as the logic pass drives it, without a window or a server:
// requests put on the application's request queue, frames run on the headless frame
// runner, replies read from each request's own channel.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "automation/workspace/gate.hpp"
#include "automation/workspace/workspace.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/control/dispatch.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/program/host.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::control_test {

inline json::Value parse(std::string_view text) { return *json::parse(text); }

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  Sender<ControlRequest> tx;

  explicit Rig(std::shared_ptr<const automation::workspace::AuthorizedWorkspace> ws = nullptr) {
    Seams seams;
    install_basic_chrome(seams);
    control::install(seams);
    Services services;
    if (ws) {
      services.workspace = ws;
      services.command_gate = automation::workspace::command_check;
      services.automation_hook = automation::workspace::authorize_desktop_engine_step;
    }
    services.exporter = [](const Document& doc, const std::string& path, const export_dialog::ExportSettings& s) {
      return export_dialog::encode(doc, path, s);
    };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    auto [s, r] = channel<ControlRequest>();
    tx = std::move(s);
    app->control_requests = std::move(r);
  }
  void frame() {
    ctx.begin_pass({});
    app->logic_pass(ctx);
    app->draw_pass(ctx.begin_widgets());
    (void)ctx.end_pass();
  }
  // Sends a request and runs one frame; the reply's channel.
  Receiver<json::Value> send(std::string method, std::string_view params,
                             std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() +
                                                                              std::chrono::seconds(60)) {
    auto [rtx, rrx] = channel<json::Value>();
    EXPECT_TRUE(tx.send(ControlRequest{std::move(method), parse(params), std::move(rtx), deadline}));
    frame();
    return std::move(rrx);
  }
  // The reply sent in that frame ("<none>" when it waits).
  std::string ask(std::string method, std::string_view params) {
    auto rx = send(std::move(method), params);
    auto got = rx.try_recv();
    if (auto* v = std::get_if<json::Value>(&got)) return json::write_compact(*v);
    return "<none>";
  }
  // Frames until the reply comes (the job threads end on their own time).
  std::string reply_of(Receiver<json::Value>& rx) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      auto got = rx.try_recv();
      if (auto* v = std::get_if<json::Value>(&got)) return json::write_compact(*v);
      frame();
      std::this_thread::yield();
    }
    return "<none>";
  }
};

inline std::string error(std::string_view text) { return R"({"error":")" + std::string(text) + R"(","ok":false})"; }

}  // namespace brevanto::interface::control_test
