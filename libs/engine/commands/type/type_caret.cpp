/*
 * Each query runs the same path: the parameters are read into a key struct, checked by the small
 * readers, and the layer is turned into a Frame holding its text, layout, transform and rendered
 * bounds. The answer is then computed from that Frame alone, so the text engine is locked only
 * while the Frame is being built. Callers speak in character indices and document pixels, while
 * the layout works in byte offsets and its own text space. Frame::text_point and doc_point convert
 * the points, and check_index must pass before byte_of converts an index.
 */
#include "engine/commands/type/type_caret.hpp"

#include <cmath>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"
#include "text/layout/layout.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto::type_caret_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;
using text::layout::TextLayout;

// These ids serve both as the rows' ids and as the prefix argument of every refusal made with bad,
// so the two cannot drift apart.
constexpr std::string_view kHitTest = "type.hitTest";
constexpr std::string_view kCaret = "type.caret";
constexpr std::string_view kNavigate = "type.navigate";

// The rows' own summaries: they describe the results as well.
constexpr std::string_view kHitTestSummary =
    R"~({"layer":id?, "x":px, "y":px} → {"layer","index":char,"line","inside":bool}. No layer: the topmost visible type layer whose laid-out text or rendered pixels contain the point (same order as the Type tool); a miss is an error. With a layer, index is the nearest caret even when inside is false)~";
constexpr std::string_view kCaretSummary =
    R"~({"layer":id?, "index":char (0..=length; empty text is 0)} → {"index","line","segment":[[x,y],[x,y]]} caret segment in document pixels, for rotated and vertical type too)~";
constexpr std::string_view kNavigateSummary =
    R"~({"layer":id?, "index":char, "move":"wordPrev|wordNext|linePrev|lineNext|lineStart|lineEnd|start|end", "x":px?} → {"index"}. Words are alphanumeric runs. x is the document x to keep across linePrev/lineNext (a caret segment's x); omitted uses the caret's own column. Empty text returns index 0)~";

// The keys are kept as the JSON values found, not as converted numbers, so that req_f64 and
// given_layer can tell an absent key from a wrong one and word each refusal themselves.
struct HitKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  SettingKey x, y;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(commands::Param{.key = "x", .own_type_rule = true, .takes = record::json_type::number},
             self.x)
        .opt(commands::Param{.key = "y", .own_type_rule = true, .takes = record::json_type::number},
             self.y);
  }
};

struct CaretKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  SettingKey index;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(
            commands::Param{
                .key = "index", .own_type_rule = true, .takes = record::json_type::number},
            self.index);
  }
};

struct NavigateKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  // `x` is optional while the other two are required; run_navigate enforces this, since all of
  // them are declared with opt here.
  SettingKey index, move, x;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(
            commands::Param{
                .key = "index", .own_type_rule = true, .takes = record::json_type::number},
            self.index)
        .opt(
            commands::Param{
                .key = "move", .own_type_rule = true, .takes = record::json_type::string},
            self.move)
        .opt(commands::Param{.key = "x", .own_type_rule = true, .takes = record::json_type::number},
             self.x);
  }
};

// ---- parameter readers -------------------------------------------------------------------

std::expected<double, EngineError> req_f64(std::string_view id, const SettingKey& key) {
  // The key carries its own name, which lets one reader word the messages for both `x` and `y`.
  const std::string name(key.name);
  if (key.found == nullptr) return std::unexpected(bad(id, "missing `" + name + "`"));
  const json::Number* n = key.found->if_number();
  // Infinite values are refused here because they would turn into NaN or infinity in the transform
  // arithmetic further on.
  if (n == nullptr || !std::isfinite(n->as_f64())) return std::unexpected(bad(id, "`" + name + "` must be a finite number"));
  return n->as_f64();
}

// Takes whole, non-negative numbers only, so -1 and 2.5 are refused. The upper limit cannot be
// tested yet because the text is not known; check_index does that once the frame exists.
std::expected<std::uint64_t, EngineError> req_index(std::string_view id, const SettingKey& key) {
  if (key.found == nullptr) return std::unexpected(bad(id, "missing `index`"));
  const json::Number* n = key.found->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(bad(id, "`index` must be a character index"));
  // Dereferenced without a test because the PosInt kind was established just above.
  return *n->as_u64();
}

// The "layer" given (null counting as absent), checked; nothing when absent.
std::expected<std::optional<LayerId>, EngineError> given_layer(std::string_view id, const SettingKey& key) {
  if (key.found == nullptr || key.found->is_null()) return std::optional<LayerId>();
  const json::Number* n = key.found->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
    return std::unexpected(bad(id, "`layer` must be a layer id"));
  return std::optional<LayerId>(LayerId{*n->as_u64()});
}

// The layer given, else the active layer ("no active layer" without one).
std::expected<LayerId, EngineError> resolve_layer(const Session& s, std::string_view id, const SettingKey& key) {
  // A malformed `layer` is an error and does not fall back to the active layer; only an absent or
  // null one does.
  auto given = given_layer(id, key);
  if (!given) return std::unexpected(std::move(given.error()));
  return commands::layer_or_active(s, *given);
}

// ---- the frame -----------------------------------------------------------------------------

struct Frame {
  // The text is a copy and the layout is held by value, so a Frame stays usable after the engine's
  // lock is released. Byte offsets in `layout` refer to exactly this text, so the two must not be
  // changed separately.
  std::string text;
  TextLayout layout;
  Affine transform;
  LayerId layer;
  // In document pixels, unlike the layout. Absent when the layer has no rendered cache or when the
  // cache has no content.
  std::optional<Rect> pixels;

  // The text-space point of document point (x, y); the point itself when the transform
  // cannot be inverted.
  std::pair<double, double> text_point(double x, double y) const {
    // Inverts x' = m[0]*u + m[2]*v + m[4], y' = m[1]*u + m[3]*v + m[5]. With m = {2, 0, 0, 2, 10,
    // 20} the document point (14, 26) gives dx = 4, dy = 6 and det = 4, hence the text point (2,
    // 3).
    const auto& m = transform.m;
    const double det = m[0] * m[3] - m[1] * m[2];
    // The limit applies to the determinant, which is an area scale: type shrunk to 1e-7 on both
    // axes has det 1e-14 and already counts as not invertible.
    if (std::fabs(det) < 1e-12) return {x, y};
    const double dx = x - m[4], dy = y - m[5];
    return {(m[3] * dx - m[2] * dy) / det, (m[0] * dy - m[1] * dx) / det};
  }

  // Inside the one rectangle spanning all laid-out lines, else inside the rendered pixels'
  // bounds (both ends included).
  bool contains(double x, double y) const {
    const auto [u, v] = text_point(x, y);
    // The bounds start from the first line and not from zero, so that the origin is not drawn into
    // the rectangle. With no lines, only the pixel bounds can decide.
    if (!layout.lines.empty()) {
      double left = layout.lines[0].x, right = layout.lines[0].end_x;
      double top = layout.lines[0].baseline - layout.lines[0].ascent;
      double bottom = layout.lines[0].baseline + layout.lines[0].descent;
      for (const text::layout::LineInfo& l : layout.lines) {
        left = std::min(left, static_cast<double>(l.x));
        right = std::max(right, static_cast<double>(l.end_x));
        top = std::min(top, static_cast<double>(l.baseline - l.ascent));
        bottom = std::max(bottom, static_cast<double>(l.baseline + l.descent));
      }
      // In vertical type the line runs along v, and the across-line axis is u with its sign
      // flipped. A line with baseline 0, ascent 8 and descent 2 has top = -8 and bottom = 2, so it
      // covers u from -2 to 8.
      const bool inside = layout.vertical ? (-bottom <= u && u <= -top && left <= v && v <= right)
                                          : (left <= u && u <= right && top <= v && v <= bottom);
      if (inside) return true;
    }
    // Compares the untransformed x and y, since these bounds are already in document pixels. It
    // catches rendered pixels that reach outside the line rectangle.
    if (pixels) return pixels->x0 <= x && x <= pixels->x1 && pixels->y0 <= y && y <= pixels->y1;
    return false;
  }
};

// Gathers everything a query needs from one layer. It fails when the id is unknown or the layer is
// not type; `command` only goes into the message.
std::expected<Frame, EngineError> frame(const Document& doc, LayerId id, std::string_view command) {
  const Layer* l = doc.layer(id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  const TextLayer* t = l->content.get_if<TextLayer>();
  if (t == nullptr) return std::unexpected(bad(command, type_cmds::not_a_type_layer(*l).message()));
  Frame f;
  f.text = t->text;
  f.transform = t->transform;
  f.layer = id;
  if (t->cache) {
    const Rect b = t->cache->content_bounds();
    // Empty bounds are dropped because contains includes both ends: a rectangle of zero size would
    // otherwise still be hit at its single corner point.
    if (b.x1 > b.x0 && b.y1 > b.y0) f.pixels = b;
  }
  text::SharedEngine& shared = text::shared();
  // Held until the function returns, covering both the layouter and the font collection, which are
  // shared with other users of the engine.
  const std::lock_guard lock(shared.mutex);
  f.layout = shared.engine.layouter.layout(shared.engine.fonts, *t, doc.resolution);
  return f;
}

// The document point of a text-space point, in double precision.
std::expected<std::pair<double, double>, EngineError> doc_point(const Affine& t, float x, float y) {
  // The forward map that text_point inverts: with m = {2, 0, 0, 2, 10, 20}, (2, 3) becomes (14,
  // 26). Both floats are widened first so that a large translation does not swallow their
  // fractions.
  const auto& m = t.m;
  const double dx = x, dy = y;
  const double px = m[0] * dx + m[2] * dy + m[4], py = m[1] * dx + m[3] * dy + m[5];
  if (!std::isfinite(px) || !std::isfinite(py)) return std::unexpected(bad(kCaret, "the caret is not a finite point"));
  return std::pair{px, py};
}

// Returns the refusal, or nothing when the index is usable. An index equal to the count is
// allowed, being the caret after the last character: for "abc" 3 passes and 4 is refused.
std::optional<EngineError> check_index(std::string_view id, const Frame& f, std::uint64_t index) {
  const std::uint64_t count = text::layout::char_count(f.text);
  if (index <= count) return std::nullopt;
  return bad(id, "index " + std::to_string(index) + " is past the end of the text (" + std::to_string(count) +
                     " characters)");
}

// Call only after check_index has passed: the index is then no larger than the text's character
// count, so narrowing it to size_t loses nothing.
std::size_t byte_of(const Frame& f, std::uint64_t index) {
  return text::layout::byte_index(f.text, static_cast<std::size_t>(index));
}

// The coordinate along the line that a line move keeps.
float column(const Frame& f, std::uint64_t index, std::optional<double> x) {
  // Without `x` the caret's own position is kept. Otherwise the document x is solved for the
  // along-line coordinate, holding the across-line one at the middle of the caret. Horizontal type
  // with m[0] = 2, m[2] = 0, m[4] = 10 and x = 30 gives column 10.
  const TextLayout::Caret c = f.layout.caret(byte_of(f, index));
  if (!x) return c.x;
  const auto& m = f.transform.m;
  const double mid = (static_cast<double>(c.top) + static_cast<double>(c.bottom)) / 2.0;
  // This default survives when the line runs straight up or down in the document, as for unrotated
  // vertical type where m[2] is 0: every position on the line then has the same document x, so `x`
  // cannot select one.
  double col = c.x;
  if (!f.layout.vertical) {
    if (std::fabs(m[0]) >= 1e-8) col = (*x - m[4] - m[2] * mid) / m[0];
  } else {
    if (std::fabs(m[2]) >= 1e-8) col = (*x - m[4] + m[0] * mid) / m[2];
  }
  // A quotient too large for a float would become infinite, so the caret's own column replaces it.
  const float out = static_cast<float>(col);
  return std::isfinite(out) ? out : c.x;
}

// ---- the commands --------------------------------------------------------------------------

Result run_hit_test(Session& s, const json::Value& params) {
  const HitKeys keys = commands::read_keys<HitKeys>(params);
  auto x = req_f64(kHitTest, keys.x);
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = req_f64(kHitTest, keys.y);
  if (!y) return std::unexpected(std::move(y.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  auto given = given_layer(kHitTest, keys.layer);
  if (!given) return std::unexpected(std::move(given.error()));
  std::optional<Frame> target;
  if (*given) {
    auto f = frame(doc, **given, kHitTest);
    if (!f) return std::unexpected(std::move(f.error()));
    target = std::move(*f);
  } else {
    // The visible type layers (their groups visible too), from the top of the stack down.
    std::vector<LayerId> candidates;
    // shown[d] tells whether the latest entry at depth d and all its ancestors are visible. This
    // relies on the walk giving a group before its children: a hidden group sets shown[0] to
    // false, and its children at depth 1 then fail whatever their own flag says.
    std::vector<bool> shown;
    for (const Document::WalkEntry& e : doc.walk()) {
      // Also cuts off levels left over from a deeper branch visited earlier.
      shown.resize(e.depth + 1);
      shown[e.depth] = e.layer->visible && (e.depth == 0 || shown[e.depth - 1]);
      if (shown[e.depth] && e.layer->content.get_if<TextLayer>()) candidates.push_back(e.layer->id);
    }
    // Layouts are made one at a time and the loop ends at the first hit, so layers below it are
    // not laid out. A candidate whose frame fails is passed over, not reported.
    for (auto it = candidates.rbegin(); it != candidates.rend() && !target; ++it) {
      auto f = frame(doc, *it, kHitTest);
      if (f && f->contains(*x, *y)) target = std::move(*f);
    }
    if (!target) return std::unexpected(bad(kHitTest, "no type layer under the point"));
  }
  // hit_char works in text space, so the document point is converted first; `contains` below takes
  // the document point and converts it itself.
  const auto [u, v] = target->text_point(*x, *y);
  const auto [index, line] =
      text::layout::hit_char(target->layout, target->text, static_cast<float>(u), static_cast<float>(v));
  return json::Value(json::Object{{"layer", json::Value(target->layer.value)},
                                  {"index", json::Value(static_cast<std::uint64_t>(index))},
                                  {"line", json::Value(static_cast<std::uint64_t>(line))},
                                  {"inside", json::Value(target->contains(*x, *y))}});
}

// The index is checked twice: for its form before the layer is looked up, and against the text
// length once the frame is there.
Result run_caret(Session& s, const json::Value& params) {
  const CaretKeys keys = commands::read_keys<CaretKeys>(params);
  auto index = req_index(kCaret, keys.index);
  if (!index) return std::unexpected(std::move(index.error()));
  auto id = resolve_layer(s, kCaret, keys.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto f = frame(*st->doc, *id, kCaret);
  if (!f) return std::unexpected(std::move(f.error()));
  if (auto e = check_index(kCaret, *f, *index)) return std::unexpected(std::move(*e));
  const std::size_t b = byte_of(*f, *index);
  // Two text-space end points as x, y, x, y. Each is mapped on its own, which is what makes the
  // caret slant with rotated or skewed type.
  const std::array<float, 4> seg = f->layout.caret_segment(b);
  auto p0 = doc_point(f->transform, seg[0], seg[1]);
  if (!p0) return std::unexpected(std::move(p0.error()));
  auto p1 = doc_point(f->transform, seg[2], seg[3]);
  if (!p1) return std::unexpected(std::move(p1.error()));
  std::size_t line = 0;
  const auto& lines = f->layout.lines;
  if (!lines.empty()) {
    line = lines.size() - 1;
    for (std::size_t i = lines.size(); i-- > 0;)
      if (lines[i].start <= b && b <= lines[i].end) {
        line = i;
        break;
      }
  }
  auto point = [](const std::pair<double, double>& p) {
    return json::Value(json::Array{json::Value(p.first), json::Value(p.second)});
  };
  return json::Value(json::Object{{"index", json::Value(*index)},
                                  {"line", json::Value(static_cast<std::uint64_t>(line))},
                                  {"segment", json::Value(json::Array{point(*p0), point(*p1)})}});
}

// `x` is checked for every move when it is present, though only linePrev and lineNext use it.
Result run_navigate(Session& s, const json::Value& params) {
  const NavigateKeys keys = commands::read_keys<NavigateKeys>(params);
  auto index = req_index(kNavigate, keys.index);
  if (!index) return std::unexpected(std::move(index.error()));
  const std::string* move = keys.move.found ? keys.move.found->if_string() : nullptr;
  if (move == nullptr) return std::unexpected(bad(kNavigate, "missing `move`"));
  std::optional<double> x;
  // A null `x` counts as omitted, so it selects the caret's own column instead of being refused as
  // not a number.
  if (keys.x.found != nullptr && !keys.x.found->is_null()) {
    auto v = req_f64(kNavigate, keys.x);
    if (!v) return std::unexpected(std::move(v.error()));
    x = *v;
  }
  auto id = resolve_layer(s, kNavigate, keys.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto f = frame(*st->doc, *id, kNavigate);
  if (!f) return std::unexpected(std::move(f.error()));
  if (auto e = check_index(kNavigate, *f, *index)) return std::unexpected(std::move(*e));
  namespace tl = text::layout;
  const std::size_t c = static_cast<std::size_t>(*index);
  // A character index throughout, unlike the byte offsets in run_caret. Word moves need only the
  // text, while line moves also need the layout. An unknown move is refused last, after the layer
  // and index have passed.
  std::size_t to = 0;
  if (*move == "start")
    to = 0;
  else if (*move == "end")
    to = static_cast<std::size_t>(text::layout::char_count(f->text));
  else if (*move == "lineStart")
    to = tl::line_edge(f->layout, f->text, c, false);
  else if (*move == "lineEnd")
    to = tl::line_edge(f->layout, f->text, c, true);
  else if (*move == "wordPrev")
    to = tl::word_boundary(f->text, c, false);
  else if (*move == "wordNext")
    to = tl::word_boundary(f->text, c, true);
  else if (*move == "linePrev" || *move == "lineNext")
    to = tl::line_step(f->layout, f->text, c, *move == "linePrev" ? -1 : 1, column(*f, *index, x));
  else
    return std::unexpected(bad(kNavigate, "move " + json::write_compact(json::Value(*move)) +
                                              " must be wordPrev, wordNext, linePrev, lineNext, lineStart, "
                                              "lineEnd, start or end"));
  return json::Value(json::Object{{"index", json::Value(static_cast<std::uint64_t>(to))}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  using commands::with_schema;
  using commands::with_summary;
  // Shared by the three rows: they need an open document and, being queries, are kept out of
  // recordings.
  auto row = [](std::string_view id, std::string_view label, RunFn run) {
    CommandSpec spec;
    spec.id = id;
    spec.label = label;
    spec.enabled = color_cmds::has_doc;
    spec.run = run;
    spec.recordable = false;
    return spec;
  };
  // Each row takes its schema from the same key struct its run function reads, so a key added
  // there is both described and read.
  return {
      with_summary(with_schema<HitKeys>(row(kHitTest, "Hit-Test Type", &run_hit_test)), kHitTestSummary),
      with_summary(with_schema<CaretKeys>(row(kCaret, "Type Caret", &run_caret)), kCaretSummary),
      with_summary(with_schema<NavigateKeys>(row(kNavigate, "Navigate Type", &run_navigate)), kNavigateSummary),
  };
}

}  // namespace brevanto::type_caret_cmds
