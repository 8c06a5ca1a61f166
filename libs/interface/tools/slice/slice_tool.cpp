/*
 * Turns pointer gestures of the two slice tools into slice commands and supplies the selection
 * helpers that the options bar and overlay share. A press starts drawing or moving in
 * SliceToolState, drags update its latest point, and the release ends the gesture before it runs
 * "slice.new" or "slice.set". The selection is held as a number in the resolved list, while stored
 * slices also have an id. Numbers may shift when the document changes, so code that runs a command
 * finds the number again by id or takes it from the reply.
 */
#include "interface/tools/slice/slice_tool.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/tools/slice/slice_state.hpp"

namespace brevanto::interface::slice_ui {

namespace {

using Mode = SliceToolState::Mode;
// The largest signed 32-bit integer. Points beyond it are refused before any cast, since slice
// rectangles hold 32-bit corners.
constexpr double kReach = 2147483647.0;

bool finite_point(std::array<double, 2> p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

std::int32_t saturate(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// A failed command's own text on the status line; the gesture has ended either way.
bool shown(BrevantoApp& app, const CommandResult& r) {
  if (r) return true;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  return false;
}

json::Value rect_json(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  return json::Value(json::Array{json::Value(static_cast<long long>(x)), json::Value(static_cast<long long>(y)),
                                 json::Value(static_cast<long long>(w)), json::Value(static_cast<long long>(h))});
}

// Empty when the command failed, the key is absent, the value is no number or as_u64 cannot give
// it as an unsigned integer.
std::optional<std::uint64_t> reply_u64(const CommandResult& r, std::string_view key) {
  if (!r) return std::nullopt;
  const json::Value* v = r->find(key);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  return n != nullptr ? n->as_u64() : std::nullopt;
}

// The release of a drawing drag: a new slice, or a click that selects.
void finish_drawing(BrevantoApp& app, const Document& doc, SliceToolState& s, std::array<double, 2> end) {
  // The test is on the rounded rectangle. An empty result, from a point out of range, is handled
  // like a click, and slice_at then finds nothing at an end point that is itself out of range,
  // which clears the selection.
  const auto r = drag_rect(s.start, end);
  if (!r || is_click(*r)) {
    const auto hit = slice_at(doc, end[0], end[1]);
    s.selection = hit ? std::optional<std::uint64_t>(hit->number) : std::nullopt;
    return;
  }
  const CommandResult done =
      app.run("slice.new", json::Value(json::Object{{"rect", rect_json((*r)[0], (*r)[1], (*r)[2], (*r)[3])}}));
  if (!shown(app, done)) return;
  // The new slice becomes the selection; a reply without a usable number clears it.
  s.selection = reply_u64(done, "number");
}

// The release of a move: "slice.set" with the shifted rectangle, the selection following the
// slice to its number after the change.
void finish_moving(BrevantoApp& app, SliceToolState& s, std::array<double, 2> end) {
  const auto d = move_delta(s.start, end);
  // A press and release within half a pixel rounds to no movement, so a plain click on a user
  // slice selects it without running a command.
  if (d[0] == 0 && d[1] == 0) return;
  const auto m = shifted(s.start_rect, d);
  // The corners are subtracted in 64 bits, because the distance between two 32-bit values can
  // exceed 32 bits. The command takes width and height, whereas start_rect holds corners.
  const std::int64_t w = std::max<std::int64_t>(std::int64_t(m[2]) - m[0], 0);
  const std::int64_t h = std::max<std::int64_t>(std::int64_t(m[3]) - m[1], 0);
  const CommandResult done =
      app.run("slice.set", json::Value(json::Object{{"slice", json::Value(static_cast<unsigned long long>(s.moving_id))},
                                                    {"rect", rect_json(m[0], m[1], w, h)}}));
  if (!shown(app, done)) return;
  // The active state is fetched again after the command, so that the number comes from the changed
  // document.
  const DocState* st = app.session->active_state();
  s.selection = st != nullptr ? number_of(*st->doc, s.moving_id) : std::nullopt;
}

// The selection is checked against a freshly resolved list each time, so a number that no longer
// exists gives an empty result. The slice is moved out of the temporary list, and the caller owns
// it.
std::optional<slices::ResolvedSlice> selected(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  const auto& n = state_of(app.canvas.tools).selection;
  if (st == nullptr || !n) return std::nullopt;
  for (slices::ResolvedSlice& r : slices::resolve(*st->doc))
    if (r.number == *n) return std::move(r);
  return std::nullopt;
}

}  // namespace

// Gives x, y, width and height for a drag in any direction, rounded outwards so that every touched
// pixel is inside. From (10.2, 5.8) to (20.1, 9) the corners become 10, 5 and 21, 9, hence {10, 5,
// 11, 4}.
std::optional<std::array<std::int64_t, 4>> drag_rect(std::array<double, 2> a, std::array<double, 2> b) {
  for (double v : {a[0], a[1], b[0], b[1]})
    if (!std::isfinite(v) || std::fabs(v) > kReach) return std::nullopt;
  const double x0 = std::floor(std::min(a[0], b[0])), y0 = std::floor(std::min(a[1], b[1]));
  const double x1 = std::ceil(std::max(a[0], b[0])), y1 = std::ceil(std::max(a[1], b[1]));
  return std::array<std::int64_t, 4>{static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y0),
                                     static_cast<std::int64_t>(x1 - x0), static_cast<std::int64_t>(y1 - y0)};
}

// A click is a rectangle with an empty side or with both sides under 3 pixels. So 2 by 2 is a
// click, while 2 by 40 is a thin slice.
bool is_click(const std::array<std::int64_t, 4>& r) { return r[2] <= 0 || r[3] <= 0 || (r[2] < 3 && r[3] < 3); }

// The whole-pixel offset of a move, each axis on its own. A non-finite difference counts as no
// movement, and the clamp to the 32-bit range comes before the cast, which would otherwise be
// undefined for larger values.
std::array<std::int32_t, 2> move_delta(std::array<double, 2> a, std::array<double, 2> b) {
  const auto axis = [](double from, double to) -> std::int32_t {
    const double d = std::round(to - from);  // halves away from zero
    if (!std::isfinite(d)) return 0;
    return static_cast<std::int32_t>(std::clamp(d, -kReach - 1.0, kReach));
  };
  return {axis(a[0], b[0]), axis(a[1], b[1])};
}

// Adds in 64 bits and then saturates each corner. At the edge of the range the rectangle shrinks
// instead of wrapping: x from 2147483600 to 2147483640 moved by 100 ends with both corners at
// 2147483647, a width of 0.
std::array<std::int32_t, 4> shifted(const std::array<std::int32_t, 4>& r, std::array<std::int32_t, 2> d) {
  return {saturate(std::int64_t(r[0]) + d[0]), saturate(std::int64_t(r[1]) + d[1]), saturate(std::int64_t(r[2]) + d[0]),
          saturate(std::int64_t(r[3]) + d[1])};
}

// The topmost slice under a point in document pixels, where a later place in the stored list
// counts as higher. Slices without an id rank 0 and so lose to any stored slice that covers the
// same pixel.
std::optional<slices::ResolvedSlice> slice_at(const Document& doc, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kReach || std::fabs(y) > kReach) return std::nullopt;
  // Floor rather than truncation, so that -0.5 falls in pixel -1 and not in pixel 0.
  const auto px = static_cast<std::int64_t>(std::floor(x)), py = static_cast<std::int64_t>(std::floor(y));
  // The rank of a slice: its place in the stored list plus one, 0 without an id.
  const auto rank = [&doc](const slices::ResolvedSlice& r) -> std::size_t {
    if (!r.id) return 0;
    for (std::size_t i = doc.slices.list.size(); i-- > 0;)
      if (doc.slices.list[i].id == *r.id) return i + 1;
    return 0;
  };
  std::optional<slices::ResolvedSlice> best;
  std::size_t best_rank = 0;
  for (slices::ResolvedSlice& r : slices::resolve(doc)) {
    // The right and bottom edges are outside: a slice from 0 to 100 holds pixel 99 but not 100, so
    // neighbours that share an edge never both match.
    if (!(r.rect.x0 <= px && px < r.rect.x1 && r.rect.y0 <= py && py < r.rect.y1)) continue;
    const std::size_t k = rank(r);
    // On equal ranks the later slice of the resolved list wins.
    if (!best || k >= best_rank) {
      best_rank = k;
      best = std::move(r);
    }
  }
  return best;
}

// Translates a lasting id into the slice's current number. A slice without an id never matches,
// and an id that is not in the resolved list gives an empty result.
std::optional<std::uint64_t> number_of(const Document& doc, std::uint32_t id) {
  for (const slices::ResolvedSlice& r : slices::resolve(doc))
    if (r.id == id) return r.number;
  return std::nullopt;
}

// Reads six hexadecimal digits in either case after any leading # signs: "#38B5FF" gives 3 × 16 +
// 8 = 56, 181 and 255. Any other length or character gives the fallback, which is that same
// colour.
ui::Color32 slice_color(std::string_view pref) {
  const std::size_t start = pref.find_first_not_of('#');
  const std::string_view hex = start == std::string_view::npos ? std::string_view() : pref.substr(start);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() != 6 || std::any_of(hex.begin(), hex.end(), [&](char c) { return digit(c) < 0; }))
    return ui::Color32::opaque(56, 181, 255);
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(digit(hex[i]) * 16 + digit(hex[i + 1])); };
  return ui::Color32::opaque(byte(0), byte(2), byte(4));
}

// The id of the selected slice. With `promote` an automatic slice is first turned into a stored
// one, which changes the document; without it the call only reads and returns empty for such a
// slice. A failed promotion has already put its text on the status line.
std::optional<std::uint32_t> selected_id(BrevantoApp& app, bool promote) {
  const auto r = selected(app);
  if (!r) return std::nullopt;
  if (r->id) return r->id;
  if (!promote) return std::nullopt;
  const CommandResult done =
      app.run("slice.promote", json::Value(json::Object{{"number", json::Value(static_cast<unsigned long long>(r->number))}}));
  if (!shown(app, done)) return std::nullopt;
  const auto id = reply_u64(done, "slice");
  // The reply is read as 64 bits, so an id that would be cut by the cast to 32 bits is refused.
  if (!id || *id > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*id);
}

// Opens a form filled with the selected slice's present values and returns the dialog's id;
// "slice.set" is only named in the record, not run here. The errors come back to the caller and
// are not written to the status line.
CommandResult open_options(BrevantoApp& app) {
  if (!state_of(app.canvas.tools).selection) return std::unexpected(std::string("select a slice with the Slice Select tool"));
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::unexpected(std::string("no document"));
  const auto r = selected(app);
  if (!r) return std::unexpected(std::string("no such slice"));
  const json::Value described = slice_cmds::resolved_json(*st->doc, *r);
  // A field that the description lacks becomes null, so the form's record has every key.
  const auto copied = [&described](std::string_view key) {
    const json::Value* v = described.find(key);
    return v != nullptr ? *v : json::Value();
  };
  // Anything but a string, a missing background included, starts the form at "none".
  const json::Value* background = described.find("background");
  json::Object record{
      {"__command", json::Value("slice.set")},
      {"__label", json::Value(i18n::t("Slice Options"))},
      {"__form", json::Value(true)},
      {"__choices", json::Value(json::Object{{"kind", json::Value(json::Array{json::Value("image"), json::Value("noImage")})}})},
      {"number", json::Value(static_cast<unsigned long long>(r->number))},
      {"background", background != nullptr && background->is_string() ? *background : json::Value("none")},
  };
  for (const std::string_view key : {"kind", "name", "url", "target", "alt", "message", "cellText"})
    record.insert_or_assign(std::string(key), copied(key));
  const std::uint64_t id = app.ui.open_dialog(DialogKind::Command, std::move(record));
  return json::Value(json::Object{{"dialog", json::Value(static_cast<unsigned long long>(id))}});
}

// Opens the form for "slice.divide", starting at 2 horizontal and 1 vertical. The slice is named
// by number, so an automatic one needs no promotion before the form opens.
CommandResult open_divide(BrevantoApp& app) {
  const auto& n = state_of(app.canvas.tools).selection;
  if (!n) return std::unexpected(std::string("select a slice with the Slice Select tool"));
  if (app.session->active_state() == nullptr) return std::unexpected(std::string("no document"));
  json::Object record{{"__command", json::Value("slice.divide")},
                      {"__label", json::Value(i18n::t("Divide Slice"))},
                      {"__form", json::Value(true)},
                      {"__choices", json::Value(json::Object{})},
                      {"number", json::Value(static_cast<unsigned long long>(*n))},
                      {"horizontal", json::Value(2)},
                      {"vertical", json::Value(1)}};
  const std::uint64_t id = app.ui.open_dialog(DialogKind::Command, std::move(record));
  return json::Value(json::Object{{"dialog", json::Value(static_cast<unsigned long long>(id))}});
}

// Returns false only when neither slice tool is active; every other event counts as handled, even
// if it does nothing. Without a document the gesture is dropped.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods&) {
  const Tool tool = app.ui.tool;
  if (tool != Tool::Slice && tool != Tool::SliceSelect) return false;
  SliceToolState& s = state_of(app.canvas.tools);
  const DocState* st = app.session->active_state();
  if (st == nullptr) {
    s.mode = Mode::Idle;
    return true;
  }
  // Holds the document for the whole event, as the commands run on release may replace the active
  // one.
  const std::shared_ptr<const Document> doc = st->doc;
  const std::array<double, 2> p{e.x, e.y};
  const bool locked = slice_cmds::slices_locked(*app.session);
  using Kind = canvas::ToolEvent::Kind;
  switch (e.kind) {
    case Kind::Press:
      // A gesture whose release never arrived is dropped before a new one starts.
      s.mode = Mode::Idle;
      if (!finite_point(p)) return true;
      if (tool == Tool::Slice) {
        if (locked) {
          // The press starts nothing; the status line says why.
          app.ui.status = i18n::t(kLockedNote);
          app.ui.status_is_error = false;
          return true;
        }
        s.mode = Mode::Drawing;
        s.start = s.current = p;
        return true;
      }
      if (const auto hit = slice_at(*doc, p[0], p[1])) {
        s.selection = hit->number;
        // Automatic and layer-based slices, and all slices while locked, can be selected but not
        // moved.
        if (hit->id && hit->origin == slices::SliceOrigin::User && !locked) {
          s.mode = Mode::Moving;
          s.moving_id = *hit->id;
          s.start = s.current = p;
          s.start_rect = {hit->rect.x0, hit->rect.y0, hit->rect.x1, hit->rect.y1};
        }
      } else {
        s.selection.reset();
      }
      return true;
    case Kind::Drag:
      // A non-finite point is skipped, which leaves the last good one for the preview and the
      // release.
      if (s.mode != Mode::Idle && finite_point(p)) s.current = p;
      return true;
    case Kind::Release: break;
  }
  // The mode returns to Idle before any command runs, so a failure cannot leave a gesture open. A
  // release at a non-finite point ends at the last good one.
  const Mode mode = std::exchange(s.mode, Mode::Idle);
  const std::array<double, 2> end = finite_point(p) ? p : s.current;
  if (mode == Mode::Drawing) finish_drawing(app, *doc, s, end);
  if (mode == Mode::Moving) finish_moving(app, s, end);
  return true;
}

constexpr std::array kTools{Tool::Slice, Tool::SliceSelect};

// Command keeps the slice tools.
ui_tools::ToolTraits traits(Tool) { return {.command_keeps = true}; }

// The table is static, so the returned reference stays valid for the whole run. It joins the
// pointer handling here with the overlay and the options bar.
const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{
      .name = "slice_ui",
      .tools = kTools,
      .traits = traits,
      .pointer = pointer,
      .overlay = draw_overlay,
      .options_bar = options_bar,
  };
  return kModule;
}

}  // namespace brevanto::interface::slice_ui
