/*
 * Reads type layers and fonts out as JSON, and turns a type layer into pixels. Each command's
 * parameters arrive as a struct whose fields function names the keys, and its run function does
 * the work. The layer report lives in `info`, outside the anonymous namespace, so other commands
 * can return it too and pass in a layout they already have. Layout and font queries hold the
 * shared text engine's mutex; offsets are stored in bytes and reported in characters.
 */
#include "engine/commands/type/type_cmds.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <string_view>

#include "base/record.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"

namespace brevanto::type_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;

constexpr std::array<std::string_view, 2> kRasterizeMenu{"Layer", "Rasterize"};

constexpr std::string_view kInfoSummary =
    R"({"layer":id?} → text, runs/paragraphs (char offsets + styles), shape, transform, laid-out lines (text space px), bounds)";
constexpr std::string_view kFontsSummary = R"({"family":str? (faces of one family)})";
constexpr std::string_view kRasterizeSummary = R"({"layer":id?})";

// One wording for both `info` and run_rasterize.
EngineError not_type(LayerId id) {
  return EngineError::failed("layer " + std::to_string(id.value) + " is not a type layer");
}

// Runs as {"start", "end", "style"} in characters, walking byte totals clamped to the text.
template <class Run>
json::Value run_list(std::string_view text, const std::vector<Run>& runs) {
  json::Array out;
  // Runs store only lengths, so positions come from adding them up. The running total itself is
  // not clamped, only the values converted: for a text of 5 one-byte characters, runs of 3 and 10
  // come out as 0..3 and 3..5, and a run after them as the empty 5..5.
  std::uint64_t at = 0;
  for (const Run& r : runs) {
    const std::uint64_t end = at + r.len;
    out.push_back(json::Value(json::Object{
        {"start", json::Value(byte_to_char(text, static_cast<std::size_t>(std::min<std::uint64_t>(at, text.size()))))},
        {"end", json::Value(byte_to_char(text, static_cast<std::size_t>(std::min<std::uint64_t>(end, text.size()))))},
        {"style", record::to_value(r.style)},
    }));
    at = end;
  }
  return json::Value(std::move(out));
}

// JSON numbers are doubles here, so a float shows its exact stored value: 0.1f becomes about
// 0.100000001.
json::Value f32(float v) { return json::Value(static_cast<double>(v)); }

// ---- type.info ------------------------------------------------------------------------

struct InfoParams {
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

// Passes no layout, so the command itself lays the text out afresh each time.
Result run_info(Session& s, const InfoParams& p) { return info(s, p.layer); }

// ---- type.fonts -----------------------------------------------------------------------

struct FontsParams {
  // Decides the shape of the answer: absent gives {"families"} with names only, present gives
  // {"faces"} with the details of that one family.
  std::optional<std::string> family;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("family", self.family);
  }
};

Result run_fonts(Session&, const FontsParams& p) {
  text::SharedEngine& shared = text::shared();
  // Kept for the whole function, because the lists are read from the shared font collection while
  // the answer is being built.
  const std::lock_guard lock(shared.mutex);
  json::Array list;
  if (!p.family) {
    for (std::string& name : shared.engine.fonts.families()) list.push_back(json::Value(std::move(name)));
    return json::Value(json::Object{{"families", json::Value(std::move(list))}});
  }
  for (const text::fonts::FaceInfo& face : shared.engine.fonts.faces(*p.family)) {
    // Each axis becomes an array in the order tag, minimum, default, maximum; the default sits in
    // the middle, as in [tag, 100, 400, 900].
    json::Array axes;
    for (const text::fonts::FaceAxis& a : face.axes)
      axes.push_back(json::Value(json::Array{json::Value(a.tag), f32(a.min), f32(a.default_), f32(a.max)}));
    list.push_back(json::Value(json::Object{
        {"family", json::Value(face.family)},
        {"style", json::Value(face.style)},
        {"postscriptName", face.postscript_name ? json::Value(*face.postscript_name) : json::Value()},
        {"weight", f32(face.weight)},
        {"italic", json::Value(face.italic)},
        {"axes", json::Value(std::move(axes))},
    }));
  }
  return json::Value(json::Object{{"faces", json::Value(std::move(list))}});
}

// ---- type.rasterize -------------------------------------------------------------------

struct RasterizeParams {
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

Result run_rasterize(Session& s, const RasterizeParams& p) {
  auto id = commands::layer_or_active(s, p.layer);
  if (!id) return std::unexpected(std::move(id.error()));
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // The layer is settled before the edit begins, so the edit and the returned id name the same
  // layer.
  const LayerId target = *id;
  // All refusals inside the edit come before the first change to the layer. The surface has to
  // leave the text layer before `content` is replaced, since `t` points into that content and
  // dangles afterwards.
  auto done = s.edit("Rasterize Type", [&](Document& d, std::optional<LayerId>&) -> Result {
    Layer* l = d.layer_mut(target);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(target));
    TextLayer* t = l->content.get_if<TextLayer>();
    if (t == nullptr) return std::unexpected(not_type(target));
    // A type layer that has not been rendered yet is rendered now. Should there still be no cache,
    // the layer becomes an empty surface in the document's layer format.
    if (!t->cache) refresh(d, *t);
    const PixelFormat format = layer_format(d);
    Surface pixels = t->cache ? std::move(*t->cache) : Surface(format);
    // The cache may be in another pixel format than the document's layers use, and a pixel layer
    // must match them.
    if (pixels.format != format) pixels = pixels.convert(format);
    l->content = LayerContent(std::move(pixels));
    // TySh is the Photoshop block describing editable type. It goes because the layer no longer
    // holds text; the layer's other blocks stay.
    std::erase_if(l->psd_blocks, [](const PsdBlock& b) {
      return b.key == std::array<std::uint8_t, 4>{'T', 'y', 'S', 'h'};
    });
    return json::Value(json::Object{{"layer", json::Value(target.value)}});
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"layer", json::Value(target.value)}});
}

}  // namespace

Result info(const Session& s, std::optional<LayerId> layer, const LaidLines* laid) {
  auto id = commands::layer_or_active(s, layer);
  if (!id) return std::unexpected(std::move(id.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const Layer* l = doc.layer(*id);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  const TextLayer* t = l->content.get_if<TextLayer>();
  if (t == nullptr) return std::unexpected(not_type(*id));

  // Declared outside the block below because `laid` is pointed at it and read until the end, after
  // the lock and the full layout are gone.
  std::optional<LaidLines> own;
  if (laid == nullptr) {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    text::layout::TextLayout layout = shared.engine.layouter.layout(shared.engine.fonts, *t, doc.resolution);
    own = LaidLines{std::move(layout.lines), layout.scale};
    laid = &*own;
  }
  const float px_per_pt = laid->scale;
  // Line offsets are converted without the clamping run_list does, so a layout passed in must
  // belong to the layer's current text. Positions stay in text space; the caller applies
  // `transform` to get document pixels.
  json::Array lines;
  for (const text::layout::LineInfo& line : laid->lines)
    lines.push_back(json::Value(json::Object{
        {"start", json::Value(byte_to_char(t->text, line.start))},
        {"end", json::Value(byte_to_char(t->text, line.end))},
        {"baseline", f32(line.baseline)},
        {"x0", f32(line.x)},
        {"x1", f32(line.end_x)},
        {"ascent", f32(line.ascent)},
        {"descent", f32(line.descent)},
    }));
  // Stays null until the layer has been rendered. Unlike the lines, these bounds come from the
  // rendered pixels and already include the transform.
  json::Value bounds;
  if (t->cache) {
    const Rect b = t->cache->content_bounds();
    bounds = json::Value(json::Array{json::Value(b.x0), json::Value(b.y0), json::Value(b.x1), json::Value(b.y1)});
  }
  // Written in stored order, where x' = m[0]*u + m[2]*v + m[4] and y' = m[1]*u + m[3]*v + m[5].
  json::Array transform;
  for (double v : t->transform.m) transform.push_back(json::Value(v));
  return json::Value(json::Object{
      {"layer", json::Value(id->value)},
      {"text", json::Value(t->text)},
      {"shape", record::to_value(t->shape)},
      {"transform", json::Value(std::move(transform))},
      {"antialias", record::to_value(t->antialias)},
      {"orientation", record::to_value(t->orientation)},
      {"warp", t->warp ? record::to_value(*t->warp) : json::Value()},
      {"runs", run_list(t->text, t->char_runs())},
      {"paragraphs", run_list(t->text, t->paragraph_runs())},
      {"lines", json::Value(std::move(lines))},
      {"bounds", std::move(bounds)},
      {"pxPerPt", f32(px_per_pt)},
  });
}

// Listing fonts is enabled even without a document, as it touches only the text engine; the other
// two rows need one.
std::vector<CommandSpec> specs() {
  using commands::command;
  using commands::with_summary;
  // The summaries are the commands' own texts: they describe the results as well.
  std::vector<CommandSpec> rows{
      with_summary(command<InfoParams, run_info>("type.info", "Type Layer Info", {}, color_cmds::has_doc,
                                                 std::nullopt, false),
                   kInfoSummary),
      with_summary(command<FontsParams, run_fonts>("type.fonts", "List Fonts", {}, brush_cmds::always,
                                                   std::nullopt, false),
                   kFontsSummary),
      with_summary(command<RasterizeParams, run_rasterize>("type.rasterize", "Rasterize Type", kRasterizeMenu,
                                                           color_cmds::has_doc),
                   kRasterizeSummary),
  };
  // The editing commands' rows are appended here, so registering this one list covers them as
  // well.
  for (CommandSpec& spec : edit_specs()) rows.push_back(spec);
  return rows;
}

}  // namespace brevanto::type_cmds
