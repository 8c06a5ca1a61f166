// New Guide Layout, New Guides From Shape and Clear Canvas Guides.
#include "engine/commands/file/guide_layout.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "doc/content/vector.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace guide_layout {

namespace {

// Works out guide positions from a column and row grid, from a shape's bounds, or by sorting
// existing guides by artboard, and stores them in the document. Each command checks its input and
// builds a complete Guides value first, then assigns it in a single s.edit, so a refusal along the
// way leaves the document unchanged. The layout command leaves the arithmetic to calculate, which
// reads the session without changing it. Positions being added pass through push_unique, which
// rejects values that are not finite and skips near duplicates.
constexpr std::string_view kId = "view.newGuideLayout";
// Positions less than this far apart count as one guide: beside 10, a new 10.005 is dropped and
// 10.02 is added.
constexpr double kSame = 0.01;

EngineError refusal(std::string message) { return EngineError::invalid_params(kId, message); }

// An absent value means 0, but an explicit null is refused, unlike in number(). The limit includes
// 1000 itself, so 1001 is the first count refused.
std::expected<std::uint64_t, EngineError> count(const std::optional<json::Value>& v, std::string_view key) {
  if (!v) return 0;
  const json::Number* n = v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(refusal(std::string(key) + " must be a whole number"));
  if (*n->as_u64() > 1000)
    return std::unexpected(refusal(std::string(key) + " must be 1000 or fewer (got " + json::write_compact(*v) + ")"));
  return *n->as_u64();
}

std::expected<double, EngineError> number(const std::optional<json::Value>& v, std::string_view key, double fallback) {
  if (!v || v->is_null()) return fallback;
  const json::Number* n = v->if_number();
  // A value that is not a number becomes -1, so one refusal covers wrong type, negative and not
  // finite.
  const double d = n != nullptr ? n->as_f64() : -1.0;
  if (n == nullptr || !std::isfinite(d) || d < 0.0)
    return std::unexpected(refusal(std::string(key) + " must be a finite non-negative number"));
  // Negative zero passes the test above, and this turns it into plain zero.
  return d == 0.0 ? 0.0 : d;
}

std::expected<bool, EngineError> flag(const std::optional<json::Value>& v, std::string_view key) {
  if (!v) return false;
  if (const bool* b = v->if_bool()) return *b;
  // Appended: from the concatenation's move GCC 12 at -O2 reports a short-string copy that
  // never runs (-Warray-bounds) when this source compiles on its own.
  return std::unexpected(refusal(std::string(key).append(" must be a boolean")));
}

// Adds this command's id to the plain text error of push_unique, which guides_from_shape also uses
// with an error of its own kind.
std::expected<void, EngineError> pushed(std::vector<double>& list, double p) {
  if (auto ok = push_unique(list, p); !ok) return std::unexpected(refusal(ok.error()));
  return {};
}

// n edges pairs between a and b with size s (0: shared equally) and gutter g.
std::expected<void, EngineError> axis(std::uint64_t n, bool centre, std::vector<double>& list, double a, double b,
                                      double s, double g) {
  // Leaves before the division by count below, which would otherwise divide by zero.
  if (n == 0) return {};
  const double span = b - a;
  const double count = static_cast<double>(n);
  const EngineError no_fit = refusal("count, size and gutter must fit inside the target margins");
  if (s > 0) {
    // There is one gutter fewer than there are cells: three cells of 200 with gutter 20 need 640.
    // The 0.001 in the test below lets rounding errors through.
    const double total = s * count + g * (count - 1);
    if (!std::isfinite(total) || total > span + 0.001) return std::unexpected(no_fit);
    // Half of the unused space goes before the first cell: 640 in a span of 1000 starts 180 in.
    // Without centring, the cells start at a and the rest stays at the far end.
    if (centre) a += (span - total) / 2;
  } else {
    // Three cells in 1000 with gutter 20 get (1000 - 40) / 3 = 320 each, giving lines at 0, 320,
    // 340, 660, 680 and 1000. A gutter of 500 would leave 0 per cell and is refused below.
    s = (span - g * (count - 1)) / count;
    const double sum = g * (count - 1) + s * count;
    if (sum > span + 0.001 || s <= 0 || !std::isfinite(sum)) return std::unexpected(no_fit);
  }
  // Each position is computed from a, not added to the previous one, so rounding errors do not
  // build up. With no gutter a cell's end meets the next start and push_unique keeps one line, so
  // three cells give four.
  for (std::uint64_t i = 0; i < n; ++i) {
    const double p = a + (s + g) * static_cast<double>(i);
    if (auto ok = pushed(list, p); !ok) return ok;
    if (auto ok = pushed(list, p + s); !ok) return ok;
  }
  return {};
}

// The artboard itself counts as well as a layer at any depth inside it, because the search
// recurses through nested groups.
bool holds(const Layer& group, LayerId id) {
  if (group.id == id) return true;
  if (const auto* g = group.content.get_if<LayerContent::Group>())
    return std::any_of(g->children.begin(), g->children.end(), [&](const Layer& c) { return holds(c, id); });
  return false;
}

// Needs an active document, which calculate has checked before calling. On success the list holds
// at least one rectangle.
std::expected<std::vector<Rect>, EngineError> targets(const Session& s, const std::optional<json::Value>& target) {
  const Document& d = *s.active_state()->doc;
  if (!target) return std::vector<Rect>{image_cmds::canvas_rect(d)};
  const std::string* t = target->if_string();
  if (t == nullptr) return std::unexpected(refusal("target must be a string"));
  if (*t == "document") return std::vector<Rect>{image_cmds::canvas_rect(d)};
  if (*t != "selectedArtboards") return std::unexpected(refusal("target must be document or selectedArtboards"));
  auto out = selected_artboards(s);
  if (out.empty()) return std::unexpected(refusal("select an artboard or a layer inside one"));
  return out;
}

}  // namespace

// Comparing with every entry makes each insertion linear in the list's length. A duplicate is a
// success that leaves the list alone, so callers cannot tell it from an added line.
std::expected<void, std::string> push_unique(std::vector<double>& list, double p) {
  if (!std::isfinite(p)) return std::unexpected(std::string("guide coordinates exceed the supported range"));
  for (double q : list)
    if (std::fabs(q - p) < kSame) return {};
  list.push_back(p);
  return {};
}

// Each artboard is listed at most once, however many selected layers it holds, and the order is
// that of the document's artboards, not of the selection.
std::vector<Rect> selected_artboards(const Session& s) {
  std::vector<Rect> out;
  const DocState* st = s.active_state();
  if (st == nullptr) return out;
  const std::vector<LayerId> selected = st->selected_layers();
  for (const Document::ArtboardEntry& a : st->doc->artboards()) {
    const Layer* group = st->doc->layer(a.id);
    if (group != nullptr && std::any_of(selected.begin(), selected.end(), [&](LayerId id) { return holds(*group, id); }))
      out.push_back(a.artboard->rect);
  }
  return out;
}

std::expected<Layout, EngineError> calculate(const Session& s, const Params& p) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto columns = count(p.columns, "columns");
  if (!columns) return std::unexpected(columns.error());
  auto rows = count(p.rows, "rows");
  if (!rows) return std::unexpected(rows.error());
  auto width = number(p.width, "width", 0);
  if (!width) return std::unexpected(width.error());
  auto height = number(p.height, "height", 0);
  if (!height) return std::unexpected(height.error());
  auto gutter = number(p.gutter, "gutter", 0);
  if (!gutter) return std::unexpected(gutter.error());
  // The column gutter is the fallback, so it has to be parsed first: a gutter of 20 without
  // rowGutter spaces the rows by 20 as well.
  auto row_gutter = number(p.row_gutter, "rowGutter", *gutter);
  if (!row_gutter) return std::unexpected(row_gutter.error());
  auto centre = flag(p.center_columns, "centerColumns");
  if (!centre) return std::unexpected(centre.error());
  auto clear = flag(p.clear_existing, "clearExisting");
  if (!clear) return std::unexpected(clear.error());
  double margins[4] = {0, 0, 0, 0};  // top, left, bottom, right
  // An array gives the four sides separately; any other value goes through number() and applies to
  // all of them.
  if (const json::Array* a = p.margin ? p.margin->if_array() : nullptr) {
    if (a->size() != 4) return std::unexpected(refusal("margin must contain top, left, bottom and right"));
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Number* n = (*a)[i].if_number();
      const double d = n != nullptr ? n->as_f64() : -1.0;
      if (n == nullptr || !std::isfinite(d) || d < 0) return std::unexpected(refusal("margins must be finite non-negative numbers"));
      margins[i] = d == 0.0 ? 0.0 : d;
    }
  } else {
    auto m = number(p.margin, "margin", 0);
    if (!m) return std::unexpected(m.error());
    std::fill(std::begin(margins), std::end(margins), *m);
  }
  auto rects = targets(s, p.target);
  if (!rects) return std::unexpected(rects.error());
  // A deliberately high estimate, made before lines are built because push_unique slows down as
  // the lists grow. 1000 columns and 1000 rows count as 4008 per target, so three targets pass and
  // four, at 16032, are refused.
  const std::uint64_t lines = (*columns + *rows + 4) * 2 * rects->size();  // at most 2008 x 2 x targets
  if (rects->size() > 16000 || lines > 16000)
    return std::unexpected(refusal("the selected targets would create too many guide lines"));

  Layout out;
  // One margin other than zero brings in the lines for all four sides. A top margin of 10 alone
  // also places guides on the target's left, right and bottom edges.
  const bool any_margin = margins[0] != 0 || margins[1] != 0 || margins[2] != 0 || margins[3] != 0;
  for (const Rect& r : *rects) {
    const double left = r.x0 + margins[1], right = r.x1 - margins[3];
    const double top = r.y0 + margins[0], bottom = r.y1 - margins[2];
    // Also guarantees a positive span for axis in both directions.
    if (left >= right || top >= bottom) return std::unexpected(refusal("margins must leave space inside the target"));
    if (any_margin) {
      for (double x : {left, right})
        if (auto ok = pushed(out.vertical, x); !ok) return std::unexpected(ok.error());
      for (double y : {top, bottom})
        if (auto ok = pushed(out.horizontal, y); !ok) return std::unexpected(ok.error());
    }
    if (auto ok = axis(*columns, *centre, out.vertical, left, right, *width, *gutter); !ok) return std::unexpected(ok.error());
    if (auto ok = axis(*rows, *centre, out.horizontal, top, bottom, *height, *row_gutter); !ok)
      return std::unexpected(ok.error());
  }
  // Reached with empty lists when both counts and all margins are zero, since nothing has been
  // pushed for any target.
  if (out.vertical.empty() && out.horizontal.empty())
    return std::unexpected(refusal("give \"columns\", \"rows\" or a \"margin\""));

  // The merged set starts from the existing guides, while out.vertical and out.horizontal hold
  // just the computed lines.
  out.merged = st->doc->guides;
  if (*clear) {
    const std::string* t = p.target ? p.target->if_string() : nullptr;
    if (t != nullptr && *t == "selectedArtboards") {
      // A guide has one coordinate, so it is compared with the artboard's range on that axis
      // alone. Guides exactly on an edge are removed too, whereas clear_canvas_guides treats an
      // edge as outside.
      std::erase_if(out.merged.vertical, [&](double x) {
        return std::any_of(rects->begin(), rects->end(), [&](const Rect& r) { return x >= r.x0 && x <= r.x1; });
      });
      std::erase_if(out.merged.horizontal, [&](double y) {
        return std::any_of(rects->begin(), rects->end(), [&](const Rect& r) { return y >= r.y0 && y <= r.y1; });
      });
    } else {
      // For the whole document every old guide goes, including those outside the canvas.
      out.merged = Guides{};
    }
  }
  // The result can be ignored because these positions were found finite when they entered the
  // lists. A line near a kept guide is not added again.
  for (double x : out.vertical) (void)push_unique(out.merged.vertical, x);
  for (double y : out.horizontal) (void)push_unique(out.merged.horizontal, y);
  return out;
}

}  // namespace guide_layout

namespace file_cmds {

std::expected<json::Value, EngineError> new_guide_layout(Session& s, const guide_layout::Params& p) {
  auto layout = guide_layout::calculate(s, p);
  if (!layout) return std::unexpected(std::move(layout.error()));
  auto r = s.edit("New Guide Layout", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.guides = layout->merged;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // Counts the lines of the layout, not the growth of the document's guides, so a line that
  // matched an existing guide is included.
  return json::Value(json::Object{{"vertical", json::Value(layout->vertical.size())},
                                  {"horizontal", json::Value(layout->horizontal.size())}});
}

std::optional<std::string> has_shape(const Session& s) {
  const auto l = active_layer_of(s);
  // The error about a missing document keeps its wording; any other failure to get the active
  // layer is reported as not being a shape layer.
  if (!l) return std::string("no document open") == l.error() ? std::string(l.error()) : std::string("the active layer is not a shape layer");
  if ((*l)->content.get_if<ShapeLayer>() == nullptr) return std::string("the active layer is not a shape layer");
  return std::nullopt;
}

std::expected<json::Value, EngineError> guides_from_shape(Session& s, const commands::LayerParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  const ShapeLayer* shape = l->content.get_if<ShapeLayer>();
  if (shape == nullptr) return std::unexpected(EngineError::failed("the layer is not a shape layer"));
  const auto b = shape->path.control_bounds();
  if (!b) return std::unexpected(EngineError::failed("the shape has no path"));
  // Works on a copy, so a position refused halfway leaves the document's own guides as they were.
  Guides g = st->doc->guides;
  // Both edges and the middle: bounds from 100 to 300 give 100, 200 and 300. A shape without width
  // gives one vertical guide, since the three positions coincide.
  for (double x : {b->x0, (b->x0 + b->x1) / 2, b->x1})
    if (auto ok = guide_layout::push_unique(g.vertical, x); !ok) return std::unexpected(EngineError::failed(ok.error()));
  for (double y : {b->y0, (b->y0 + b->y1) / 2, b->y1})
    if (auto ok = guide_layout::push_unique(g.horizontal, y); !ok) return std::unexpected(EngineError::failed(ok.error()));
  auto r = s.edit("New Guides From Shape", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.guides = g;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"bounds", json::Value(json::Array{json::Value(b->x0), json::Value(b->y0),
                                                                    json::Value(b->x1), json::Value(b->y1)})}});
}

std::expected<json::Value, EngineError> clear_canvas_guides(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<Rect> boards;
  for (const Document::ArtboardEntry& a : st->doc->artboards()) boards.push_back(a.artboard->rect);
  // The second argument picks the axis. The comparisons are strict, so for an artboard from 0 to
  // 100 a guide at 50 is kept and one at 100 is cleared. Without artboards nothing matches and
  // every guide is cleared.
  const auto on_board = [&](double v, bool x) {
    return std::any_of(boards.begin(), boards.end(), [&](const Rect& r) {
      return x ? (v > r.x0 && v < r.x1) : (v > r.y0 && v < r.y1);
    });
  };
  Guides kept;
  for (double x : st->doc->guides.vertical)
    if (on_board(x, true)) kept.vertical.push_back(x);
  for (double y : st->doc->guides.horizontal)
    if (on_board(y, false)) kept.horizontal.push_back(y);
  // The kept lists are subsets of the document's lists, so this unsigned subtraction cannot wrap
  // below zero.
  const std::size_t cleared = st->doc->guides.vertical.size() + st->doc->guides.horizontal.size() -
                              kept.vertical.size() - kept.horizontal.size();
  // With nothing to clear the command returns before s.edit, so no edit is made for an unchanged
  // document.
  if (cleared == 0) return json::Value(json::Object{{"cleared", json::Value(0)}});
  auto r = s.edit("Clear Canvas Guides", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.guides = kept;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"cleared", json::Value(cleared)}});
}

}  // namespace file_cmds
}  // namespace brevanto
