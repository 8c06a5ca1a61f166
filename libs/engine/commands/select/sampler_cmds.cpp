/*
 * Keeps the active document's sampler points as a plain list in its session state and turns each
 * one into JSON with a freshly read colour. Each row in specs() ties a parameter record to a
 * handler. The handlers that take parameters check their form first, then that a document is open,
 * then the index or the canvas, and write only when all of it holds, so a refused command leaves
 * the list as it was. Points are stored already floored to whole pixels, and colours are never
 * stored, so a listing follows later edits to the image. A point is known only by its place in the
 * list.
 */
#include "engine/commands/select/sampler_cmds.hpp"

#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/select/sample_cmds.hpp"
#include "engine/session/session.hpp"

namespace brevanto::sampler_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using Point = std::pair<double, double>;

// The number is also spelled out in the refusal text of `add` and in its summary in specs();
// change all three together.
constexpr std::size_t kLimit = 10;

// One record serves add, move and delete. All three fields are optional here, so a missing one
// reaches the handler, which refuses it with its own text if it needs it.
struct PointParams {
  json::Value index, x, y;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("index", self.index);
    v.opt(commands::Param{.key = "x", .own_type_rule = true, .takes = record::json_type::number},
          self.x);
    v.opt(commands::Param{.key = "y", .own_type_rule = true, .takes = record::json_type::number},
          self.y);
  }
};

// Reads one coordinate. A missing value fails the same way as one of the wrong type, because
// neither holds a number.
std::expected<double, EngineError> coord(std::string_view id, const json::Value& v, std::string_view key) {
  const json::Number* n = v.if_number();
  if (n == nullptr || !std::isfinite(n->as_f64()))
    return std::unexpected(bad(id, "`" + std::string(key) + "` must be a finite number (document pixels)"));
  return n->as_f64();
}

// Checks only the form of the index; whether a point exists there is left to existing(), which
// needs the document.
std::expected<std::size_t, EngineError> index_param(std::string_view id, const json::Value& v) {
  const json::Number* n = v.if_number();
  const std::optional<std::uint64_t> u = n != nullptr && n->is_integer() ? n->as_u64() : std::nullopt;
  if (!u) return std::unexpected(bad(id, "pass `index` (0-based)"));
  // Where size_t has 32 bits, a bare cast would wrap 4294967296 to 0 and pick the first point;
  // capped at SIZE_MAX it is refused as out of range.
  return static_cast<std::size_t>(std::min<std::uint64_t>(*u, SIZE_MAX));
}

// Halves go away from zero: a channel of 0.5 scales to 127.5 and is reported as 128.
long rounded(double v) { return std::lround(v); }

json::Value point_json(const std::shared_ptr<const Document>& d, std::size_t index, const Point& p) {
  // The "all" choice needs no active layer, hence the nullopt. If the canvas has since shrunk past
  // the point, the sample is (0, 0, 0, 0), reported as RGB 0, 0, 0 and CMYK 0, 0, 0, 100.
  const auto [R, G, B, A] = sample_cmds::sample_color(d, std::nullopt, 1,
                                                      sample_cmds::SampleLayers::All, p.first, p.second);
  (void)A;
  const auto byte = [](float v) { return json::Value(static_cast<std::int64_t>(rounded(std::clamp(v, 0.0f, 1.0f) * 255.0))); };
  // Black is what the brightest channel lacks, and the inks share the rest. For (0.5, 0.25, 0) K
  // is 0.5, the inks are 0, 0.25 / 0.5 and 0.5 / 0.5, and the answer is 0, 50, 100, 50.
  const double K = 1.0 - std::fmax(std::fmax(R, G), B);
  // Pure black has K = 1, which would make the division 0 / 0, so its inks are set to 0.
  const auto ink = [&](float v) {
    return json::Value(static_cast<std::int64_t>(K >= 1 ? 0 : rounded((1.0 - v - K) / (1.0 - K) * 100.0)));
  };
  // JSON has no infinity or NaN, so such a position becomes null.
  const auto num = [](double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); };
  return json::Value(json::Object{
      {"index", json::Value(static_cast<std::uint64_t>(index))},
      {"number", json::Value(static_cast<std::uint64_t>(index + 1))},
      {"position", json::Value(json::Array{num(p.first), num(p.second)})},
      {"rgb", json::Value(json::Array{byte(R), byte(G), byte(B)})},
      {"cmyk", json::Value(json::Array{ink(R), ink(G), ink(B), json::Value(static_cast<std::int64_t>(rounded(K * 100.0)))})},
  });
}

// The floored point, or the outside-the-canvas refusal.
std::expected<Point, EngineError> on_canvas(const Document& d, double x, double y) {
  // Floor, not truncation: -0.5 becomes -1 and is refused, where truncation would put it on pixel
  // 0.
  const double px = std::floor(x), py = std::floor(y);
  // The far edges are exclusive: on a canvas 100 wide, 99.9 floors to 99 and passes, 100 does not.
  if (!(px >= 0 && py >= 0 && px <= INT32_MAX && py <= INT32_MAX && px < d.width && py < d.height))
    return std::unexpected(EngineError::failed("the sample point is outside the canvas"));
  return Point{px, py};
}

// The points changed: a revision that keeps a clean document clean, nothing to repaint.
void changed(DocState& st) {
  // Must be read before the revision moves. With revision and saved revision both 7, both become
  // 8; with revision 9 and saved 7, only the revision moves, so unsaved edits still show.
  const bool clean = !st.modified();
  ++st.revision;
  if (clean) st.saved_revision = st.revision;
  st.damage = Damage::nothing();
}

Result add(Session& s, const PointParams& p) {
  constexpr std::string_view kId = "view.colorSamplers.add";
  auto x = coord(kId, p.x, "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = coord(kId, p.y, "y");
  if (!y) return std::unexpected(std::move(y.error()));
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto at = on_canvas(*st->doc, *x, *y);
  if (!at) return std::unexpected(std::move(at.error()));
  // Tested after the canvas check, so an outside point on a full list gets the canvas refusal.
  // Nothing compares positions: two points may share a pixel.
  if (st->samplers.size() >= kLimit)
    return std::unexpected(EngineError::failed("Color Sampler limit reached: at most 10 points per document"));
  st->samplers.push_back(*at);
  changed(*st);
  const std::size_t i = st->samplers.size() - 1;
  return json::Value(json::Object{{"index", json::Value(static_cast<std::uint64_t>(i))},
                                  {"count", json::Value(static_cast<std::uint64_t>(i + 1))},
                                  {"point", point_json(st->doc, i, *at)}});
}

// The index of an existing point, after the parameter and document checks.
std::expected<std::size_t, EngineError> existing(Session& s, std::string_view id, std::size_t index) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (index >= st->samplers.size())
    return std::unexpected(bad(id, "no sample point " + std::to_string(index) + " (the document has " +
                                       std::to_string(st->samplers.size()) + ")"));
  return index;
}

// Replaces the position in place, so every point keeps its index and number.
Result move_point(Session& s, const PointParams& p) {
  constexpr std::string_view kId = "view.colorSamplers.move";
  auto index = index_param(kId, p.index);
  if (!index) return std::unexpected(std::move(index.error()));
  auto x = coord(kId, p.x, "x");
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = coord(kId, p.y, "y");
  if (!y) return std::unexpected(std::move(y.error()));
  auto i = existing(s, kId, *index);
  if (!i) return std::unexpected(std::move(i.error()));
  // The dereference relies on existing() having just found an active document.
  DocState& st = *s.active_state();
  auto at = on_canvas(*st.doc, *x, *y);
  if (!at) return std::unexpected(std::move(at.error()));
  st.samplers[*i] = *at;
  changed(st);
  return json::Value(json::Object{{"index", json::Value(static_cast<std::uint64_t>(*i))},
                                  {"point", point_json(st.doc, *i, *at)}});
}

Result remove(Session& s, const PointParams& p) {
  constexpr std::string_view kId = "view.colorSamplers.delete";
  auto index = index_param(kId, p.index);
  if (!index) return std::unexpected(std::move(index.error()));
  // Deleting reads no position, but a given `x` or `y` of another type is refused as the
  // other sampler commands refuse it.
  for (const auto& [v, key] : {std::pair{&p.x, "x"}, std::pair{&p.y, "y"}})
    if (!v->is_null() && v->if_number() == nullptr)
      if (auto c = coord(kId, *v, key); !c) return std::unexpected(std::move(c.error()));
  auto i = existing(s, kId, *index);
  if (!i) return std::unexpected(std::move(i.error()));
  DocState& st = *s.active_state();
  // Later points shift down by one: after deleting index 0 of three, the former index 1 answers to
  // 0. Indexes a caller held from before may now name another point.
  st.samplers.erase(st.samplers.begin() + static_cast<std::ptrdiff_t>(*i));
  changed(st);
  return json::Value(json::Object{{"deleted", json::Value(std::uint64_t{1})},
                                  {"remaining", json::Value(static_cast<std::uint64_t>(st.samplers.size()))}});
}

Result clear(Session& s, const commands::NoParams&) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Counted before the list is emptied. An empty list is no error: it answers 0 deleted and still
  // advances the revision.
  const std::size_t n = st->samplers.size();
  st->samplers.clear();
  changed(*st);
  return json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(n))},
                                  {"remaining", json::Value(std::uint64_t{0})}});
}

// Takes one single-pixel sample per point, in list order, and leaves the revision alone.
Result list(Session& s, const commands::NoParams&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  json::Array out;
  for (std::size_t i = 0; i < st->samplers.size(); ++i) out.push_back(point_json(st->doc, i, st->samplers[i]));
  return json::Value(json::Object{{"max", json::Value(static_cast<std::uint64_t>(kLimit))},
                                  {"samplers", json::Value(std::move(out))}});
}

}  // namespace

std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  constexpr std::span<const std::string_view> none{};
  constexpr Traits kView = kKeepsFloating | kNoJobConflict;
  // Attaches a handwritten summary; the clear row is built without one.
  const auto row = [&](CommandSpec spec, std::string_view summary) { return with_summary(std::move(spec), summary); };
  return {
      row(command<PointParams, add>("view.colorSamplers.add", "Add Color Sampler", none, color_cmds::has_doc,
                                    std::nullopt, false, kView),
          R"({"x":f64,"y":f64} → the new point {index, number, position, rgb, cmyk}; errors at the 10-point limit or off the canvas)"),
      row(command<PointParams, move_point>("view.colorSamplers.move", "Move Color Sampler", none, color_cmds::has_doc,
                                           std::nullopt, false, kView),
          R"({"index":n,"x":f64,"y":f64})"),
      row(command<PointParams, remove>("view.colorSamplers.delete", "Delete Color Sampler", none, color_cmds::has_doc,
                                       std::nullopt, false, kView),
          R"({"index":n})"),
      command<commands::NoParams, clear>("view.colorSamplers.clear", "Clear Color Samplers", none,
                                         color_cmds::has_doc, std::nullopt, false, kView),
      row(command<commands::NoParams, list>("view.colorSamplers.list", "Color Samplers", none, color_cmds::has_doc,
                                            std::nullopt, false, kView),
          R"({} → {max, samplers:[{index, number, position, rgb, cmyk}]})"),
  };
}

}  // namespace brevanto::sampler_cmds
