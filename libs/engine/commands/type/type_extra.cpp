/*
 * Carries out Type menu commands that restyle or convert type layers, and builds the table that
 * registers them. specs() ties an id, label and menu to an enable test, a key schema and a
 * handler. The anti-alias, orientation and OpenType handlers resolve their layers with
 * format_targets, then hand a small change to edit_targets, which applies it and refreshes the
 * layers in one transaction. The two text shape conversions go through with_text_layer instead,
 * because they lay the text out to find the new box or origin. Enable tests see the session but no
 * parameters, so handlers still check the layer they are given.
 */
#include "engine/commands/type/type_extra.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_defaults.hpp"
#include "engine/commands/type/type_edit.hpp"
#include "engine/commands/type/type_outline.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_text.hpp"
#include "engine/commands/type/type_warp.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "text/engine.hpp"
#include "text/layout/layout.hpp"

namespace brevanto::type_extra_cmds {

namespace {

using Result = std::expected<json::Value, EngineError>;
using commands::SettingKey;

// Menu paths, outermost entry first. They have static storage, so a span of them taken in specs()
// stays valid after that function returns.
constexpr std::array<std::string_view, 1> kTypeMenu{"Type"};
constexpr std::array<std::string_view, 2> kAntiAliasMenu{"Type", "Anti-Alias"};
constexpr std::array<std::string_view, 2> kOrientationMenu{"Type", "Orientation"};
constexpr std::array<std::string_view, 2> kOpenTypeMenu{"Type", "OpenType"};

// The rows' own summaries: the schemas below only name their keys.
constexpr std::string_view kLayersSummary =
    R"~({"layer":id? or "layers":[id,…]? (default selected Type layers)})~";
constexpr std::string_view kToggleSummary =
    R"~({"layer":id? or "layers":[id,…]? (default selected Type layers),"on":bool? (default: toggle representative),"range":[startChar,endChar]? (single layer; default all)})~";
constexpr std::string_view kLayerSummary = R"~({"layer":id?})~";
constexpr std::string_view kWarpSummary =
    R"~({"layer":id? or "layers":[id,…]? (default selected Type layers),"style":"none|arc|arcLower|arcUpper|arch|bulge|shellLower|shellUpper|flag|wave|fish|rise|fisheye|inflate|squeeze|twist"="arc","orientation":"horizontal|vertical"="horizontal","bend":-100..100=50,"horizontalDistortion":-100..100=0,"verticalDistortion":-100..100=0})~";
constexpr std::string_view kUpdateSummary = "{}";
constexpr std::string_view kReplaceFontsSummary = "{} (with the default family)";
constexpr std::string_view kResolveFontsSummary =
    R"~({"map":{"Missing Family":"Installed Family"}?} (no map: list the missing families))~";
constexpr std::string_view kLoremSummary =
    R"~({"layer":id?,"at":char? (default end),"new":bool=false (new paragraph text layer)})~";
constexpr std::string_view kSaveDefaultsSummary =
    "{} (from the active type layer; new type layers start from them)";

// "layers": type layers of the active document, read by the type commands' target reader
// (format_targets), which refuses a list that names nothing in their own texts.
// The type layers a command formats (type_cmds::format_targets, which also reads "range":
// given without "layers", the one layer of "layer" or the active one).
struct LayersKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  commands::TargetSetting<commands::TargetKind::Layers> layers;
  SettingKey range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .takes = record::json_type::number}, self.layer)
        .opt(
            commands::Param{.key = "layers", .takes = record::json_type::sequence},
            self.layers);
    v.hidden("range", self.range);
  }
};

// Here "range" is an open key, unlike in LayersKeys, because toggle_opentype uses it to pick the
// characters it restyles. toggle_opentype also reads this record itself, so a key renamed here
// changes both the schema and the handler.
struct ToggleKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  commands::TargetSetting<commands::TargetKind::Layers> layers;
  SettingKey on, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(
            commands::Param{.key = "layers", .takes = record::json_type::sequence},
            self.layers)
        .opt(commands::Param{.key = "on", .takes = record::json_type::boolean}, self.on)
        .opt(commands::Param{.key = "range", .takes = record::json_type::sequence}, self.range);
  }
};

// Serves twice: as the schema of the single-layer rows, and as the reader behind layer_of and
// layer_refusal. It has no "layers" key, since those commands work on one layer.
struct LayerKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{.key = "layer", .takes = record::json_type::number},
        self.layer);
  }
};

// The members `horizontal` and `vertical` hold the keys "horizontalDistortion" and
// "verticalDistortion"; the text direction is in `orientation`. The schema checks JSON types,
// while the style names, limits and defaults are spelled out in kWarpSummary, so a change to them
// has to be made there too.
struct WarpKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  commands::TargetSetting<commands::TargetKind::Layers> layers;
  SettingKey style, orientation, bend, horizontal, vertical, range;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // "range", hidden, as LayersKeys reads it.
    v.hidden("range", self.range);
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(
            commands::Param{.key = "layers", .takes = record::json_type::sequence},
            self.layers)
        .opt(commands::Param{.key = "style", .takes = record::json_type::string}, self.style);
    v.opt(commands::Param{.key = "orientation", .takes = record::json_type::string},
          self.orientation)
        .opt(commands::Param{.key = "bend", .takes = record::json_type::number}, self.bend);
    v.opt(commands::Param{.key = "horizontalDistortion", .takes = record::json_type::number},
          self.horizontal)
        .opt(commands::Param{.key = "verticalDistortion", .takes = record::json_type::number},
             self.vertical);
  }
};

// "map" is optional because leaving it out is a valid request: the command then lists the missing
// families, as its summary says.
struct ResolveKeys {
  SettingKey map;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "map", .takes = record::json_type::map}, self.map);
  }
};

// `fresh` holds the key "new", which is a C++ keyword and cannot name a member.
struct LoremKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  SettingKey at, fresh, size;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "layer", .takes = record::json_type::number}, self.layer)
        .opt(commands::Param{.key = "at", .takes = record::json_type::number}, self.at)
        .opt(commands::Param{.key = "new", .takes = record::json_type::boolean}, self.fresh);
    // The new layer's size, which the handler reads (type_cmds::paste_lorem) and the
    // summary does not show.
    v.hidden("size", self.size);
  }
};

// Empty when the layer holds no rendered pixels. edit_targets takes that as "extent unknown" and
// then reports no repaint region of its own.
std::optional<Rect> tile_bounds_of(const TextLayer& t) {
  if (!t.cache) return std::nullopt;
  return t.cache->tile_bounds();
}

// Runs `change` on every target in one edit transaction labelled `label`, refreshing each
// layer; the repaint region is the union of the tile bounds before and after, reported
// only when every target had rendered pixels both times.
template <class Change>
std::expected<void, EngineError> edit_targets(Session& s, const std::vector<LayerId>& targets, std::string_view label,
                                              const Change& change) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Locks are tested for the whole list before the transaction opens, so one locked layer refuses
  // the command with no target changed. An id that names no layer is passed over here and refused
  // inside the edit as no_such_layer.
  for (LayerId id : targets)
    if (const Layer* l = st->doc->layer(id); l != nullptr && st->doc->effective_locks(id).all)
      return std::unexpected(EngineError::failed("Could not complete your request because the layer \"" + l->name +
                                                 "\" is locked"));
  std::optional<Rect> region;
  // One target without pixels before or after makes the union incomplete, and a partial region
  // would leave stale pixels on screen. This flag then keeps the region from being reported at
  // all.
  bool every_rendered = true;
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<void, EngineError> {
    for (LayerId id : targets) {
      Layer* l = d.layer_mut(id);
      TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
      // Covers both an id with no layer and a layer of another kind. Returning the error from the
      // callback makes the whole edit fail, including targets already changed in this loop.
      if (t == nullptr) return std::unexpected(EngineError::no_such_layer(id));
      // Has to be read before the change, since refresh renders the layer anew. The old bounds
      // matter when text shrinks: going from 120 px wide to 100, the 20 px no longer covered still
      // need repainting.
      const std::optional<Rect> before = tile_bounds_of(*t);
      change(*t);
      type_cmds::refresh(d, *t);
      const std::optional<Rect> after = tile_bounds_of(*t);
      if (!before || !after)
        every_rendered = false;
      else
        region = region ? Rect::union_(*region, Rect::union_(*before, *after)) : Rect::union_(*before, *after);
    }
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The state is fetched again because `st` was taken before the edit. With no targets `region` is
  // empty, and then the damage stays as the edit left it.
  if (every_rendered && region)
    if (DocState* now = s.active_state()) now->damage = Damage::area(*region);
  return {};
}

// The names returned to the caller of set_aa; they match the last part of the "type.antiAlias.*"
// ids. The return after the switch covers a value outside the enumerators.
std::string_view aa_name(text::AntiAlias a) {
  switch (a) {
    case text::AntiAlias::None: return "none";
    case text::AntiAlias::Sharp: return "sharp";
    case text::AntiAlias::Crisp: return "crisp";
    case text::AntiAlias::Strong: return "strong";
    case text::AntiAlias::Smooth: return "smooth";
    case text::AntiAlias::Windows: return "windows";
    case text::AntiAlias::WindowsLcd: return "windowsLcd";
  }
  return "smooth";
}

// Whether `style` has feature `tag` on: the two ligature flags for "liga" and "dlig", else
// an entry of `features` with the tag and a value other than 0.
bool feature_on(const text::CharStyle& style, std::string_view tag) {
  if (tag == "liga") return style.ligatures;
  if (tag == "dlig") return style.discretionary_ligatures;
  return std::any_of(style.features.begin(), style.features.end(),
                     [&](const text::FontFeature& f) { return f.tag == tag && f.value != 0; });
}

// Counterpart of feature_on and must split the tags the same way, or a toggle would read one place
// and write another. Old entries for the tag are erased first, so repeated switching leaves at
// most one entry, and off is stored as no entry rather than as value 0.
void set_feature(text::CharStyle& style, std::string_view tag, bool on) {
  if (tag == "liga") {
    style.ligatures = on;
    return;
  }
  if (tag == "dlig") {
    style.discretionary_ligatures = on;
    return;
  }
  std::erase_if(style.features, [&](const text::FontFeature& f) { return f.tag == tag; });
  if (on) style.features.push_back(text::FontFeature{std::string(tag), 1});
}

// A command row takes a plain function of session and parameters, with no room for a captured
// value. Making the setting a template argument gives each menu entry its own function that
// forwards to set_aa; run_orientation and run_toggle work the same way.
template <text::AntiAlias A>
Result run_aa(Session& s, const json::Value& params) {
  return set_aa(s, params, A);
}

template <text::Orientation O>
Result run_orientation(Session& s, const json::Value& params) {
  return set_orientation(s, params, O);
}

// A four-character feature tag as a template argument.
struct Tag {
  // Public, and an array rather than a pointer, because a class used as a template argument must
  // be structural and may not refer to a string literal. The fifth element is the terminator,
  // which view() leaves out.
  char c[5];
  // Takes a literal of exactly four characters plus its terminator, so "liga" compiles and a
  // three-letter tag does not.
  constexpr Tag(const char (&t)[5]) : c{t[0], t[1], t[2], t[3], '\0'} {}
  constexpr std::string_view view() const { return {c, 4}; }
};

// The view passed on stays valid for the program's life: a template argument of class type is an
// object with static storage.
template <Tag T>
Result run_toggle(Session& s, const json::Value& params) {
  return toggle_opentype(s, params, T.view());
}

Result run_replace_all(Session& s, const json::Value&) { return replace_fonts(s, nullptr, true); }

Result run_rasterize_type_layer(Session& s, const json::Value& params);


// ---- point and paragraph text ------------------------------------------------------------

// The layer laid out at the document's resolution (the text engine locked for this call).
text::layout::TextLayout lay_out(const Document& doc, const TextLayer& t) {
  // The fonts and the layouter are shared, so the mutex is held until the layout has been returned
  // by value. Callers must not hold it already; run_to_paragraph calls this twice in a row, and
  // the lock is released in between.
  text::SharedEngine& shared = text::shared();
  const std::lock_guard lock(shared.mutex);
  return shared.engine.layouter.layout(shared.engine.fonts, t, doc.resolution);
}

// Empty means either that "layer" was left out or that it is no positive integer, such as -3 or
// 1.5. with_text_layer would take both as the active layer, which is why handlers call
// layer_refusal first to turn away the second case.
std::optional<LayerId> layer_of(const json::Value& params) {
  const LayerKeys keys = commands::read_keys<LayerKeys>(params);
  const json::Number* n = keys.layer.found ? keys.layer.found->if_number() : nullptr;
  if (n != nullptr && n->kind() == json::Number::Kind::PosInt) return LayerId{*n->as_u64()};
  return std::nullopt;
}
// The refusal of a "layer" that is no id (null counts as left out): it names no layer and
// is never read as the active one.
std::optional<EngineError> layer_refusal(std::string_view id, const json::Value& params) {
  const LayerKeys keys = commands::read_keys<LayerKeys>(params);
  if (keys.layer.value == nullptr || layer_of(params)) return std::nullopt;
  return EngineError::invalid_params(id, "no such layer");
}

// The first paragraph decides for the whole layer, as a point text layer has a single origin to
// align on. Text without paragraph runs counts as left aligned.
text::TextAlign first_align(const TextLayer& t) {
  const std::vector<text::ParagraphRun> paras = t.paragraph_runs();
  return paras.empty() ? text::TextAlign::Left : paras.front().style.align;
}

// JSON has no infinity or NaN, so such a value is written as null.
json::Value f32_or_null(float v) { return std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value(); }

// The origin moved by the old transform's linear part applied to (dx, dy).
void move_origin(TextLayer& t, double dx, double dy) {
  // m is {a, b, c, d, e, f}, with x' = a*x + c*y + e and y' = b*x + d*y + f. Text drawn at p
  // afterwards lands where p + (dx, dy) was before, also under rotation or scale. With a scale of
  // 2 and a shift of (3, 1), e grows by 6 and f by 2.
  auto& m = t.transform.m;
  const double a = m[0], b = m[1], c = m[2], d = m[3];
  m[4] += a * dx + c * dy;
  m[5] += b * dx + d * dy;
}

Result run_rasterize_type_layer(Session& s, const json::Value& params) {
  // Checked here so that the refusal names this command's id instead of the one it forwards to.
  if (auto no = layer_refusal("type.rasterizeTypeLayer", params)) return std::unexpected(std::move(*no));
  // "type.rasterize" records its own undo step; a pending job is waited for.
  return s.execute("type.rasterize", params);
}

Result run_to_paragraph(Session& s, const json::Value& params) {
  if (auto no = layer_refusal("type.convertToParagraphText", params)) return std::unexpected(std::move(*no));
  // Filled in by the change and read after with_text_layer has succeeded. It gives the box in the
  // text space from before the conversion, whereas the layer stores a box at (0, 0) and carries
  // the offset in its transform.
  std::array<float, 4> box{};
  auto id = type_cmds::with_text_layer(
      s, layer_of(params), "Convert to Paragraph Text", std::nullopt,
      [&](const Document& doc, TextLayer& t) -> std::expected<void, EngineError> {
        const text::layout::TextLayout layout = lay_out(doc, t);
        const float res = doc.resolution;
        // The largest size in the layer sets the slack added to the box below. Points become
        // pixels by res / 72, so 12 pt at 144 ppi is 24 px.
        float size = t.size_pt;
        for (const text::TextRun& r : t.runs) size = std::max(size, r.style.size_pt);
        const float size_px = res * size / 72.0f;
        const std::vector<text::ParagraphRun> paras = t.paragraph_runs();
        // The indents of the first paragraph take room inside the box, so its length grows by
        // them. A negative sum counts as 0 and does not shrink the box.
        const float ind_px =
            paras.empty() ? 0.0f
                          : res * std::max(0.0f, paras.front().style.start_indent_pt + paras.front().style.end_indent_pt) /
                                72.0f;
        const text::TextAlign align = paras.empty() ? text::TextAlign::Left : paras.front().style.align;
        float x0 = 0, x1 = 0, top = 0, bottom = 0;
        // The extent of the text is the union over the lines: x along the line, and ascent above
        // to descent below the baseline. The first line seeds it, because starting from 0 would
        // stretch the extent to the origin when the text lies away from it.
        if (!layout.lines.empty()) {
          x0 = layout.lines[0].x;
          x1 = layout.lines[0].end_x;
          top = layout.lines[0].baseline - layout.lines[0].ascent;
          bottom = layout.lines[0].baseline + layout.lines[0].descent;
          for (const text::layout::LineInfo& l : layout.lines) {
            x0 = std::min(x0, l.x);
            x1 = std::max(x1, l.end_x);
            top = std::min(top, l.baseline - l.ascent);
            bottom = std::max(bottom, l.baseline + l.descent);
          }
        } else if (!layout.vertical) {
          x1 = t.size_pt;
          top = -t.size_pt;
        } else {
          // Empty vertical text gets one em along the column and one em across, centred on it. At
          // 24 px that is top -12 and bottom 12, which gives 36 for both `along` and `across`
          // below.
          x1 = size_px;
          top = -size_px / 2.0f;
          bottom = size_px / 2.0f;
        }
        const float along = std::max(x1 - x0, 1.0f) + ind_px + std::max(size_px / 2.0f, 4.0f);
        const float across = std::max(bottom - top, 1.0f) + size_px / 2.0f;
        // Point text hangs on its origin by its alignment, so the box has to start before it: with
        // `along` 212, centred text starts at -106 and right-aligned text at -212. Other
        // alignments start at 0.
        float o = 0.0f;
        if (align == text::TextAlign::Center || align == text::TextAlign::JustifyCenter) o = -along / 2.0f;
        if (align == text::TextAlign::Right || align == text::TextAlign::JustifyRight) o = -along;
        if (!layout.vertical) {
          // A trial layout on a copy tells where the first baseline falls once the text sits in a
          // box, which can differ from point text. The cache is dropped because it was rendered
          // for the old shape.
          TextLayer probe = t;
          probe.cache.reset();
          probe.shape.shape = text::TextShape::Box{o, top, along, across};
          const text::layout::TextLayout boxed = lay_out(doc, probe);
          const float b1 = boxed.lines.empty() ? 0.0f : boxed.lines[0].baseline;
          t.shape.shape = text::TextShape::Box{0.0f, 0.0f, along, across};
          // Puts the first boxed baseline at y 0 of the old text space, the point text's baseline.
          // If the trial box starts at top = -20 and its baseline comes out at b1 = 2, the
          // baseline lies 22 below the box top, so the origin moves by -22.
          move_origin(t, o, top - b1);
          box = {o, top - b1, along, across};
        } else {
          // In vertical text the line direction is y and columns advance to the left, so width and
          // height swap and `top` becomes the right edge at x = -top. With top -12 and `across` 36
          // the box spans x from -24 to 12.
          t.shape.shape = text::TextShape::Box{0.0f, 0.0f, across, along};
          move_origin(t, -top - across, o);
          box = {-top - across, o, across, along};
        }
        return {};
      });
  if (!id) return std::unexpected(std::move(id.error()));
  return json::Value(json::Object{
      {"box", json::Value(json::Array{f32_or_null(box[0]), f32_or_null(box[1]), f32_or_null(box[2]), f32_or_null(box[3])})}});
}

Result run_to_point(Session& s, const json::Value& params) {
  if (auto no = layer_refusal("type.convertToPointText", params)) return std::unexpected(std::move(*no));
  std::uint64_t inserted = 0;
  auto id = type_cmds::with_text_layer(
      s, layer_of(params), "Convert to Point Text", std::nullopt,
      [&](const Document& doc, TextLayer& t) -> std::expected<void, EngineError> {
        const text::TextShape::Box* box = t.shape.box();
        // Tested here as well as in has_box_text, which looks at the active layer while "layer"
        // may name another one.
        if (box == nullptr) return std::unexpected(EngineError::failed("already point text"));
        // A copy, because `box` points into the layer, whose text and shape are changed below.
        const text::TextShape::Box was = *box;
        const text::layout::TextLayout layout = lay_out(doc, t);
        // The layout must be taken before the line breaks go in and the shape is replaced: both
        // the baseline and the wrap positions describe the boxed text.
        const float b0 = layout.lines.empty() ? 0.0f : layout.lines[0].baseline;
        // Where the box wrapped a paragraph: the starts of the lines that continue one.
        std::vector<std::size_t> wraps;
        for (std::size_t i = 1; i < layout.lines.size(); ++i)
          if (layout.lines[i].paragraph == layout.lines[i - 1].paragraph) wraps.push_back(layout.lines[i].start);
        // Two lines with the same start would otherwise put two breaks at one place and count both
        // in "inserted".
        std::sort(wraps.begin(), wraps.end());
        wraps.erase(std::unique(wraps.begin(), wraps.end()), wraps.end());
        // Works from the last wrap to the first so that the offsets still to come stay valid. With
        // wraps at 10 and 20, inserting at 10 first would move the second one to 21.
        for (auto it = wraps.rbegin(); it != wraps.rend(); ++it) type_cmds::replace_text(t, *it, *it, "\n");
        inserted = wraps.size();
        const bool vertical = layout.vertical;
        // The new origin along the line is the box edge or centre that the alignment hangs on. For
        // a box at x 10 with width 200 that is 10 for left, 110 for centred and 210 for
        // right-aligned text, so the lines keep their place.
        float p = vertical ? was.y : was.x;
        const float extent = vertical ? was.height : was.width;
        const text::TextAlign align = first_align(t);
        if (align == text::TextAlign::Center || align == text::TextAlign::JustifyCenter) p += extent / 2.0f;
        if (align == text::TextAlign::Right || align == text::TextAlign::JustifyRight) p += extent;
        t.shape.shape = text::TextShape::Point{};
        // Across the lines the origin goes to the first baseline. Vertical columns advance to the
        // left, so there the baseline distance is negated and becomes x, the same mapping
        // run_to_paragraph uses.
        if (vertical)
          move_origin(t, -static_cast<double>(b0), p);
        else
          move_origin(t, p, b0);
        return {};
      });
  if (!id) return std::unexpected(std::move(id.error()));
  return json::Value(json::Object{{"inserted", json::Value(inserted)}});
}

// Labels of the menu rows. run_to_paragraph and run_to_point spell out their transaction labels
// themselves, so a new wording for those two must be changed in both places.
constexpr std::string_view kWorkPathLabel = "Create Work Path";
constexpr std::string_view kShapeLabel = "Convert to Shape";
constexpr std::string_view kToParagraphLabel = "Convert to Paragraph Text";
constexpr std::string_view kToPointLabel = "Convert to Point Text";
constexpr std::string_view kWarpLabel = "Warp Text…";
constexpr std::string_view kUpdateLabel = "Update All Text Layers";
constexpr std::string_view kReplaceFontsLabel = "Replace All Missing Fonts";
constexpr std::string_view kResolveFontsLabel = "Resolve Missing Fonts…";
constexpr std::string_view kLoremLabel = "Paste Lorem Ipsum";
constexpr std::string_view kSaveDefaultsLabel = "Save Default Type Styles";
constexpr std::string_view kLoadDefaultsLabel = "Load Default Type Styles";

// The active layer's text record, or the reason there is none.
std::expected<const TextLayer*, std::string> active_text(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(std::string("no document open"));
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  const TextLayer* t = l == nullptr ? nullptr : l->content.get_if<TextLayer>();
  if (t == nullptr) return std::unexpected(std::string("the active layer is not a type layer"));
  return t;
}

}  // namespace

// The setting belongs to the layer and not to its runs, so a "range" in the parameters does not
// limit it to some characters. The reply repeats the value set.
Result set_aa(Session& s, const json::Value& params, text::AntiAlias value) {
  auto targets = type_cmds::format_targets(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  auto done = edit_targets(s, *targets, "Anti-Alias", [&](TextLayer& t) { t.antialias = value; });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"antialias", json::Value(std::string(aa_name(value)))}});
}

Result set_orientation(Session& s, const json::Value& params, text::Orientation value) {
  auto targets = type_cmds::format_targets(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  auto done = edit_targets(s, *targets, "Change Text Orientation", [&](TextLayer& t) { t.orientation = value; });
  if (!done) return std::unexpected(std::move(done.error()));
  const bool vertical = value == text::Orientation::Vertical;
  return json::Value(json::Object{{"orientation", json::Value(std::string(vertical ? "vertical" : "horizontal"))}});
}

Result toggle_opentype(Session& s, const json::Value& params, std::string_view tag) {
  auto targets = type_cmds::format_targets(s, params);
  if (!targets) return std::unexpected(std::move(targets.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // The representative: the active layer when it is a target, else the first target.
  LayerId representative = targets->front();
  if (st->active_layer && std::find(targets->begin(), targets->end(), *st->active_layer) != targets->end())
    representative = *st->active_layer;
  // One new state is worked out for the whole selection instead of flipping layers one by one, so
  // mixed layers end up alike. If the representative's first run has the feature off, it is turned
  // on everywhere, also where it was on already. A layer without runs gives on.
  bool on = true;
  if (const Layer* l = st->doc->layer(representative))
    if (const TextLayer* t = l->content.get_if<TextLayer>()) {
      const std::vector<text::TextRun> runs = t->char_runs();
      if (!runs.empty()) on = !feature_on(runs.front().style, tag);
    }
  const ToggleKeys keys = commands::read_keys<ToggleKeys>(params);
  // An explicit "on" overrides the toggle, which makes repeating the command harmless. A value
  // that is not a boolean leaves the toggled state.
  if (keys.on.found != nullptr)
    if (const bool* b = keys.on.found->if_bool()) on = *b;
  // A range counts characters of one text and would mean something else in another. With "layers"
  // alone it is therefore ignored and the full text of the targets is restyled.
  const bool whole = keys.layers.given && !keys.layer.given;
  // Stands for a missing "range", so range_param gets a value to read either way. It is static
  // because `range` binds to it by reference.
  static const json::Value kNoRange;
  const json::Value& range = keys.range.found != nullptr ? *keys.range.found : kNoRange;
  auto done = edit_targets(s, *targets, "Change OpenType Feature", [&](TextLayer& t) {
    const auto [a, b] = whole ? std::pair<std::size_t, std::size_t>{0, t.text.size()} : type_cmds::range_param(t.text, range);
    type_cmds::style_range(t, a, b, [&](text::CharStyle& c) { set_feature(c, tag, on); });
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"feature", json::Value(std::string(tag))}, {"on", json::Value(on)}});
}

// The enable tests return the reason a command is unavailable, or nothing when it may run.
std::optional<std::string> has_text(const Session& s) {
  auto t = active_text(s);
  if (!t) return t.error();
  return std::nullopt;
}

std::optional<std::string> has_point_text(const Session& s) {
  auto t = active_text(s);
  if (!t) return t.error();
  if ((*t)->shape.box() != nullptr) return std::string("the type layer is already paragraph text");
  return std::nullopt;
}

std::optional<std::string> has_box_text(const Session& s) {
  auto t = active_text(s);
  if (!t) return t.error();
  if ((*t)->shape.box() == nullptr) return std::string("the type layer is already point text");
  return std::nullopt;
}

// One type layer is enough, active or not, since the commands using this test work on the document
// rather than on a selection.
std::optional<std::string> any_text(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  for (const auto& e : st->doc->walk())
    if (e.layer->content.get_if<TextLayer>()) return std::nullopt;
  return std::string("the document has no type layers");
}

// The target test comes first, so its reason is the one shown when both fail. Both a missing
// record and a record with empty `styles` mean that nothing was saved.
std::optional<std::string> has_defaults(const Session& s) {
  if (auto reason = type_cmds::has_format_target(s)) return reason;
  const type_cmds::DefaultTypeStyles* saved = type_cmds::default_type_styles(s);
  if (saved == nullptr || !saved->styles) return std::string("no default type styles have been saved");
  return std::nullopt;
}

// A row's schema must name the keys its handler reads, and the summary text is kept by hand beside
// it; when adding a key, change the record, the summary and the handler together.
std::vector<CommandSpec> specs() {
  using commands::with_schema;
  using commands::with_summary;
  auto row = [](std::string_view id, std::string_view label, std::span<const std::string_view> menu, EnableFn enabled,
                RunFn run) {
    CommandSpec spec;
    spec.id = id;
    spec.label = label;
    spec.menu = menu;
    spec.enabled = enabled;
    spec.run = run;
    return spec;
  };
  // For rows that need nothing more than layers to format. "type.loadDefaultTypeStyles" takes the
  // same keys but is built by hand below, because it also needs saved styles and so has its own
  // enable test.
  auto layers_row = [&](std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                        RunFn run) {
    return with_summary(with_schema<LayersKeys>(row(id, label, menu, type_cmds::has_format_target, run)),
                        kLayersSummary);
  };
  auto toggle_row = [&](std::string_view id, std::string_view label, RunFn run) {
    return with_summary(with_schema<ToggleKeys>(row(id, label, kOpenTypeMenu, type_cmds::has_format_target, run)),
                        kToggleSummary);
  };
  auto layer_row = [&](std::string_view id, std::string_view label, EnableFn enabled, RunFn run) {
    return with_summary(with_schema<LayerKeys>(row(id, label, kTypeMenu, enabled, run)), kLayerSummary);
  };
  using text::AntiAlias;
  using text::Orientation;
  // "type.pasteLoremIpsum" is the one row here enabled without asking for a type layer, since its
  // "new" key can make one. The tags in the toggle rows are checked for length when compiled, but
  // not for spelling.
  return {
      layers_row("type.antiAlias.none", "None", kAntiAliasMenu, &run_aa<AntiAlias::None>),
      layers_row("type.antiAlias.sharp", "Sharp", kAntiAliasMenu, &run_aa<AntiAlias::Sharp>),
      layers_row("type.antiAlias.crisp", "Crisp", kAntiAliasMenu, &run_aa<AntiAlias::Crisp>),
      layers_row("type.antiAlias.strong", "Strong", kAntiAliasMenu, &run_aa<AntiAlias::Strong>),
      layers_row("type.antiAlias.smooth", "Smooth", kAntiAliasMenu, &run_aa<AntiAlias::Smooth>),
      layers_row("type.antiAlias.windowsLcd", "Windows LCD", kAntiAliasMenu, &run_aa<AntiAlias::WindowsLcd>),
      layers_row("type.antiAlias.windows", "Windows", kAntiAliasMenu, &run_aa<AntiAlias::Windows>),
      layers_row("type.orientation.horizontal", "Horizontal", kOrientationMenu,
                 &run_orientation<Orientation::Horizontal>),
      layers_row("type.orientation.vertical", "Vertical", kOrientationMenu, &run_orientation<Orientation::Vertical>),
      toggle_row("type.openType.standardLigatures", "Standard Ligatures", &run_toggle<"liga">),
      toggle_row("type.openType.contextualAlternates", "Contextual Alternates", &run_toggle<"calt">),
      toggle_row("type.openType.discretionaryLigatures", "Discretionary Ligatures", &run_toggle<"dlig">),
      toggle_row("type.openType.swash", "Swash", &run_toggle<"swsh">),
      toggle_row("type.openType.oldstyle", "Oldstyle", &run_toggle<"onum">),
      toggle_row("type.openType.stylisticAlternates", "Stylistic Alternates", &run_toggle<"salt">),
      toggle_row("type.openType.titlingAlternates", "Titling Alternates", &run_toggle<"titl">),
      toggle_row("type.openType.ornaments", "Ornaments", &run_toggle<"ornm">),
      toggle_row("type.openType.ordinals", "Ordinals", &run_toggle<"ordn">),
      toggle_row("type.openType.fractions", "Fractions", &run_toggle<"frac">),
      layer_row("type.createWorkPath", kWorkPathLabel, has_text, &create_work_path),
      layer_row("type.convertToShape", kShapeLabel, has_text, &convert_to_shape),
      layer_row("type.rasterizeTypeLayer", "Rasterize Type Layer", has_text, &run_rasterize_type_layer),
      layer_row("type.convertToParagraphText", kToParagraphLabel, has_point_text, &run_to_paragraph),
      layer_row("type.convertToPointText", kToPointLabel, has_box_text, &run_to_point),
      with_summary(with_schema<WarpKeys>(row("type.warpText", kWarpLabel, kTypeMenu, type_cmds::has_format_target,
                                             &warp_text)),
                   kWarpSummary),
      with_summary(with_schema<commands::NoParams>(
                       row("type.updateAllTextLayers", kUpdateLabel, kTypeMenu, any_text, &update_all)),
                   kUpdateSummary),
      with_summary(with_schema<commands::NoParams>(row("type.replaceAllMissingFonts", kReplaceFontsLabel, kTypeMenu,
                                                       any_text, &run_replace_all)),
                   kReplaceFontsSummary),
      with_summary(with_schema<ResolveKeys>(row("type.resolveMissingFonts", kResolveFontsLabel, kTypeMenu, any_text,
                                                &resolve_missing)),
                   kResolveFontsSummary),
      with_summary(with_schema<LoremKeys>(row("type.pasteLoremIpsum", kLoremLabel, kTypeMenu, color_cmds::has_doc,
                                              &paste_lorem)),
                   kLoremSummary),
      with_summary(with_schema<commands::NoParams>(row("type.saveDefaultTypeStyles", kSaveDefaultsLabel, kTypeMenu,
                                                       has_text, &save_defaults)),
                   kSaveDefaultsSummary),
      with_summary(with_schema<LayersKeys>(row("type.loadDefaultTypeStyles", kLoadDefaultsLabel, kTypeMenu,
                                               has_defaults, &load_defaults)),
                   kLayersSummary),
  };
}

}  // namespace brevanto::type_extra_cmds
