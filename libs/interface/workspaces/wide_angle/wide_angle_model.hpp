// The Adaptive Wide Angle workspace's state without the toolkit: the record the application
// holds while the workspace is open, its reduced proxy of the layer and the corrected
// preview, the automation verbs ("set", "add", "remove"), the description, the constraint
// drawing and deleting of the window, and the parameters the commit sends. The window
// (wide_angle_ui.cpp) uploads the proxies as textures and draws them.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "algo/wideangle/wideangle.hpp"
#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "geom/geom.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "raster/surface.hpp"

namespace brevanto::interface::wide_angle_ui {

// The proxy's longest side in pixels.
inline constexpr std::int64_t kProxySide = 800;
// Samples along a constraint's curve.
inline constexpr std::size_t kCurveSteps = 24;
// A drawn line shorter than this on screen (points) adds no constraint.
inline constexpr double kMinLine = 6;
// A right click nearer than this (points) to a curve deletes it.
inline constexpr double kHitRadius = 10;

struct ProxySize {
  std::int64_t k = 1;
  std::uint64_t width = 0, height = 0;
};
// k = max(1, ceil(max(W, H) / 800)); the proxy is ceil(W / k) x ceil(H / k). Negative
// sides count as 0.
ProxySize proxy_size(std::int64_t width, std::int64_t height);

// Exactly "vertical" and "horizontal" name those; every other text is free.
wideangle::Orientation parse_orientation(std::string_view text);

// The w x h region at the origin of `surface` as premultiplied RGBA8 (alpha 0 gives four
// zeros; otherwise c becomes (t + (t >> 8)) >> 8 with t = c x alpha + 128).
std::vector<std::uint8_t> tex_image(const Surface& surface, std::uint32_t w, std::uint32_t h);

struct Drag {
  Point start, end;
};

// A preview solved and warped on a thread of its own (defined with the model).
struct RenderJob;

// Starts a body on a thread of its own; false when none could start.
using StartThread = std::function<bool(std::function<void()> body)>;

struct WideAngleDialog {
  std::optional<Drag> drag;  // the line being drawn, document pixels
  texture_cache::Handle src_tex;
  texture_cache::Handle out_tex;
  std::string title;
  wideangle::WideAngle settings;
  LayerId layer{};
  Rect doc_rect{};
  double proxy_scale = 1;
  std::uint64_t proxy_w = 0, proxy_h = 0;
  double residual = 0;
  double render_ms = 0;
  bool dirty = true;
  bool preview = true;
  // The uncorrected proxy and the last corrected one (8-bit RGB with alpha).
  Surface proxy;
  Surface corrected;
  // The corrected proxy changed since its texture was last written.
  bool out_changed = false;
  std::string texture_key;
  // The window's curve mesh and the settings it was solved for.
  std::optional<wideangle::WideMesh> overlay_mesh;
  wideangle::WideAngle overlay_for;
  // The window's layout line last logged.
  std::string logged_layout;
  // The preview being solved in the background and the settings it is for; dropping it
  // stops it.
  std::shared_ptr<RenderJob> job;

  // `settings` with every constraint point in proxy pixels.
  wideangle::WideAngle proxy_params() const;
  // Solves the mesh on the proxy, warps the proxy through it and clears `dirty`.
  void render();
  // The same on a thread of its own: a running render of older settings is stopped and
  // `dirty` cleared; the preview shown meanwhile stays that of `overlay_for`. Without a
  // thread (`start` refuses) it renders here.
  void start_render(const StartThread& start);
  // Takes a finished background render into the preview; true when it did.
  bool poll_render();
  // A background render is running.
  bool solving() const;
  // {"layer", "params", "proxy", "renderMs", "preview", "residual"}.
  json::Value describe() const;
  // The parameters of the commit: the settings' JSON with "layer".
  json::Value commit_params() const;
  // "set", "add" and "remove" of an automation request's "ui" object, in that order; the
  // refusal text otherwise (what "set" changed stays when "add" fails).
  std::optional<std::string> verbs(const json::Value& u);

  // The camera the window draws curves with, over the document rectangle.
  wideangle::Camera overlay_camera() const;
  // A constraint's curve in document pixels (up to 25 points).
  std::vector<Point> curve(const wideangle::Constraint& c) const;
  // Ends a drag: with a line longer than 6 points on screen at `s` screen points per proxy
  // pixel, a constraint is added (with Shift horizontal when |dx| >= |dy|, else vertical;
  // free without). True when one was added.
  bool end_drag(double s, bool shift);
  // A right click at `pointer` (document pixels): the constraint whose uncorrected curve
  // comes nearest, below 10 points on screen at `s`, is removed (the earliest on a tie).
  // Its index, or none.
  std::optional<std::size_t> remove_near(const Point& pointer, double s);
};

struct OpenInputs {
  Surface source;  // the layer's pixels in document coordinates
  LayerId layer{};
  std::string layer_name;
  std::int64_t width = 0, height = 0;
  // The settings the command's defaults and the camera data give; the table's defaults when
  // absent.
  std::optional<wideangle::WideAngle> settings;
};

// A new workspace, rendered once.
WideAngleDialog open_dialog(OpenInputs in);

}  // namespace brevanto::interface::wide_angle_ui
