/*
 * Turns JSON command parameters into edits of artboards in the active document. The handlers that
 * make or change a board follow one path: take the active state, resolve the background and any
 * requested rectangle, change the document inside `s.edit`, then answer with the layer id and
 * rectangle. Key errors are found before `s.edit` is called, while the tests on the layer tree run
 * inside its lambda, on the document being edited. Requested coordinates stay in 64 bits until a
 * range check has passed, and only then become 32-bit. At the end, `specs` joins each handler to
 * its id, menu and enable test.
 */
#include "engine/commands/artboard/artboard_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/place_copy.hpp"
#include "engine/editing/restack.hpp"
#include "engine/editing/translate_vectors.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::artboard_cmds {

namespace {

// The handlers also pass these ids into their refusals, so the id in an error message and the id
// registered in `specs` come from the same constant.
constexpr std::string_view kNew = "layer.new.artboard";
constexpr std::string_view kFromGroup = "layer.new.artboardFromGroup";
constexpr std::string_view kFromLayers = "layer.new.artboardFromLayers";
constexpr std::string_view kSet = "layer.artboard.set";

// The limits are held in 64 bits so that `fits` compares wide values; a sum such as x + width has
// to be tested before it is narrowed.
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

// A named size, found by `preset_size` without regard to ASCII case.
struct PresetRow {
  std::string_view name;
  std::uint32_t width, height;
};
// The row order is what `preset_names` returns. The array length has to match the rows: a length
// that is too large would leave a nameless 0 x 0 row at the end.
constexpr std::array<PresetRow, 10> kPresets{{
    {"iPhone 14", 390, 844},
    {"iPhone 14 Pro Max", 430, 932},
    {"Android 1080p", 360, 640},
    {"iPad Pro 12.9", 1024, 1366},
    {"Web 1280", 1280, 800},
    {"Web 1366", 1366, 768},
    {"Web 1920", 1920, 1080},
    {"Instagram Post", 1080, 1080},
    {"Letter", 612, 792},
    {"A4", 595, 842},
}};

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

bool fits(std::int64_t v) { return v >= kI32Min && v <= kI32Max; }

// A finite number rounded half away from zero into 64 bits (saturated far beyond any
// coordinate the 32-bit checks let through).
std::int64_t rounded(double v) {
  // std::round takes 2.5 to 3 and -2.5 to -3.
  const double r = std::round(v);
  // The bound lies just under 2^63 (about 9.22e18), so the cast below is always in range for a
  // finite value. NaN would fail both tests and reach the cast, which is why callers check
  // `isfinite` first.
  if (r >= 9.0e18) return std::int64_t{9'000'000'000'000'000'000};
  if (r <= -9.0e18) return -std::int64_t{9'000'000'000'000'000'000};
  return static_cast<std::int64_t>(r);
}

// An element of a "rect" array as a number: integers as they are (beyond 64 bits through
// floating point), floats rounded; nothing for non-numbers and non-finite numbers.
std::optional<std::int64_t> rect_number(const json::Value& v) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return std::nullopt;
  if (n->is_integer())
    if (const std::optional<std::int64_t> i = n->as_i64()) return *i;
  // Reached by fractions and by integers too large for 64 bits. A huge value saturates in
  // `rounded` and is then refused by the range test in `board_rect`.
  const double f = n->as_f64();
  if (!std::isfinite(f)) return std::nullopt;
  return rounded(f);
}

// Answers with [x, y, width, height] and not with the two corners that Rect stores.
json::Value board_result(LayerId id, const Rect& r) {
  // The subtraction is done in 64 bits because the sides of a valid Rect can exceed 32 bits: from
  // -2147483648 to 2147483647 is 4294967295. An inverted pair gives 0.
  const auto side = [](std::int64_t a, std::int64_t b) { return static_cast<std::int64_t>(std::max<std::int64_t>(b - a, 0)); };
  return json::Value(json::Object{
      {"layer", json::Value(id.value)},
      {"rect", json::Value(json::Array{json::Value(static_cast<std::int64_t>(r.x0)), json::Value(static_cast<std::int64_t>(r.y0)),
                                       json::Value(side(r.x0, r.x1)), json::Value(side(r.y0, r.y1))})}});
}

// Accepts null, so the result of a layer lookup can be passed straight in. The pointer leads into
// the layer itself, so callers copy the rectangle out before they start an edit.
const comps::Artboard* board_settings(const Layer* l) {
  if (l == nullptr) return nullptr;
  const auto* g = l->content.get_if<LayerContent::Group>();
  return g != nullptr && g->artboard ? &*g->artboard : nullptr;
}

// Turns a failed lookup into a refusal that carries the command id. Callers skip it for an empty
// preset, which would otherwise be refused as unknown.
std::expected<std::pair<std::uint32_t, std::uint32_t>, EngineError> checked_preset(std::string_view id,
                                                                                    const std::string& preset) {
  if (auto size = preset_size(preset)) return *size;
  return std::unexpected(bad(id, "unknown preset `" + preset + "`"));
}

// Moves a layer and everything in it by (dx, dy), the document before the move serving as
// reference.
void move_layer(Document& d, LayerId id, std::int32_t dx, std::int32_t dy) {
  // The copy has to be taken before the layer is changed. Both calls below measure against it, and
  // the second runs when the first has already altered `l`.
  const Document reference = d;
  // Dereferenced without a test, so `id` must name a layer that exists in `d`.
  Layer& l = *d.layer_mut(id);
  commands::translate_layer(reference, l, dx, dy);
  vector_cmds::translate_vectors(reference, l, dx, dy);
}

// The group starts without children; `artboard_from_layers` fills them in afterwards. An empty
// `preset` means that the size comes from no preset.
Layer new_board(std::string_view name, const Rect& r, comps::ArtboardBackground background, std::string preset) {
  LayerContent::Group g;
  g.expanded = true;
  g.artboard = comps::Artboard{r, std::move(background), std::move(preset)};
  return Layer::create(name, LayerContent(std::move(g)));
}

// Places the board by default to the right of all others, at canvas size. A preset replaces the
// default size, and the keys replace the default position.
Result new_artboard(Session& s, const NewParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  std::int64_t w = doc.width, h = doc.height;
  // An empty preset string counts as none given.
  const bool preset = p.preset && !p.preset->empty();
  if (preset) {
    auto size = checked_preset(kNew, *p.preset);
    if (!size) return std::unexpected(std::move(size.error()));
    w = size->first;
    h = size->second;
  }
  const auto boards = doc.artboards();
  std::int64_t x = 0, y = 0;
  // Without boards the default corner stays at (0, 0), and the extreme start values below never
  // enter a sum.
  if (!boards.empty()) {
    std::int64_t right = std::numeric_limits<std::int64_t>::min(), top = std::numeric_limits<std::int64_t>::max();
    for (const auto& b : boards) {
      right = std::max<std::int64_t>(right, b.artboard->rect.x1);
      top = std::min<std::int64_t>(top, b.artboard->rect.y0);
    }
    // The new board is aligned with the highest board and stands one gap beyond the rightmost
    // edge. With boards spanning x 0..390 and 490..920 and tops at 0 and -50, the corner is (920 +
    // kBoardGap, -50).
    x = right + kBoardGap;
    y = top;
    // Only the computed position can run out of room, so the test is skipped when the caller
    // passes a rect or an x of its own. Without it the caller would get the general range message,
    // which doesn't say how to get past the problem.
    if (!p.rect && !p.x.given && x > kI32Max)
      return std::unexpected(bad(kNew, "no room for a new artboard right of the rightmost one (its right edge is x = " +
                                           std::to_string(right) + "); pass \"x\" to place it"));
  }
  std::expected<Rect, EngineError> rect = [&] {
    // Only x and y are handed on here, so the preset's size wins over any width and height keys.
    // When an array rect is given, it decides the size and the preset is merely recorded by name.
    if (preset && !p.rect) {
      BoardKeys only_xy;
      only_xy.x = p.x;
      only_xy.y = p.y;
      return rect_param(kNew, only_xy, x, y, w, h);
    }
    return rect_param(kNew, p, x, y, w, h);
  }();
  if (!rect) return std::unexpected(std::move(rect.error()));
  auto background = background_param(kNew, p);
  if (!background) return std::unexpected(std::move(background.error()));
  LayerId made;
  auto done = s.edit("New Artboard", [&](Document& d, std::optional<LayerId>& active) -> Result {
    // An empty name falls back to the next free one. It is chosen from `d`, the document being
    // edited.
    const std::string name = p.name && !p.name->empty() ? *p.name : next_artboard_name(d);
    Layer board = new_board(name, *rect, background->value_or(comps::ArtboardBackground{}),
                            preset ? *p.preset : std::string());
    // The id is read before the board is moved into the list, because `board` must not be used
    // after that.
    made = board.id;
    d.layers.push_back(std::move(board));
    // Called once the board is in the layer list, so that the new rectangle is part of the
    // document it works on.
    fit_canvas(d);
    active = made;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Done after the edit, because `made` is filled in by the lambda above.
  if (auto sel = layer_multi_cmds::set_selection(s, {made}, made); !sel) return std::unexpected(std::move(sel.error()));
  return board_result(made, *rect);
}

// Converts the group in place: its id, name and children stay as they are, and no child is moved.
Result artboard_from_group(Session& s, const FromGroupParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::optional<LayerId> target = p.layer ? p.layer : st->active_layer;
  if (!target) return std::unexpected(EngineError::failed("no active layer"));
  auto background = background_param(kFromGroup, p);
  if (!background) return std::unexpected(std::move(background.error()));
  Rect made{};
  auto done = s.edit("Artboard from Group", [&](Document& d, std::optional<LayerId>& active) -> Result {
    const auto path = d.path_of(*target);
    // A path of one index means the layer sits directly in the document's list. Missing and nested
    // layers both become null here and share the refusal below with layers that are no group and
    // groups that are boards already.
    Layer* l = path && path->size() == 1 ? d.layer_mut(*target) : nullptr;
    auto* g = l != nullptr ? l->content.get_if<LayerContent::Group>() : nullptr;
    if (g == nullptr || g->artboard)
      return std::unexpected(EngineError::failed("artboards are made from a top-level layer group"));
    // The board takes the bounds of the group's content, or the whole canvas when there are none.
    // The canvas sides are capped at 2147483647 before the cast, since a larger value would not
    // fit a signed coordinate.
    made = layer_multi_cmds::layer_bounds(*l).value_or(
        Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d.width, kI32Max)),
             static_cast<std::int32_t>(std::min<std::uint32_t>(d.height, kI32Max))});
    g->artboard = comps::Artboard{made, background->value_or(comps::ArtboardBackground{}), {}};
    g->expanded = true;
    // The group may have been clipped as an ordinary layer; as a board it no longer is.
    l->clipped = false;
    fit_canvas(d);
    active = *target;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return board_result(*target, made);
}

// Takes the selected layers out of the tree and puts them into a new board at the end of the
// top-level list. Their coordinates are not changed; the board's rectangle is drawn around them.
Result artboard_from_layers(Session& s, const FromLayersParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::vector<LayerId> chosen = st->selected_layers();
  auto background = background_param(kFromLayers, p);
  if (!background) return std::unexpected(std::move(background.error()));
  LayerId made;
  Rect rect{};
  auto done = s.edit("Artboard from Layers", [&](Document& d, std::optional<LayerId>& active) -> Result {
    const std::vector<LayerId> members = layer_multi_cmds::top_level(d, chosen);
    // One member inside a board is enough to refuse the whole selection. A selected board is
    // refused too, because `artboard_of` returns a board's own id, and so no board ends up inside
    // another.
    if (members.empty() || std::any_of(members.begin(), members.end(),
                                       [&](LayerId id) { return artboard_of(d, id).has_value(); }))
      return std::unexpected(EngineError::failed("select layers that are not in an artboard"));
    LayerList removed;
    std::optional<Rect> bounds;
    for (const LayerId id : members) {
      std::optional<Layer> l = d.remove(id);
      if (!l) return std::unexpected(EngineError::no_such_layer(id));
      // The first layer with bounds starts the union, and layers without bounds add nothing. For
      // example {10, 10, 50, 40} and {30, 0, 80, 20} give {10, 0, 80, 40}.
      if (const std::optional<Rect> b = layer_multi_cmds::layer_bounds(*l)) bounds = bounds ? Rect::union_(*bounds, *b) : *b;
      removed.push_back(std::move(*l));
    }
    rect = bounds.value_or(Rect{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d.width, kI32Max)),
                                static_cast<std::int32_t>(std::min<std::uint32_t>(d.height, kI32Max))});
    // Unlike in `new_artboard`, a given name is used even when it is empty.
    const std::string name = p.name ? *p.name : next_artboard_name(d);
    Layer board = new_board(name, rect, background->value_or(comps::ArtboardBackground{}), {});
    board.content.get_if<LayerContent::Group>()->children = std::move(removed);
    made = board.id;
    d.layers.push_back(std::move(board));
    // Measured on the assembled tree, because the board adds a level above its members: a
    // top-level selection that measured 100 before would now measure 101 and be refused.
    if (d.max_group_depth() > 100)
      return std::unexpected(EngineError::failed("Artboard from Layers would nest layers deeper than 100 groups"));
    fit_canvas(d);
    active = made;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  if (auto sel = layer_multi_cmds::set_selection(s, {made}, made); !sel) return std::unexpected(std::move(sel.error()));
  return board_result(made, rect);
}

// Keys that are absent keep the board's current values. The new rectangle is worked out from a
// copy of the old one, and the edit starts only when all keys have been accepted.
Result set_props(Session& s, const SetParams& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  std::optional<LayerId> target = p.layer;
  // Without a layer key, any layer inside a board stands for that board. An explicit id gets no
  // such treatment and has to name the board itself.
  if (!target && st->active_layer) target = artboard_of(doc, *st->active_layer);
  if (!target) return std::unexpected(bad(kSet, "no artboard selected"));
  const comps::Artboard* board = board_settings(doc.layer(*target));
  if (board == nullptr) return std::unexpected(bad(kSet, "the layer is not an artboard"));
  const Rect old = board->rect;
  // An inverted stored rectangle counts as size 0, which `board_rect` refuses unless a preset or
  // the keys supply a size.
  std::int64_t w = std::max<std::int64_t>(std::int64_t{old.x1} - old.x0, 0);
  std::int64_t h = std::max<std::int64_t>(std::int64_t{old.y1} - old.y0, 0);
  // The preset only replaces the defaults here, so width and height keys still override it, unlike
  // in `new_artboard`.
  if (p.preset && !p.preset->empty()) {
    auto size = checked_preset(kSet, *p.preset);
    if (!size) return std::unexpected(std::move(size.error()));
    w = size->first;
    h = size->second;
  }
  auto rect = rect_param(kSet, p, old.x0, old.y0, w, h);
  if (!rect) return std::unexpected(std::move(rect.error()));
  auto background = background_param(kSet, p);
  if (!background) return std::unexpected(std::move(background.error()));
  // Two 32-bit corners can lie further apart than 32 bits hold: from -2000000000 to 2000000000 the
  // offset is 4000000000.
  const std::int64_t dx = std::int64_t{rect->x0} - old.x0, dy = std::int64_t{rect->y0} - old.y0;
  bool move = p.move_contents && (dx != 0 || dy != 0);
  // An offset this large matters only when the contents go along, since they are moved by a 32-bit
  // amount. With moveContents false the rectangle alone is replaced, and it has already passed its
  // own range check.
  if (!fits(dx) || !fits(dy)) {
    if (p.move_contents)
      return std::unexpected(bad(kSet, "moving the artboard with its contents by (" + std::to_string(dx) + ", " +
                                           std::to_string(dy) +
                                           ") is outside the 32-bit range; move it in smaller steps or pass "
                                           "\"moveContents\": false"));
    move = false;
  }
  // Compares sizes only, so a pure move doesn't count as a resize.
  const bool resized = (std::int64_t{rect->x1} - rect->x0) != (std::int64_t{old.x1} - old.x0) ||
                       (std::int64_t{rect->y1} - rect->y0) != (std::int64_t{old.y1} - old.y0);
  auto done = s.edit("Edit Artboard", [&](Document& d, std::optional<LayerId>&) -> Result {
    // The contents move before the rectangle is assigned, so the board ends with exactly the
    // checked `rect`, whatever the move does to its settings.
    if (move) move_layer(d, *target, static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy));
    Layer& l = *d.layer_mut(*target);
    if (p.name) l.name = *p.name;
    comps::Artboard& a = *l.content.get_if<LayerContent::Group>()->artboard;
    a.rect = *rect;
    // The inner optional is empty when no background key was given, and the old background then
    // stays.
    if (*background) a.background = **background;
    // A given preset is stored as it is, so an empty one clears the label. Without the key, a
    // board labelled "iPhone 14" keeps its label when moved but loses it when widened from 390 to
    // 400, as the name would no longer match the size.
    if (p.preset)
      a.preset = *p.preset;
    else if (resized)
      a.preset.clear();
    fit_canvas(d);
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return board_result(*target, *rect);
}

// Removes the guides that lie strictly inside the active board and reports how many there were.
Result clear_guides(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::optional<LayerId> board_id = st->active_layer ? artboard_of(*st->doc, *st->active_layer) : std::nullopt;
  if (!board_id) return std::unexpected(EngineError::failed("no artboard selected"));
  const comps::Artboard* board = board_settings(st->doc->layer(*board_id));
  if (board == nullptr) return std::unexpected(EngineError::no_such_layer(*board_id));
  const Rect r = board->rect;
  // Both comparisons are strict, so guides on the board's edges stay. On a board spanning x
  // 0..390, vertical guides at 0 and 390 are kept, while one at 389.5 goes.
  const auto inside_x = [&](double g) { return static_cast<double>(r.x0) < g && g < static_cast<double>(r.x1); };
  const auto inside_y = [&](double g) { return static_cast<double>(r.y0) < g && g < static_cast<double>(r.y1); };
  const Guides& guides = st->doc->guides;
  // Counted ahead of the edit so that a board without inner guides starts no edit at all and
  // simply answers with 0. The edit uses the same two tests, so the count matches what is erased.
  const std::size_t count = static_cast<std::size_t>(std::count_if(guides.vertical.begin(), guides.vertical.end(), inside_x) +
                                                     std::count_if(guides.horizontal.begin(), guides.horizontal.end(), inside_y));
  if (count > 0) {
    auto done = s.edit("Clear Selected Artboard Guides", [&](Document& d, std::optional<LayerId>&) -> Result {
      std::erase_if(d.guides.vertical, inside_x);
      std::erase_if(d.guides.horizontal, inside_y);
      return json::Value();
    });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return json::Value(json::Object{{"cleared", json::Value(static_cast<std::uint64_t>(count))}});
}

// ---- Enable tests ----------------------------------------------------------------------

std::optional<std::string> has_plain_group(const Session& s) {
  // Like the tests below, this returns nothing when the command can run and otherwise the reason
  // it can't. It checks the active layer against the same conditions that `artboard_from_group`
  // enforces on its target.
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  const auto* g = l->content.get_if<LayerContent::Group>();
  if (g == nullptr || g->artboard) return std::string("select a layer group");
  const auto path = st->doc->path_of(l->id);
  if (!path || path->size() != 1) return std::string("artboards must be top-level: select a group that is not nested");
  return std::nullopt;
}

// Looks at each selected layer and stops at the first one that belongs to a board, the condition
// `artboard_from_layers` refuses on as well.
std::optional<std::string> has_free_layers(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  const std::vector<LayerId> chosen = st->selected_layers();
  if (chosen.empty()) return std::string("select one or more layers");
  for (const LayerId id : chosen)
    if (artboard_of(*st->doc, id)) return std::string("the selection is already in an artboard");
  return std::nullopt;
}

// No document, no active layer and a layer outside any board all give the same text.
std::optional<std::string> has_active_artboard(const Session& s) {
  const DocState* st = s.active_state();
  if (st != nullptr && st->active_layer && artboard_of(*st->doc, *st->active_layer)) return std::nullopt;
  return std::string("select an artboard (or a layer inside one)");
}

// Shared by both export commands; one board anywhere in the document is enough.
std::optional<std::string> export_artboards(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->artboards().empty()) return std::string("the document has no artboards");
  return std::nullopt;
}

}  // namespace

// Both sides are lowered before the comparison, so "a4" finds 595 x 842. Only the whole name
// matches: "iPhone" alone finds nothing.
std::optional<std::pair<std::uint32_t, std::uint32_t>> preset_size(std::string_view text) {
  const std::string wanted = unicode::ascii_lower(text);
  for (const PresetRow& row : kPresets)
    if (unicode::ascii_lower(row.name) == wanted) return std::pair{row.width, row.height};
  return std::nullopt;
}

// The views point at string literals in the constant table, so they stay valid after the vector is
// gone.
std::vector<std::string_view> preset_names() {
  std::vector<std::string_view> out;
  for (const PresetRow& row : kPresets) out.push_back(row.name);
  return out;
}

std::expected<Rect, EngineError> board_rect(std::string_view id, std::int64_t x, std::int64_t y, std::int64_t width,
                                            std::int64_t height) {
  // Tested ahead of the range, so a zero or negative size is reported as such wherever the board
  // lies.
  if (width < 1 || height < 1)
    return std::unexpected(bad(id, "the artboard size must be positive (width = " + std::to_string(width) +
                                       ", height = " + std::to_string(height) + ")"));
  // The sums stay far inside 64 bits: every operand is below 2^63 / 2 after rounding.
  if (!fits(x) || !fits(y) || !fits(x + width) || !fits(y + height))
    return std::unexpected(bad(id, "the artboard [x, y, width, height] = [" + std::to_string(x) + ", " +
                                       std::to_string(y) + ", " + std::to_string(width) + ", " +
                                       std::to_string(height) +
                                       "] reaches outside the 32-bit coordinate range (-2147483648..=2147483647)"));
  // Stores corners: [100, 50, 390, 844] becomes {100, 50, 490, 894}. As x + width must fit too, a
  // board one unit wide can start at 2147483646 at most.
  return Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), static_cast<std::int32_t>(x + width),
              static_cast<std::int32_t>(y + height)};
}

// An array under "rect" takes precedence, and the single keys are then not read. Otherwise each
// key replaces its own default, and both ways end in `board_rect`.
std::expected<Rect, EngineError> rect_param(std::string_view id, const BoardKeys& keys, std::int64_t x, std::int64_t y,
                                            std::int64_t width, std::int64_t height) {
  if (keys.rect && keys.rect->is_array()) {
    std::vector<std::int64_t> numbers;
    // Elements that are not finite numbers are left out, and the count is taken of what remains:
    // [0, 0, 100, "a"] leaves three and is refused. Fractions are rounded, so [0.5, 10, 390.4,
    // 844] is read as [1, 10, 390, 844].
    for (const json::Value& v : *keys.rect->if_array())
      if (const std::optional<std::int64_t> n = rect_number(v)) numbers.push_back(*n);
    if (numbers.size() != 4)
      return std::unexpected(bad(id, "\"rect\" must be [x, y, width, height] with a positive size"));
    return board_rect(id, numbers[0], numbers[1], numbers[2], numbers[3]);
  }
  if (keys.x.value) x = *keys.x.value;
  if (keys.y.value) y = *keys.y.value;
  // A non-finite size is ignored in favour of the default. A finite one is rounded before the size
  // test, so 0.4 becomes 0 and is refused.
  if (keys.width && std::isfinite(*keys.width)) width = rounded(*keys.width);
  if (keys.height && std::isfinite(*keys.height)) height = rounded(*keys.height);
  return board_rect(id, x, y, width, height);
}

// Has three outcomes: a refusal, an empty optional when no key decides the background, and a
// background. `set_props` relies on the middle one to leave a board's background alone, while the
// commands that make boards put the default in its place.
std::expected<std::optional<comps::ArtboardBackground>, EngineError> background_param(std::string_view id,
                                                                                     const BoardKeys& keys) {
  std::optional<comps::ArtboardBackground> colour;
  if (keys.color) {
    const commands::Rgba c = commands::color_value(*keys.color, commands::Rgba{1.0f, 1.0f, 1.0f, 1.0f});
    // RGB fills three of the four channel slots, so the last is 0, and the alpha from c[3] is
    // stored beside them.
    colour = comps::ArtboardBackground{Color{ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, c[3]}};
  }
  const std::string* word = keys.background ? keys.background->if_string() : nullptr;
  // A colour without a background word is enough to select it.
  if (word == nullptr) return colour;
  // A fixed word wins over a colour passed along with it: "black" with "#ff0000" gives black.
  if (*word == "white") return comps::ArtboardBackground{comps::ArtboardBackground::White{}};
  if (*word == "black") return comps::ArtboardBackground{comps::ArtboardBackground::Black{}};
  if (*word == "transparent") return comps::ArtboardBackground{comps::ArtboardBackground::Transparent{}};
  // Uses the colour when there is one and falls back to white.
  if (*word == "custom" || *word == "other")
    return colour ? colour : std::optional(comps::ArtboardBackground{comps::ArtboardBackground::White{}});
  return std::unexpected(bad(id, "unknown background `" + *word + "` (white|black|transparent|custom)"));
}

std::string next_artboard_name(const Document& doc) {
  const auto boards = doc.artboards();
  // Gaps are filled first: with boards named "Artboard 1" and "Artboard 3" the result is "Artboard
  // 2". Names are compared exactly, including case.
  for (std::size_t n = 1; n <= boards.size() + 1; ++n) {
    std::string name = "Artboard " + std::to_string(n);
    if (std::none_of(boards.begin(), boards.end(), [&](const auto& b) { return b.name == name; })) return name;
  }
  return "Artboard " + std::to_string(boards.size() + 1);  // not reached: n + 1 names, n boards
}

// Looks only at the first step of the path, so a layer at any depth resolves to its top-level
// ancestor, and a board resolves to itself. An unknown layer gives nothing.
std::optional<LayerId> artboard_of(const Document& doc, LayerId layer) {
  const auto path = doc.path_of(layer);
  if (!path || path->empty()) return std::nullopt;
  const Layer& root = doc.layers[path->front()];
  if (board_settings(&root) == nullptr) return std::nullopt;
  return root.id;
}

// The summary strings are plain text, so a changed key or default in a parameter struct has to be
// changed there by hand as well.
std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  static constexpr std::array<std::string_view, 2> kNewMenu{"Layer", "New"};
  static constexpr std::array<std::string_view, 1> kViewMenu{"View"};
  static constexpr std::array<std::string_view, 2> kExportMenu{"File", "Export"};
  return {
      with_summary(command<NewParams, new_artboard>(kNew, "Artboard…", kNewMenu, color_cmds::has_doc),
                   R"({"rect":[x,y,w,h]? | "x","y","width","height"? (default: canvas size, right of the last board),"preset":"iPhone 14|Web 1920|A4|…"?,"name":str?,"background":"white|black|transparent|custom"="white","color":[r,g,b]|"#rrggbb"? (custom)} → {layer, rect})"),
      with_summary(command<FromGroupParams, artboard_from_group>(kFromGroup, "Artboard from Group…", kNewMenu,
                                                                 has_plain_group),
                   R"({"layer":id? (a top-level group; default active),"background":…?} → {layer, rect})"),
      with_summary(command<FromLayersParams, artboard_from_layers>(kFromLayers, "Artboard from Layers…", kNewMenu,
                                                                   has_free_layers),
                   R"({"name":str?,"background":…?} (the selected layers) → {layer, rect})"),
      with_summary(command<SetParams, set_props>(kSet, "Edit Artboard", {}, has_active_artboard),
                   R"({"layer":id? (default: the active artboard),"x","y","width","height"?|"rect":[x,y,w,h]?,"preset":str?,"background":"white|black|transparent|custom"?,"color":…?,"name":str?,"moveContents":bool=true} → {layer, rect})"),
      with_summary(command<commands::NoParams, clear_guides>("view.clearSelectedArtboardGuides",
                                                             "Clear Selected Artboard Guides", kViewMenu,
                                                             has_active_artboard, std::nullopt, true,
                                                             kNoJobConflict | kKeepsFloating),
                   R"({} (guides inside the active artboard))"),
      with_summary(command<FilesParams, artboards_to_files>("file.export.artboardsToFiles", "Artboards to Files…",
                                                            kExportMenu, export_artboards),
                   R"({"dir":folder,"format":"png|jpg|psd|tiff|…"="png","prefix":str=document name ("" = none),"artboards":[id]? (default all),"quality":0..12?} → {files})"),
      with_summary(command<PdfParams, artboards_to_pdf>("file.export.artboardsToPdf", "Artboards to PDF…", kExportMenu,
                                                        export_artboards),
                   R"({"path":str (.pdf),"artboards":[id]?,"quality":0..12=10} → {path, pages} (one raster page per board))"),
  };
}

}  // namespace brevanto::artboard_cmds
