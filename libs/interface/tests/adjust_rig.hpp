// What the adjustment editor and dialog tests share: an editor drawn on a parameter object
// frame by frame (EditorHost), and a headless GPU canvas with the dialog host over it
// (DialogRig) whose pixels are compared with the compositor's render of the engine's result.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <semaphore>
#include <span>
#include <string>
#include <vector>

#include "compose/core/buffer.hpp"
#include "compose/core/renderer.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/dialogs/adjust/adjust_editors.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/canvas_view.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/display/gpu_canvas/gpu_canvas.hpp"
#include "interface/display/gpu_canvas/install.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/tests/driver.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace adjust_dialog_test {

using adjust_editors::Edit;
using namespace ui::driver;

// One editor drawn on `params` in every pass; the last pass's edit, and its slider and
// check box nodes.
struct EditorHost {
  std::string kind;
  json::Value params;
  adjust_editors::EditorCx cx;
  Edit last;
  std::vector<Edit> edits;
  bool focus_first = false;
  // Where the editor's top-left corner goes, when set (to bring a long editor's lower rows
  // onto the 640 x 480 screen).
  std::optional<ui::Vec2> top_left;
  ui::PaintRecorder recorder;
  Driver d{[this](ui::Ui& ui) {
    recorder.clear();
    if (top_left) ImGui::SetCursorScreenPos(ImVec2(top_left->x, top_left->y));
    if (focus_first) widgets::focus_first_field(ui.ctx(), true);
    focus_first = false;
    last = adjust_editors::editor(ui, kind, params, cx);
    widgets::focus_first_field(ui.ctx(), false);
    edits.push_back(last);
  }};
  ui::FullOutput out;
  EditorHost(std::string k, json::Value p) : kind(std::move(k)), params(std::move(p)) {
    d.ctx.set_paint_recorder(&recorder);
    out = d.frame();
    out = d.frame();
  }
  void step(std::vector<ui::Event> events = {}) { out = d.frame(std::move(events)); }
  std::vector<ui::AccessNode> nodes(ui::Role role) const {
    std::vector<ui::AccessNode> found;
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role) found.push_back(n);
    return found;
  }
  std::vector<std::string> slider_values() const {
    std::vector<std::string> v;
    for (const ui::AccessNode& n : nodes(ui::Role::Slider)) v.push_back(n.value);
    return v;
  }
};

// A 64 x 48 gradient on a headless GPU canvas at twice its size near the screen's left
// edge, the dialog host drawn over it. Without `with_gpu_canvas` the app has no GPU canvas
// and paints through the CPU (the window's renderer still draws); with `stripes` the blue
// channel alternates 0.3 and 0.9 every two columns, a detail that a blur visibly changes.
struct DialogRig {
  std::unique_ptr<ui::FrameRunner> runner;
  std::unique_ptr<BrevantoApp> app;
  std::counting_semaphore<64> woke{0};
  canvas::ViewXform x;
  static constexpr int W = 64, H = 48;

  // With `clipped_top`, a half-covering pixel layer clipped to the gradient is the target.
  bool make(bool clipped_top = false, bool with_gpu_canvas = true, bool stripes = false) {
    auto r = shared_gpu::runner();
    if (!r) return false;
    runner = std::move(*r);
    Seams seams;
    if (with_gpu_canvas) gpu_canvas::install(seams);
    Services services;
    services.wake = [this] { woke.release(); };
    app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
    app->set_gpu_device(runner->gpu(), gpu::TextureFormat::Rgba8Unorm);
    Document d = Document::with_background("d", W, H, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
    Surface* s = d.layers[0].content.get_if<LayerContent::Raster>();
    for (std::int32_t y = 0; y < H; ++y)
      for (std::int32_t xx = 0; xx < W; ++xx) {
        const float blue = stripes && xx % 4 >= 2 ? 0.9f : 0.3f;
        const std::vector<float> px{float(xx) / float(W - 1), float(y) / float(H - 1), blue, 1.0f};
        s->write_pixel(xx, y, std::span<const float>(px.data(), s->channels()));
      }
    if (clipped_top) {
      Layer top = Layer::raster("clipped", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
      Surface* t = top.content.get_if<LayerContent::Raster>();
      for (std::int32_t y = 0; y < H; ++y)
        for (std::int32_t xx = 0; xx < W; xx += 2) {
          const std::vector<float> px{0.9f, 0.2f, float(y) / float(H - 1), 0.75f};
          t->write_pixel(xx, y, std::span<const float>(px.data(), px.size()));
        }
      top.clipped = true;
      (void)d.insert_above(std::nullopt, std::move(top));
    }
    (void)app->session->add_document(std::move(d));
    document_area::sync_views(*app);
    x.screen = {{0.0f, 0.0f}, {640.0f, 480.0f}};
    // The document at the screen's left edge, beside the centred dialog.
    x.center = {float(W) / 2.0f + 120.0f, float(H) / 2.0f};
    x.scale = 2.0f;
    View& v = app->ui.views[0];
    v.center = {x.center[0], x.center[1]};
    v.zoom = 2.0f;
    v.fit_pending = false;
    return !with_gpu_canvas || app->gpu_canvas != nullptr;
  }
  ui::FullOutput frame(std::vector<ui::Event> events = {}) {
    return runner->frame(std::move(events), [&](ui::Ui& u) {
      (void)canvas::prepare_display(*app, u, app->ui.views[0], x, 0, x.screen, std::nullopt);
      dialogs::show(*app, u);
    });
  }
  // The canvas's pixels at the document pixels' centres in the document's left columns,
  // which the centred dialog does not cover.
  std::vector<std::array<int, 3>> canvas_pixels() {
    const std::vector<std::uint8_t> px = runner->read_pixels().value();
    std::vector<std::array<int, 3>> out;
    for (int y = 0; y < H; y += 3)
      for (int xx = 0; xx < 12; ++xx) {
        const auto p = x.to_screen({float(xx) + 0.5f, float(y) + 0.5f});
        const std::size_t i = (std::size_t(p[1]) * 640 + std::size_t(p[0])) * 4;
        out.push_back({px[i], px[i + 1], px[i + 2]});
      }
    return out;
  }
  // The compositor's render of `doc` at the same places.
  static std::vector<std::array<int, 3>> rendered(const std::shared_ptr<const Document>& doc) {
    const Buffer::Rgba8 want = render_tiled(doc, Rect{0, 0, W, H}, 256)->to_rgba8();
    std::vector<std::array<int, 3>> out;
    for (int y = 0; y < H; y += 3)
      for (int xx = 0; xx < 12; ++xx) {
        const std::size_t i = (std::size_t(y) * W + std::size_t(xx)) * 4;
        out.push_back({want.bytes[i], want.bytes[i + 1], want.bytes[i + 2]});
      }
    return out;
  }
};

inline int worst_between(const std::vector<std::array<int, 3>>& a, const std::vector<std::array<int, 3>>& b) {
  if (a.size() != b.size()) return 255;
  int worst = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[i][c] - b[i][c]));
  return worst;
}

// Frames of `rig`, two at a time (after a wake-up of the app, or 20 ms), until its canvas
// shows `expected` within 1: a preview built off the frame takes what time the machine
// gives it, so this gives up only after 60 seconds (a hang). The largest difference seen
// last.
inline int worst_until_shown(DialogRig& rig, const std::vector<std::array<int, 3>>& expected) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int worst = 255;
  while (worst > 1 && std::chrono::steady_clock::now() < give_up) {
    (void)rig.woke.try_acquire_for(std::chrono::milliseconds(20));
    rig.frame();
    rig.frame();
    worst = worst_between(rig.canvas_pixels(), expected);
  }
  return worst;
}

// The engine's own result of the command with `params` on a copy of the document.
inline std::shared_ptr<const Document> engine_result(const Document& source, std::string_view command, const json::Value& params) {
  Session s;
  (void)s.add_document(source);
  const auto ran = s.dispatch(command, params, false);
  EXPECT_TRUE(ran.has_value()) << command;
  return s.active_state()->doc;
}

}  // namespace adjust_dialog_test
}  // namespace brevanto::interface
