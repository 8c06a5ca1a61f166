// Bad input through dispatch to the registry's own commands (documents, edits, adjustments,
// layers, selections, merging, history and jobs): random parameters of every JSON type,
// huge, negative and fractional numbers, non-finite values (which JSON holds as null),
// unknown and stale ids, against documents in each colour mode and depth, empty and
// one-pixel canvases, groups nested past the nesting limit, locked layers, Quick Mask,
// alpha-channel, colour-channel and layer-mask targets, and no document at all.
//
// Each command must answer with a value or an error with a text. An error leaves every
// open document, its history and the session's view of it exactly as they were; a value
// leaves documents that still hold together (ids unique, the active and selected layers
// present, pixel layers, masks and selections in their formats, a composite without
// non-finite samples while no number beyond the 32-bit float range was passed), and a new
// undo step gives back the document it replaced. The random streams have fixed seeds;
// their number follows the test scale.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/renderer.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/document_equal.hpp"
#include "doc/model/fill.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/history/history_cmds.hpp"
#include "engine/commands/job_cmds/job_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/unchanged_steps.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/deep_chain.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace core_cmds_fuzz_test {

using Rng = std::mt19937_64;
using edit_checks::id_of;
using edit_checks::same_document;

constexpr PixelFormat kMaskFormat{ColorMode::Grayscale, SampleType::U8, false};

// ---- documents --------------------------------------------------------------------------

// A pixel layer in the document's layer format with a few opaque pixels.
Layer painted(std::string_view name, const Document& d, std::int32_t x0) {
  Layer l = Layer::raster(name, layer_pixel_format(d));
  Surface& px = l.content.get<Surface>();
  std::vector<float> sample(px.channels(), 0.6f);
  sample.back() = 1.0f;
  for (std::int32_t i = 0; i < 6; ++i) px.write_pixel(x0 + i, 2 + i, sample);
  return l;
}

// A 40 x 30 document: the Background, "paint" (active), "masked" (hidden, hide-all mask
// with one revealed pixel), a group holding "inner", a Levels layer and a solid fill,
// "locked" (every lock), "clipped" (clipped to "locked"), an unsupported adjustment on
// top; one alpha channel and a selection.
Document rich_document(ColorMode mode, SampleType depth) {
  Document d = Document::with_background("fuzz", 40, 30, mode, depth,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  d.layers.push_back(painted("paint", d, 1));
  Layer masked = painted("masked", d, 8);
  masked.visible = false;
  masked.mask = LayerMask::hide_all();
  masked.mask->surface.write_pixel(9, 3, std::array<float, 1>{1.0f});
  d.layers.push_back(std::move(masked));
  LayerContent::Group g;
  g.expanded = true;
  g.children.push_back(painted("inner", d, 20));
  g.children.push_back(Layer::create("levels", LayerContent(adjust::Adjustment(adjust::Levels{}))));
  g.children.push_back(Layer::create(
      "fill", LayerContent(Fill(Fill::Solid{Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}.in_mode(mode)}))));
  Layer group = Layer::create("group", LayerContent(std::move(g)));
  group.blend = BlendMode::PassThrough;
  d.layers.push_back(std::move(group));
  Layer locked = painted("locked", d, 30);
  locked.locks.all = true;
  d.layers.push_back(std::move(locked));
  Layer clipped = painted("clipped", d, 28);
  clipped.clipped = true;
  d.layers.push_back(std::move(clipped));
  d.layers.push_back(Layer::create(
      "unsupported", LayerContent(adjust::Adjustment(adjust::Unsupported{"abcd", {1, 2, 3}}))));
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface.fill_rect(Rect{4, 4, 20, 20}, std::array<float, 1>{0.75f});
  d.channels.push_back(std::move(ch));
  Surface sel(kMaskFormat);
  sel.fill_rect(Rect{3, 3, 25, 18}, std::array<float, 1>{1.0f});
  sel.write_pixel(2, 2, std::array<float, 1>{0.5f});
  d.selection = std::move(sel);
  return d;
}

// What a session row does to the rich document's state after it is opened.
struct Variant {
  std::string_view name;
  void (*apply)(Session&);
};

void replace_doc(Session& s, Document d) {
  s.docs[0].doc = std::make_shared<const Document>(std::move(d));
}

const std::array<Variant, 15> kVariants{{
    {"paint active", [](Session&) {}},
    {"no active layer",
     [](Session& s) {
       s.docs[0].active_layer.reset();
       s.docs[0].selected.clear();
     }},
    {"group active", [](Session& s) { s.docs[0].active_layer = id_of(*s.docs[0].doc, "group"); }},
    {"adjustment active",
     [](Session& s) { s.docs[0].active_layer = id_of(*s.docs[0].doc, "levels"); }},
    {"locked active",
     [](Session& s) { s.docs[0].active_layer = id_of(*s.docs[0].doc, "locked"); }},
    {"several selected",
     [](Session& s) {
       const Document& d = *s.docs[0].doc;
       s.docs[0].selected = {id_of(d, "paint"), id_of(d, "inner"), id_of(d, "locked"),
                             id_of(d, "Background")};
     }},
    {"alpha channel target",
     [](Session& s) {
       s.docs[0].channel_view.target = ChannelView::Target::Alpha;
       s.docs[0].channel_view.index = 0;
     }},
    {"colour channel target",
     [](Session& s) {
       s.docs[0].channel_view.target = ChannelView::Target::Color;
       s.docs[0].channel_view.index = s.docs[0].doc->mode == ColorMode::Grayscale ? 0 : 1;
     }},
    {"quick mask",
     [](Session& s) {
       Document d(*s.docs[0].doc);
       AlphaChannel qm;
       qm.name = "Quick Mask";
       qm.surface.fill_rect(Rect{0, 0, 12, 12}, std::array<float, 1>{0.5f});
       d.quick_mask = std::move(qm);
       replace_doc(s, std::move(d));
     }},
    {"layer mask target",
     [](Session& s) {
       s.docs[0].active_layer = id_of(*s.docs[0].doc, "masked");
       s.docs[0].channel_view.target = ChannelView::Target::LayerMask;
       s.tool.mask_colors = true;
     }},
    {"no selection",
     [](Session& s) {
       Document d(*s.docs[0].doc);
       d.selection.reset();
       replace_doc(s, std::move(d));
     }},
    {"unsupported adjustment active",
     [](Session& s) { s.docs[0].active_layer = id_of(*s.docs[0].doc, "unsupported"); }},
    // Views left behind by a change of the channels: they name planes that are gone.
    {"alpha target past the last channel",
     [](Session& s) {
       s.docs[0].channel_view.target = ChannelView::Target::Alpha;
       s.docs[0].channel_view.index = 7;
     }},
    {"colour target past the last channel",
     [](Session& s) {
       s.docs[0].channel_view.target = ChannelView::Target::Color;
       s.docs[0].channel_view.index = 5;
     }},
    // A selection kept in 16 bits, as a file may bring one.
    {"16-bit selection",
     [](Session& s) {
       Document d(*s.docs[0].doc);
       Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U16, false});
       sel.fill_rect(Rect{5, 2, 30, 20}, std::array<float, 1>{0.6f});
       d.selection = std::move(sel);
       replace_doc(s, std::move(d));
     }},
}};

constexpr std::array<ColorMode, 4> kModes{ColorMode::Rgb, ColorMode::Grayscale, ColorMode::Cmyk,
                                          ColorMode::Lab};
constexpr std::array<SampleType, 3> kDepths{SampleType::U8, SampleType::U16, SampleType::F32};

// The sessions of the odd shapes: no document, a document without layers, empty and
// one-pixel canvases, a layer nested deeper than the group limit (active), a document
// whose every layer is locked.
struct OddRow {
  std::string_view name;
  void (*build)(Session&);
};

const std::array<OddRow, 6> kOdd{{
    {"no document", [](Session&) {}},
    {"no layers",
     [](Session& s) { s.add_document(Document::create("empty", 16, 16, ColorMode::Rgb, SampleType::U8)); }},
    {"empty canvas",
     [](Session& s) {
       Document d = Document::create("zero", 0, 0, ColorMode::Rgb, SampleType::U8);
       d.layers.push_back(Layer::raster("Layer 1", layer_pixel_format(d)));
       d.channels.push_back(AlphaChannel{});
       s.add_document(std::move(d));
     }},
    {"one pixel",
     [](Session& s) {
       s.add_document(Document::with_background("dot", 1, 1, ColorMode::Lab, SampleType::U16,
                                                Color{ColorMode::Rgb, {0, 0, 0, 0}, 1}));
     }},
    {"deep groups",
     [](Session& s) {
       Document d = Document::with_background("deep", 24, 24, ColorMode::Rgb, SampleType::U8,
                                              Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
       Layer chain = deep_chain_util::deep_chain(150);
       const LayerId leaf = deep_chain_util::innermost(chain).id;
       d.layers.push_back(std::move(chain));
       s.add_document(std::move(d));
       s.docs[0].active_layer = leaf;
     }},
    {"all locked",
     [](Session& s) {
       Document d = rich_document(ColorMode::Rgb, SampleType::U8);
       for (Layer& l : d.layers) l.locks = Locks{true, true, true, true, true};
       s.add_document(std::move(d));
     }},
}};

// ---- parameters ---------------------------------------------------------------------------

// The registry's own table (its core entries and the adjustment entries), the history
// commands and the job commands, then every other registered command with a parameter
// record: a family that moves onto records is fuzzed from its schemas without a line here.
std::vector<std::string_view> fuzzed_ids() {
  std::vector<std::string_view> out;
  for (const auto& list : {commands::core_specs(), history_cmds::specs(), jobs::specs()})
    for (const CommandSpec& spec : list) out.push_back(spec.id);
  const std::set<std::string_view> listed(out.begin(), out.end());
  for (const CommandSpec& spec : registry().specs)
    if (spec.schema != nullptr && !listed.contains(spec.id)) out.push_back(spec.id);
  return out;
}

// The keys every command may meet and two no command knows (kCommonKeys of them, first),
// then the keys the command's summary names ("key": …).
constexpr std::size_t kCommonKeys = 10;

std::vector<std::string> keys_of(std::string_view id) {
  std::vector<std::string> out{"layer", "document", "coalesce", "target", "__kind", "state",
                               "job",   "channel",  "zzz",      ""};
  const CommandSpec* spec = find(id);
  if (spec == nullptr) return out;
  // A command with a parameter record: the fields of its schema.
  if (spec->schema != nullptr) {
    for (const commands::ParamField& f : spec->schema->fields) out.emplace_back(f.name);
    return out;
  }
  const std::string_view p = spec->params;
  for (std::size_t at = p.find('"'); at != std::string_view::npos; at = p.find('"', at + 1)) {
    const std::size_t end = p.find('"', at + 1);
    if (end == std::string_view::npos) break;
    if (end + 1 < p.size() && p[end + 1] == ':') out.emplace_back(p.substr(at + 1, end - at - 1));
    at = end;
  }
  return out;
}

json::Value number_value(Rng& rng) {
  static const std::array<json::Value, 36> kNumbers{
      json::Value(0),
      json::Value(1),
      json::Value(-1),
      json::Value(2),
      json::Value(3),
      json::Value(16),
      json::Value(32),
      json::Value(255),
      json::Value(256),
      json::Value(0.5),
      json::Value(-0.5),
      json::Value(2.5),
      json::Value(-0.4),
      json::Value(1.5),
      json::Value(-0.0),
      json::Value(5e-324),
      json::Value(1e300),
      json::Value(-1e300),
      json::Value(3.4028235677973366e38),
      json::Value(2147483647),
      json::Value(std::int64_t{2147483648}),
      json::Value(std::int64_t{-2147483648}),
      json::Value(std::int64_t{-2147483649}),
      json::Value(std::uint64_t{4294967295}),
      json::Value(std::uint64_t{4294967296}),
      json::Value(std::numeric_limits<std::int64_t>::max()),
      json::Value(std::numeric_limits<std::int64_t>::min()),
      json::Value(std::numeric_limits<std::uint64_t>::max()),
      json::Value(9.3e18),
      json::Value(-9.3e18),
      json::Value(300000),
      json::Value(300001),
      json::Value(1000.5),
      json::Value(-1000),
      json::Value(std::nan("")),  // null: JSON holds no NaN or infinity
      json::Value(std::numeric_limits<double>::infinity()),
  };
  return kNumbers[rng() % kNumbers.size()];
}

json::Value text_value(Rng& rng) {
  static const std::array<std::string_view, 40> kTexts{
      "",         "x",          "#ff0000",    "#00000000", "##12345678", "#gg0000",  "+f+f+f",
      "transparent", "black",   "white",      "backgroundColor", "row",  "column",   "diagonal",
      "add",      "subtract",   "intersect",  "Add",       "replace",    "Multiply", "pass through",
      "quickMask", "mask",      "work",       "NaN",       "Infinity",   "-1",       "1e999",
      "radial",   "RADIAL",     "spiral",     "levels",    "invert",     "curves",   "gray",
      "cmyk",     "lab",        "reds",       "\xff\xfe",  std::string_view("a\0b", 3)};
  if (rng() % 16 == 0) return json::Value(std::string(5000, 'w'));
  return json::Value(kTexts[rng() % kTexts.size()]);
}

json::Value random_value(Rng& rng, int depth);

json::Value container_value(Rng& rng, int depth) {
  const std::size_t n = rng() % 5;
  if (rng() % 2 == 0) {
    json::Array a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(random_value(rng, depth + 1));
    return json::Value(std::move(a));
  }
  static const std::array<std::string_view, 8> kInner{"channel", "point", "at", "color",
                                                      "x",       "pixels", "all", "kind"};
  json::Object o;
  for (std::size_t i = 0; i < n; ++i)
    o[std::string(kInner[rng() % kInner.size()])] = random_value(rng, depth + 1);
  return json::Value(std::move(o));
}

json::Value random_value(Rng& rng, int depth) {
  switch (rng() % (depth >= 3 ? 4 : 6)) {
    case 0: return json::Value();
    case 1: return json::Value(rng() % 2 == 0);
    case 2: return number_value(rng);
    case 3: return text_value(rng);
    default: return container_value(rng, depth);
  }
}

json::Value number_value(Rng& rng);
json::Value text_value(Rng& rng);
json::Value random_value(Rng& rng, int depth);

// A value for a field of a parameter schema: in its range, on its bounds, just outside
// them, a word of its list or one that is not, or a value of another type.
json::Value schema_value(Rng& rng, const commands::ParamField& f) {
  using Kind = commands::ParamField::Kind;
  if (rng() % 6 == 0) return random_value(rng, 1);  // any type
  if (f.min && f.max) {
    const double lo = *f.min, hi = *f.max;
    const std::array<double, 7> picks{lo, hi, (lo + hi) / 2, lo - 1, hi + 1,
                                      lo + (hi - lo) / 7, std::nextafter(hi, 1e300)};
    return json::Value(picks[rng() % picks.size()]);
  }
  switch (f.kind) {
    case Kind::Bool:
      return json::Value(rng() % 2 == 0);
    case Kind::Words:
      if (!f.words.empty() && rng() % 4 != 0) return json::Value(f.words[rng() % f.words.size()]);
      return json::Value("notAWord");
    case Kind::I32:
    case Kind::U32:
    case Kind::U64:
    case Kind::Number:
      return number_value(rng);
    case Kind::Text:
      return text_value(rng);
    case Kind::Layer:
    case Kind::Json:
    case Kind::IntGrid:
      break;
  }
  return random_value(rng, 0);
}

const commands::ParamField* schema_field(std::string_view id, std::string_view key) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr || spec->schema == nullptr) return nullptr;
  for (const commands::ParamField& f : spec->schema->fields)
    if (f.name == key) return &f;
  return nullptr;
}

// Some values shaped for the key, so that the commands get past their first check.
json::Value value_for(Rng& rng, std::string_view id, std::string_view key, const Session& s) {
  // The Image commands' canvas and target sizes stay small, or of another type: every huge
  // number clamps to a side of 300000 pixels, a case of the image tests of its own, and
  // canvases that size would take the fuzz minutes.
  // Contact sheets likewise: a sheet is width x height in inches at the resolution.
  if (id == "file.automate.contactSheetII" && (key == "width" || key == "height" || key == "resolution"))
    return rng() % 6 == 0 ? text_value(rng) : json::Value(static_cast<int>(rng() % 40) - 5);
  // Content-Aware Scale's target too: widening a few pixels to thousands carves a seam per
  // inserted column over the whole height; its limits are its own tests.
  if ((id.starts_with("image.") || id == "edit.contentAwareScale") &&
      (key == "width" || key == "height" || key == "targetWidth" || key == "targetHeight")) {
    if (rng() % 6 == 0) return rng() % 2 == 0 ? json::Value() : text_value(rng);
    return rng() % 4 == 0 ? json::Value(0.5 + static_cast<double>(rng() % 100) - 20.0)
                          : json::Value(static_cast<int>(rng() % 120) - 20);
  }
  // Filter radii stay small too: the neighbourhood filters cost in proportion to the
  // radius per pixel (the Median's window walk), so a radius near the 500 to 2000 limits
  // on every layer of the document took most of this test's time; the limits themselves are
  // the filter tests' cases.
  if (id.starts_with("filter.") && key == "radius" && rng() % 8 != 0)
    return json::Value(0.5 + static_cast<double>(rng() % 24));
  if (const commands::ParamField* f = schema_field(id, key);
      f != nullptr && f->kind != commands::ParamField::Kind::Layer && rng() % 4 != 0)
    return schema_value(rng, *f);
  if (id == "file.new" && (key == "width" || key == "height")) {
    // Valid sizes stay small: a huge canvas is its own test below.
    if (rng() % 3 == 0) return random_value(rng, 2);
    return rng() % 4 == 0 ? json::Value(0.5 + static_cast<double>(rng() % 40))
                          : json::Value(static_cast<int>(rng() % 48));
  }
  if (key == "layer" && rng() % 3 != 0) {
    if (const DocState* st = s.active_state(); st && rng() % 4 != 0) {
      const auto walk = st->doc->walk();
      if (!walk.empty()) return json::Value(walk[rng() % walk.size()].layer->id.value);
    }
    return json::Value(LayerId::next().value);  // an id no layer has
  }
  if ((key == "document" || key == "to" || key == "state" || key == "job") && rng() % 2 == 0)
    return json::Value(static_cast<int>(rng() % 4));
  if ((key == "x" || key == "y" || key == "width" || key == "height") && rng() % 8 != 0)
    return json::Value(static_cast<int>(rng() % 160) - 50);
  if (key == "feather" && rng() % 2 == 0) return json::Value(static_cast<double>(rng() % 80) / 8.0);
  if (key == "line" && rng() % 2 == 0) return json::Value(rng() % 2 == 0 ? "row" : "column");
  if (key == "mode" && id == "select.rect" && rng() % 2 == 0) {
    static constexpr std::array<std::string_view, 4> kModes{"replace", "add", "subtract", "intersect"};
    return json::Value(kModes[rng() % kModes.size()]);
  }
  if (key == "target" && rng() % 2 == 0) {
    switch (rng() % 4) {
      case 0: return json::Value("quickMask");
      case 1: return json::Value("mask");
      case 2: return json::Value("pixels");
      default: return json::Value(json::Object{{"channel", number_value(rng)}});
    }
  }
  return random_value(rng, 0);
}

// Print and Print One Copy send their sheet to the system's printer unless they are told
// to make a dry run: the fuzz always asks for one, with the PDF written into its own folder,
// and never calls them past dispatch with other parameters.
bool spools(std::string_view id) { return id == "file.print" || id == "file.printOneCopy"; }

// Null, a few keys drawn at random, or most of the keys the summary names (so that
// commands with several required keys get past their first check).
json::Value random_params(Rng& rng, std::string_view id, const Session& s) {
  if (spools(id)) {
    json::Value p = random_params(rng, "", s);
    if (!p.is_object()) p = json::Value(json::Object{});
    json::Object& o = *p.if_object();
    const std::vector<std::string> keys = keys_of(id);
    for (std::size_t i = kCommonKeys; i < keys.size(); ++i)
      if (rng() % 3 == 0) o[keys[i]] = value_for(rng, id, keys[i], s);
    o["dryRun"] = json::Value(true);
    o["output"] = json::Value("print.pdf");
    return p;
  }
  if (rng() % 12 == 0) return json::Value();
  const std::vector<std::string> keys = keys_of(id);
  json::Object o;
  if (rng() % 3 == 0) {
    for (std::size_t i = 0, n = rng() % 5; i < n; ++i) {
      const std::string& key = keys[rng() % keys.size()];
      o[key] = value_for(rng, id, key, s);
    }
  } else {
    for (std::size_t i = kCommonKeys; i < keys.size(); ++i)
      if (rng() % 8 != 0) o[keys[i]] = value_for(rng, id, keys[i], s);
  }
  return json::Value(std::move(o));
}

// ---- what every answer must keep ----------------------------------------------------------

// The part of a session that a refused command must leave alone.
struct Frozen {
  std::size_t docs = 0;
  std::optional<std::size_t> active;
  Rgba foreground{}, background{};
  struct Doc {
    std::shared_ptr<const Document> doc;
    std::optional<LayerId> active_layer;
    std::vector<LayerId> selected;
    std::vector<std::string> history;
    std::size_t redo = 0;
    std::uint64_t revision = 0;
    ChannelView view;
  };
  std::vector<Doc> each;
};

Frozen freeze(const Session& s) {
  Frozen f{s.docs.size(), s.active, s.tool.foreground, s.tool.background, {}};
  for (const DocState& st : s.docs)
    f.each.push_back({st.doc, st.active_layer, st.selected, st.history.entries(),
                      st.history.redo_.size(), st.revision, st.channel_view});
  return f;
}

::testing::AssertionResult unchanged(const Session& s, const Frozen& f) {
  auto fail = [](const char* what) { return ::testing::AssertionFailure() << what << " changed"; };
  if (s.docs.size() != f.docs) return fail("the number of documents");
  if (s.active != f.active) return fail("the active document");
  if (s.tool.foreground != f.foreground || s.tool.background != f.background)
    return fail("the toolbox colours");
  for (std::size_t i = 0; i < f.docs; ++i) {
    const DocState& st = s.docs[i];
    const Frozen::Doc& was = f.each[i];
    if (st.doc != was.doc && !same_document(*st.doc, *was.doc)) return fail("a document");
    if (st.active_layer != was.active_layer) return fail("an active layer");
    if (st.selected != was.selected) return fail("a layer selection");
    if (st.history.entries() != was.history || st.history.redo_.size() != was.redo)
      return fail("a history");
    if (st.revision != was.revision) return fail("a revision");
    if (!(st.channel_view == was.view)) return fail("a channel view");
  }
  return ::testing::AssertionSuccess();
}

// One grey channel without alpha: the format of masks and selections (8-bit when the
// commands make them, a selection's own depth when a mask copies it).
bool grey_plane(const PixelFormat& f) {
  return f.mode == ColorMode::Grayscale && !f.alpha;
}

// One document state holds together.
::testing::AssertionResult holds_together(const DocState& st) {
  auto fail = [] { return ::testing::AssertionFailure(); };
  if (st.doc == nullptr) return fail() << "no document value";
  const Document& d = *st.doc;
  std::set<std::uint64_t> ids;
  const PixelFormat layer_format = layer_pixel_format(d);
  for (const auto& e : d.walk()) {
    const Layer& l = *e.layer;
    if (!ids.insert(l.id.value).second) return fail() << "two layers have the id " << l.id.value;
    if (l.content.kind() == LayerContent::Kind::Raster &&
        !(l.content.get<Surface>().format == layer_format))
      return fail() << "pixel layer \"" << l.name << "\" is not in the layer format";
    if (l.mask && !grey_plane(l.mask->surface.format))
      return fail() << "the mask of \"" << l.name << "\" is not one grey channel";
    if (!std::isfinite(l.opacity) || !std::isfinite(l.fill_opacity) || l.opacity < 0 ||
        l.opacity > 1 || l.fill_opacity < 0 || l.fill_opacity > 1)
      return fail() << "\"" << l.name << "\" has an opacity outside 0..1";
  }
  if (st.active_layer && d.layer(*st.active_layer) == nullptr)
    return fail() << "the active layer " << st.active_layer->value << " is gone";
  for (const LayerId id : st.selected)
    if (d.layer(id) == nullptr) return fail() << "the selected layer " << id.value << " is gone";
  if (d.selection && !grey_plane(d.selection->format))
    return fail() << "the selection is not one grey channel";
  if (st.history.entries().size() != st.history.undo_.size() + 1)
    return fail() << "the history lists " << st.history.entries().size() << " states for "
                  << st.history.undo_.size() << " undo steps";
  return ::testing::AssertionSuccess();
}

// The composite of the document's top-left corner has no non-finite sample. A tree the
// renderer refuses (nested too deep) passes: the refusal is its answer.
::testing::AssertionResult renders_finite(const std::shared_ptr<const Document>& d) {
  const Rect r{0, 0, static_cast<std::int32_t>(std::min<std::uint32_t>(d->width, 64)),
               static_cast<std::int32_t>(std::min<std::uint32_t>(d->height, 64))};
  if (r.is_empty()) return ::testing::AssertionSuccess();
  const RenderResult out = render_tiled(d, r, 256);
  if (!out) return ::testing::AssertionSuccess();
  for (const auto& px : out->pixels)
    for (float v : px)
      if (!std::isfinite(v)) return ::testing::AssertionFailure() << "the composite holds " << v;
  return ::testing::AssertionSuccess();
}

// Whether the value holds a number beyond the 32-bit float range. Colours and gradient
// angles are read as 32-bit floats without clamping, so such a number reaches the
// document as an infinity, and the composite of that document is not checked from then on.
bool beyond_float_range(const json::Value& v) {
  if (const json::Number* n = v.if_number())
    return std::fabs(n->as_f64()) > static_cast<double>(std::numeric_limits<float>::max());
  if (const json::Array* a = v.if_array()) {
    for (const json::Value& e : *a)
      if (beyond_float_range(e)) return true;
  }
  if (const json::Object* o = v.if_object()) {
    for (const auto& [key, e] : *o)
      if (beyond_float_range(e)) return true;
  }
  return false;
}

// Runs one command and checks its answer; false once a check failed. `unbounded` is set
// once a number beyond the float range was passed to a command of the session. A success's
// value goes to `answer` when one is given, a refusal's text to `refusal`.
bool run_checked(Session& s, std::string_view id, json::Value params, bool& unbounded,
                 std::optional<json::Value>* answer = nullptr, std::string* refusal = nullptr) {
  const std::string shown = json::write_compact(params);
  SCOPED_TRACE(std::string(id) + " " + shown.substr(0, 300));
  // A live floating selection is committed before any command whose row does not keep it
  // (dispatch's hook, ahead of the command's own checks): a refusal leaves the state as
  // that commit left it.
  if (const CommandSpec* spec = find(id); spec != nullptr && !spec->has(kKeepsFloating) &&
                                          !spec->has(kReturnsFloating) && s.active_state() != nullptr &&
                                          float_cmds::current(*s.active_state()))
    (void)float_cmds::drop_floating(s);
  const Frozen before = freeze(s);
  const DocState* st0 = s.active_state();
  const bool had_doc = st0 != nullptr;
  const std::size_t undo_before = had_doc ? st0->history.undo_.size() : 0;
  const std::uint64_t doc_before = had_doc ? st0->doc->id.value : 0;
  unbounded = unbounded || beyond_float_range(params);
  auto r = s.dispatch(id, std::move(params), false);
  if (!r) {
    EXPECT_FALSE(r.error().message().empty());
    EXPECT_TRUE(unchanged(s, before)) << r.error().message();
    if (refusal != nullptr) *refusal = r.error().message();
    return !::testing::Test::HasFailure();
  }
  if (answer != nullptr) *answer = r->value;
  for (const DocState& st : s.docs) EXPECT_TRUE(holds_together(st)) << st.doc->name;
  if (const json::Object* o = r->value.if_object()) {
    if (const json::Value* layer = o->count("layer") ? &o->at("layer") : nullptr;
        layer != nullptr && layer->if_number() != nullptr && s.active_state() != nullptr) {
      EXPECT_NE(s.active_state()->doc->layer(LayerId{*layer->if_number()->as_u64()}), nullptr)
          << "the answer names a layer the document lacks";
    }
    if (const json::Value* doc = o->count("document") ? &o->at("document") : nullptr;
        doc != nullptr && doc->if_number() != nullptr) {
      EXPECT_LT(*doc->if_number()->as_u64(), s.docs.size());
    }
  }
  DocState* st = s.active_state();
  // The selection commands always make an 8-bit selection.
  if (st != nullptr && (id == "select.all" || id == "select.inverse" || id == "select.rect") &&
      st->doc->selection) {
    EXPECT_TRUE(st->doc->selection->format == kMaskFormat) << "a selection not in 8 bits";
  }
  if (st != nullptr && !unbounded) {
    EXPECT_TRUE(renders_finite(st->doc));
  }
  // A new undo step gives back the document it replaced, and redo the new one.
  if (st != nullptr && had_doc && doc_before == st->doc->id.value &&
      st->history.undo_.size() == undo_before + 1) {
    const Frozen::Doc* was = nullptr;
    for (const Frozen::Doc& d : before.each)
      if (d.doc->id == st->doc->id) was = &d;
    if (was != nullptr) {
      // The very documents come back (equal ones where undo kept the current name).
      const std::shared_ptr<const Document> after = st->doc;
      EXPECT_TRUE(s.undo());
      EXPECT_TRUE(st->doc == was->doc || same_document(*st->doc, *was->doc)) << "after undo";
      EXPECT_TRUE(s.redo());
      EXPECT_TRUE(st->doc == after || same_document(*st->doc, *after)) << "after redo";
    }
  }
  return !::testing::Test::HasFailure();
}

// The commands that write files where their parameters say (a droplet at "x", a script
// event's file) write relative paths into a folder of the test's own, never into the
// folder the tests were started from.
struct FuzzFolder {
  testing::TempDir dir{"brevanto-fuzz"};
  std::filesystem::path before = std::filesystem::current_path();
  FuzzFolder() { std::filesystem::current_path(dir.path); }
  ~FuzzFolder() {
    std::error_code ec;
    std::filesystem::current_path(before, ec);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;
};

// Runs `steps` random commands on the session. Once the last document is closed,
// `reopen` (when given) opens the starting document again.
void fuzz_session(Session& s, Rng& rng, std::size_t steps,
                  const std::function<void(Session&)>& reopen = {}) {
  static const std::vector<std::string_view> ids = fuzzed_ids();
  const FuzzFolder folder;
  bool unbounded = false;
  for (std::size_t i = 0; i < steps; ++i) {
    if (s.docs.empty() && reopen) reopen(s);
    // Now and then another layer becomes the active one, as a click in the Layers panel
    // would make it, so that the pixel commands meet pixel layers again.
    if (const DocState* st = s.active_state(); st && rng() % 6 == 0) {
      const auto walk = st->doc->walk();
      if (!walk.empty() &&
          !run_checked(s, "layer.select",
                       json::Value(json::Object{
                           {"layer", json::Value(walk[rng() % walk.size()].layer->id.value)}}),
                       unbounded))
        return;
    }
    const std::string_view id = ids[rng() % ids.size()];
    if (!run_checked(s, id, random_params(rng, id, s), unbounded)) return;
  }
}

// ---- the tests ------------------------------------------------------------------------

TEST(CoreCmdsFuzzTest, EveryModeDepthAndTargetSurvivesRandomParameters) {
  const std::size_t steps = 30;
  const auto rows = testing::covering_pairs(kModes.size() * kDepths.size(), kVariants.size());
  for (const auto& [doc_row, variant] : rows) {
    const ColorMode mode = kModes[doc_row / kDepths.size()];
    const SampleType depth = kDepths[doc_row % kDepths.size()];
    SCOPED_TRACE(std::string("mode ") + std::to_string(static_cast<int>(mode)) + ", depth " +
                 std::to_string(static_cast<int>(depth)) + ", " + std::string(kVariants[variant].name));
    Session s;
    s.add_document(rich_document(mode, depth));
    kVariants[variant].apply(s);
    Rng rng(0xC0DE22u + doc_row * 131 + variant);
    fuzz_session(s, rng, steps, [&](Session& again) {
      again.add_document(rich_document(mode, depth));
      kVariants[variant].apply(again);
    });
    if (HasFailure()) return;
  }
}

TEST(CoreCmdsFuzzTest, OddDocumentsSurviveRandomParameters) {
  const std::size_t rounds = testing::scaled(12, 2);
  for (const OddRow& row : kOdd) {
    SCOPED_TRACE(row.name);
    for (std::size_t round = 0; round < rounds; ++round) {
      Session s;
      row.build(s);
      Rng rng(0xD0C22u + round * 7919 + row.name.size());
      fuzz_session(s, rng, 30);
      if (HasFailure()) return;
    }
  }
}

// The one-pixel Lab 16-bit canvas whose three layers hold content over (0, 0, 256, 256),
// far beyond it, as the random streams once met it: Image Size to 71 x 71 (and Crop to a
// 71 x 71 target keeping the cropped pixels) resample the canvas only, in small memory,
// and keep the invariants every fuzzed command keeps (undo and redo included).
TEST(CoreCmdsFuzzTest, ContentPastAOnePixelCanvasResamplesOnlyTheCanvas) {
  const auto build = [](Session& s) {
    Document d = Document::with_background("dot", 1, 1, ColorMode::Lab, SampleType::U16,
                                           Color{ColorMode::Rgb, {0, 0, 0, 0}, 1});
    for (const char* name : {"a", "b", "c"}) {
      Layer l = Layer::raster(name, layer_pixel_format(d));
      std::vector<float> sample(l.content.get<Surface>().channels(), 0.5f);
      l.content.get<Surface>().fill_rect(Rect{0, 0, 256, 256}, sample);
      d.layers.push_back(std::move(l));
    }
    s.add_document(std::move(d));
  };
  const char* const kCalls[][2] = {
      {"image.imageSize", R"({"width":71,"height":71})"},
      {"image.imageSize", R"({"width":71,"height":71,"resample":"preserveDetails"})"},
      {"image.crop", R"({"x":0,"y":0,"width":1,"height":1,"deleteCroppedPixels":false,"targetWidth":71,)"
                     R"("targetHeight":71})"},
  };
  for (const auto& call : kCalls) {
    SCOPED_TRACE(call[1]);
    Session s;
    build(s);
    bool unbounded = false;
    ASSERT_TRUE(run_checked(s, call[0], *json::parse(call[1]), unbounded));
    const Document& d = *s.active_state()->doc;
    EXPECT_EQ(d.width, 71u);
    for (const Layer& l : d.layers)
      EXPECT_TRUE(Rect::intersect(l.content.get<Surface>().tile_bounds(), Rect{0, 0, 256, 256}) ==
                  l.content.get<Surface>().tile_bounds())
          << l.name << ": more than the new canvas was resampled";
  }
}

// Every handler called directly, past dispatch and its enable test: without a document,
// and with parameters that are no JSON object, it answers without crashing, and where
// its enable test would have refused it fails rather than making something up.
TEST(CoreCmdsFuzzTest, HandlersCalledDirectlyRefuseWhatDispatchWouldHaveStopped) {
  const std::array<json::Value, 6> kParams{json::Value(),          json::Value(json::Object{}),
                                           json::Value(7),         json::Value("x"),
                                           json::Value(json::Array{json::Value(1)}),
                                           json::Value(true)};
  const FuzzFolder folder;
  for (const std::string_view id : fuzzed_ids()) {
    SCOPED_TRACE(id);
    const CommandSpec* spec = find(id);
    ASSERT_NE(spec, nullptr);
    if (spools(id)) continue;
    for (const json::Value& p : kParams) {
      SCOPED_TRACE(json::write_compact(p));
      Session empty;
      const bool enabled = !spec->enabled(empty).has_value();
      const auto r = spec->run(empty, p);
      if (id == "edit.undo" || id == "edit.redo") {
        EXPECT_EQ(r, json::Value(false)) << "there is nothing to step to";
      } else if (id == "layer.translate") {
        // None of these parameters moves anything, and a move by (0, 0) needs no document.
        EXPECT_EQ(r, json::Value()) << "a zero move succeeds with null";
      } else if (id == "image.rotation.arbitrary") {
        // None of these parameters turns anything: the size of no canvas, null by null.
        EXPECT_EQ(r, json::parse(R"({"height":null,"width":null})").value()) << "a zero turn answers the size";
      } else if (!enabled) {
        EXPECT_FALSE(r.has_value()) << "succeeded without a document";
      }
      if (!r) {
        EXPECT_FALSE(r.error().message().empty());
      }
      EXPECT_TRUE(empty.docs.empty() || id == "file.new");

      Session one;
      one.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
      const Frozen before = freeze(one);
      const auto q = spec->run(one, p);
      if (!q) {
        EXPECT_TRUE(unchanged(one, before)) << q.error().message();
      }
      for (const DocState& st : one.docs) EXPECT_TRUE(holds_together(st));
    }
  }
}

// ---- the no-op rule ----------------------------------------------------------------------

// The commands whose rules record their undo step even when a run changes nothing, each
// with the sentence of the rule that says so. Every other command's success that leaves
// the document as it was records no step.
struct NoOpStep {
  std::string_view id;
  std::string_view rule;
};

constexpr std::string_view kAlignRule =
    "All offsets zero (already aligned) still succeed with {\"moved\": 0} and still record an undo step.";
constexpr std::string_view kMattingRule =
    "When it is empty, nothing changes, but the undo step is still recorded.";
constexpr std::string_view kToneRule =
    "A pixel layer with no content (empty content bounds): the command succeeds, the pixels are untouched, and the "
    "undo step is still recorded.";
constexpr std::string_view kAutoRule =
    "A fully transparent layer: all counts 0, so every record is 0, 1, 1, 0, 1 and the pixels do not change (the step "
    "is still recorded).";
constexpr std::string_view kFillRule =
    "\"opacity\": 250 fills at 100 %; \"opacity\": -5 fills at 0 %: the pixels stay as they were, but the undo step "
    "\"Fill\" is still recorded.";
constexpr std::string_view kSizeRule =
    "{\"by\": 0} leaves every size unchanged except sizes outside 0.1..1296, which are brought to the bound, and still "
    "records an undo step.";
constexpr std::string_view kFontsRule =
    "the step is recorded even when no run changed because the map named none of the missing families.";
constexpr std::string_view kStyleOptionsRule =
    "\"set\" with \"attrs\" absent and \"clear\" absent still records a \"Style Options\" undo step and re-derives "
    "all text.";
constexpr std::string_view kRetouchRule = "A stroke that changes no pixel still records its undo step.";
constexpr std::string_view kClippingRule =
    "The flag is set as asked even when it already has that value; a step is recorded all the same.";
constexpr std::string_view kVisibilityRule =
    "otherwise `visible` is set to the flag (also when it already had that value). One undo step, \"Show Layers\" or "
    "\"Hide Layers\"";

constexpr auto kNoOpSteps = std::to_array<NoOpStep>({
    {"edit.clear", "An empty area paints nothing (the undo step is still recorded)."},
    {"edit.findAndReplaceText", "a missing or non-text layer is skipped (the step is still recorded)."},
    {"select.rect",
     "the marquee is empty, and after the edit the document has no selection; an undo step \"Rectangular Marquee\" is "
     "still recorded."},
    {"layer.createClippingMask", kClippingRule},
    {"layer.releaseClippingMask", kClippingRule},
    {"layer.showLayers", kVisibilityRule},
    {"layer.hideLayers", kVisibilityRule},
    {"layer.align.topEdges", kAlignRule},
    {"layer.align.verticalCenters", kAlignRule},
    {"layer.align.bottomEdges", kAlignRule},
    {"layer.align.leftEdges", kAlignRule},
    {"layer.align.horizontalCenters", kAlignRule},
    {"layer.align.rightEdges", kAlignRule},
    {"layer.distribute.topEdges", kAlignRule},
    {"layer.distribute.verticalCenters", kAlignRule},
    {"layer.distribute.bottomEdges", kAlignRule},
    {"layer.distribute.leftEdges", kAlignRule},
    {"layer.distribute.horizontalCenters", kAlignRule},
    {"layer.distribute.rightEdges", kAlignRule},
    {"layer.distribute.horizontally", kAlignRule},
    {"layer.distribute.vertically", kAlignRule},
    {"layer.translate", "An adjustment layer \"moves\" without any change, but the command still succeeds and records "
                        "\"Move\"."},
    {"layer.layerStyle.blendingOptions",
     "A successful run records exactly one undo step \"Blending Options\" (…), even when no parameter was given or "
     "nothing changed."},
    {"layer.layerStyle.globalLight",
     "Global Light with {} or with {\"angle\": \"90\"} keeps the current values and still records one \"Global "
     "Light\" step."},
    {"layer.layerStyle.scaleEffects", "A target layer without effects still gets the step."},
    {"layer.layerStyle.clear",
     "with one selected layer without effects it still records a \"Clear Layer Style\" step."},
    {"layer.matting.defringe", kMattingRule},
    {"layer.matting.removeBlackMatte", kMattingRule},
    {"layer.matting.removeWhiteMatte", kMattingRule},
    {"layer.matting.colorDecontaminate",
     "Color Decontaminate on a pixel layer without an alpha channel leaves the pixels unchanged and still adds one "
     "undo step."},
    {"file.fileInfo", "Setting every key to its current value still adds one \"File Info\" undo step."},
    {"image.imageSize",
     "The same width and height as now with a resample kernel: no budget check, no sampler transform, no pixel "
     "change, but the resolution (if given) changes and an undo step \"Image Size\" is recorded."},
    {"image.trim", "Trim of a document that has no border trims nothing but still records an undo step."},
    {"view.newGuidesFromShape", "run twice, the second run adds nothing but still records an undo step."},
    {"color.profileMismatch",
     "\"assignWorking\" on a document whose embedded profile already equals the working space records an undo step "
     "all the same."},
    {"image.adjustments.shadowsHighlights", kToneRule},
    {"image.adjustments.replaceColor", kToneRule},
    {"image.adjustments.matchColor", kToneRule},
    {"filter.render.clouds",
     "an empty selection region paints nothing but still commits the undo step \"Clouds\"."},
    {"image.autoTone", kAutoRule},
    {"image.autoContrast", kAutoRule},
    {"image.autoColor", kAutoRule},
    {"edit.fade", "The step is recorded even when no pixel changed."},
    {"edit.fill", kFillRule},
    {"edit.fillForeground", kFillRule},
    {"edit.fillBackground", kFillRule},
    {"edit.fillForegroundPreserve", kFillRule},
    {"edit.fillBackgroundPreserve", kFillRule},
    {"type.setStyle", "A call with only target keys still records an undo step labelled \"Set Type Style\"."},
    {"type.increaseSize", kSizeRule},
    {"type.decreaseSize", kSizeRule},
    {"type.increaseSizeMore", kSizeRule},
    {"type.decreaseSizeMore", kSizeRule},
    {"type.resolveMissingFonts", kFontsRule},
    {"type.replaceAllMissingFonts", kFontsRule},
    {"type.characterStyle.set", kStyleOptionsRule},
    {"type.paragraphStyle.set", kStyleOptionsRule},
    {"type.characterStyle.apply",
     "A caret (range [n, n]) with \"type.characterStyle.apply\" changes nothing but still records an undo step"},
    {"paint.cloneStamp", kRetouchRule},
    {"paint.patternStamp", kRetouchRule},
    {"paint.healingBrush", kRetouchRule},
    {"paint.spotHealing",
     "A stroke entirely outside the canvas changes nothing, returns \"damage\": [0, 0, 0, 0] and still records an "
     "undo step."},
    {"paint.patch", kRetouchRule},
    {"paint.contentAwareMove", kRetouchRule},
    {"paint.remove", kRetouchRule},
    {"paint.dodge", kRetouchRule},
    {"paint.burn", kRetouchRule},
    {"paint.sponge", kRetouchRule},
    {"paint.blur", kRetouchRule},
    {"paint.sharpen", kRetouchRule},
    {"paint.smudge", kRetouchRule},
    {"paint.historyBrush", kRetouchRule},
    {"filter.vanishingPoint",
     "A call with only \"planes\" changes no pixels, still records the step and reports each plane's corners and "
     "aspect and the focal length"},
    {"layer.smartObjects.updateAllModifiedContent",
     "Update All Modified Content with one missing linked file and one present one answers only the present one's id "
     "in \"updated\" and still records one undo step."},
    {"layer.smartFilter.move",
     "\"to\" equal to \"index\" keeps the order and still records \"Move Smart Filter\"."},
    {"layer.videoLayers.duplicateFrame",
     "When c ≥ len(`frames`) the lists are unchanged, and the command still records its step."},
    {"layer.videoLayers.deleteFrame",
     "Delete Frame on a one-frame video changes nothing, yet still records one undo step and answers with \"frames\" "
     "1."},
    {"count.clear", "one undo step is recorded even when the lists were already empty."},
    {"notes.delete", "A step is recorded even when there were no notes."},
});

const NoOpStep* no_op_step(std::string_view id) {
  for (const NoOpStep& row : kNoOpSteps)
    if (row.id == id) return &row;
  return nullptr;
}

// Whether a run of the command of `spec` with `params`, on `s` as it stands before the run,
// is the case its rule names, judged from the document and the parameters as the rule's
// sentence reads: the word of the command sweep, which holds the commands' own judgement
// to it. A rule over every unchanged run names every run.
bool in_its_rule_case(const Session& s, const CommandSpec& spec, const json::Value& params) {
  const DocState* st = s.active_state();
  switch (spec.unchanged_case) {
    case commands::UnchangedCase::EveryRun:
      return true;
    case commands::UnchangedCase::EmptyPixelLayer: {
      // The active layer's own pixels, no channel target given or shown, and no content.
      if (st == nullptr || !st->active_layer || params.find("target") != nullptr || st->doc->quick_mask) return false;
      if (st->channel_view.target != ChannelView::Target::Composite &&
          st->channel_view.target != ChannelView::Target::Color)
        return false;
      const Layer* l = st->doc->layer(*st->active_layer);
      const Surface* pixels = l != nullptr ? l->content.get_if<LayerContent::Raster>() : nullptr;
      return pixels != nullptr && pixels->content_bounds().is_empty();
    }
    case commands::UnchangedCase::SameSizeWithAKernel: {
      // Any "resample" but "none" is a kernel (an unknown name is bicubic, and so is none
      // given).
      const json::Value* kernel = params.find("resample");
      return kernel == nullptr || kernel->if_string() == nullptr || *kernel->if_string() != "none";
    }
  }
  return false;
}

// The table is the registry's: every command in it is registered and carries the rule's
// flag, and no other row does.
TEST(CoreCmdsFuzzTest, TheCommandsThatRecordAStepWhateverTheOutcomeAreListedWithTheirRule) {
  for (const NoOpStep& row : kNoOpSteps) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = find(row.id);
    ASSERT_NE(spec, nullptr) << "not a registered command";
    EXPECT_TRUE(spec->has(kStepWhenUnchanged));
    EXPECT_FALSE(row.rule.empty());
  }
  for (const CommandSpec& spec : registry().specs)
    if (spec.has(kStepWhenUnchanged)) EXPECT_NE(no_op_step(spec.id), nullptr) << spec.id << " has no rule listed";
}

// The rule at work on one command of each kind: a change that changes nothing (a layer
// already visible made visible through its properties) records no step and keeps the very
// document value, so a saved document stays clean; a listed command (Global Light with
// the values it has) records its step; a coalesced run that changes nothing keeps the
// run going.
TEST(CoreCmdsFuzzTest, ASuccessThatChangesNothingRecordsNoStep) {
  Session s;
  s.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
  DocState& st = s.docs[0];
  st.active_layer = id_of(*st.doc, "paint");
  st.selected = {*st.active_layer};
  st.saved_revision = st.revision;
  st.saved_doc = st.doc;
  const std::shared_ptr<const Document> before = st.doc;
  const std::uint64_t revision = st.revision;
  const json::Value paint(st.active_layer->value);
  ASSERT_TRUE(s.execute("layer.setProps", json::Value(json::Object{{"layer", paint}, {"visible", json::Value(true)}})));
  EXPECT_EQ(st.doc, before);
  EXPECT_EQ(st.history.undo_.size(), 0u);
  EXPECT_EQ(st.revision, revision);
  EXPECT_EQ(st.saved_revision, st.revision) << "a run that changed nothing made the document modified";
  // Listed: the step is recorded all the same.
  ASSERT_TRUE(s.execute("layer.layerStyle.globalLight", json::Value(json::Object{})));
  EXPECT_EQ(st.history.entries(), (std::vector<std::string>{"Open", "Global Light"}));
  // A coalesced run: a real change, then one that changes nothing, then a real one; one
  // step in all.
  const auto hide = [&](bool visible) {
    return s.execute("layer.setProps", json::Value(json::Object{{"layer", paint},
                                                                {"visible", json::Value(visible)},
                                                                {"coalesce", json::Value("drag")}}));
  };
  ASSERT_TRUE(hide(false));
  ASSERT_TRUE(hide(false));
  ASSERT_TRUE(hide(true));
  EXPECT_EQ(st.history.undo_.size(), 2u);
  // A coalesced run that begins with a change of nothing begins no step: the change after
  // it makes a step of its own instead of merging into the one before.
  ASSERT_TRUE(s.execute("layer.setProps", json::Value(json::Object{{"layer", paint},
                                                                   {"visible", json::Value(true)},
                                                                   {"coalesce", json::Value("other")}})));
  EXPECT_EQ(st.history.undo_.size(), 2u);
  ASSERT_TRUE(s.execute("layer.setProps", json::Value(json::Object{{"layer", paint},
                                                                   {"visible", json::Value(false)},
                                                                   {"coalesce", json::Value("other")}})));
  EXPECT_EQ(st.history.undo_.size(), 3u);
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(st.doc->layer(*st.active_layer)->visible);
}

// A rule that names one case among several records an unchanged run's step in that case
// only: the tone commands on the pixels of a pixel layer without content, Image Size to the
// size the document has with a resample kernel. The same commands' unchanged runs in the
// other cases (a layer with pixels left as they were, one white pixel, a mask, the Quick
// Mask or an alpha channel, the resolution alone) record none.
TEST(CoreCmdsFuzzTest, ARuleThatNamesOneCaseRecordsAnUnchangedStepInThatCaseOnly) {
  enum class Start { Pixels, EmptyLayer, RevealAllMask, QuickMask, WhiteAlpha };
  const struct {
    const char* what;
    std::uint32_t side;
    float grey;  // the background's grey
    Start start;
    const char* id;
    const char* params;
    std::size_t steps;  // recorded by the run
  } cases[] = {
      {"Replace Color on a layer with pixels", 4, 0.5f, Start::Pixels, "image.adjustments.replaceColor", "{}", 0},
      {"Match Color on a layer with pixels", 4, 0.5f, Start::Pixels, "image.adjustments.matchColor", "{}", 0},
      {"Shadows/Highlights on one white pixel", 1, 1.0f, Start::Pixels, "image.adjustments.shadowsHighlights", "{}", 0},
      {"Shadows/Highlights on a layer mask that reveals all", 4, 0.5f, Start::RevealAllMask, "image.adjustments.shadowsHighlights",
       R"({"target":"mask"})", 0},
      {"Shadows/Highlights in an empty Quick Mask", 4, 0.5f, Start::QuickMask, "image.adjustments.shadowsHighlights",
       R"({"target":"quickMask"})", 0},
      {"Shadows/Highlights on a white alpha channel", 4, 0.5f, Start::WhiteAlpha,
       "image.adjustments.shadowsHighlights", R"({"target":{"channel":0}})", 0},
      {"Replace Color on a white alpha channel", 4, 0.5f, Start::WhiteAlpha, "image.adjustments.replaceColor",
       R"({"target":{"channel":0}})", 0},
      {"Shadows/Highlights on an empty layer", 4, 0.5f, Start::EmptyLayer, "image.adjustments.shadowsHighlights", "{}",
       1},
      {"Replace Color on an empty layer", 4, 0.5f, Start::EmptyLayer, "image.adjustments.replaceColor", "{}", 1},
      {"Match Color on an empty layer", 4, 0.5f, Start::EmptyLayer, "image.adjustments.matchColor", "{}", 1},
      {"Image Size to the same size, the resolution alone", 4, 0.5f, Start::Pixels, "image.imageSize",
       R"({"width":4,"height":4,"resample":"none"})", 0},
      {"Image Size to the same resolution, the resolution alone", 4, 0.5f, Start::Pixels, "image.imageSize",
       R"({"resolution":72,"resample":"none"})", 0},
      {"Image Size to the same size with its default kernel", 4, 0.5f, Start::Pixels, "image.imageSize",
       R"({"width":4,"height":4})", 1},
      {"Image Size to the same size with a kernel", 4, 0.5f, Start::Pixels, "image.imageSize",
       R"({"width":4,"height":4,"resample":"bilinear"})", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Session s;
    const std::uint32_t n = c.side;
    Document d = Document::with_background("d", n, n, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {c.grey, c.grey, c.grey, 0}, 1});
    d.resolution = 72.0f;
    const std::vector<float> white(std::size_t{n} * n, 1.0f);
    const Rect all{0, 0, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n)};
    if (c.start == Start::EmptyLayer) d.layers.push_back(Layer::raster("empty", PixelFormat{ColorMode::Rgb, SampleType::U8, true}));
    if (c.start == Start::RevealAllMask) d.layers.back().mask = LayerMask::reveal_all();
    if (c.start == Start::QuickMask) d.quick_mask = AlphaChannel{};
    if (c.start == Start::WhiteAlpha) {
      AlphaChannel a;
      a.surface.write_region(all, white);
      d.channels.push_back(std::move(a));
    }
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(s.active_state()->doc->layers.back().id));
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    const std::size_t steps = s.active_state()->history.entries().size();
    auto r = s.dispatch(c.id, *json::parse(c.params), false);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(same_document(*s.active_state()->doc, *before)) << "the run changed the document";
    EXPECT_EQ(s.active_state()->history.entries().size() - steps, c.steps);
  }
}

// An edit that changes one part of the document beside the layers, and nothing else,
// records its step: the comparison that finds no change sees every part.
TEST(CoreCmdsFuzzTest, AnEditOfAnyOnePartOfTheDocumentRecordsItsStep) {
  struct Part {
    const char* what;
    void (*change)(Document&);
  };
  const Part parts[] = {
      {"a guide", [](Document& d) { d.guides.vertical.push_back(7.0); }},
      {"a layer comp", [](Document& d) { d.layer_comps.emplace_back(); }},
      {"metadata", [](Document& d) { d.metadata.xmp = std::string("<x/>"); }},
      {"the selection", [](Document& d) { d.selection->write_pixel(30, 25, std::array<float, 1>{1.0f}); }},
      {"an alpha channel", [](Document& d) { d.channels[0].name = "Alpha 2"; }},
      {"a saved path", [](Document& d) { d.paths.push_back(NamedPath{"Path 1", Path{}, nullptr}); }},
      {"the work path", [](Document& d) { d.work_path = Path{}; }},
      {"a slice", [](Document& d) { d.slices.list.emplace_back(); }},
      {"a note", [](Document& d) { d.notes.emplace_back(); }},
      {"a count group", [](Document& d) { d.measurement.count_groups.emplace_back(); }},
      {"the resolution", [](Document& d) { d.resolution = 300.0f; }},
      {"the global light", [](Document& d) { d.global_light.angle = 45.0f; }},
      {"a layer's name", [](Document& d) { d.layers.back().name = "renamed"; }},
      {"a grouped layer's opacity",
       [](Document& d) {
         for (Layer& l : d.layers)
           if (auto* g = l.content.get_if<LayerContent::Group>()) g->children[0].opacity = 0.5f;
       }},
  };
  for (const Part& part : parts) {
    SCOPED_TRACE(part.what);
    Session s;
    s.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
    const std::shared_ptr<const Document> before = s.docs[0].doc;
    ASSERT_TRUE(s.edit("Change", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      part.change(d);
      return 0;
    }));
    EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open", "Change"}));
    EXPECT_NE(s.docs[0].doc, before);
    ASSERT_TRUE(s.undo());
    EXPECT_EQ(s.docs[0].doc, before);
  }
  // The same edit that changes nothing records nothing.
  Session s;
  s.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
  const std::shared_ptr<const Document> before = s.docs[0].doc;
  ASSERT_TRUE(s.edit("Change", [](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.guides.vertical.push_back(7.0);
    d.guides.vertical.pop_back();
    return 0;
  }));
  EXPECT_EQ(s.docs[0].doc, before);
  EXPECT_EQ(s.docs[0].history.entries(), (std::vector<std::string>{"Open"}));
}

// ---- the sweep ------------------------------------------------------------------------------

// The states a command may need to succeed at its defaults, each made by commands run on
// the rich document (the paint layer active and selected). The sweep gives each command
// the first state on which it succeeds with nothing ({}).
struct StartState {
  std::string_view name;
  std::vector<std::pair<std::string_view, std::string_view>> steps;  // command, parameters
};

const std::vector<StartState>& start_states() {
  static const std::vector<StartState> list{
      {"the rich document", {}},
      {"a work path from the selection", {{"select.toWorkPath", "{}"}}},
      {"a text layer", {{"type.create", R"({"text":"Hag","x":4,"y":20,"size":12})"}}},
      {"a shape layer", {{"shape.create", R"({"rect":[2,2,20,20]})"}}},
      {"a smart object", {{"layer.smartObjects.convertToSmartObject", "{}"}}},
      {"a layer comp", {{"layerComp.new", "{}"}}},
      {"a layer mask", {{"layer.layerMask.revealAll", "{}"}}},
      {"no selection", {{"select.deselect", "{}"}}},
      {"a second document", {{"file.new", R"({"width":40,"height":30})"}}},
      {"a floating selection", {{"select.float", "{}"}}},
  };
  return list;
}

// Makes the set-up in `s`; false when one of its commands failed.
bool make_start(Session& s, const StartState& up) {
  s.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
  DocState& st = s.docs[0];
  st.active_layer = id_of(*st.doc, "paint");
  st.selected = {*st.active_layer};
  for (const auto& [id, params] : up.steps)
    if (!s.execute(id, *json::parse(params))) return false;
  return true;
}

// The commands that need more than one of the shared states: what each needs is made by
// the commands in `steps` (a JSON list of [command, parameters], run on the rich document
// with the paint layer active and selected), and `params` are the parameters it needs
// beyond its defaults (a stroke's points, a file to open, a preset to name). "@name" in
// either stands for the id of the layer of that name. Two steps are the test's own:
// "sweep.writeFile" writes `text` to `path`, and "sweep.savedAs" saves a copy at `path`
// and makes it the document's file, as Save As would.
struct CommandSetUp {
  std::string_view id;
  std::string_view steps;
  std::string_view params;
};

const auto kCommandSetUps = std::to_array<CommandSetUp>({
    {"edit.redo", R"([["layer.setProps",{"layer":"@paint","visible":false}],["edit.undo",{}]])",
     R"({})"},
    {"select.rect", R"([])",
     R"({"x":2,"y":2,"width":10,"height":8})"},
    {"layer.select", R"([])",
     R"({"layer":"@inner"})"},
    {"layer.setAdjustment", R"([])",
     R"({"layer":"@levels","gamma":1.5})"},
    {"layer.moveTo", R"([])",
     R"({"target":"@locked"})"},
    {"paint.stroke", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"document.activate", R"([["file.new",{"width":40,"height":30}]])",
     R"({"document":0})"},
    {"document.move", R"([["file.new",{"width":40,"height":30}]])",
     R"({"to":0})"},
    {"layer.layerStyle.replace", R"([])",
     R"({"layer":"@paint","effects":[{"kind":"dropShadow","params":{}}]})"},
    {"layer.layerStyle.makeDefault", R"([])",
     R"({"kind":"stroke","params":{"size":5}})"},
    {"layer.layerStyle.defaultFor", R"([])",
     R"({"kind":"stroke"})"},
    {"filter.lastFilter", R"([["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"filter.distort.displace", R"([["file.new",{"width":40,"height":30}],["document.activate",{"document":0}]])",
     R"({"mapDocument":1})"},
    {"filter.filterGallery", R"([])",
     R"({"effects":[{"filter":"posterEdges","params":{}}]})"},
    {"gradient.fill.create", R"([])",
     R"({"from":[0,0],"to":[30,20]})"},
    {"gradient.fill.set", R"([["layer.newFillLayer.gradient",{}]])",
     R"({"angle":45})"},
    {"gradient.fill.stop", R"([["layer.newFillLayer.gradient",{}]])",
     R"({"action":"add","location":0.5})"},
    {"gradient.fill.get", R"([["layer.newFillLayer.gradient",{}]])",
     R"({})"},
    {"layer.fill.solidColor.set", R"([])",
     R"({"layer":"@fill","color":"#00ff00"})"},
    {"layer.fill.pattern.set", R"([["edit.definePattern",{}],["layer.newFillLayer.pattern",{}]])",
     R"({"scale":50})"},
    {"edit.transform", R"([])",
     R"({"matrix":[1,0,0,1,3,2]})"},
    {"shape.create", R"([])",
     R"({"rect":[2,2,20,20]})"},
    {"path.set", R"([])",
     R"({"path":{"subpaths":[{"knots":[[2,2],[20,2],[20,20]]}]}})"},
    {"path.transform", R"([["select.toWorkPath",{}]])",
     R"({"translateX":3})"},
    {"path.clippingPath.set", R"([["path.set",{"name":"P1","path":{"subpaths":[{"knots":[[2,2],[20,2],[20,20]]}]}}]])",
     R"({"name":"P1"})"},
    {"path.clippingPath.clear", R"([["path.set",{"name":"P1","path":{"subpaths":[{"knots":[[2,2],[20,2],[20,20]]}]}}],["path.clippingPath.set",{"name":"P1"}]])",
     R"({})"},
    {"path.style.copyStroke", R"([["shape.create",{"rect":[2,2,20,20],"stroke":{"width":3}}]])",
     R"({})"},
    {"path.style.pasteFill", R"([["shape.create",{"rect":[2,2,20,20]}],["path.style.copyFill",{}],["shape.create",{"rect":[5,5,10,10],"fill":"#00ff00"}]])",
     R"({})"},
    {"path.style.pasteStroke", R"([["shape.create",{"rect":[2,2,20,20],"stroke":{"width":3}}],["path.style.copyStroke",{}],["shape.create",{"rect":[5,5,10,10]}]])",
     R"({})"},
    {"path.rename", R"([["select.toWorkPath",{}]])",
     R"({"to":"Outline"})"},
    {"layer.vectorMask.edit", R"([["layer.vectorMask.revealAll",{}]])",
     R"({"density":50})"},
    {"layer.vectorMask.delete", R"([["layer.vectorMask.revealAll",{}]])",
     R"({})"},
    {"layer.rasterize.vectorMask", R"([["layer.vectorMask.revealAll",{}]])",
     R"({})"},
    {"layer.vectorMask.enabled", R"([["layer.vectorMask.revealAll",{}]])",
     R"({})"},
    {"layer.vectorMask.linked", R"([["layer.vectorMask.revealAll",{}]])",
     R"({})"},
    {"path.moveAnchors", R"([["select.toWorkPath",{}]])",
     R"({"anchors":[[0,0]],"move":[2,1]})"},
    {"path.moveHandle", R"([["select.toWorkPath",{}]])",
     R"({"subpath":0,"knot":0,"handle":"out","to":[9,9]})"},
    {"path.bendSegment", R"([["path.set",{"path":{"subpaths":[{"knots":[[2,2],[20,2],[20,20]]}]}}]])",
     R"({"subpath":0,"knot":0,"move":[2,3]})"},
    {"path.convertPoint", R"([["select.toWorkPath",{}]])",
     R"({"subpath":0,"knot":0,"out":[8,4]})"},
    {"path.addAnchor", R"([["path.set",{"path":{"subpaths":[{"knots":[[2,2],[20,2],[20,20]]}]}}]])",
     R"({"subpath":0,"knot":0})"},
    {"path.deleteAnchor", R"([["select.toWorkPath",{}]])",
     R"({"subpath":0,"knot":0})"},
    {"select.quick", R"([])",
     R"({"points":[[5,5]]})"},
    {"select.object", R"([])",
     R"({"rect":[0,0,20,15]})"},
    {"paint.setSymmetry", R"([])",
     R"({"mode":"vertical"})"},
    {"paint.symmetryDisable", R"([["paint.setSymmetry",{"mode":"vertical"}]])",
     R"({})"},
    {"edit.paste", R"([["edit.copy",{}]])",
     R"({})"},
    {"file.newFromClipboard", R"([["edit.copy",{}]])",
     R"({})"},
    {"edit.pasteSpecial.pasteInPlace", R"([["edit.copy",{}]])",
     R"({})"},
    {"edit.transform.again", R"([["edit.transform",{"matrix":[1,0,0,1,3,2]}]])",
     R"({})"},
    {"edit.transform.againCopy", R"([["edit.transform",{"matrix":[1,0,0,1,3,2]}]])",
     R"({})"},
    {"view.newGuide", R"([])",
     R"({"orientation":"vertical","position":10})"},
    {"view.moveGuide", R"([["view.newGuide",{"orientation":"vertical","position":10}]])",
     R"({"orientation":"vertical","index":0,"position":12})"},
    {"view.deleteGuide", R"([["view.newGuide",{"orientation":"vertical","position":10}]])",
     R"({"orientation":"vertical","index":0})"},
    {"edit.assignProfile", R"([])",
     R"({"profile":"display-p3"})"},
    {"edit.convertToProfile", R"([])",
     R"({"profile":"display-p3"})"},
    {"paint.pencil", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.mixerBrush", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.colorReplacement", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"brush.presets.save", R"([])",
     R"({"name":"Sweep Brush"})"},
    {"brush.presets.update", R"([["brush.presets.save",{"name":"Sweep Brush"}],["brush.presets.setCurrent",{"name":"Sweep Brush"}]])",
     R"({"brush":{"size":40}})"},
    {"brush.presets.delete", R"([["brush.presets.save",{"name":"Sweep Brush"}]])",
     R"({"name":"Sweep Brush"})"},
    {"brush.presets.setCurrent", R"([["brush.presets.save",{"name":"Sweep Brush"}]])",
     R"({"name":"Sweep Brush"})"},
    {"brush.defineFromSelection", R"([])",
     R"({"name":"Sweep Tip"})"},
    // A version 1 brush file holding one computed brush 12 pixels wide, as base64.
    {"brush.presets.importAbr", R"([])",
     R"({"data":"AAEAAQABAAAADgAAAAAAGQAMAGQAAABQ"})"},
    {"brush.presets.rename", R"([["brush.presets.save",{"name":"Sweep Brush"}]])",
     R"({"name":"Sweep Brush","newName":"Renamed"})"},
    {"brush.presets.move", R"([["brush.presets.save",{"name":"Sweep Brush"}]])",
     R"({"name":"Sweep Brush","index":0})"},
    {"brush.presets.moveGroup", R"([["brush.presets.save",{"name":"Sweep Brush"}],["brush.presets.move",{"name":"Sweep Brush","group":"G"}]])",
     R"({"group":"G","index":0})"},
    {"brush.presets.renameGroup", R"([["brush.presets.save",{"name":"Sweep Brush"}],["brush.presets.move",{"name":"Sweep Brush","group":"G"}]])",
     R"({"group":"G","newName":"H"})"},
    {"brush.presets.deleteGroup", R"([["brush.presets.save",{"name":"Sweep Brush"}],["brush.presets.move",{"name":"Sweep Brush","group":"G"}]])",
     R"({"group":"G"})"},
    {"paint.magicEraser", R"([])",
     R"({"x":3,"y":4})"},
    {"tool.presets.new", R"([])",
     R"({"tool":"brush"})"},
    {"tool.presets.select", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])",
     R"({"preset":"TP"})"},
    {"tool.presets.edit", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])",
     R"({"action":"rename","preset":"TP","name":"TQ"})"},
    {"cloneSource.select", R"([])",
     R"({"index":1})"},
    {"document.presets.get", R"([["document.presets.save",{"name":"DP","settings":{"width":30,"height":20}}]])",
     R"({"name":"DP"})"},
    {"document.presets.save", R"([])",
     R"({"name":"DP","settings":{"width":30,"height":20}})"},
    {"document.presets.delete", R"([["document.presets.save",{"name":"DP","settings":{"width":30,"height":20}}]])",
     R"({"name":"DP"})"},
    {"slice.new", R"([])",
     R"({"rect":[0,0,10,10]})"},
    {"slice.fromGuides", R"([["view.newGuide",{"orientation":"vertical","position":10}]])",
     R"({})"},
    {"slice.set", R"([["slice.new",{"rect":[0,0,10,10]}]])",
     R"({"number":1,"name":"S"})"},
    {"slice.promote", R"([["slice.new",{"rect":[0,0,10,10]}]])",
     R"({"number":2})"},
    {"slice.delete", R"([["slice.new",{"rect":[0,0,10,10]}]])",
     R"({"number":1})"},
    {"slice.divide", R"([["slice.new",{"rect":[0,0,10,10]}]])",
     R"({"number":1,"horizontal":2})"},
    {"view.clearSlices", R"([["slice.new",{"rect":[0,0,10,10]}]])",
     R"({})"},
    {"file.export.quickExport", R"([])",
     R"({"path":"quick.png"})"},
    {"file.automate.contactSheetII", R"([["file.saveACopy",{"path":"sheet-in.png"}]])",
     R"({"input":["sheet-in.png"],"width":2,"height":2,"resolution":20})"},
    {"file.automate.createDroplet", R"([])",
     R"({"path":"sweep.qvdroplet","steps":[["image.adjustments.invert",{}]]})"},
    {"file.automate.runDroplet", R"([["file.saveACopy",{"path":"drop-in.png"}],["file.automate.createDroplet",{"path":"run.qvdroplet","steps":[["image.adjustments.invert",{}]]}]])",
     R"({"droplet":"run.qvdroplet","input":["drop-in.png"],"output":"drop-out"})"},
    {"file.scripts.statistics", R"([["file.saveACopy",{"path":"stat-a.png"}],["file.saveACopy",{"path":"stat-b.png"}]])",
     R"({"input":["stat-a.png","stat-b.png"]})"},
    {"file.scripts.browse", R"([])",
     R"({"steps":[["image.adjustments.invert",{}]]})"},
    {"file.package", R"([["sweep.savedAs",{"path":"pkg-src.qvelt"}]])",
     R"({"dir":"pkg"})"},
    {"layer.selectInRect", R"([])",
     R"({"x":0,"y":0,"width":20,"height":20})"},
    {"layer.pickAt", R"([])",
     R"({"x":3,"y":4})"},
    {"layer.new.frame", R"([])",
     R"({"x":2,"y":2,"width":10,"height":10})"},
    {"image.trap", R"([["image.mode.cmyk",{}]])",
     R"({})"},
    {"timeline.delete", R"([["timeline.create",{}]])",
     R"({})"},
    {"timeline.setFrame", R"([["timeline.create",{}]])",
     R"({"frame":1})"},
    {"timeline.nextFrame", R"([["timeline.create",{}]])",
     R"({})"},
    {"timeline.previousFrame", R"([["timeline.create",{}],["timeline.setFrame",{"frame":2}]])",
     R"({})"},
    {"timeline.setProps", R"([["timeline.create",{}]])",
     R"({"fps":12})"},
    {"layer.videoLayers.insertBlankFrame", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.videoLayers.duplicateFrame", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.videoLayers.deleteFrame", R"([["layer.videoLayers.newBlankVideoLayer",{}],["layer.videoLayers.insertBlankFrame",{}]])",
     R"({})"},
    {"layer.videoLayers.restoreFrame", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.videoLayers.restoreAllFrames", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.videoLayers.showAlteredVideo", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.videoLayers.rasterize", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.rasterize.video", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({})"},
    {"layer.videoLayers.newVideoLayerFromFile", R"([["file.saveACopy",{"path":"frame.png"}]])",
     R"({"path":"frame.png"})"},
    {"layer.videoLayers.replaceFootage", R"([["file.saveACopy",{"path":"frame.png"}],["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({"path":"frame.png"})"},
    {"layer.videoLayers.interpretFootage", R"([["layer.videoLayers.newBlankVideoLayer",{}]])",
     R"({"fps":12})"},
    {"layer.videoLayers.reloadFrame", R"([["file.saveACopy",{"path":"frame.png"}],["layer.videoLayers.newVideoLayerFromFile",{"path":"frame.png"}]])",
     R"({})"},
    {"file.import.videoFramesToLayers", R"([["file.saveACopy",{"path":"frame.png"}]])",
     R"({"path":"frame.png"})"},
    {"file.export.renderVideo", R"([["timeline.create",{}]])",
     R"({"dir":"render"})"},
    {"layer.rasterize.layerStyle", R"([["layer.layerStyle.dropShadow",{}]])",
     R"({})"},
    {"image.variables.define", R"([])",
     R"({"defs":[{"name":"v","layer":"@paint","type":"visibility"}]})"},
    {"image.variables.dataSets", R"([["image.variables.define",{"defs":[{"name":"v","layer":"@paint","type":"visibility"}]}]])",
     R"({"dataSets":[{"name":"d","values":[{"variable":"v","kind":"visibility","value":false}]}]})"},
    {"image.applyDataSet", R"([["image.variables.define",{"defs":[{"name":"v","layer":"@paint","type":"visibility"}]}],["image.variables.dataSets",{"dataSets":[{"name":"d","values":[{"variable":"v","kind":"visibility","value":false}]}]}]])",
     R"({"index":0})"},
    {"file.import.variableDataSets", R"([["sweep.writeFile",{"path":"sets.csv","text":"v\nfalse\ntrue\n"}],["image.variables.define",{"defs":[{"name":"v","layer":"@paint","type":"visibility"}]}]])",
     R"({"path":"sets.csv"})"},
    {"file.export.dataSetsAsFiles", R"([["image.variables.define",{"defs":[{"name":"v","layer":"@paint","type":"visibility"}]}],["image.variables.dataSets",{"dataSets":[{"name":"d","values":[{"variable":"v","kind":"visibility","value":false}]}]}]])",
     R"({"dir":"sets"})"},
    {"plugin.reload", R"([])",
     R"({"path":"."})"},
    {"layer.setExpanded", R"([])",
     R"({"layer":"@group"})"},
    {"layer.setEffectsExpanded", R"([["layer.layerStyle.dropShadow",{}]])",
     R"({})"},
    {"layer.setEffectsVisible", R"([["layer.layerStyle.dropShadow",{}]])",
     R"({})"},
    {"layer.layerMask.edit", R"([["layer.layerMask.revealAll",{}]])",
     R"({"density":50})"},
    {"actions.move", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}],["image.adjustments.invert",{}],["actions.stop",{}]])",
     R"({"action":"A","step":0,"to":1})"},
    {"actions.get", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}],["actions.stop",{}]])",
     R"({"action":"A"})"},
    {"actions.stop", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}]])",
     R"({})"},
    {"actions.play", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}],["actions.stop",{}]])",
     R"({"action":"A"})"},
    {"actions.delete", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}],["actions.stop",{}]])",
     R"({"action":"A"})"},
    {"actions.toggle", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}],["actions.stop",{}]])",
     R"({"action":"A"})"},
    {"actions.rename", R"([["actions.record",{"name":"A"}],["image.adjustments.invert",{}],["actions.stop",{}]])",
     R"({"action":"A","name":"B"})"},
    {"paint.backgroundEraser", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"swatches.delete", R"([["swatches.add",{"name":"SW","color":"#123456"}]])",
     R"({"swatch":"SW"})"},
    {"swatches.rename", R"([["swatches.add",{"name":"SW","color":"#123456"}]])",
     R"({"swatch":"SW","name":"SX"})"},
    {"swatches.move", R"([["swatches.add",{"name":"SW","color":"#123456"}]])",
     R"({"swatch":"SW","position":0})"},
    {"swatches.renameGroup", R"([["swatches.newGroup",{"name":"G"}]])",
     R"({"group":"G","name":"H"})"},
    {"swatches.deleteGroup", R"([["swatches.newGroup",{"name":"G"}]])",
     R"({"group":"G"})"},
    {"swatches.use", R"([["swatches.add",{"name":"SW","color":"#123456"}]])",
     R"({"swatch":"SW"})"},
    {"swatches.import", R"([["swatches.add",{"name":"SW","color":"#123456"}],["swatches.export",{"path":"sw.aco"}]])",
     R"({"path":"sw.aco"})"},
    {"paint.cloneStamp", R"([])",
     R"({"points":[[5,5],[15,10]],"source":[2,2]})"},
    {"paint.patternStamp", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.healingBrush", R"([])",
     R"({"points":[[5,5],[15,10]],"source":[2,2]})"},
    {"paint.spotHealing", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.patch", R"([])",
     R"({"offset":[2,2]})"},
    {"paint.contentAwareMove", R"([])",
     R"({"offset":[2,2]})"},
    {"paint.remove", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.dodge", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.burn", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.sponge", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.blur", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.sharpen", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.smudge", R"([])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.historyBrush", R"([["image.adjustments.invert",{}]])",
     R"({"points":[[5,5],[15,10]]})"},
    {"paint.redEye", R"([["paint.stroke",{"points":[[10,10]],"color":"#ff0000","size":6}]])",
     R"({"x":10,"y":10})"},
    {"image.perspectiveCrop", R"([])",
     R"({"corners":[[0,0],[30,2],[28,25],[2,24]]})"},
    {"select.lasso", R"([])",
     R"({"points":[[2,2],[20,3],[10,15]]})"},
    {"select.magneticLasso", R"([])",
     R"({"points":[[2,2],[20,3],[10,15]]})"},
    {"paint.gradient", R"([])",
     R"({"from":[0,0],"to":[30,20]})"},
    {"edit.pasteSpecial.pasteInto", R"([["edit.copy",{}]])",
     R"({})"},
    {"edit.pasteSpecial.pasteOutside", R"([["edit.copy",{}]])",
     R"({})"},
    {"layer.layerStyle.pasteLayerStyle", R"([["layer.layerStyle.dropShadow",{}],["layer.layerStyle.copyLayerStyle",{}],["layer.select",{"layer":"@inner"}]])",
     R"({})"},
    {"layer.rasterize.fillContent", R"([])",
     R"({"layer":"@fill"})"},
    {"layer.ungroupLayers", R"([["layer.select",{"layer":"@group"}]])",
     R"({})"},
    {"layer.new.backgroundFromLayer", R"([["layer.new.layerFromBackground",{}],["layer.select",{"layer":"@paint"}]])",
     R"({})"},
    {"file.revealInFinder", R"([["sweep.savedAs",{"path":"reveal.qvelt"}]])",
     R"({"dryRun":true})"},
    {"file.revert", R"([["sweep.savedAs",{"path":"revert.qvelt"}],["image.adjustments.invert",{}]])",
     R"({})"},
    {"file.saveACopy", R"([])",
     R"({"path":"copy.png"})"},
    {"file.openAs", R"([["file.saveACopy",{"path":"open-as.png"}]])",
     R"({"path":"open-as.png","as":"png"})"},
    {"file.placeEmbedded", R"([["file.saveACopy",{"path":"place.png"}]])",
     R"({"path":"place.png"})"},
    {"file.placeLinked", R"([["file.saveACopy",{"path":"place.png"}]])",
     R"({"path":"place.png"})"},
    {"file.automate.conditionalModeChange", R"([])",
     R"({"to":"grayscale"})"},
    {"file.automate.batch", R"([["file.saveACopy",{"path":"batch-in.png"}]])",
     R"({"steps":[["image.adjustments.invert",{}]],"input":["batch-in.png"],"output":"batch-out"})"},
    {"file.scripts.imageProcessor", R"([["file.saveACopy",{"path":"proc-in.png"}]])",
     R"({"input":["proc-in.png"],"output":"proc-out","format":"png"})"},
    {"file.scripts.loadFilesIntoStack", R"([["file.saveACopy",{"path":"stack-a.png"}]])",
     R"({"paths":["stack-a.png"]})"},
    {"file.export.layersToFiles", R"([])",
     R"({"dir":"layers-out"})"},
    {"view.newGuideLayout", R"([])",
     R"({"columns":2})"},
    {"file.exrParts", R"([["file.saveACopy",{"path":"parts.exr"}]])",
     R"({"path":"parts.exr"})"},
    {"file.openExrParts", R"([["file.saveACopy",{"path":"parts.exr"}]])",
     R"({"path":"parts.exr","part/part 0":true})"},
    {"type.convertToPointText", R"([["type.create",{"text":"Hag","x":4,"y":4,"size":12,"box":[2,2,30,20]}]])",
     R"({})"},
    {"type.loadDefaultTypeStyles", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}],["type.saveDefaultTypeStyles",{}]])",
     R"({})"},
    {"type.characterStyle.duplicate", R"([["type.characterStyle.new",{}]])",
     R"({"id":1})"},
    {"type.characterStyle.delete", R"([["type.characterStyle.new",{}]])",
     R"({"id":1})"},
    {"type.characterStyle.rename", R"([["type.characterStyle.new",{}]])",
     R"({"id":1,"name":"C"})"},
    {"type.characterStyle.set", R"([["type.characterStyle.new",{}]])",
     R"({"id":1,"attrs":{"size":20}})"},
    {"type.characterStyle.redefine", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}],["type.characterStyle.new",{}],["type.characterStyle.apply",{"id":1}],["type.setStyle",{"size":20}]])",
     R"({"id":1})"},
    {"type.paragraphStyle.duplicate", R"([["type.paragraphStyle.new",{}]])",
     R"({"id":1})"},
    {"type.paragraphStyle.delete", R"([["type.paragraphStyle.new",{}]])",
     R"({"id":1})"},
    {"type.paragraphStyle.rename", R"([["type.paragraphStyle.new",{}]])",
     R"({"id":1,"name":"P"})"},
    {"type.paragraphStyle.set", R"([["type.paragraphStyle.new",{}]])",
     R"({"id":1,"attrs":{"size":20}})"},
    {"type.insertText", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}]])",
     R"({"text":"x"})"},
    {"type.hitTest", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}]])",
     R"({"x":6,"y":16})"},
    {"type.caret", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}]])",
     R"({"index":1})"},
    {"type.navigate", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}]])",
     R"({"index":0,"move":"end"})"},
    {"layer.smartObjects.saveContents", R"([["layer.smartObjects.convertToSmartObject",{}],["layer.smartObjects.editContents",{}],["image.adjustments.invert",{}]])",
     R"({})"},
    {"layer.smartObjects.replaceContents", R"([["file.saveACopy",{"path":"so.png"}],["layer.smartObjects.convertToSmartObject",{}]])",
     R"({"path":"so.png"})"},
    {"layer.smartObjects.exportContents", R"([["layer.smartObjects.convertToSmartObject",{}]])",
     R"({"path":"so-out.png"})"},
    {"layer.smartObjects.relinkToFile", R"([["file.saveACopy",{"path":"so.png"}],["layer.smartObjects.convertToSmartObject",{}]])",
     R"({"path":"so.png"})"},
    {"layer.smartObjects.updateModifiedContent", R"([["file.saveACopy",{"path":"so.png"}],["file.placeLinked",{"path":"so.png"}],["image.adjustments.invert",{}],["file.saveACopy",{"path":"so.png"}]])",
     R"({})"},
    {"layer.smartObjects.convertToEmbedded", R"([["file.saveACopy",{"path":"so.png"}],["file.placeLinked",{"path":"so.png"}]])",
     R"({})"},
    {"layer.smartObjects.convertToLinked", R"([["layer.smartObjects.convertToSmartObject",{}]])",
     R"({"path":"linked.qvelt"})"},
    {"layer.smartFilter.disableSmartFilters", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"layer.smartFilter.deleteFilterMask", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"layer.smartFilter.disableFilterMask", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"layer.smartFilter.blendingOptions", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({"opacity":0.5})"},
    {"layer.smartFilter.clearSmartFilters", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"layer.smartFilter.setVisible", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"layer.smartFilter.setParams", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({"params":{"radius":3}})"},
    {"layer.smartFilter.delete", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}]])",
     R"({})"},
    {"layer.smartFilter.move", R"([["layer.smartObjects.convertToSmartObject",{}],["filter.blur.gaussianBlur",{"radius":2}],["filter.blur.gaussianBlur",{"radius":3}]])",
     R"({"index":0,"to":1})"},
    {"select.findLayers", R"([])",
     R"({"name":"pai"})"},
    {"layer.selectLinkedLayers", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.linkLayers",{}]])",
     R"({})"},
    {"layer.distribute.topEdges", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.verticalCenters", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.bottomEdges", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.leftEdges", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.horizontalCenters", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.rightEdges", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.horizontally", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.distribute.vertically", R"([["layer.select",{"layer":"@inner","mode":"add"}],["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.linkLayers", R"([["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({})"},
    {"layer.arrange.reverse", R"([["layer.select",{"layer":"@masked","mode":"add"}]])",
     R"({})"},
    {"layer.renameLayer", R"([])",
     R"({"name":"renamed"})"},
    {"layer.copyToDocument", R"([["file.new",{"width":40,"height":30}],["document.activate",{"document":0}]])",
     R"({"document":1})"},
    {"prefs.set", R"([])",
     R"({"path":"performance.historyStates","value":30})"},
    {"edit.fade", R"([["image.adjustments.invert",{}]])",
     R"({"opacity":50})"},
    {"edit.purge.clipboard", R"([["edit.copy",{}]])",
     R"({})"},
    {"edit.findAndReplaceText", R"([["type.create",{"text":"Hag","x":4,"y":20,"size":12}]])",
     R"({"find":"Hag","replace":"Hog","action":"changeAll"})"},
    {"document.sampleColor", R"([])",
     R"({"x":3,"y":4})"},
    {"view.colorSamplers.add", R"([])",
     R"({"x":3,"y":4})"},
    {"view.colorSamplers.move", R"([["view.colorSamplers.add",{"x":3,"y":4}]])",
     R"({"index":0,"x":5,"y":6})"},
    {"view.colorSamplers.delete", R"([["view.colorSamplers.add",{"x":3,"y":4}]])",
     R"({"index":0})"},
    {"edit.autoAlignLayers", R"([["filter.render.clouds",{}],["layer.duplicate",{}],["layer.select",{"layer":"@paint","mode":"add"}]])",
     R"({"projection":"reposition"})"},
    {"edit.autoBlendLayers", R"([["layer.select",{"layer":"@clipped","mode":"add"}]])",
     R"({"method":"stack"})"},
    {"file.automate.mergeToHdrPro", R"([["file.new",{"width":40,"height":30}]])",
     R"({"useOpenDocuments":true,"exposures":[0,1]})"},
    {"file.automate.cropAndStraightenPhotos", R"([["file.new",{"width":60,"height":40}],["select.rect",{"x":15,"y":10,"width":25,"height":18}],["edit.fillForeground",{}],["select.deselect",{}]])",
     R"({})"},
    {"file.automate.lensCorrection", R"([["file.saveACopy",{"path":"lens-in.png"}]])",
     R"({"input":["lens-in.png"],"output":"lens-out"})"},
    {"filter.vanishingPoint", R"([])",
     R"({"planes":[{"corners":[[2,2],[30,2],[30,25],[2,25]]}]})"},
    {"select.loadSelection", R"([])",
     R"({"channel":0})"},
    {"channel.duplicate", R"([])",
     R"({"channel":0})"},
    {"channel.delete", R"([])",
     R"({"channel":0})"},
    {"channel.rename", R"([])",
     R"({"channel":0,"name":"Renamed"})"},
    {"channel.move", R"([["channel.new",{}]])",
     R"({"channel":0,"to":1})"},
    {"channel.setVisible", R"([])",
     R"({"channel":0})"},
    {"channel.options", R"([])",
     R"({"channel":0,"opacity":30})"},
    {"channel.mergeSpot", R"([["channel.newSpot",{}]])",
     R"({})"},
    {"channel.merge", R"([["image.mode.grayscale",{}],["file.new",{"width":40,"height":30,"mode":"gray"}],["file.new",{"width":40,"height":30,"mode":"gray"}]])",
     R"({"mode":"rgb","documents":[0,1,2],"discardChanges":true})"},
    {"channel.target.slot7", R"([["channel.new",{}],["channel.new",{}],["channel.new",{}]])",
     R"({})"},
    {"channel.target.slot8", R"([["channel.new",{}],["channel.new",{}],["channel.new",{}],["channel.new",{}]])",
     R"({})"},
    {"channel.target.slot9", R"([["channel.new",{}],["channel.new",{}],["channel.new",{}],["channel.new",{}],["channel.new",{}]])",
     R"({})"},
    {"layer.smartObjects.revealInFinder", R"([["file.saveACopy",{"path":"so.png"}],["file.placeLinked",{"path":"so.png"}]])",
     R"({"dryRun":true})"},
    {"layer.layerStyle.createLayer", R"([["layer.layerStyle.dropShadow",{}]])",
     R"({})"},
    {"layer.layerStyle.scaleEffects", R"([["layer.layerStyle.dropShadow",{}]])",
     R"({"scale":200})"},
    {"layer.layerStyle.transferEffects", R"([["layer.layerStyle.dropShadow",{}]])",
     R"({"from":"@paint","to":"@inner"})"},
    {"layer.quickExportAsPng", R"([])",
     R"({"path":"quick-layer.png"})"},
    {"layer.exportAs", R"([])",
     R"({"path":"layer-as.png"})"},
    {"layer.setLabelColor", R"([])",
     R"({"color":"red"})"},
    {"image.mode.colorTable", R"([["image.mode.indexedColor",{}]])",
     R"({"table":"grayscale"})"},
    {"image.mode.bitmap", R"([["image.mode.grayscale",{}]])",
     R"({})"},
    {"image.mode.duotone", R"([["image.mode.grayscale",{}]])",
     R"({})"},
    {"pattern.rename", R"([["edit.definePattern",{"name":"PT"}]])",
     R"({"pattern":"PT","name":"PU"})"},
    {"pattern.delete", R"([["edit.definePattern",{"name":"PT"}]])",
     R"({"pattern":"PT"})"},
    {"pattern.import", R"([["edit.definePattern",{"name":"PT"}],["pattern.export",{"path":"p.pat"}]])",
     R"({"path":"p.pat"})"},
    {"pattern.export", R"([["edit.definePattern",{"name":"PT"}]])",
     R"({"path":"p.pat"})"},
    {"edit.transform.warp", R"([])",
     R"({"style":"arc"})"},
    {"layer.smartObjects.warp", R"([["layer.smartObjects.convertToSmartObject",{}]])",
     R"({"style":"arc"})"},
    {"edit.transform.removeWarpSplit", R"([["layer.smartObjects.convertToSmartObject",{}],["layer.smartObjects.warp",{"style":"arc"}],["edit.transform.warpGrid",{"size":3}]])",
     R"({})"},
    {"edit.transform.warpGrid", R"([["layer.smartObjects.convertToSmartObject",{}],["layer.smartObjects.warp",{"style":"arc"}]])",
     R"({"size":3})"},
    {"layerComp.rename", R"([["layerComp.new",{}]])",
     R"({"name":"C2"})"},
    {"layerComp.setComment", R"([["layerComp.new",{}]])",
     R"({"comment":"c"})"},
    {"layerComp.setOptions", R"([["layerComp.new",{}]])",
     R"({"comment":"c"})"},
    {"layerComp.restoreLastDocumentState", R"([["layerComp.new",{}],["layer.setProps",{"layer":"@paint","visible":false}],["layerComp.apply",{}]])",
     R"({})"},
    {"file.export.layerCompsToFiles", R"([["layerComp.new",{}]])",
     R"({"dir":"comps-out"})"},
    {"layer.new.artboardFromGroup", R"([["layer.select",{"layer":"@group"}]])",
     R"({})"},
    {"layer.artboard.set", R"([["layer.new.artboard",{}]])",
     R"({"name":"AB"})"},
    {"view.clearSelectedArtboardGuides", R"([["layer.new.artboard",{}],["view.newGuide",{"orientation":"vertical","position":10}]])",
     R"({})"},
    {"file.export.artboardsToFiles", R"([["layer.new.artboard",{}]])",
     R"({"dir":"boards-out"})"},
    {"file.export.artboardsToPdf", R"([["layer.new.artboard",{}]])",
     R"({"path":"boards.pdf"})"},
    {"edit.perspectiveWarp", R"([])",
     R"({"planes":[{"src":[[0,0],[20,0],[20,20],[0,20]],"dst":[[1,0],[20,2],[19,20],[0,18]]}]})"},
    {"layer.smartObjects.perspectiveWarp", R"([["layer.smartObjects.convertToSmartObject",{}]])",
     R"({"planes":[{"src":[[0,0],[20,0],[20,20],[0,20]],"dst":[[1,0],[20,2],[19,20],[0,18]]}]})"},
    {"image.analysis.straightenLayer", R"([["image.analysis.rulerTool",{"start":[0,0],"end":[30,5]}]])",
     R"({})"},
    {"count.add", R"([])",
     R"({"x":3,"y":4})"},
    {"count.remove", R"([["count.add",{"x":3,"y":4}]])",
     R"({"index":0})"},
    {"count.move", R"([["count.add",{"x":3,"y":4}]])",
     R"({"index":0,"to":[6,6]})"},
    {"count.clear", R"([["count.add",{"x":3,"y":4}]])",
     R"({})"},
    {"count.deleteGroup", R"([["count.add",{"x":3,"y":4}]])",
     R"({})"},
    {"count.setGroup", R"([["count.add",{"x":3,"y":4}]])",
     R"({"name":"N"})"},
    {"measurementLog.delete", R"([["image.analysis.recordMeasurements",{}]])",
     R"({"all":true})"},
    {"notes.add", R"([])",
     R"({"x":3,"y":4})"},
    {"notes.set", R"([["notes.add",{"x":3,"y":4}]])",
     R"({"index":0,"text":"t"})"},
    {"notes.delete", R"([["notes.add",{"x":3,"y":4}]])",
     R"({"index":0})"},
    {"file.import.notes", R"([["notes.add",{"x":3,"y":4}],["file.saveACopy",{"path":"notes.psd"}]])",
     R"({"path":"notes.psd"})"},
    {"view.thirtyTwoBitPreviewOptions", R"([["image.mode.bits32",{}]])",
     R"({"exposure":1})"},
    {"gradient.presets.stop", R"([])",
     R"({"action":"add","location":0.5})"},
    {"gradient.presets.edit", R"([["gradient.presets.new",{"name":"GP"}]])",
     R"({"action":"rename","preset":"GP","name":"GQ"})"},
    {"pattern.presets.edit", R"([["edit.definePattern",{"name":"PT"}]])",
     R"({"action":"rename","preset":"PT","name":"PU"})"},
    {"style.presets.apply", R"([["layer.layerStyle.dropShadow",{}],["style.presets.new",{"name":"ST"}],["layer.select",{"layer":"@inner"}]])",
     R"({"preset":"ST"})"},
    {"style.presets.edit", R"([["layer.layerStyle.dropShadow",{}],["style.presets.new",{"name":"ST"}]])",
     R"({"action":"rename","preset":"ST","name":"SU"})"},
    {"shape.presets.place", R"([["shape.create",{"rect":[2,2,20,20]}],["shape.presets.new",{"name":"SH"}]])",
     R"({"preset":"SH"})"},
    {"shape.presets.edit", R"([["shape.create",{"rect":[2,2,20,20]}],["shape.presets.new",{"name":"SH"}]])",
     R"({"action":"rename","preset":"SH","name":"SI"})"},
});

const CommandSetUp* command_set_up(std::string_view id) {
  for (const CommandSetUp& row : kCommandSetUps)
    if (row.id == id) return &row;
  return nullptr;
}

// The text with every "@name" replaced by the id of the active document's layer of that
// name (0 when no layer has it).
std::string with_layer_ids(std::string_view text, const Session& s) {
  std::string out(text);
  for (std::size_t at = out.find("\"@"); at != std::string::npos; at = out.find("\"@", at + 1)) {
    const std::size_t end = out.find('"', at + 2);
    if (end == std::string::npos) break;
    const std::string name = out.substr(at + 2, end - at - 2);
    std::string id = "0";
    if (const DocState* st = s.active_state())
      for (const auto& e : st->doc->walk())
        if (e.layer->name == name) id = std::to_string(e.layer->id.value);
    out.replace(at, end + 1 - at, id);
  }
  return out;
}

// Makes the command's own set-up in `s`; an error names the step that failed.
std::expected<void, std::string> make_command_start(Session& s, const CommandSetUp& up) {
  s.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
  DocState& st = s.docs[0];
  st.active_layer = id_of(*st.doc, "paint");
  st.selected = {*st.active_layer};
  const auto steps = json::parse(with_layer_ids(up.steps, s));
  if (!steps || steps->if_array() == nullptr) return std::unexpected("the steps are not a JSON list");
  for (const json::Value& step : *steps->if_array()) {
    const json::Array* call = step.if_array();
    if (call == nullptr || call->size() != 2 || call->at(0).if_string() == nullptr || !call->at(1).is_object())
      return std::unexpected("a step is not [command, parameters]");
    const std::string& id = *call->at(0).if_string();
    const json::Object& params = *call->at(1).if_object();
    const std::string* path = params.count("path") ? params.at("path").if_string() : nullptr;
    if (id == "sweep.writeFile") {
      const std::string* text = params.count("text") ? params.at("text").if_string() : nullptr;
      if (path == nullptr || text == nullptr) return std::unexpected("sweep.writeFile needs a path and a text");
      std::ofstream(*path, std::ios::binary) << *text;
      continue;
    }
    if (id == "sweep.savedAs") {
      if (path == nullptr || s.active_state() == nullptr) return std::unexpected("sweep.savedAs needs a path");
      if (auto r = s.execute("file.saveACopy", call->at(1)); !r) return std::unexpected(r.error().message());
      s.active_state()->path = (std::filesystem::current_path() / *path).string();
      continue;
    }
    if (auto r = s.execute(id, call->at(1)); !r) return std::unexpected(id + ": " + r.error().message());
  }
  return {};
}

// The parameters of one case on a command's own set-up: its parameters with the case's
// keys laid over them.
json::Value own_params(const CommandSetUp& up, const Session& s, const json::Value& overlay) {
  auto base = json::parse(with_layer_ids(up.params, s));
  json::Object out = base && base->if_object() != nullptr ? *base->if_object() : json::Object{};
  if (const json::Object* o = overlay.if_object())
    for (const auto& [key, value] : *o) out.insert_or_assign(key, value);
  return json::Value(std::move(out));
}

// The commands for which no state can be made here, each with what it needs.
constexpr auto kNoSetUp = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"edit.presets.migratePresets",
     "needs a presets or preferences file of another installation to merge"},
    {"plugin.install",
     "needs a WebAssembly plug-in module, which the plug-in tests compile from C and this test does not build"},
    {"plugin.remove",
     "needs an installed plug-in, which needs a WebAssembly module this test does not build"},
    {"plugin.run",
     "needs an installed plug-in, which needs a WebAssembly module this test does not build"},
    {"gradient.presets.importGrd",
     "needs a .grd gradient file, a format the program reads but does not write"},
    {"file.automate.vezuzovare",
     "needs overlapping photos with matching detail; the small documents the test makes give the aligner none"},
});

std::string_view no_set_up_reason(std::string_view id) {
  for (const auto& [listed, why] : kNoSetUp)
    if (listed == id) return why;
  return {};
}

// The first set-up on which the command succeeds with {}; nothing when none does.
std::optional<std::size_t> set_up_for(std::string_view id) {
  const std::vector<StartState>& ups = start_states();
  for (std::size_t k = 0; k < ups.size(); ++k) {
    Session s;
    if (!make_start(s, ups[k])) continue;
    if (s.dispatch(id, json::Value(json::Object{}), false)) return k;
  }
  return std::nullopt;
}

// ---- plain JSON values of stated types --------------------------------------------------

// The JSON type of a value as a field's stated types name it (record::json_type); 0 for
// null.
std::uint8_t json_type_of(const json::Value& v) {
  namespace t = record::json_type;
  if (v.if_bool() != nullptr) return t::boolean;
  if (v.if_number() != nullptr) return t::number;
  if (v.if_string() != nullptr) return t::string;
  if (v.if_array() != nullptr) return t::sequence;
  if (v.if_object() != nullptr) return t::map;
  return 0;
}

// The values of every JSON type the sweeps send, with how the record reader names each.
struct TypedValue {
  json::Value value;
  std::string_view named;
};
const std::array<TypedValue, 5>& typed_values() {
  static const std::array<TypedValue, 5> values{{
      {json::Value(true), "boolean `true`"},
      {json::Value("x"), "string \"x\""},
      {json::Value(json::Array{json::Value(1)}), "sequence"},
      {json::Value(json::Object{{"a", json::Value(1)}}), "map"},
      {json::Value(-1.5), "floating point `-1.5`"},
  }};
  return values;
}

// For a field of plain JSON values whose types are stated: a value of another type (the
// first from `from` on, round the list) and the refusal's text after the command's prefix,
// "`key`: invalid type: <value>, expected <each type taken, joined by " or ">" (empty for a
// field whose handler refuses such a value with its own text); nothing for a field of any
// other kind or one that takes every type.
std::optional<std::pair<json::Value, std::string>> outside_stated_types(
    const commands::ParamField& f, std::size_t from) {
  namespace t = record::json_type;
  if (f.kind != commands::ParamField::Kind::Json || f.takes == 0) return std::nullopt;
  static constexpr std::pair<std::uint8_t, std::string_view> kExpected[] = {
      {t::boolean, "a boolean"},
      {t::number, "f64"},
      {t::string, "a string"},
      {t::sequence, "a sequence"},
      {t::map, "a map"}};
  std::string expected;
  for (const auto& [type, words] : kExpected)
    if ((f.takes & type) != 0) expected += (expected.empty() ? "" : " or ") + std::string(words);
  const auto& values = typed_values();
  for (std::size_t i = 0; i < values.size(); ++i) {
    const TypedValue& v = values[(from + i) % values.size()];
    if ((f.takes & json_type_of(v.value)) != 0) continue;
    if (f.own_type_rule) return std::pair{v.value, std::string()};
    return std::pair{v.value, "`" + std::string(f.name) + "`: invalid type: " +
                                  std::string(v.named) + ", expected " + expected};
  }
  return std::nullopt;
}

// The fields of plain JSON values of the program's commands that take a value of any JSON
// type, each with why no set of types is stated for it; every other such field states the
// types it takes (its notation, or Param::takes), and the sweeps below refuse the others.
// A row with the key alone stands for that key of every command.
struct AnyTypeField {
  std::string_view id;  // empty: every command
  std::string_view key;
  std::string_view why;
};

// Why a field takes any JSON type. A key naming what to act on is judged by its lookup: a
// value of another type names nothing, and is refused (when it is) with the not-found
// text of that lookup, not the record reader's.
constexpr std::string_view kNamesWhatToActOn =
    "names what to act on (a layer, document, channel, path, pattern, preset, style, sampler, "
    "action or data set): "
    "its lookup judges a value of another type";
constexpr std::string_view kChannelTarget =
    "the channel target (\"pixels\", \"mask\", \"quickMask\" or {\"channel\":i}), read by the "
    "target's own rule";
constexpr std::string_view kPreferenceValue =
    "the value of the preference named by \"path\": of that preference's own type, judged by its "
    "reader";
constexpr std::string_view kPluginSettings =
    "handed on whole to the plug-in, whose own settings say what it takes";

const auto kAnyTypeFields = std::to_array<AnyTypeField>({
    {"", "target", kChannelTarget},
    {"", "layer", kNamesWhatToActOn},
    {"", "layers", kNamesWhatToActOn},
    {"", "document", kNamesWhatToActOn},
    {"edit.defineCustomShape", "path", kNamesWhatToActOn},
    {"edit.fill", "pattern", kNamesWhatToActOn},
    {"file.automate.createDroplet", "action", kNamesWhatToActOn},
    {"filter.distort.displace", "mapDocument", kNamesWhatToActOn},
    {"filter.distort.displace", "mapLayer", kNamesWhatToActOn},
    {"gradient.presets.apply", "preset", kNamesWhatToActOn},
    {"gradient.presets.select", "preset", kNamesWhatToActOn},
    {"image.adjustments.matchColor", "sourceLayer", kNamesWhatToActOn},
    {"layer.copyToDocument", "source", kNamesWhatToActOn},
    {"image.applyDataSet", "name", kNamesWhatToActOn},
    {"image.applyImage", "maskDocument", kNamesWhatToActOn},
    {"image.applyImage", "maskLayer", kNamesWhatToActOn},
    {"image.calculations", "maskDocument", kNamesWhatToActOn},
    {"image.calculations", "maskLayer", kNamesWhatToActOn},
    {"image.calculations", "source1Channel", kNamesWhatToActOn},
    {"image.calculations", "source1Document", kNamesWhatToActOn},
    {"image.calculations", "source1Layer", kNamesWhatToActOn},
    {"image.calculations", "source2Channel", kNamesWhatToActOn},
    {"image.calculations", "source2Document", kNamesWhatToActOn},
    {"image.calculations", "source2Layer", kNamesWhatToActOn},
    {"layer.layerStyle.bevelEmboss", "texture", kNamesWhatToActOn},
    {"layer.vectorMask.currentPath", "name", kNamesWhatToActOn},
    {"layer.vectorMask.fromPath", "name", kNamesWhatToActOn},
    {"paint.bucket", "pattern", kNamesWhatToActOn},
    {"plugin.run", "params", kPluginSettings},
    {"prefs.set", "value", kPreferenceValue},
    {"select.saveSelection", "channel", kNamesWhatToActOn},
    {"type.characterStyle.apply", "id", kNamesWhatToActOn},
    {"type.characterStyle.clearOverride", "id", kNamesWhatToActOn},
    {"type.characterStyle.delete", "id", kNamesWhatToActOn},
    {"type.characterStyle.duplicate", "id", kNamesWhatToActOn},
    {"type.characterStyle.list", "id", kNamesWhatToActOn},
    {"type.characterStyle.new", "id", kNamesWhatToActOn},
    {"type.characterStyle.redefine", "id", kNamesWhatToActOn},
    {"type.characterStyle.rename", "id", kNamesWhatToActOn},
    {"type.characterStyle.set", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.apply", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.clearOverride", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.delete", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.duplicate", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.list", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.new", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.redefine", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.rename", "id", kNamesWhatToActOn},
    {"type.paragraphStyle.set", "id", kNamesWhatToActOn},
    {"view.colorSamplers.add", "index", kNamesWhatToActOn},
    {"view.colorSamplers.delete", "index", kNamesWhatToActOn},
    {"view.colorSamplers.move", "index", kNamesWhatToActOn},
});

const AnyTypeField* any_type_field(std::string_view id, std::string_view key) {
  for (const AnyTypeField& row : kAnyTypeFields)
    if (row.key == key && (row.id.empty() || row.id == id)) return &row;
  return nullptr;
}

// The program's own rows (the built-in lists, not the rows other tests of this program
// register for themselves), each once.
std::vector<const CommandSpec*> program_specs() {
  std::vector<const CommandSpec*> out;
  std::set<std::string_view> seen;
  for (const commands::SpecsFn specs : commands::builtin_families())
    for (const CommandSpec& spec : specs())
      if (const CommandSpec* found = find(spec.id);
          found != nullptr && seen.insert(found->id).second)
        out.push_back(found);
  return out;
}

// Every field of plain JSON values that takes any type is listed with its reason, and every
// row of the list names such a field (or, for a key of every command, at least one).
TEST(CoreCmdsFuzzTest, EveryFieldTakingAnyJsonTypeIsListedWithItsReason) {
  std::vector<std::string> unlisted;
  std::set<const AnyTypeField*> used;
  std::size_t stated = 0, any = 0;
  for (const CommandSpec* spec : program_specs()) {
    if (spec->schema == nullptr) continue;
    for (const commands::ParamField& f : spec->schema->fields) {
      if (f.kind != commands::ParamField::Kind::Json) continue;
      if (f.takes != 0) {
        ++stated;
        continue;
      }
      ++any;
      if (const AnyTypeField* row = any_type_field(spec->id, f.name))
        used.insert(row);
      else
        unlisted.push_back(std::string(spec->id) + " " + std::string(f.name) + ":" +
                           std::string(f.shown));
    }
  }
  RecordProperty("fields of stated types", static_cast<int>(stated));
  RecordProperty("fields of any type", static_cast<int>(any));
  std::cout << stated << " fields of plain JSON values state their types; " << any
            << " take any type\n";
  std::string list;
  for (const std::string& m : unlisted) list += "\n  " + m;
  EXPECT_TRUE(unlisted.empty()) << unlisted.size()
                                << " fields take any JSON type without a reason:" << list;
  for (const AnyTypeField& row : kAnyTypeFields) {
    EXPECT_TRUE(used.contains(&row))
        << row.id << " " << row.key << " names no field taking any type";
    EXPECT_FALSE(row.why.empty()) << row.id << " " << row.key;
  }
}

// ---- the notation beside the stated types ----------------------------------------------

// Whether `text` is a decimal number ("0", "-1.5").
bool decimal(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::size_t dot = text.find('.');
  auto digits = [](std::string_view d) {
    return !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos;
  };
  return dot == std::string_view::npos
             ? digits(text)
             : digits(text.substr(0, dot)) && digits(text.substr(dot + 1));
}

// The JSON types a summary's notation of a value shows (record::json_type bits), read as
// the summaries write them: up to a default ("=…"), the "?" of an optional value or a note
// in parentheses, alternatives at "|" outside brackets and quotes, each "[…]" (a list),
// "{…}" (an object), a quoted word list, bool, a range "lo..hi" with or without a unit, a
// number word (number, px, deg, …) or a text word (str, name, …). Nothing when any
// alternative is none of these, or is a quoted colour ("#rrggbb", which colour readers take
// as a list too): such a notation is not compared.
std::uint8_t notation_types(std::string_view shown) {
  namespace t = record::json_type;
  // "char" is a position counted in characters.
  static constexpr std::string_view kNumbers[] = {
      "number", "f64", "i32", "u32", "u64",     "int", "n",  "i",      "j",   "index", "level",
      "id",     "px",  "%",   "deg", "degrees", "pt",  "mm", "factor", "ppi", "char"};
  static constexpr std::string_view kTexts[] = {"str",    "string", "text", "name",
                                                "folder", "file",   "path"};
  std::vector<std::string_view> alternatives;
  std::size_t depth = 0, start = 0, end = shown.size();
  bool quoted = false;
  for (std::size_t i = 0; i < shown.size() && end == shown.size(); ++i) {
    const char c = shown[i];
    if (quoted) {
      quoted = c != '"';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '(' && depth == 0 && i > 0 && shown[i - 1] == ' ') {
      end = i - 1;
    } else if (c == '[' || c == '{' || c == '(') {
      ++depth;
    } else if (c == ']' || c == '}' || c == ')') {
      if (depth-- == 0) return 0;
    } else if (depth == 0 && c == '=') {
      end = i;
    } else if (depth == 0 && c == '?') {
      const std::string_view rest = shown.substr(i + 1);
      if (!rest.empty() && !rest.starts_with('=') && !rest.starts_with(" (")) return 0;
      end = i;
    } else if (depth == 0 && c == '|') {
      alternatives.push_back(shown.substr(start, i - start));
      start = i + 1;
    }
  }
  if (quoted || (depth != 0 && end == shown.size())) return 0;
  alternatives.push_back(shown.substr(start, end - start));
  std::uint8_t types = 0;
  for (std::string_view a : alternatives) {
    while (a.starts_with(' ')) a.remove_prefix(1);
    while (a.ends_with(' ')) a.remove_suffix(1);
    auto one = [&](char open, char close) {
      if (a.size() < 2 || a.front() != open || a.back() != close) return false;
      std::size_t d = 0;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == '[' || a[i] == '{') ++d;
        if ((a[i] == ']' || a[i] == '}') && (d == 0 || (--d == 0 && i + 1 != a.size())))
          return false;
      }
      return d == 0;
    };
    const std::size_t dots = a.find("..");
    std::string_view hi = dots == std::string_view::npos ? std::string_view() : a.substr(dots + 2);
    if (const std::size_t space = hi.find(' '); space != std::string_view::npos)
      hi = hi.substr(0, space);
    if (hi.ends_with('%')) hi.remove_suffix(1);
    if (one('[', ']')) {
      types |= t::sequence;
    } else if (one('{', '}')) {
      types |= t::map;
    } else if (a.size() >= 2 && a.front() == '"' && a.back() == '"') {
      const std::string_view inside = a.substr(1, a.size() - 2);
      if (inside.starts_with('#') || inside.find_first_of("\"[]{}") != std::string_view::npos)
        return 0;
      types |= t::string;
    } else if (a == "bool" || a == "true" || a == "false") {
      types |= t::boolean;
    } else if (a == "null") {
    } else if (std::ranges::find(kNumbers, a) != std::end(kNumbers) || decimal(a) ||
               (dots != std::string_view::npos && decimal(a.substr(0, dots)) && decimal(hi))) {
      types |= t::number;
    } else if (std::ranges::find(kTexts, a) != std::end(kTexts)) {
      types |= t::string;
    } else {
      return 0;
    }
  }
  return types;
}

// The notation the summary shows for `key`: the text after "\"key\":" up to the next
// comma or closing brace outside brackets and quotes; empty when the summary names no such
// key.
std::string_view summary_notation(std::string_view summary, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\":";
  for (std::size_t at = summary.find(quoted); at != std::string_view::npos;
       at = summary.find(quoted, at + 1)) {
    if (at > 0 && summary[at - 1] != '{' && summary[at - 1] != ',' && summary[at - 1] != ' ')
      continue;
    const std::size_t from = at + quoted.size();
    std::size_t depth = 0, i = from;
    for (bool in_quotes = false; i < summary.size(); ++i) {
      const char c = summary[i];
      if (in_quotes) {
        in_quotes = c != '"';
        continue;
      }
      if (c == '"')
        in_quotes = true;
      else if (c == '[' || c == '{' || c == '(')
        ++depth;
      else if ((c == ',' || c == '}') && depth == 0)
        break;
      else if (c == ']' || c == '}' || c == ')')
        --depth;
    }
    return summary.substr(from, i - from);
  }
  return {};
}

// The JSON types a field states take in every form its notation shows, in the schema and in
// the summary its command lists: no summary shows a value its command refuses for its type.
// The notation is this test's own reading of the summaries' words (notation_types above).
TEST(CoreCmdsFuzzTest, TheStatedJsonTypesOfAFieldTakeEveryFormItsSummaryShows) {
  namespace t = record::json_type;
  // The reading itself, on a few notations.
  EXPECT_EQ(notation_types("[x,y]? (view centre)"), t::sequence);
  EXPECT_EQ(notation_types(R"(n|"default")"), t::number | t::string);
  EXPECT_EQ(notation_types("0.5..5000 px"), t::number);
  EXPECT_EQ(notation_types(R"("#rrggbb"|[r,g,b])"), 0);
  EXPECT_EQ(notation_types(R"("work"|saved path name|{…path}?)"), 0);
  EXPECT_EQ(notation_types(R"(id?| "layers":[id,…]?)"), 0);
  EXPECT_EQ(summary_notation(R"({"a":[x,y]?,"b":"p|q"="p" (note, more),"c":{…}})", "b"),
            R"("p|q"="p" (note, more))");
  std::vector<std::string> narrower;
  std::size_t compared = 0;
  for (const CommandSpec* spec : program_specs()) {
    if (spec->schema == nullptr) continue;
    for (const commands::ParamField& f : spec->schema->fields) {
      if (f.kind != commands::ParamField::Kind::Json || f.takes == 0) continue;
      for (std::string_view notation : {f.shown, summary_notation(spec->params, f.name)}) {
        const std::uint8_t shows = notation_types(notation);
        if (shows == 0) continue;
        ++compared;
        if ((shows & ~f.takes) != 0)
          narrower.push_back(std::string(spec->id) + " " + std::string(f.name) + ": " +
                             std::string(notation));
      }
    }
  }
  std::string list;
  for (const std::string& m : narrower) list += "\n  " + m;
  EXPECT_TRUE(narrower.empty()) << narrower.size()
                                << " fields refuse a type their notation shows:" << list;
  EXPECT_GT(compared, 0u);
}

// The sweep's case of one unknown key.
constexpr std::size_t kUnknownKeyCase = 2;

// Whether dispatch judges every key of the command's parameters: its row checks its keys
// strictly (the filters' and adjustments') or refuses unknown keys. The other rows ignore a
// key no record of theirs reads, many of them as their commands say ("the caller's
// parameters are ignored").
bool judges_every_key(const CommandSpec& spec) {
  return spec.schema != nullptr && (spec.has(kStrictParams) || spec.has(kRefusesUnknownKeys));
}

// The command sweep: every registered command, on a fresh copy of the state on which it
// succeeds at its defaults (its own set-up where it has one, else the first shared state
// on which it succeeds with nothing), with its defaults ({}, or its own set-up's
// parameters), with unknown keys (every command meets one; refused, one unknown key with
// "unknown parameter `{key}`", by every command whose keys dispatch judges,
// judges_every_key), and with each key its summary names given a value of a
// wrong type and a number outside its range (or a huge or negative one where the summary
// gives none), laid over those parameters; a field of plain JSON values whose types are
// stated is given a value of another type, which is refused with the record reader's text.
// Every answer keeps what run_checked checks: a refusal has a text and changes nothing, a
// success leaves documents that hold together and an undo step that gives back the document
// it replaced. A success that leaves the
// document as it was records no step (unless its command is listed in kNoOpSteps and the
// run is the case its rule names, in_its_rule_case) and does
// not answer "changed": true, and a success moves the brush-preset counter (which makes the
// preset store write the presets back) exactly when it leaves the brush presets other than
// they were. Every command succeeds at its defaults on its state, or is listed in kNoSetUp
// with what it needs. The cases follow the test scale.
TEST(CoreCmdsFuzzTest, TheCommandSweepMeetsEveryCommandWithBadParameters) {
  const FuzzFolder folder;
  const std::array<json::Value, 5> wrong{json::Value(true), json::Value("x"), json::Value(json::Array{json::Value(1)}),
                                         json::Value(json::Object{{"a", json::Value(1)}}), json::Value(-1.5)};
  const std::array<json::Value, 3> huge{json::Value(-1), json::Value(1e300), json::Value(-1e300)};
  std::size_t at = 0, ran = 0, succeeded = 0, sanctioned = 0, own = 0, typed_refusals = 0, reading_by_hand = 0;
  std::vector<std::string> no_op_steps, false_changes, without_set_up, unexplained, failed_set_ups,
      listed_but_run, wrongly_typed, brush_counter;
  std::vector<std::size_t> per_set_up(start_states().size(), 0);
  // The program's own rows: the built-in lists, not the rows other tests of this program
  // register for themselves.
  std::vector<CommandSpec> program;
  for (const commands::SpecsFn specs : commands::builtin_families())
    for (CommandSpec& spec : specs()) program.push_back(std::move(spec));
  for (const CommandSpec& listed : program) {
    const CommandSpec& spec = *find(listed.id);
    if (spools(spec.id)) continue;
    const CommandSetUp* mine = command_set_up(spec.id);
    const std::optional<std::size_t> up = mine != nullptr ? std::nullopt : set_up_for(spec.id);
    const std::string_view why = no_set_up_reason(spec.id);
    if (mine != nullptr) {
      ++own;
    } else if (up) {
      ++per_set_up[*up];
    } else {
      without_set_up.push_back(std::string(spec.id) + ": " + std::string(why));
      if (why.empty()) unexplained.push_back(std::string(spec.id));
    }
    if ((mine != nullptr || up) && !why.empty()) listed_but_run.push_back(std::string(spec.id));
    const StartState& set_up = start_states()[up.value_or(0)];
    const std::string set_up_name = mine != nullptr ? "its own set-up" : std::string(set_up.name);
    // The keys of each case, laid over the set-up's parameters.
    std::vector<json::Value> cases{json::Value(json::Object{}),
                                   json::Value(json::Object{{"zzzUnknown", json::Value(1)}, {"", json::Value("x")}}),
                                   json::Value(json::Object{{"zzzUnknown", json::Value(1)}})};
    // The refusal a case must meet (after the command's prefix; empty: any text); none: no
    // refusal asked. A key no command declares is refused by every command, naming it.
    std::vector<std::optional<std::string>> refusals(cases.size());
    if (judges_every_key(spec)) {
      refusals[1] = std::string();
      refusals[kUnknownKeyCase] = "unknown parameter `zzzUnknown`";
    } else {
      ++reading_by_hand;
    }
    const std::vector<std::string> keys = keys_of(spec.id);
    for (std::size_t k = kCommonKeys; k < keys.size(); ++k) {
      const commands::ParamField* f = schema_field(spec.id, keys[k]);
      const json::Value& bad = wrong[(at + k) % wrong.size()];
      // A text field takes any text, a JSON field any value unless its types are stated:
      // then a value of another type is refused with the record reader's text.
      const bool takes_any = f != nullptr && f->kind == commands::ParamField::Kind::Json;
      if (!takes_any) {
        cases.push_back(json::Value(json::Object{{keys[k], bad}}));
      } else if (auto outside = outside_stated_types(*f, at + k)) {
        cases.push_back(json::Value(json::Object{{keys[k], std::move(outside->first)}}));
        refusals.resize(cases.size());
        refusals.back() = std::move(outside->second);
      }
      if (f != nullptr && f->min && f->max) {
        cases.push_back(json::Value(json::Object{{keys[k], json::Value(*f->min - 1)}}));
        cases.push_back(json::Value(json::Object{{keys[k], json::Value(*f->max + 1)}}));
      } else {
        cases.push_back(json::Value(json::Object{{keys[k], huge[(at + k) % huge.size()]}}));
      }
    }
    for (std::size_t c = 0; c < cases.size(); ++c) {
      // The defaults ({}) always run: they are the case each set-up was chosen for; so does
      // the unknown key, which every command meets.
      if (!testing::keep_case(at++) && c != 0 && c != kUnknownKeyCase) continue;
      const json::Value& overlay = cases[c];
      // Canvas and target sizes beyond a small canvas are their own tests (a 300000-pixel
      // side would take the sweep minutes).
      if (spec.id.starts_with("image.") || spec.id == "file.new" || spec.id == "file.automate.contactSheetII")
        if (const json::Object* o = overlay.if_object(); o != nullptr && o->size() == 1 &&
                                                         beyond_float_range(overlay) == false)
          if (const json::Number* n = o->begin()->second.if_number(); n != nullptr && std::fabs(n->as_f64()) > 4096)
            continue;
      Session s;
      if (mine != nullptr) {
        const auto made = make_command_start(s, *mine);
        ASSERT_TRUE(made.has_value()) << spec.id << ": its set-up failed at " << made.error();
      } else {
        ASSERT_TRUE(make_start(s, set_up));
      }
      json::Value params = mine != nullptr ? own_params(*mine, s, overlay) : overlay;
      const std::string shown = std::string(spec.id) + " " + json::write_compact(params);
      SCOPED_TRACE(shown + " on " + set_up_name);
      const std::shared_ptr<const Document> before = s.active_state()->doc;
      const std::size_t steps = s.active_state()->history.undo_.size();
      const std::vector<brush::BrushPreset> brushes = brush_state(s).brush_presets;
      const std::uint64_t brush_revision = s.tool.brush_presets_revision;
      const bool in_case = in_its_rule_case(s, spec, params);
      bool unbounded = false;
      std::optional<json::Value> answer;
      std::string refusal;
      ASSERT_TRUE(run_checked(s, spec.id, std::move(params), unbounded, &answer, &refusal));
      ++ran;
      if (c == 0 && mine != nullptr && !answer) failed_set_ups.push_back(shown);
      if (c < refusals.size() && refusals[c]) {
        ++typed_refusals;
        const std::string want =
            "invalid parameters for `" + std::string(spec.id) + "`: " + *refusals[c];
        if (answer)
          wrongly_typed.push_back(shown + " answered " +
                                  json::write_compact(*answer).substr(0, 200));
        else if (!refusals[c]->empty() && refusal != want)
          wrongly_typed.push_back(shown + " refused with " + refusal + "\n    wanted " + want);
      }
      if (!answer) continue;
      ++succeeded;
      if ((s.tool.brush_presets_revision != brush_revision) != (brush_state(s).brush_presets != brushes))
        brush_counter.push_back(shown + (s.tool.brush_presets_revision != brush_revision ? ": moved, presets kept"
                                                                                        : ": kept, presets changed"));
      const DocState* st = s.active_state();
      if (st == nullptr || st->doc->id != before->id || !documents_equal(*st->doc, *before)) continue;
      if (st->history.undo_.size() > steps) {
        if (no_op_step(spec.id) == nullptr)
          no_op_steps.push_back(shown);
        else if (!in_case)
          no_op_steps.push_back(shown + ", outside the case its rule names");
        else
          ++sanctioned;
      } else if (const json::Object* o = answer->if_object(); o != nullptr && o->count("changed") &&
                                                                    o->at("changed") == json::Value(true)) {
        false_changes.push_back(shown);
      }
    }
  }
  EXPECT_GT(ran, program.size() / 8);
  RecordProperty("cases", static_cast<int>(ran));
  RecordProperty("successes", static_cast<int>(succeeded));
  RecordProperty("listed unchanged steps", static_cast<int>(sanctioned));
  RecordProperty("commands reading their parameters by hand", static_cast<int>(reading_by_hand));
  std::string counts = "\n  its own set-up: " + std::to_string(own);
  for (std::size_t k = 0; k < per_set_up.size(); ++k)
    counts += "\n  " + std::string(start_states()[k].name) + ": " + std::to_string(per_set_up[k]);
  std::string missing;
  for (const std::string& m : without_set_up) missing += "\n  " + m;
  std::cout << "commands succeeding at their defaults, by the state they need:" << counts << "\n"
            << without_set_up.size() << " commands without a state on which they succeed at their defaults:" << missing
            << "\n";
  std::string list;
  for (const std::string& m : no_op_steps) list += "\n  " + m;
  EXPECT_TRUE(no_op_steps.empty()) << no_op_steps.size() << " successes that changed nothing recorded a step:" << list;
  list.clear();
  for (const std::string& m : false_changes) list += "\n  " + m;
  EXPECT_TRUE(false_changes.empty()) << false_changes.size() << " successes that changed nothing answered "
                                     << "\"changed\": true:" << list;
  list.clear();
  for (const std::string& m : brush_counter) list += "\n  " + m;
  EXPECT_TRUE(brush_counter.empty()) << brush_counter.size() << " successes whose brush-preset counter did not "
                                     << "follow a change of the brush presets:" << list;
  list.clear();
  for (const std::string& m : unexplained) list += "\n  " + m;
  EXPECT_TRUE(unexplained.empty()) << "commands without a set-up or a reason:" << list;
  list.clear();
  for (const std::string& m : failed_set_ups) list += "\n  " + m;
  EXPECT_TRUE(failed_set_ups.empty()) << "commands refused on their own set-up:" << list;
  list.clear();
  for (const std::string& m : listed_but_run) list += "\n  " + m;
  EXPECT_TRUE(listed_but_run.empty()) << "commands listed without a set-up that have one:" << list;
  list.clear();
  for (const std::string& m : wrongly_typed) list += "\n  " + m;
  EXPECT_TRUE(wrongly_typed.empty())
      << wrongly_typed.size() << " of " << typed_refusals
      << " values outside a field's stated JSON types and unknown keys not refused as the record reader "
      << "and dispatch refuse them:" << list;
  EXPECT_GT(typed_refusals, 0u);
}

// Every row of the set-up table and of the list without one names a registered command
// once.
// Values that name nothing for a key of each target field kind: another JSON type, an id
// that names nothing, odd text.
std::vector<json::Value> naming_nothing(commands::TargetKind kind) {
  using TK = commands::TargetKind;
  switch (kind) {
    case TK::Plane:
      return {json::Value("zz"), json::Value(7), json::Value(json::Object{{"channel", json::Value(424242)}})};
    case TK::Layer:
    case TK::Channel:
    case TK::Path:
    case TK::Document:
    case TK::Preset:
      return {json::Value(true), json::Value(424242), json::Value("zz")};
    case TK::Layers:
      return {json::Value(true), json::Value("zz"), json::Value(json::Array{json::Value(424242)}),
              json::Value(json::Array{json::Value("zz")})};
    case TK::None:
      break;
  }
  return {};
}

// Every key of every program command declared with a target field kind, given a value that
// names nothing on the state where its command succeeds at its defaults, is refused and
// changes nothing: a target that names nothing is never read as the active one.
TEST(CoreCmdsFuzzTest, EveryTargetKeyThatNamesNothingIsRefused) {
  const FuzzFolder folder;
  std::vector<std::string> accepted;
  std::size_t ran = 0;
  std::vector<CommandSpec> program;
  for (const commands::SpecsFn specs : commands::builtin_families())
    for (CommandSpec& spec : specs()) program.push_back(std::move(spec));
  for (const CommandSpec& listed : program) {
    const CommandSpec& spec = *find(listed.id);
    if (spools(spec.id) || spec.schema == nullptr) continue;
    const CommandSetUp* mine = command_set_up(spec.id);
    const std::optional<std::size_t> up = mine != nullptr ? std::nullopt : set_up_for(spec.id);
    for (const commands::TargetKey& target : spec.schema->targets) {
      for (const json::Value& bad : naming_nothing(target.kind)) {
        const json::Value overlay(json::Object{{std::string(target.name), bad}});
        Session s;
        if (mine != nullptr)
          ASSERT_TRUE(make_command_start(s, *mine).has_value()) << spec.id;
        else
          ASSERT_TRUE(make_start(s, start_states()[up.value_or(0)]));
        json::Value params = mine != nullptr ? own_params(*mine, s, overlay) : overlay;
        const std::string shown = std::string(spec.id) + " " + json::write_compact(params);
        SCOPED_TRACE(shown);
        bool unbounded = false;
        std::optional<json::Value> answer;
        ASSERT_TRUE(run_checked(s, spec.id, std::move(params), unbounded, &answer));
        ++ran;
        if (answer) accepted.push_back(shown);
      }
    }
  }
  std::string list;
  for (const std::string& a : accepted) list += "\n  " + a;
  EXPECT_TRUE(accepted.empty()) << accepted.size() << " of " << ran << " targets naming nothing accepted:" << list;
  EXPECT_GT(ran, 0u);
}

TEST(CoreCmdsFuzzTest, TheSetUpTablesNameRegisteredCommandsOnce) {
  std::set<std::string_view> seen;
  for (const CommandSetUp& row : kCommandSetUps) {
    EXPECT_NE(find(row.id), nullptr) << row.id;
    EXPECT_TRUE(seen.insert(row.id).second) << row.id << " listed twice";
  }
  for (const auto& [id, why] : kNoSetUp) {
    EXPECT_NE(find(id), nullptr) << id;
    EXPECT_FALSE(why.empty()) << id;
    EXPECT_TRUE(seen.insert(id).second) << id << " listed twice";
  }
}

// ---- the parameter rules ------------------------------------------------------------------

// A value of another JSON type for a field of the command's record: a text for a flag, a
// number or an id, a number for a text, a text for a list of integers.
json::Value another_type(const commands::ParamField& f) {
  using Kind = commands::ParamField::Kind;
  switch (f.kind) {
    case Kind::Text:
    case Kind::Words:
      return json::Value(7);
    case Kind::Bool:
    case Kind::Number:
    case Kind::I32:
    case Kind::U32:
    case Kind::U64:
    case Kind::Layer:
    case Kind::IntGrid:
      return json::Value("x");
    case Kind::Json:
      break;
  }
  return json::Value();
}

// A value of a field's own type that its command takes: its lowest number, its first word,
// the paint layer.
json::Value valid_value(const commands::ParamField& f, LayerId paint) {
  using Kind = commands::ParamField::Kind;
  switch (f.kind) {
    case Kind::Bool:
      return json::Value(true);
    case Kind::Number:
    case Kind::I32:
    case Kind::U32:
    case Kind::U64:
      return json::Value(f.min ? std::max(*f.min, std::min(1.0, f.max.value_or(1.0))) : 1.0);
    case Kind::Words:
      return f.words.empty() ? json::Value() : json::Value(f.words.front());
    case Kind::Text:
      return json::Value(f.fallback.empty() ? std::string("a") : std::string(f.fallback));
    case Kind::Layer:
      return json::Value(paint.value);
    case Kind::Json:
    case Kind::IntGrid:
      break;
  }
  return json::Value();
}

// Every field of every command with a parameter record, given a value of another JSON
// type on a document where the command can run, is refused (with the record reader's
// "invalid type" message, "no such layer" for a layer id, or the command's own text for a
// field it reads by its own rule) and changes nothing. A field of plain JSON values whose
// types are stated is refused with the record reader's very text, before anything else is
// judged.
TEST(CoreCmdsFuzzTest, AGivenValueOfAnotherTypeIsRefused) {
  const FuzzFolder folder;
  std::vector<std::string> accepted, other, misworded;
  std::size_t refusals = 0, stated = 0;
  for (const CommandSpec& spec : registry().specs) {
    if (spec.schema == nullptr || spools(spec.id)) continue;
    for (std::size_t k = 0; k < spec.schema->fields.size(); ++k) {
      const commands::ParamField& field = spec.schema->fields[k];
      const auto outside = outside_stated_types(field, k + spec.id.size());
      const json::Value wrong = outside ? outside->first : another_type(field);
      if (wrong.is_null()) continue;
      SCOPED_TRACE(std::string(spec.id) + " " + std::string(field.name));
      Session s;
      s.add_document(rich_document(ColorMode::Rgb, SampleType::U8));
      s.docs[0].active_layer = id_of(*s.docs[0].doc, "paint");
      s.docs[0].selected = {*s.docs[0].active_layer};
      json::Object params;
      for (const commands::ParamField& other_field : spec.schema->fields)
        if (other_field.required && other_field.name != field.name)
          if (json::Value v = valid_value(other_field, *s.docs[0].active_layer); !v.is_null())
            params.insert_or_assign(std::string(other_field.name), std::move(v));
      params.insert_or_assign(std::string(field.name), wrong);
      const Frozen before = freeze(s);
      auto r = s.execute(spec.id, json::Value(std::move(params)));
      if (r) {
        accepted.push_back(std::string(spec.id) + " " + std::string(field.name));
        continue;
      }
      const std::string message = r.error().message();
      EXPECT_FALSE(message.empty());
      EXPECT_TRUE(unchanged(s, before)) << message;
      if (outside && !outside->second.empty()) {
        ++stated;
        const std::string want =
            "invalid parameters for `" + std::string(spec.id) + "`: " + outside->second;
        if (message != want)
          misworded.push_back(std::string(spec.id) + " " + std::string(field.name) + ": " +
                              message + "\n    wanted " + want);
      }
      if (message.find(std::string(field.name)) != std::string::npos || message.find("no such layer") != std::string::npos)
        ++refusals;
      else
        other.push_back(std::string(spec.id) + " " + std::string(field.name) + ": " + message);
    }
  }
  // The cases refused for another reason before the field was read (the command's enable
  // test on this document, a required value the sweep cannot make up, a path that names no
  // file) are listed with their reason: for those the rule is not judged here.
  std::string others;
  for (const std::string& a : other) others += "\n  " + a;
  std::cout << refusals << " values of another type refused by their field; " << other.size()
            << " cases refused before the field was judged:" << others << "\n";
  std::string list;
  for (const std::string& a : accepted) list += "\n  " + a;
  EXPECT_TRUE(accepted.empty()) << accepted.size() << " values of another type accepted:" << list;
  EXPECT_GT(refusals, 0u);
  list.clear();
  for (const std::string& m : misworded) list += "\n  " + m;
  EXPECT_TRUE(misworded.empty())
      << misworded.size() << " of " << stated
      << " values outside a field's stated JSON types refused with another text:" << list;
  EXPECT_GT(stated, 0u);
}

// Keys that commands read by their own rules, each given a value of another JSON type (or,
// for a key naming what to act on, one that names nothing) beside parameters on which the
// command succeeds: the command is refused with the record reader's text or the command's
// own "not found" text and changes nothing. Where two keys name the target, the one that
// wins does not make the other go unread.
struct LenientKeyCase {
  std::string_view id;
  std::string_view steps;    // the set-up, as in kCommandSetUps; empty: the command's row there
  std::string_view params;   // parameters on which the command succeeds (with the row's: unused)
  std::string_view overlay;  // the key laid over them
  std::string_view refusal;  // how the refusal's text begins, after the command's prefix
};

constexpr std::string_view kAddSwatch = R"([["swatches.add",{"name":"SW","color":"#123456"}]])";
constexpr std::string_view kOneSlice = R"([["slice.new",{"rect":[0,0,10,10]}]])";
constexpr std::string_view kStrokePoints = R"({"points":[[5,5],[15,10]]})";
constexpr std::string_view kBatchRun =
    R"({"steps":[["image.adjustments.invert",{}]],"input":["batch-in.png"],"output":"batch-out"})";

constexpr std::string_view kSwatchFile =
    R"([["swatches.add",{"name":"SW","color":"#123456"}],["swatches.export",{"path":"sw.aco"}]])";
constexpr std::string_view kAddStop = R"({"action":"add","location":0.5})";
constexpr std::string_view kOnePattern = R"([["edit.definePattern",{"name":"PT"}]])";
constexpr std::string_view kRenameByIndex = R"({"action":"rename","kind":"patterns","index":0,"newName":"PU"})";
constexpr std::string_view kVanishingClone =
    R"({"planes":[{"corners":[[2,2],[30,2],[30,25],[2,25]]}],"clone":[{"source":[5,5],"points":[[10,10],[12,12]]}]})";

const auto kLenientKeyCases = std::to_array<LenientKeyCase>({
    // Transform Selection's reference point is a word or [x, y].
    {"select.transformSelection", "[]", R"({"dx":2})", R"({"reference":5})",
     "`reference`: invalid type: integer `5`, expected a string or a sequence"},
    {"select.transformSelection", "[]", R"({"dx":2})", R"({"reference":true})",
     "`reference`: invalid type: boolean `true`, expected a string or a sequence"},
    {"select.transformSelection", "[]", R"({"rotate":10})", R"({"reference":{"x":1}})",
     "`reference`: invalid type: map, expected a string or a sequence"},
    // A swatch's name wins over an index given beside it, and the index is still judged.
    {"swatches.rename", kAddSwatch, R"({"swatch":"SW","name":"SX"})", R"({"index":"x"})",
     "`index` must be a non-negative integer"},
    {"swatches.delete", kAddSwatch, R"({"swatch":"SW"})", R"({"index":-1})", "`index` must be a non-negative integer"},
    {"swatches.move", kAddSwatch, R"({"swatch":"SW","position":0})", R"({"index":1.5})",
     "`index` must be a non-negative integer"},
    {"swatches.use", kAddSwatch, R"({"swatch":"SW"})", R"({"index":100000})", "no swatch at index 100000 (the panel has "},
    {"swatches.delete", kAddSwatch, R"({"swatch":["SW"]})", R"({"index":"x"})", "`index` must be a non-negative integer"},
    {"swatches.delete", kAddSwatch, R"({"swatch":["SW"]})", R"({"index":100000})",
     "no swatch at index 100000 (the panel has "},
    // A slice list wins over "slice" and "number", which must still name a slice.
    {"slice.delete", kOneSlice, R"({"number":1})", R"({"slices":"x"})",
     "`slices`: invalid type: string \"x\", expected a sequence"},
    {"slice.delete", kOneSlice, R"({"number":1})", R"({"slices":5})",
     "`slices`: invalid type: integer `5`, expected a sequence"},
    {"slice.delete", kOneSlice, R"({"slices":[1]})", R"({"number":9})", "no slice number 9"},
    {"slice.delete", kOneSlice, R"({"slices":[1]})", R"({"slice":9})", "no slice with id 9"},
    {"slice.delete", kOneSlice, R"({"slices":[1]})", R"({"number":"x"})",
     "`number`: invalid type: string \"x\", expected f64"},
    {"slice.set", kOneSlice, R"({"slice":1,"name":"S"})", R"({"number":true})",
     "`number`: invalid type: boolean `true`, expected f64"},
    // Save for Web's "slices" is a word.
    {"file.export.saveForWebLegacy", "[]", "{}", R"({"slices":5})",
     "`slices`: invalid type: integer `5`, expected a string"},
    // Fill's history index is judged whatever the contents.
    {"edit.fill", "[]", R"({"contents":"black"})", R"({"state":"x"})",
     "`state`: invalid type: string \"x\", expected u64"},
    {"edit.fill", "[]", R"({"contents":"white"})", R"({"state":[0]})",
     "`state`: invalid type: sequence, expected u64"},
    // The output format of Batch, Image Processor, a droplet and the Lens Correction batch is
    // a text.
    {"file.automate.batch", R"([["file.saveACopy",{"path":"batch-in.png"}]])", kBatchRun, R"({"format":5})",
     "`format`: invalid type: integer `5`, expected a string"},
    {"file.scripts.imageProcessor", R"([["file.saveACopy",{"path":"proc-in.png"}]])",
     R"({"input":["proc-in.png"],"output":"proc-out","format":"png"})", R"({"format":{"a":1}})",
     "`format`: invalid type: map, expected a string"},
    {"file.automate.createDroplet", "[]", R"({"path":"sweep.qvdroplet","steps":[["image.adjustments.invert",{}]]})",
     R"({"format":[1]})", "`format`: invalid type: sequence, expected a string"},
    {"file.automate.lensCorrection", R"([["file.saveACopy",{"path":"lens-in.png"}]])",
     R"({"input":["lens-in.png"],"output":"lens-out"})", R"({"format":true})",
     "`format`: invalid type: boolean `true`, expected a string"},
    // A stroke's brush numbers are numbers and its "brush" an object.
    {"paint.stroke", "[]", kStrokePoints, R"({"hardness":"x"})", "`hardness`: invalid type: string \"x\", expected f64"},
    {"paint.stroke", "[]", kStrokePoints, R"({"brush":5})", "`brush`: invalid type: integer `5`, expected a map"},
    {"paint.pencil", "[]", kStrokePoints, R"({"brush":true})", "`brush`: invalid type: boolean `true`, expected a map"},
    {"paint.mixerBrush", "[]", kStrokePoints, R"({"brush":[1]})", "`brush`: invalid type: sequence, expected a map"},
    {"paint.colorReplacement", "[]", kStrokePoints, R"({"brush":"soft"})",
     "`brush`: invalid type: string \"soft\", expected a map"},
    {"paint.backgroundEraser", "[]", kStrokePoints, R"({"hardness":true})",
     "`hardness`: invalid type: boolean `true`, expected f64"},
    {"paint.backgroundEraser", "[]", kStrokePoints, R"({"brush":5})", "`brush`: invalid type: integer `5`, expected a map"},
    {"paint.cloneStamp", "[]", R"({"points":[[5,5],[15,10]],"source":[2,2]})", R"({"hardness":"x"})",
     "`hardness`: invalid type: string \"x\", expected f64"},
    {"paint.dodge", "[]", kStrokePoints, R"({"size":true})", "`size`: invalid type: boolean `true`, expected f64"},
    {"paint.smudge", "[]", kStrokePoints, R"({"opacity":"x"})", "`opacity`: invalid type: string \"x\", expected f64"},
    // A swatch file's, a layer export's and a package's format is a text; left out, it is
    // taken from the path or the command's default.
    {"swatches.export", kAddSwatch, R"({"path":"sw.aco"})", R"({"format":5})",
     "`format`: invalid type: integer `5`, expected a string"},
    {"swatches.import", kSwatchFile, R"({"path":"sw.aco"})", R"({"format":true})",
     "`format`: invalid type: boolean `true`, expected a string"},
    {"file.export.layersToFiles", "[]", R"({"dir":"layers-out"})", R"({"format":5})",
     "`format`: invalid type: integer `5`, expected a string"},
    {"file.package", R"([["sweep.savedAs",{"path":"pkg-src.qvelt"}]])", R"({"dir":"pkg"})", R"({"format":[1]})",
     "`format`: invalid type: sequence, expected a string"},
    // A stop, preset or list position is a number whatever the action reads.
    {"gradient.fill.stop", R"([["layer.newFillLayer.gradient",{}]])", kAddStop, R"({"index":"x"})",
     "`index`: invalid type: string \"x\", expected u64"},
    {"gradient.presets.stop", "[]", kAddStop, R"({"index":true})",
     "`index`: invalid type: boolean `true`, expected u64"},
    // So is the kind of stop a word.
    {"gradient.fill.stop", R"([["layer.newFillLayer.gradient",{}]])", kAddStop, R"({"kind":5})",
     "`kind`: invalid type: integer `5`, expected a string"},
    {"gradient.presets.stop", "[]", kAddStop, R"({"kind":true})",
     "`kind`: invalid type: boolean `true`, expected a string"},
    {"gradient.presets.edit", R"([["gradient.presets.new",{"name":"GP"}]])", R"({"action":"rename","preset":"GP","name":"GQ"})",
     R"({"index":"x"})", "`index`: invalid type: string \"x\", expected u64"},
    {"pattern.presets.edit", R"([["edit.definePattern",{"name":"PT"}]])", R"({"action":"rename","preset":"PT","name":"PU"})",
     R"({"index":[0]})", "`index`: invalid type: sequence, expected u64"},
    {"style.presets.edit", R"([["layer.layerStyle.dropShadow",{}],["style.presets.new",{"name":"ST"}]])",
     R"({"action":"rename","preset":"ST","name":"SU"})", R"({"index":{"a":1}})", "`index`: invalid type: map, expected u64"},
    {"shape.presets.edit", R"([["shape.create",{"rect":[2,2,20,20]}],["shape.presets.new",{"name":"SH"}]])",
     R"({"action":"rename","preset":"SH","name":"SI"})", R"({"index":"0"})",
     "`index`: invalid type: string \"0\", expected u64"},
    {"tool.presets.edit", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])",
     R"({"action":"rename","preset":"TP","name":"TQ"})", R"({"index":false})",
     "`index`: invalid type: boolean `false`, expected u64"},
    {"edit.presets.presetManager", R"([["edit.definePattern",{"name":"PT"}]])",
     R"({"action":"rename","kind":"patterns","name":"PT","newName":"PU"})", R"({"index":"x"})",
     "`index`: invalid type: string \"x\", expected u64"},
    // The manager's other keys are judged whatever the action and whichever key names the
    // preset: a name beside an index, the action, the kind, the new name, the new place.
    {"edit.presets.presetManager", kOnePattern, kRenameByIndex, R"({"name":5})",
     "`name`: invalid type: integer `5`, expected a string"},
    {"edit.presets.presetManager", kOnePattern, kRenameByIndex, R"({"name":[0]})",
     "`name`: invalid type: sequence, expected a string"},
    {"edit.presets.presetManager", kOnePattern, kRenameByIndex, R"({"action":true})",
     "`action`: invalid type: boolean `true`, expected a string"},
    {"edit.presets.presetManager", kOnePattern, "{}", R"({"action":7})",
     "`action`: invalid type: integer `7`, expected a string"},
    {"edit.presets.presetManager", kOnePattern, "{}", R"({"kind":{"a":1}})", "`kind`: invalid type: map, expected a string"},
    {"edit.presets.presetManager", kOnePattern, kRenameByIndex, R"({"newName":5})",
     "`newName`: invalid type: integer `5`, expected a string"},
    {"edit.presets.presetManager", kOnePattern, R"({"action":"move","kind":"patterns","index":0,"to":0})",
     R"({"to":"1"})", "`to`: invalid type: string \"1\", expected u64"},
    // A layer's new name is a text; left out or blank it has the command's own refusal.
    {"layer.renameLayer", "[]", R"({"name":"N"})", R"({"name":5})", "`name`: invalid type: integer `5`, expected a string"},
    {"layer.renameLayer", "[]", R"({"name":"N"})", R"({"name":{"a":1}})", "`name`: invalid type: map, expected a string"},
    // Levels and Curves: each number of a channel is a number, each channel's settings an
    // object (Levels) or a list of points (Curves), named with the object they sit in.
    {"image.adjustments.levels", "[]", "{}", R"({"inBlack":"5"})", "`inBlack`: invalid type: string \"5\", expected f64"},
    {"image.adjustments.levels", "[]", "{}", R"({"gamma":[1]})", "`gamma`: invalid type: sequence, expected f64"},
    {"image.adjustments.levels", "[]", "{}", R"({"red":{"gamma":true}})",
     "red: `gamma`: invalid type: boolean `true`, expected f64"},
    {"image.adjustments.levels", "[]", "{}", R"({"gray":5})", "`gray`: invalid type: integer `5`, expected a map"},
    {"image.adjustments.levels", "[]", "{}", R"({"blue":[1]})", "`blue`: invalid type: sequence, expected a map"},
    {"image.adjustments.curves", "[]", "{}", R"({"points":"x"})",
     "`points`: invalid type: string \"x\", expected a sequence"},
    {"image.adjustments.curves", "[]", "{}", R"({"gray":7})", "`gray`: invalid type: integer `7`, expected a sequence"},
    {"image.adjustments.curves", "[]", "{}", R"({"green":{"a":1}})", "`green`: invalid type: map, expected a sequence"},
    // The other kinds read by the same rules.
    {"image.adjustments.posterize", "[]", "{}", R"({"levels":"8"})", "`levels`: invalid type: string \"8\", expected f64"},
    {"image.adjustments.colorBalance", "[]", "{}", R"({"shadows":[1,2,"3"]})",
     "`shadows`: invalid type: string \"3\", expected f64"},
    {"image.adjustments.colorBalance", "[]", "{}", R"({"shadows":5})", "`shadows`: invalid type: integer `5`, expected a sequence"},
    {"image.adjustments.brightnessContrast", "[]", "{}", R"({"legacy":1})",
     "`legacy`: invalid type: integer `1`, expected a boolean"},
    {"image.adjustments.hueSaturation", "[]", "{}", R"({"greens":3})", "`greens`: invalid type: integer `3`, expected a map"},
    {"image.adjustments.hueSaturation", "[]", "{}", R"({"reds":{"hue":"x"}})",
     "reds: `hue`: invalid type: string \"x\", expected f64"},
    {"image.adjustments.photoFilter", "[]", "{}", R"({"filter":3})", "`filter`: invalid type: integer `3`, expected a string"},
    {"image.adjustments.channelMixer", "[]", "{}", R"({"red":"x"})", "`red`: invalid type: string \"x\", expected a sequence"},
    {"image.adjustments.gradientMap", "[]", "{}", R"({"stops":"x"})", "`stops`: invalid type: string \"x\", expected a sequence"},
    // Commands that read their records leniently before, on their own set-ups.
    {"edit.autoAlignLayers", "", "", R"({"projection":5})", "`projection`: invalid type: integer `5`, expected a string"},
    {"edit.autoAlignLayers", "", "", R"({"geometricCorrection":"yes"})",
     "`geometricCorrection`: invalid type: string \"yes\", expected a boolean"},
    {"edit.autoBlendLayers", "", "", R"({"seamlessTones":"x"})",
     "`seamlessTones`: invalid type: string \"x\", expected a boolean"},
    {"edit.autoBlendLayers", "", "", R"({"method":[1]})", "`method`: invalid type: sequence, expected a string"},
    {"file.automate.mergeToHdrPro", "", "", R"({"removeGhosts":"x"})",
     "`removeGhosts`: invalid type: string \"x\", expected a boolean"},
    {"file.automate.mergeToHdrPro", "", "", R"({"gamma":true})", "`gamma`: invalid type: boolean `true`, expected f64"},
    {"paint.redEye", "", "", R"({"layer":"x"})", "no such layer"},
    {"edit.transform.warp", "", "", R"({"layer":true})", "no such layer"},
    {"view.thirtyTwoBitPreviewOptions", "", "", R"({"exposure":"x"})", "`exposure`: invalid type: string \"x\", expected f64"},
    {"view.thirtyTwoBitPreviewOptions", "", "", R"({"method":5})", "`method`: invalid type: integer `5`, expected a string"},
    {"file.openExrParts", "", "", R"({"precomp":"x"})", "`precomp`: invalid type: string \"x\", expected a boolean"},
    // A clone source's and the overlay's flags and numbers.
    {"cloneSource.set", "[]", "{}", R"({"flipH":"yes"})", "`flipH`: invalid type: string \"yes\", expected a boolean"},
    {"cloneSource.set", "[]", "{}", R"({"select":0})", "`select`: invalid type: integer `0`, expected a boolean"},
    {"cloneSource.set", "[]", "{}", R"({"rotation":"90"})", "`rotation`: invalid type: string \"90\", expected f64"},
    {"cloneSource.overlay", "[]", "{}", R"({"show":1})", "`show`: invalid type: integer `1`, expected a boolean"},
    {"cloneSource.overlay", "[]", "{}", R"({"opacity":[50]})", "`opacity`: invalid type: sequence, expected f64"},
    {"cloneSource.overlay", "[]", "{}", R"({"blend":5})", "`blend`: invalid type: integer `5`, expected a string"},
    // A vector mask's flags: given of another type they neither set nor toggle the flag.
    {"layer.vectorMask.add", "[]", "{}", R"({"hide":"yes"})", "`hide`: invalid type: string \"yes\", expected a boolean"},
    {"layer.vectorMask.edit", "", "", R"({"linked":0})", "`linked`: invalid type: integer `0`, expected a boolean"},
    {"layer.vectorMask.edit", "", "", R"({"density":"50"})", "`density`: invalid type: string \"50\", expected f64"},
    {"layer.vectorMask.enabled", "", "", R"({"enabled":"off"})",
     "`enabled`: invalid type: string \"off\", expected a boolean"},
    {"layer.vectorMask.linked", "", "", R"({"linked":[true]})", "`linked`: invalid type: sequence, expected a boolean"},
    // A colour table's list of colours is a sequence and its entries a map.
    {"image.mode.colorTable", R"([["image.mode.indexedColor",{}]])", R"({"table":"grayscale"})", R"({"colors":5})",
     "`colors`: invalid type: integer `5`, expected a sequence"},
    {"image.mode.colorTable", R"([["image.mode.indexedColor",{}]])", R"({"table":"grayscale"})", R"({"entries":"x"})",
     "`entries`: invalid type: string \"x\", expected a map"},
    // A Vanishing Point clone's brush numbers are numbers.
    {"filter.vanishingPoint", "[]", kVanishingClone, R"({"clone":[{"source":[5,5],"points":[[10,10],[12,12]],"hardness":"x"}]})",
     "clone 0: `hardness`: invalid type: string \"x\", expected f64"},
    {"filter.vanishingPoint", "[]", kVanishingClone, R"({"clone":[{"source":[5,5],"points":[[10,10],[12,12]],"size":true}]})",
     "clone 0: `size`: invalid type: boolean `true`, expected f64"},
    {"filter.vanishingPoint", "[]", kVanishingClone, R"({"clone":[{"source":[5,5],"points":[[10,10],[12,12]],"opacity":[1]}]})",
     "clone 0: `opacity`: invalid type: sequence, expected f64"},
    // The warp's mesh commands read their record whole: a layer named by a text is refused.
    {"edit.transform.warpGrid", "", "", R"({"layer":"x"})", "no such layer"},
    {"edit.transform.removeWarpSplit", "", "", R"({"layer":true})", "no such layer"},
    // A warp's flag and amounts are of their own types.
    {"edit.transform.warp", "", "", R"({"vertical":"yes"})", "`vertical`: invalid type: string \"yes\", expected a boolean"},
    {"edit.transform.warp", "", "", R"({"bend":"20"})", "`bend`: invalid type: string \"20\", expected f64"},
    // The channel commands' flags are booleans.
    {"channel.duplicate", "", "", R"({"invert":1})", "`invert`: invalid type: integer `1`, expected a boolean"},
    {"channel.newSpot", "[]", "{}", R"({"fromSelection":"no"})",
     "`fromSelection`: invalid type: string \"no\", expected a boolean"},
    {"select.loadSelection", "", "", R"({"invert":[true]})", "`invert`: invalid type: sequence, expected a boolean"},
    {"select.editInQuickMaskMode", "[]", "{}", R"({"on":"on"})", "`on`: invalid type: string \"on\", expected a boolean"},
    // A smart filter's switches and blend: of another type they neither toggle nor pass.
    {"layer.smartFilter.setVisible", "", "", R"({"visible":"no"})", "`visible`: invalid type: string \"no\", expected a boolean"},
    {"layer.smartFilter.disableSmartFilters", "", "", R"({"enabled":0})",
     "`enabled`: invalid type: integer `0`, expected a boolean"},
    {"layer.smartFilter.disableFilterMask", "", "", R"({"enabled":[false]})",
     "`enabled`: invalid type: sequence, expected a boolean"},
    {"layer.smartFilter.blendingOptions", "", "", R"({"blend":5})", "`blend`: invalid type: integer `5`, expected a string"},
    {"layer.smartFilter.blendingOptions", "", "", R"({"opacity":"50"})", "`opacity`: invalid type: string \"50\", expected f64"},
    // A new preset's name and group are texts; the restore and apply flags are booleans.
    {"gradient.presets.new", "[]", R"({"name":"GP"})", R"({"name":5})", "`name`: invalid type: integer `5`, expected a string"},
    {"pattern.presets.new", "[]", R"({"name":"PT"})", R"({"name":[1]})", "`name`: invalid type: sequence, expected a string"},
    {"style.presets.new", R"([["layer.layerStyle.dropShadow",{}]])", R"({"name":"ST"})", R"({"group":true})",
     "`group`: invalid type: boolean `true`, expected a string"},
    {"shape.presets.new", R"([["shape.create",{"rect":[2,2,20,20]}]])", R"({"name":"SH"})", R"({"name":{"a":1}})",
     "`name`: invalid type: map, expected a string"},
    {"gradient.presets.reset", "[]", "{}", R"({"append":"yes"})", "`append`: invalid type: string \"yes\", expected a boolean"},
    {"shape.presets.reset", "[]", "{}", R"({"append":1})", "`append`: invalid type: integer `1`, expected a boolean"},
    {"style.presets.reset", "[]", "{}", R"({"append":[true]})", "`append`: invalid type: sequence, expected a boolean"},
    {"gradient.presets.select", R"([["gradient.presets.new",{"name":"GP"}]])", R"({"preset":"GP"})",
     R"({"applyToLayer":"no"})", "`applyToLayer`: invalid type: string \"no\", expected a boolean"},
    {"pattern.presets.select", R"([["edit.definePattern",{"name":"PT"}]])", R"({"pattern":"PT"})",
     R"({"applyToLayer":0})", "`applyToLayer`: invalid type: integer `0`, expected a boolean"},
    {"tool.presets.new", "[]", R"({"tool":"brush","name":"TP"})", R"({"includeColor":"yes"})",
     "`includeColor`: invalid type: string \"yes\", expected a boolean"},
    // Merge to HDR Pro's files are a list or a folder, its ghost base an index.
    {"file.automate.mergeToHdrPro", "", "", R"({"paths":5})", "`paths`: invalid type: integer `5`, expected a string or a sequence"},
    {"file.automate.mergeToHdrPro", "", "", R"({"ghostBase":"0"})", "`ghostBase`: invalid type: string \"0\", expected f64"},
    // Displace's map file is a path, never passed over for the open document.
    {"filter.distort.displace", "", "", R"({"mapPath":5})", "`mapPath`: invalid type: integer `5`, expected a string"},
    // Save for Web's page switch and slice numbers, the Mixer Brush's sampling switch.
    {"file.export.saveForWebLegacy", "[]", "{}", R"({"html":"yes"})", "`html`: invalid type: string \"yes\", expected a boolean"},
    {"file.export.saveForWebLegacy", "[]", "{}", R"({"numbers":5})", "`numbers`: invalid type: integer `5`, expected a sequence"},
    {"paint.mixerBrush", "[]", kStrokePoints, R"({"sampleAllLayers":1})",
     "`sampleAllLayers`: invalid type: integer `1`, expected a boolean"},
    // Contact Sheet II's switches.
    {"file.automate.contactSheetII", "", "", R"({"caption":"no"})", "`caption`: invalid type: string \"no\", expected a boolean"},
    {"file.automate.contactSheetII", "", "", R"({"autoSpacing":0})", "`autoSpacing`: invalid type: integer `0`, expected a boolean"},
    {"file.automate.contactSheetII", "", "", R"({"flatten":[true]})", "`flatten`: invalid type: sequence, expected a boolean"},
    {"file.automate.contactSheetII", "", "", R"({"placeAcrossFirst":"no"})",
     "`placeAcrossFirst`: invalid type: string \"no\", expected a boolean"},
    {"file.automate.contactSheetII", "", "", R"({"rotateForBestFit":1})",
     "`rotateForBestFit`: invalid type: integer `1`, expected a boolean"},
    // Its sizes, counts and spacings are numbers, its units, mode and font words.
    {"file.automate.contactSheetII", "", "", R"({"width":"8"})", "`width`: invalid type: string \"8\", expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"height":true})", "`height`: invalid type: boolean `true`, expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"resolution":[300]})", "`resolution`: invalid type: sequence, expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"columns":"5"})", "`columns`: invalid type: string \"5\", expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"rows":{"a":1}})", "`rows`: invalid type: map, expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"autoSpacing":false,"horizontal":"3"})",
     "`horizontal`: invalid type: string \"3\", expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"vertical":false})", "`vertical`: invalid type: boolean `false`, expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"fontSize":"12"})", "`fontSize`: invalid type: string \"12\", expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"depth":"16"})", "`depth`: invalid type: string \"16\", expected f64"},
    {"file.automate.contactSheetII", "", "", R"({"units":5})", "`units`: invalid type: integer `5`, expected a string"},
    {"file.automate.contactSheetII", "", "", R"({"font":["Inter"]})", "`font`: invalid type: sequence, expected a string"},
    {"file.automate.contactSheetII", "", "", R"({"mode":true})", "`mode`: invalid type: boolean `true`, expected a string"},
    // The Mixer Brush's percentages are numbers.
    {"paint.mixerBrush", "[]", kStrokePoints, R"({"wet":"50"})", "`wet`: invalid type: string \"50\", expected f64"},
    {"paint.mixerBrush", "[]", kStrokePoints, R"({"load":true})", "`load`: invalid type: boolean `true`, expected f64"},
    {"paint.mixerBrush", "[]", kStrokePoints, R"({"mix":[50]})", "`mix`: invalid type: sequence, expected f64"},
    {"paint.mixerBrush", "[]", kStrokePoints, R"({"flow":{"a":1}})", "`flow`: invalid type: map, expected f64"},
    // A tool preset's new name and the edit's action are texts; the preset to select is named
    // by a text, any other value naming none.
    {"tool.presets.edit", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])",
     R"({"action":"rename","preset":"TP","name":"TQ"})", R"({"name":5})", "`name`: invalid type: integer `5`, expected a string"},
    {"tool.presets.edit", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])",
     R"({"action":"rename","preset":"TP","name":"TQ"})", R"({"name":["TQ"]})",
     "`name`: invalid type: sequence, expected a string"},
    {"tool.presets.edit", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])", R"({"action":"delete","preset":"TP"})",
     R"({"action":true})", "`action`: invalid type: boolean `true`, expected a string"},
    {"tool.presets.select", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])", R"({"preset":"TP"})",
     R"({"preset":5})", "no tool preset 5 (see tool.presets.list)"},
    {"tool.presets.select", R"([["tool.presets.new",{"tool":"brush","name":"TP"}]])", R"({"preset":"TP"})",
     R"({"preset":["TP"]})", "no tool preset [\"TP\"] (see tool.presets.list)"},
});

TEST(CoreCmdsFuzzTest, KeysReadByTheirCommandsRefuseAValueOfAnotherType) {
  const FuzzFolder folder;
  for (const LenientKeyCase& c : kLenientKeyCases) {
    const CommandSetUp* own = c.steps.empty() ? command_set_up(c.id) : nullptr;
    ASSERT_TRUE(own != nullptr || !c.steps.empty()) << c.id << " has no set-up of its own";
    const CommandSetUp up = own != nullptr ? *own : CommandSetUp{c.id, c.steps, c.params};
    SCOPED_TRACE(std::string(c.id) + " " + std::string(c.params) + " with " + std::string(c.overlay));
    {
      // The parameters alone succeed: the refusal below is the key's.
      Session s;
      const auto made = make_command_start(s, up);
      ASSERT_TRUE(made.has_value()) << made.error();
      auto r = s.dispatch(c.id, own_params(up, s, json::Value(json::Object{})), false);
      ASSERT_TRUE(r.has_value()) << r.error().message();
    }
    Session s;
    const auto made = make_command_start(s, up);
    ASSERT_TRUE(made.has_value()) << made.error();
    const Frozen before = freeze(s);
    auto r = s.dispatch(c.id, own_params(up, s, *json::parse(c.overlay)), false);
    if (r) {
      ADD_FAILURE() << "accepted: " << json::write_compact(r->value);
      continue;
    }
    const std::string want = "invalid parameters for `" + std::string(c.id) + "`: " + std::string(c.refusal);
    EXPECT_TRUE(r.error().message().starts_with(want)) << r.error().message() << "\nwanted " << want;
    EXPECT_TRUE(unchanged(s, before)) << r.error().message();
  }
}

}  // namespace core_cmds_fuzz_test
}  // namespace brevanto
