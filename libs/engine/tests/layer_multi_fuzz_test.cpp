// Bad input through dispatch to the commands that select, group, delete and duplicate
// layers, over documents of every colour mode and depth, without layers, nested deeply,
// locked, holding artboards at the edge of the 32-bit range or names in many scripts.
// Every call must end in a refusal that leaves the document, its selection and its history
// as they were, or in a sound result: a selection change records nothing, an edit records
// one undo step that undo and redo walk both ways, and the repaint damage reported by the
// command, undo and redo covers every pixel a re-render shows changed.
//
// Then hand-made edits whose damage is checked against a re-render: clipping groups,
// pass-through groups holding adjustment layers, and effects reaching far outside their
// layer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "deep_chain.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "edit_checks.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "layer_builders.hpp"
#include "render_diff.hpp"

namespace brevanto {
namespace layer_multi_fuzz_test {

using layer_builders::drop_shadow;
using layer_builders::group;
using layer_builders::invert_layer;
using layer_builders::outer_glow;
using layer_builders::outside_stroke;
using layer_builders::pixels;
using Rgba = layer_builders::Colour;

constexpr std::uint32_t kWidth = 64, kHeight = 48;
// Canvases larger than this (a duplicated artboard may widen the canvas to 300000 pixels)
// are not rendered to check the damage.
constexpr std::uint64_t kMaxRenderedArea = std::uint64_t{1} << 20;

// ---- Documents --------------------------------------------------------------------------

Layer board(std::string_view name, const Rect& r, LayerList children = {}) {
  Layer l = group(name, std::move(children), BlendMode::Normal, true);
  l.content.get<LayerContent::Group>().artboard = comps::Artboard{r, {}, ""};
  return l;
}

// A Background, pixel layers, a clipping group, a collapsed normal group and an expanded
// pass-through group holding an adjustment layer, in the document's layer format.
Document layered(ColorMode mode, SampleType depth) {
  Document d = Document::with_background("layered", kWidth, kHeight, mode, depth,
                                         Color{ColorMode::Rgb, {0.8f, 0.7f, 0.6f, 0}, 1});
  const PixelFormat f = layer_pixel_format(d);
  d.layers.push_back(pixels("Sky", {4, 4, 30, 20}, {0.2f, 0.4f, 0.9f, 1}, f));
  Layer clip = pixels("Sky copy", {0, 10, 64, 16}, {1, 1, 0, 0.5f}, f);
  clip.clipped = true;
  d.layers.push_back(std::move(clip));
  d.layers.push_back(
      group("Group 1", {pixels("Tree", {30, 20, 40, 46}, {0.1f, 0.6f, 0.1f, 1}, f),
                        pixels("Group 1", {34, 30, 50, 40}, {0.5f, 0.2f, 0.1f, 0.7f}, f)}));
  d.layers.push_back(group("Looks",
                           {pixels("Sun", {50, 2, 60, 12}, {1, 0.9f, 0.1f, 1}, f), invert_layer()},
                           BlendMode::PassThrough, true));
  d.layers.push_back(Layer::raster("Empty", f));
  return d;
}

// Every lock set on every layer, a locked group and the Background.
Document locked() {
  Document d = layered(ColorMode::Rgb, SampleType::U8);
  std::vector<LayerId> ids;
  for (const auto& e : d.walk()) ids.push_back(e.layer->id);
  for (const LayerId id : ids) {
    Layer& l = *d.layer_mut(id);
    if (l.name == "Background") continue;
    l.locks = Locks{true, true, true, true, true};
  }
  return d;
}

// Groups nested `depth` levels deep around one pixel layer, beside two others.
Document nested(std::size_t depth) {
  Document d = Document::create("nested", kWidth, kHeight, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_pixel_format(d);
  d.layers.push_back(pixels("under", {0, 0, 20, 20}, {1, 0, 0, 1}, f));
  d.layers.push_back(deep_chain_util::deep_chain(depth));
  d.layers.push_back(pixels("over", {10, 10, 30, 30}, {0, 0, 1, 0.5f}, f));
  return d;
}

// Artboards at both ends of the 32-bit range, one whose edges are swapped, one holding
// pixels on the canvas, and a group carrying artboard settings inside another group.
Document artboards() {
  Document d = Document::create("boards", kWidth, kHeight, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_pixel_format(d);
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  d.layers.push_back(
      board("Home", {0, 0, 64, 48}, {pixels("logo", {8, 8, 24, 24}, {0.9f, 0.1f, 0.1f, 1}, f)}));
  d.layers.push_back(board("Edge", {kMax - 150, 0, kMax - 100, 10},
                           {pixels("far", {0, 0, 4, 4}, {0, 1, 0, 1}, f)}));
  d.layers.push_back(board("Near the end", {kMax - 300, 0, kMax - 200, 10}));
  d.layers.push_back(board("Lowest", {kMin, kMin, kMin + 100, kMin + 100}));
  d.layers.push_back(board("Swapped", {50, 50, 10, 10}));
  d.layers.push_back(group("holder", {board("inner board", {0, 0, 10, 10})}));
  return d;
}

// Names in several scripts, with characters whose lower case is longer, invalid UTF-8,
// an embedded NUL byte, an empty name and a long one.
Document unicode_names() {
  Document d = Document::create("names", kWidth, kHeight, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_pixel_format(d);
  const std::vector<std::string> names{"İSTANBUL",
                                       "ΟΔΟΣ",
                                       "Straße",
                                       "日本語のレイヤー",
                                       "🎨 paint",
                                       "bad \xff\xfe bytes",
                                       std::string("nul\0inside", 10),
                                       "",
                                       std::string(5000, 'W'),
                                       "Layer 1 copy 99999999999999999999"};
  std::int32_t x = 0;
  for (const std::string& n : names) {
    d.layers.push_back(pixels(n, {x, 0, x + 6, 6}, {0.3f, 0.3f, 0.3f, 1}, f));
    x += 6;
  }
  d.layers.push_back(group("ΣΟΦΙΑ", {pixels("σοφία", {0, 30, 10, 40}, {1, 1, 1, 1}, f)}));
  return d;
}

// Clipping groups, a pass-through group holding an adjustment layer, effects reaching far
// outside their layers, on a group too.
Document effects_doc() {
  Document d = Document::with_background("effects", kWidth, kHeight, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const PixelFormat f = layer_pixel_format(d);
  Layer base = pixels("base", {10, 10, 30, 30}, {0.2f, 0.2f, 0.8f, 1}, f);
  base.effects->items.push_back(drop_shadow(25, 4));
  d.layers.push_back(std::move(base));
  Layer clipped = pixels("clipped", {0, 0, 64, 20}, {0.9f, 0.2f, 0.2f, 1}, f);
  clipped.clipped = true;
  d.layers.push_back(std::move(clipped));
  Layer glowing = pixels("glow", {40, 30, 44, 34}, {0, 0, 0, 1}, f);
  glowing.effects->items.push_back(outer_glow(12));
  glowing.effects->items.push_back(outside_stroke(6));
  Layer shadowed = group("shadowed", {pixels("inside", {44, 4, 52, 12}, {0, 1, 0, 1}, f)});
  shadowed.effects->items.push_back(drop_shadow(20, 0));
  d.layers.push_back(std::move(shadowed));
  d.layers.push_back(
      group("pass", {std::move(glowing), invert_layer()}, BlendMode::PassThrough, true));
  return d;
}

struct Fixture {
  const char* name;
  std::function<Document()> make;
};

std::vector<Fixture> fixtures() {
  std::vector<Fixture> out{
      {"no layers",
       [] { return Document::create("empty", kWidth, kHeight, ColorMode::Rgb, SampleType::U8); }},
      {"empty canvas",
       [] {
         Document d = Document::create("zero", 0, 0, ColorMode::Rgb, SampleType::U8);
         d.layers.push_back(Layer::raster("only", layer_pixel_format(d)));
         return d;
       }},
      {"locked layers", locked},
      {"99 groups deep", [] { return nested(99); }},
      {"100 groups deep", [] { return nested(100); }},
      {"101 groups deep", [] { return nested(101); }},
      {"300 groups deep", [] { return nested(300); }},
      {"artboards at the 32-bit edge", artboards},
      {"names in many scripts", unicode_names},
      {"clipping, adjustments and effects", effects_doc},
  };
  constexpr std::pair<ColorMode, SampleType> kModes[] = {
      {ColorMode::Rgb, SampleType::U8},          {ColorMode::Rgb, SampleType::U16},
      {ColorMode::Rgb, SampleType::F32},         {ColorMode::Grayscale, SampleType::U8},
      {ColorMode::Grayscale, SampleType::U16},   {ColorMode::Cmyk, SampleType::U8},
      {ColorMode::Cmyk, SampleType::F32},        {ColorMode::Lab, SampleType::U16},
      {ColorMode::Lab, SampleType::F32},         {ColorMode::Bitmap, SampleType::U8},
      {ColorMode::Indexed, SampleType::U8},      {ColorMode::Duotone, SampleType::U8},
      {ColorMode::Multichannel, SampleType::U8},
  };
  static const std::array<const char*, 13> kModeNames{
      "RGB 8",  "RGB 16", "RGB 32", "Grayscale 8", "Grayscale 16", "CMYK 8",      "CMYK 32",
      "Lab 16", "Lab 32", "Bitmap", "Indexed",     "Duotone",      "Multichannel"};
  for (std::size_t i = 0; i < std::size(kModes); ++i) {
    const auto [mode, depth] = kModes[i];
    out.push_back({kModeNames[i], [mode, depth] { return layered(mode, depth); }});
  }
  return out;
}

// ---- Commands and parameters --------------------------------------------------------------

enum class Kind : std::uint8_t { Selection, Edit };

struct Command {
  std::string_view id;
  std::vector<std::string_view> keys;
  Kind kind;
  // The undo labels of the one-layer and the several-layer forms.
  std::string_view one, several;
};

const Command kCommands[] = {
    {"layer.select", {"layer", "mode"}, Kind::Selection, "", ""},
    {"select.allLayers", {}, Kind::Selection, "", ""},
    {"select.deselectLayers", {}, Kind::Selection, "", ""},
    {"select.findLayers", {"name"}, Kind::Selection, "", ""},
    {"layer.groupLayers", {"layer", "name"}, Kind::Edit, "Group Layers", "Group Layers"},
    {"layer.new.groupFromLayers", {"layer", "name"}, Kind::Edit, "Group Layers", "Group Layers"},
    {"layer.delete", {"layer"}, Kind::Edit, "Delete Layer", "Delete Layers"},
    {"layer.duplicate", {"layer", "inPlace"}, Kind::Edit, "Duplicate Layer", "Duplicate Layers"},
};

// A fixed-seed source of choices.
struct Choices {
  std::mt19937_64 g{0x1a7e'5e1e'c7ed'0001ULL};
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(g() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <class T>
  const T& pick(const std::vector<T>& v) {
    return v[below(v.size())];
  }
};

std::vector<LayerId> tree_ids(const Document& d) {
  std::vector<LayerId> out;
  for (const auto& e : d.walk()) out.push_back(e.layer->id);
  return out;
}

// Values of every JSON type that no key of these commands takes, the edges of the
// integer and float ranges, texts that look like numbers or modes, and containers.
std::vector<json::Value> odd_values() {
  return {
      json::Value(),
      json::Value(true),
      json::Value(false),
      json::Value(0),
      json::Value(1),
      json::Value(-1),
      json::Value(std::numeric_limits<std::int64_t>::min()),
      json::Value(std::numeric_limits<std::int64_t>::max()),
      json::Value(std::numeric_limits<std::uint64_t>::max()),
      json::Value(std::uint64_t{1} << 32),
      json::Value(std::uint64_t{4294967295}),
      json::Value(1.5),
      json::Value(-0.0),
      json::Value(1e308),
      json::Value(-1e308),
      json::Value(5e-324),
      json::Value(std::nan("")),  // not a JSON number: null
      json::Value(std::numeric_limits<double>::infinity()),
      json::Value(""),
      json::Value("abc"),
      json::Value("1"),
      json::Value("NaN"),
      json::Value("-Infinity"),
      json::Value("Range"),
      json::Value(" add"),
      json::Value("ı"),
      json::Value("\xff\xfe"),
      json::Value(std::string("a\0b", 3)),
      json::Value(std::string(10000, 'x')),
      json::Value(json::Array{}),
      json::Value(json::Array{json::Value(1), json::Value("layer")}),
      json::Value(json::Object{}),
      json::Value(json::Object{{"layer", json::Value(1)}}),
  };
}

// A value for `key` in document `d`: mostly one the key takes (an existing layer id, a
// mode, part of a name, a boolean), else any odd value.
json::Value value_for(std::string_view key, const Document& d, Choices& rng,
                      const std::vector<json::Value>& odd) {
  const std::vector<LayerId> ids = tree_ids(d);
  if (rng.one_in(3)) return rng.pick(odd);
  if (key == "layer") {
    if (ids.empty() || rng.one_in(6)) return json::Value(LayerId::next().value);  // no such layer
    return json::Value(rng.pick(ids).value);
  }
  if (key == "mode") {
    static const std::vector<json::Value> modes{json::Value("replace"), json::Value("add"),
                                                json::Value("toggle"), json::Value("range")};
    return rng.pick(modes);
  }
  if (key == "name") {
    if (ids.empty() || rng.one_in(4)) return json::Value(std::string("Group 1"));
    const std::string& n = d.layer(rng.pick(ids))->name;
    const std::size_t from = rng.below(n.size() + 1);
    return json::Value(n.substr(from, rng.below(n.size() - from + 1)));
  }
  if (key == "inPlace") return json::Value(rng.one_in(2));
  return rng.pick(odd);
}

json::Value params_for(const Command& c, const Document& d, Choices& rng,
                       const std::vector<json::Value>& odd) {
  if (rng.one_in(10)) {
    json::Value v = rng.pick(odd);
    if (!v.is_object()) return v;  // parameters that are no object at all
  }
  json::Object params;
  for (const std::string_view key : c.keys)
    if (!rng.one_in(4)) params.emplace(std::string(key), value_for(key, d, rng, odd));
  if (rng.one_in(8)) params.emplace("unknown", rng.pick(odd));
  return json::Value(std::move(params));
}

// A selection as callers leave it: some layers in random order, the active one among
// them (or none at all); now and then ids that name no layer, or an anchor elsewhere.
// Rarely the active layer itself names no layer (false then).
bool random_selection(DocState& st, Choices& rng) {
  const std::vector<LayerId> ids = tree_ids(*st.doc);
  st.selected.clear();
  st.active_layer.reset();
  st.anchor_layer.reset();
  if (ids.empty() || rng.one_in(8)) return true;
  const std::size_t n = 1 + rng.below(std::min<std::size_t>(ids.size(), 6));
  for (std::size_t i = 0; i < n; ++i) st.selected.push_back(rng.pick(ids));
  if (rng.one_in(8)) st.selected.push_back(LayerId::next());
  st.active_layer = st.selected[rng.below(n)];
  if (rng.one_in(3)) st.anchor_layer = rng.one_in(4) ? LayerId::next() : rng.pick(ids);
  if (!rng.one_in(12)) return true;
  st.active_layer = LayerId::next();
  if (rng.one_in(2)) st.selected.push_back(*st.active_layer);
  return false;
}

// ---- Checks -------------------------------------------------------------------------------

std::optional<Buffer> try_render(const std::shared_ptr<const Document>& d) {
  if (std::uint64_t{d->width} * d->height > kMaxRenderedArea || d->width == 0 || d->height == 0)
    return std::nullopt;
  auto r = render_tiled(
      d, Rect{0, 0, static_cast<std::int32_t>(d->width), static_cast<std::int32_t>(d->height)},
      256);
  if (!r) return std::nullopt;  // a tree nested deeper than the compositor draws
  return std::move(*r);
}

// The damage in force covers every pixel that differs between the two renders.
void expect_damage_covers(const DocState& st, const std::optional<Buffer>& a,
                          const std::optional<Buffer>& b, std::string_view when) {
  if (!a || !b || a->rect != b->rect) return;
  const Rect changed = render_diff::changed_pixels(*a, *b);
  EXPECT_TRUE(render_diff::covers(st.damage, changed))
      << when << ": damage " << render_diff::describe(st.damage) << " misses "
      << render_diff::describe(std::optional<Rect>(changed));
}

bool ids_unique(const Document& d) {
  std::set<LayerId> seen;
  for (const auto& e : d.walk())
    if (!seen.insert(e.layer->id).second) return false;
  return true;
}

std::vector<LayerId> ids_in(const json::Value& v) {
  std::vector<LayerId> out;
  if (const json::Array* a = v.if_array())
    for (const json::Value& x : *a)
      if (const json::Number* n = x.if_number(); n && n->as_u64())
        out.push_back(LayerId{*n->as_u64()});
  return out;
}

// What the command left after succeeding, for a selection command.
void check_selection_result(const Command& c, const DocState& st, const json::Value& got,
                            const edit_checks::Snapshot& before, bool was_clean) {
  EXPECT_EQ(st.doc, before.doc) << "a selection change swapped the document";
  EXPECT_EQ(st.history.entries(), before.history);
  if (was_clean) {
    EXPECT_FALSE(st.modified());
  }
  const std::vector<LayerId> now = st.selected_layers();
  for (const LayerId id : now) EXPECT_NE(st.doc->layer(id), nullptr);
  if (c.id == "select.deselectLayers") {
    EXPECT_TRUE(got.is_null());
    EXPECT_EQ(st.active_layer, std::nullopt);
    EXPECT_TRUE(st.selected.empty());
  } else if (c.id == "select.allLayers") {
    const json::Value* n = got.find("selected");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->if_number(), nullptr);
    EXPECT_EQ(n->if_number()->as_u64(), now.size());
  } else {
    const json::Value* ids = got.find("selected");
    ASSERT_NE(ids, nullptr);
    EXPECT_EQ(ids_in(*ids), now);
    EXPECT_FALSE(now.empty());
  }
}

// How the calls of one command ended, and the refusal texts met.
struct Tally {
  std::size_t done = 0, refused = 0;
  std::set<std::string> texts;
};

// One call of a command through dispatch with the checks of the file's header.
void run_one(const Fixture& fx, const Document& doc, const Command& c, Choices& rng,
             const std::vector<json::Value>& odd, Tally& tally) {
  Session s;
  s.add_document(doc);
  DocState& st = *s.active_state();
  if (rng.one_in(3)) {
    st.saved_revision = st.revision;
  } else {
    st.saved_revision = st.revision + 1;  // modified
  }
  const bool sound = random_selection(st, rng);
  st.damage = Damage::area(Rect{1, 2, 3, 4});
  const json::Value params = params_for(c, *st.doc, rng, odd);
  SCOPED_TRACE(std::string(fx.name) + ": " + std::string(c.id) + " " + json::write_compact(params));

  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  const Damage damage_before = st.damage;
  const bool was_clean = !st.modified();
  const std::size_t selected_before = st.selected_layers().size();
  const bool layer_given = params.is_object() && params.find("layer") != nullptr;
  const std::optional<Buffer> shown = try_render(st.doc);

  const auto r = s.dispatch(c.id, params, false);
  if (!r) {
    ++tally.refused;
    // Ids differ from run to run: the texts are kept up to the first digit.
    const std::string text = r.error().message();
    tally.texts.insert(text.substr(0, text.find_first_of("0123456789")));
    EXPECT_FALSE(r.error().message().empty());
    EXPECT_EQ(st.doc, before.doc) << r.error().message();
    edit_checks::expect_unchanged(s, before);
    EXPECT_EQ(st.damage, damage_before);
    return;
  }
  ++tally.done;
  const json::Value& got = r->value;
  if (c.kind == Kind::Selection) {
    check_selection_result(c, st, got, before, was_clean);
    if (st.revision != before.revision) {
      EXPECT_EQ(st.damage, Damage::nothing());
    }
    return;
  }

  // An edit: one undo step under the label of the form that ran.
  const bool several = !layer_given && selected_before > 1;
  const std::string_view label = several ? c.several : c.one;
  ASSERT_EQ(st.history.entries().size(), before.history.size() + 1);
  EXPECT_EQ(st.history.entries().back(), label);
  EXPECT_FALSE(st.doc->layers.empty());
  EXPECT_TRUE(ids_unique(*st.doc));
  if (c.id.find("group") != std::string_view::npos ||
      c.id.find("Group") != std::string_view::npos) {
    EXPECT_LE(st.doc->max_group_depth(), 100u);
  }
  if (sound && st.active_layer) {
    EXPECT_NE(st.doc->layer(*st.active_layer), nullptr);
  }
  if (const json::Value* made = got.find("layer"); made && !made->is_null()) {
    ASSERT_NE(made->if_number(), nullptr);
    EXPECT_NE(st.doc->layer(LayerId{*made->if_number()->as_u64()}), nullptr);
  }
  for (const LayerId id : ids_in(got.find("layers") ? *got.find("layers") : json::Value()))
    EXPECT_NE(st.doc->layer(id), nullptr);

  const std::shared_ptr<const Document> after = st.doc;
  const std::optional<Buffer> now = try_render(after);
  expect_damage_covers(st, shown, now, "the command");
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(edit_checks::same_document(*st.doc, *before.doc)) << "after undo";
  // An active layer that names no layer is not brought back.
  if (sound) {
    EXPECT_EQ(st.active_layer, before.active_layer);
  }
  expect_damage_covers(st, now, shown, "undo");
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(edit_checks::same_document(*st.doc, *after)) << "after redo";
  expect_damage_covers(st, shown, now, "redo");
}

TEST(LayerMultiFuzz, BadInputThroughDispatch) {
  const std::vector<Fixture> all = fixtures();
  std::vector<Document> docs;
  for (const Fixture& f : all) docs.push_back(f.make());
  const std::vector<json::Value> odd = odd_values();
  Choices rng;
  std::vector<Tally> tallies(std::size(kCommands));
  const std::size_t rounds = testing::scaled(3000, 400);
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t k = i % all.size();  // every document in turn
    const std::size_t n = rng.below(std::size(kCommands));
    run_one(all[k], docs[k], kCommands[n], rng, odd, tallies[n]);
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Every command both ran and refused.
  for (std::size_t n = 0; n < std::size(kCommands); ++n) {
    SCOPED_TRACE(kCommands[n].id);
    EXPECT_GT(tallies[n].done, 0u);
    EXPECT_GT(tallies[n].refused, 0u);
    std::printf("%s: %zu done, %zu refused\n", std::string(kCommands[n].id).c_str(),
                tallies[n].done, tallies[n].refused);
    for (const std::string& t : tallies[n].texts) std::printf("  %.100s\n", t.c_str());
  }
}

LayerId named(const Document& d, std::string_view name) {
  for (const auto& e : d.walk())
    if (e.layer->name == name) return e.layer->id;
  ADD_FAILURE() << "no layer " << name;
  return LayerId{};
}

// Duplicated artboards at the ends of the 32-bit range, through dispatch: a copy that
// would reach past 2^31 - 1 is refused with advice and changes nothing; in place, or with
// room, it is made, and the canvas grows to hold the boards (at most 300000 wide).
TEST(LayerMultiFuzz, DuplicatedArtboardsAtTheEdge) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const std::string no_room_for_edge =
      "no room for a copy of artboard \"Edge copy\" right of it; duplicate it in place "
      "(\"inPlace\": true) and move it";
  struct Row {
    const char* name;
    std::vector<std::string> selected;  // the last is active
    std::optional<std::string> layer;   // "layer" parameter
    json::Value in_place;               // null: no "inPlace" key
    std::string want;                   // "ok" or the refusal
    std::string copy;                   // the copy whose rectangle is checked
    Rect rect;
    std::uint32_t width;
  };
  const Row rows[] = {
      {"no room right of the board", {"Home"}, "Edge", nullptr, no_room_for_edge, "", {}, 0},
      {"\"inPlace\" that is no boolean is refused", {"Home"}, "Edge", "true",
       "invalid parameters for `layer.duplicate`: `inPlace`: invalid type: string \"true\", expected a boolean", "", {}, 0},
      {"in place", {"Home"}, "Edge", true, "ok", "Edge copy", {kMax - 150, 0, kMax - 100, 10}, 64},
      {"right up to the last coordinate",
       {"Home"},
       "Near the end",
       nullptr,
       "ok",
       "Near the end copy",
       {kMax - 100, 0, kMax, 10},
       300000},
      {"at the lowest coordinates",
       {"Home"},
       "Lowest",
       false,
       "ok",
       "Lowest copy",
       {kMin + 200, kMin, kMin + 300, kMin + 100},
       300000},
      {"edges given the wrong way round",
       {"Home"},
       "Swapped",
       nullptr,
       "ok",
       "Swapped copy",
       {110, 50, 70, 10},
       300000},
      {"a nested group with board settings moves too",
       {"Home"},
       "inner board",
       nullptr,
       "ok",
       "inner board copy",
       {110, 0, 120, 10},
       300000},
      {"several layers, one without room",
       {"Home", "Edge"},
       std::nullopt,
       nullptr,
       no_room_for_edge,
       "",
       {},
       0},
      {"several layers with room",
       {"Lowest", "Home"},
       std::nullopt,
       nullptr,
       "ok",
       "Lowest copy",
       {kMin + 200, kMin, kMin + 300, kMin + 100},
       300000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    s.add_document(artboards());
    DocState& st = *s.active_state();
    st.selected.clear();
    for (const std::string& n : r.selected) st.selected.push_back(named(*st.doc, n));
    st.active_layer = st.selected.back();
    json::Object params;
    if (r.layer) params.emplace("layer", json::Value(named(*st.doc, *r.layer).value));
    if (!r.in_place.is_null()) params.emplace("inPlace", r.in_place);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const auto got = edit_checks::run(s, "layer.duplicate", json::Value(std::move(params)));
    EXPECT_EQ(got ? std::string("ok") : got.error(), r.want);
    if (!got) {
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    const Layer* copy = st.doc->layer(named(*st.doc, r.copy));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->content.get<LayerContent::Group>().artboard->rect, r.rect);
    EXPECT_EQ(st.doc->width, r.width);
    EXPECT_EQ(st.doc->height, kHeight);
    edit_checks::expect_one_step(s, before, r.layer ? "Duplicate Layer" : "Duplicate Layers");
  }
}

// ---- Damage against a re-render for hand-made edits ---------------------------------------

// A 160 x 120 document on white, every layer see-through so that copies show: "base"
// with "clipped" clipped to it; "lone" with a drop shadow reaching 60 pixels away; a
// pass-through group "pass" holding "inner" under an Invert adjustment whose mask limits
// it to (80, 55, 125, 95), so that what lies below it there shows inverted; a normal group
// "shadowed" with a drop shadow 50 pixels away holding "child"; and "glow", a small layer
// with an outer glow and an outside stroke.
Document damage_doc() {
  Document d = Document::with_background("damage", 160, 120, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  const PixelFormat f = layer_pixel_format(d);
  d.layers.push_back(pixels("base", {10, 10, 50, 50}, {0.2f, 0.2f, 0.8f, 0.6f}, f));
  Layer clipped = pixels("clipped", {0, 20, 80, 30}, {0.9f, 0.2f, 0.2f, 0.6f}, f);
  clipped.clipped = true;
  d.layers.push_back(std::move(clipped));
  Layer lone = pixels("lone", {60, 5, 70, 15}, {0.1f, 0.7f, 0.1f, 0.7f}, f);
  lone.effects->items.push_back(drop_shadow(60, 6));
  d.layers.push_back(std::move(lone));
  Layer invert = invert_layer();
  invert.mask = LayerMask::hide_all();
  invert.mask->surface.fill_rect({80, 55, 125, 95}, std::array<float, 1>{1});
  d.layers.push_back(group(
      "pass", {pixels("inner", {90, 60, 110, 80}, {0.6f, 0.3f, 0.1f, 0.7f}, f), std::move(invert)},
      BlendMode::PassThrough, true));
  Layer shadowed =
      group("shadowed", {pixels("child", {100, 10, 110, 20}, {0.1f, 0.1f, 0.1f, 0.6f}, f)});
  shadowed.effects->items.push_back(drop_shadow(50, 0));
  d.layers.push_back(std::move(shadowed));
  Layer glow = pixels("glow", {20, 90, 24, 94}, {0, 0, 0, 0.8f}, f);
  glow.effects->items.push_back(outer_glow(20));
  glow.effects->items.push_back(outside_stroke(8));
  d.layers.push_back(std::move(glow));
  return d;
}

Surface& surface_of(Document& d, std::string_view name) {
  return d.layer_mut(named(d, name))->content.get<Surface>();
}

// What a case does to the document opened from damage_doc: a command through dispatch,
// or an edit in one transaction.
using Act = std::function<void(Session&)>;

Act editing(std::function<void(Document&)> change) {
  return [change](Session& s) {
    auto r = s.edit(
        "Edit",
        [&](Document& d, std::optional<LayerId>&) -> std::expected<json::Value, EngineError> {
          change(d);
          return json::Value();
        });
    ASSERT_TRUE(r.has_value());
  };
}

// `id` with "layer" naming `layer` (none: no "layer", the selected layers) and `more`.
Act command(std::string_view id, std::string layer, json::Object more = {}) {
  return [id, layer, more](Session& s) {
    json::Object params = more;
    if (!layer.empty())
      params.emplace("layer", json::Value(named(*s.active_state()->doc, layer).value));
    const auto r = s.dispatch(id, json::Value(std::move(params)), false);
    ASSERT_TRUE(r.has_value()) << r.error().message();
  };
}

Act paint(std::string layer, Rect r) {
  return editing([layer, r](Document& d) { surface_of(d, layer).fill_rect(r, Rgba{1, 1, 0, 1}); });
}

Act change(std::string layer, std::function<void(Layer&)> f) {
  return editing([layer, f](Document& d) { f(*d.layer_mut(named(d, layer))); });
}

void far_shadow(Layer& l) {
  l.effects->items.push_back(drop_shadow(70, 0));
}

TEST(LayerMultiFuzz, DamageCoversTheRerender) {
  struct Case {
    const char* name;
    std::vector<std::string> selected;  // the selection before; the last is active
    Act act;
    std::function<void(Document&)> setup;  // a change of the document before it is opened
  };
  const auto base_casts_far_shadow = [](Document& d) {
    far_shadow(*d.layer_mut(named(d, "base")));
  };
  const Case cases[] = {
      // Clipping groups.
      {"clipped layer painted inside and outside its base",
       {"clipped"},
       paint("clipped", {40, 22, 90, 28}),
       {}},
      {"clipping base grows under the clipped layer",
       {"base"},
       paint("base", {50, 20, 70, 30}),
       {}},
      {"clipping base hidden", {"base"}, change("base", [](Layer& l) { l.visible = false; }), {}},
      {"clipping base in another blend mode",
       {"base"},
       change("base", [](Layer& l) { l.blend = BlendMode::Difference; }),
       {}},
      {"clipping base given a far shadow", {"base"}, change("base", far_shadow), {}},
      {"clipped layer over a base that casts a far shadow",
       {"clipped"},
       paint("clipped", {12, 35, 20, 45}),
       base_casts_far_shadow},
      {"properties: a clipping base hidden",
       {"base"},
       command("layer.setProps", "base", {{"visible", false}}),
       {}},
      {"properties: a clipped layer released",
       {"clipped"},
       command("layer.setProps", "clipped", {{"clipped", false}}),
       {}},
      {"duplicating the clipped layer", {"clipped"}, command("layer.duplicate", "clipped"), {}},
      {"duplicating the clipping base", {"base"}, command("layer.duplicate", "base"), {}},
      // A pass-through group holding an adjustment layer.
      {"layer under the pass-through group painted",
       {"lone"},
       paint("Background", {112, 56, 118, 62}),
       {}},
      {"layer inside the pass-through group painted",
       {"inner"},
       paint("inner", {100, 70, 120, 90}),
       {}},
      {"adjustment in the pass-through group hidden",
       {"Invert"},
       change("Invert", [](Layer& l) { l.visible = false; }),
       {}},
      {"pass-through group made half opaque",
       {"pass"},
       change("pass", [](Layer& l) { l.opacity = 0.5f; }),
       {}},
      {"pass-through group turned normal",
       {"pass"},
       change("pass", [](Layer& l) { l.blend = BlendMode::Normal; }),
       {}},
      {"duplicating the layer inside the pass-through group",
       {"inner"},
       command("layer.duplicate", "inner"),
       {}},
      {"duplicating the adjustment", {"Invert"}, command("layer.duplicate", "Invert"), {}},
      // Effects reaching far outside their layer.
      {"layer with a far shadow painted", {"lone"}, paint("lone", {70, 15, 75, 20}), {}},
      {"far shadow turned off",
       {"lone"},
       change("lone", [](Layer& l) { l.effects->enabled = false; }),
       {}},
      {"glow and stroke layer painted", {"glow"}, paint("glow", {30, 100, 34, 104}), {}},
      {"duplicating the layer with a far shadow", {"lone"}, command("layer.duplicate", "lone"), {}},
      {"child of a group with a far shadow painted",
       {"child"},
       paint("child", {110, 20, 115, 25}),
       {}},
      {"child of a group with a far shadow painted off the canvas",
       {"child"},
       paint("child", {100, -30, 110, -20}),
       {}},
      {"child of a group with a far shadow made half opaque",
       {"child"},
       change("child", [](Layer& l) { l.opacity = 0.5f; }),
       {}},
      {"child of a group with a far shadow hidden",
       {"child"},
       change("child", [](Layer& l) { l.visible = false; }),
       {}},
      {"properties: the child of the shadowed group half opaque",
       {"child"},
       command("layer.setProps", "child", {{"opacity", 0.5}}),
       {}},
      {"properties: the child of the shadowed group hidden",
       {"child"},
       command("layer.setProps", "child", {{"visible", false}}),
       {}},
      {"duplicating the child of the shadowed group",
       {"child"},
       command("layer.duplicate", "child"),
       {}},
      // Several selected layers.
      {"duplicating the shadowed group and the glow",
       {"glow", "shadowed"},
       command("layer.duplicate", ""),
       {}},
      {"duplicating the clipped layer and the child of the shadowed group",
       {"clipped", "child"},
       command("layer.duplicate", ""),
       {}},
      {"deleting the far-shadow layer and the glow",
       {"glow", "lone"},
       command("layer.delete", ""),
       {}},
      {"grouping the clipped layer and the glow",
       {"clipped", "glow"},
       command("layer.groupLayers", ""),
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document doc = damage_doc();
    if (c.setup) c.setup(doc);
    Session s;
    s.add_document(std::move(doc));
    DocState& st = *s.active_state();
    st.selected.clear();
    for (const std::string& n : c.selected) st.selected.push_back(named(*st.doc, n));
    st.active_layer = st.selected.back();
    const std::shared_ptr<const Document> before = st.doc;
    c.act(s);
    if (::testing::Test::HasFatalFailure()) return;
    const Buffer shown = render_diff::render_all(before);
    const Buffer now = render_diff::render_all(st.doc);
    const Rect changed = render_diff::changed_pixels(shown, now);
    EXPECT_FALSE(changed.is_empty()) << "the edit shows no change";
    for (const char* when : {"the command", "undo", "redo"}) {
      if (std::string_view(when) == "undo") {
        ASSERT_TRUE(s.undo());
      } else if (std::string_view(when) == "redo") {
        ASSERT_TRUE(s.redo());
      }
      EXPECT_TRUE(render_diff::covers(st.damage, changed))
          << when << ": damage " << render_diff::describe(st.damage) << " misses "
          << render_diff::describe(std::optional<Rect>(changed));
    }
  }
}

}  // namespace layer_multi_fuzz_test
}  // namespace brevanto

namespace brevanto {
namespace layer_multi_fuzz_test {

// The commands that reorder, link, move, align, merge, lock and style layers, with the keys
// each reads. Labels vary with the form that ran, so only the step count is checked.
struct LayerCommand {
  std::string_view id;
  std::vector<std::string_view> keys;
};

const LayerCommand kLayerCommands[] = {
    {"layer.new.backgroundFromLayer", {"layer"}},
    {"layer.moveTo", {"layer", "layers", "target", "position", "copy"}},
    {"layer.arrange.reverse", {}},
    {"layer.linkLayers", {}},
    {"layer.selectLinkedLayers", {}},
    {"layer.translate", {"layer", "dx", "dy"}},
    {"layer.align.topEdges", {}},
    {"layer.align.horizontalCenters", {}},
    {"layer.distribute.leftEdges", {}},
    {"layer.distribute.vertically", {}},
    {"layer.mergeLayers", {}},
    {"layer.lockLayers", {"transparency", "pixels", "position", "artboard", "all"}},
    {"layer.renameLayer", {"layer", "name"}},
    {"layer.layerMask.apply", {"layer"}},
    {"layer.layerMask.fromTransparency", {"layer"}},
    {"layer.layerMask.hideSelection", {"layer"}},
    {"layer.layerStyle.blendingOptions", {"layer", "blend", "opacity", "fillOpacity"}},
    {"layer.layerStyle.globalLight", {"angle", "altitude"}},
    {"layer.layerStyle.scaleEffects", {"scale"}},
    {"layer.layerStyle.transferEffects", {"from", "to", "effect", "copy"}},
    {"style.presets.apply", {"preset", "group", "layers", "layer", "add"}},
};

json::Value layer_value_for(std::string_view key, const Document& d, Choices& rng,
                            const std::vector<json::Value>& odd) {
  static const std::vector<json::Value> numbers{
      json::Value(0),     json::Value(3),      json::Value(-7),       json::Value(50.5),
      json::Value(1000),  json::Value(1e39),   json::Value(-1e39),    json::Value(1e300),
      json::Value(2147483647), json::Value(-2147483648LL), json::Value(2147483648LL),
      json::Value(-4294967296LL)};
  if (rng.one_in(4)) return rng.pick(odd);
  const std::vector<LayerId> ids = tree_ids(d);
  if (key == "layer" || key == "target" || key == "from" || key == "to") {
    if (ids.empty() || rng.one_in(6)) return json::Value(LayerId::next().value);
    return json::Value(rng.pick(ids).value);
  }
  if (key == "layers") {
    json::Array a;
    for (std::size_t i = 0, n = rng.below(4); i < n && !ids.empty(); ++i)
      a.push_back(json::Value(rng.pick(ids).value));
    return json::Value(std::move(a));
  }
  if (key == "position") {
    static const std::vector<json::Value> places{json::Value("above"), json::Value("below"),
                                                 json::Value("into"), json::Value("beside")};
    return rng.pick(places);
  }
  if (key == "blend") {
    static const std::vector<json::Value> modes{json::Value("multiply"), json::Value("normal"),
                                                json::Value("passThrough"), json::Value("nope")};
    return rng.pick(modes);
  }
  if (key == "name") return json::Value(std::string("renamed"));
  if (key == "preset") {
    static const std::vector<json::Value> styles{json::Value("Gold"), json::Value("Hollow"), json::Value("Glass"),
                                                 json::Value("Default Style (None)"), json::Value("nope")};
    return rng.pick(styles);
  }
  if (key == "group") {
    static const std::vector<json::Value> groups{json::Value("Text Effects"), json::Value("Buttons"), json::Value("  ")};
    return rng.pick(groups);
  }
  if (key == "copy" || key == "add" || key == "transparency" || key == "pixels" || key == "position" ||
      key == "artboard" || key == "all")
    return json::Value(rng.one_in(2));
  return rng.pick(numbers);
}

TEST(LayerMultiFuzz, LayerCommandsBadInputUndoRestores) {
  const std::vector<Fixture> all = fixtures();
  std::vector<Document> docs;
  for (const Fixture& f : all) docs.push_back(f.make());
  const std::vector<json::Value> odd = odd_values();
  Choices rng;
  std::vector<Tally> tallies(std::size(kLayerCommands));
  const std::size_t rounds = testing::scaled(3000, 400);
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t k = i % all.size();
    const std::size_t n = rng.below(std::size(kLayerCommands));
    const LayerCommand& c = kLayerCommands[n];
    Session s;
    s.add_document(docs[k]);
    DocState& st = *s.active_state();
    random_selection(st, rng);
    json::Object obj;
    for (const std::string_view key : c.keys)
      if (!rng.one_in(4)) obj.emplace(std::string(key), layer_value_for(key, *st.doc, rng, odd));
    if (rng.one_in(8)) obj.emplace("unknown", rng.pick(odd));
    const json::Value params =
        rng.one_in(12) ? json::Value(json::Array{}) : json::Value(std::move(obj));
    SCOPED_TRACE(std::string(all[k].name) + ": " + std::string(c.id) + " " +
                 json::write_compact(params));
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const auto r = s.dispatch(c.id, params, false);
    if (!r) {
      ++tallies[n].refused;
      const std::string text = r.error().message();
      tallies[n].texts.insert(text.substr(0, text.find_first_of("0123456789")));
      EXPECT_FALSE(text.empty());
      edit_checks::expect_unchanged(s, before);
      if (::testing::Test::HasFailure()) return;
      continue;
    }
    ++tallies[n].done;
    EXPECT_TRUE(ids_unique(*st.doc));
    if (st.history.entries().size() == before.history.size()) continue;  // nothing recorded
    ASSERT_EQ(st.history.entries().size(), before.history.size() + 1);
    const std::shared_ptr<const Document> after = st.doc;
    EXPECT_TRUE(std::isfinite(after->global_light.angle) &&
                std::isfinite(after->global_light.altitude));
    ASSERT_TRUE(s.undo());
    EXPECT_TRUE(edit_checks::same_document(*st.doc, *before.doc)) << "after undo";
    ASSERT_TRUE(s.redo());
    EXPECT_TRUE(edit_checks::same_document(*st.doc, *after)) << "after redo";
    if (::testing::Test::HasFailure()) return;
  }
  for (std::size_t n = 0; n < std::size(kLayerCommands); ++n) {
    std::printf("%s: %zu done, %zu refused\n", std::string(kLayerCommands[n].id).c_str(),
                tallies[n].done, tallies[n].refused);
    for (const std::string& t : tallies[n].texts) std::printf("  %.100s\n", t.c_str());
  }
}

}  // namespace layer_multi_fuzz_test
}  // namespace brevanto
