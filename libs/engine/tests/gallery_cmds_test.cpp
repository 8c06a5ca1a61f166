// The Filter Gallery's commands: the 48 rows, the catalogue answer, the failure table of the
// stack reader, the value table (clamping, words, switches) and the colour precedence, the
// choice check dispatch runs before the handler, an effect command equal to its one-effect
// stack, the stored form of every stack reading back as the same stack, and the runner's
// job: one undo step, a smart object's one smart-filter step, refusals that change nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "algo/filter/core/driver.hpp"
#include "algo/filter/core/kernel.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/gallery/gallery_reader.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace gallery_cmds_test {

using edit_checks::expect_one_step;
using edit_checks::expect_unchanged;
using edit_checks::parsed;
using edit_checks::run;
using edit_checks::snapshot;
namespace fk = filter_kinds;
using G = GalleryFilter;
using Px = std::array<float, 4>;

// A white background and, above it, the layer L with a pattern over (4, 4)-(44, 36), which leaves
// a clear margin of 4 pixels. Red, green and blue repeat every 5, 7 and 3 pixels, so an effect has
// detail to change. Alpha is 0 in the margin, 0.5 left of x = 20 and 1 elsewhere, which gives the
// checks on kept alpha three levels. L becomes the active layer, so commands need not name it.
LayerId add_fixture(Session& s) {
  Document d = Document::with_background("d", 48, 40, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer l = Layer::raster("L", PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  Surface& px = l.content.get<Surface>();
  for (std::int32_t y = 4; y < 36; ++y)
    for (std::int32_t x = 4; x < 44; ++x)
      px.write_pixel(x, y, Px{(x % 5) / 4.0f, (y % 7) / 6.0f, ((x + y) % 3) / 2.0f, (x < 20 ? 0.5f : 1.0f)});
  // The id is read before the layer is moved into the document; it is how the callers find the
  // layer again.
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.active_state()->active_layer = id;
  return id;
}

// Calls the reader directly, without the dispatch and its choice check. A refused text fails the
// test with the reader's message and gives an empty stack.
std::vector<GalleryEffect> stack_of(std::string_view text) {
  auto r = gallery_cmds::effects_from_json(parsed(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : std::vector<GalleryEffect>{};
}

TEST(GalleryCmds, TheRowsAndTheCatalogue) {
  const CommandSpec* gallery = find("filter.filterGallery");
  ASSERT_NE(gallery, nullptr);
  EXPECT_EQ(gallery->label, "Filter Gallery…");
  ASSERT_EQ(gallery->menu.size(), 1u);
  EXPECT_EQ(gallery->menu.front(), "Filter");
  EXPECT_EQ(gallery->params, R"({"effects":json,"foreground":json,"background":json,"list":bool})");
  const auto pos = registry().position("filter.filterGallery");
  ASSERT_TRUE(pos);
  // The effect commands must follow the stack command in the registry without a gap and in the
  // order of kEffects: effect i is at position pos + 1 + i. They are recordable but have no menu
  // entry of their own.
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    const CommandSpec& spec = registry().specs[*pos + 1 + i];
    EXPECT_EQ(spec.id, "filter.gallery." + std::string(artistic::kEffects[i].key));
    EXPECT_EQ(spec.label, artistic::kEffects[i].name);
    EXPECT_EQ(spec.params, artistic::kEffects[i].schema);
    EXPECT_TRUE(spec.menu.empty());
    EXPECT_TRUE(spec.recordable);
  }
  Session s;
  add_fixture(s);
  const auto before = snapshot(s);
  // With "list" set the command only answers with the catalogue, even when effects are given too,
  // so the one snapshot must still hold after both calls.
  for (std::string_view p : {R"({"list": true})", R"({"list": true, "effects": [{"filter": "grain"}]})"}) {
    auto r = run(s, "filter.filterGallery", parsed(p));
    ASSERT_TRUE(r) << r.error();
    const json::Array& filters = *r->find("filters")->if_array();
    ASSERT_EQ(filters.size(), 47u);
    // One row compared in full as a spot check. `params` is the schema as a string, not as an
    // object, hence the escaped quotes.
    EXPECT_EQ(json::write_compact(filters[22]),
              R"({"category":"Brush Strokes","command":"filter.gallery.sumiE","key":"sumiE","name":"Sumi-e",)"
              R"("params":"{\"strokeWidth\":3..15=10,\"strokePressure\":0..15=2,\"contrast\":0..40=16}"})");
    EXPECT_EQ(json::write_compact(*r->find("categories")),
              R"(["Artistic","Brush Strokes","Distort","Sketch","Stylize","Texture"])");
  }
  expect_unchanged(s, before);
}

TEST(GalleryCmds, TheFailureTable) {
  const std::string needs =
      R"(filter.filterGallery needs `effects`: [{"filter": "<key>", "params": {...}}] (pass {"list": true} for the catalogue))";
  // One stack just over the limit of 32 and one exactly at it. A comma goes before each entry but
  // the first.
  std::string thirty_three = R"({"effects": [)";
  for (int i = 0; i < 33; ++i) thirty_three += std::string(i ? "," : "") + R"({"filter": "grain"})";
  thirty_three += "]}";
  std::string thirty_two = R"({"effects": [)";
  for (int i = 0; i < 32; ++i) thirty_two += std::string(i ? "," : "") + R"({"filter": "filmGrain"})";
  thirty_two += "]}";
  const struct {
    std::string params, error;
  } cases[] = {
      {"{}", needs},
      {R"({"effects": []})", needs},
      {R"({"effects": {}})", needs},
      {R"({"effects": [{"filter": "grain", "visible": false}]})", needs},
      {thirty_three, "too many effects in filterGallery stack (max 32)"},
      {R"({"effects": [{"filter": "grain", "visible": false}, 5]})", "effect 1: missing `filter`"},
      {R"({"effects": [{"params": {}}]})", "effect 0: missing `filter`"},
      {R"({"effects": [{"filter": 3}]})", "effect 0: missing `filter`"},
      {R"({"effects": [{"filter": "ColoredPencil"}]})", "effect 0: unknown gallery filter `ColoredPencil`"},
      {R"({"effects": [{"filter": "filmGrain"}, {"filter": "nope"}]})", "effect 1: unknown gallery filter `nope`"},
      {R"({"effects": [{"filter": "texturizer", "texture": "marble"}]})",
       "invalid parameters for `filter.filterGallery`: effect 0: `texture` must be one of canvas|brick|burlap|sandstone"},
      {R"({"effects": [{"filter": "grain", "visible": false, "params": {"grainType": true}}]})",
       "invalid parameters for `filter.filterGallery`: effect 0: `grainType` must be one of "
       "regular|soft|sprinkles|clumped|contrasty|enlarged|stippled|horizontal|vertical|speckle"},
  };
  // The table shows which rule answers first. A stack with nothing visible counts as no stack at
  // all, yet hidden entries are still checked and counted: the hidden `grain` with a bad
  // `grainType` is refused, and the 5 after a hidden entry is reported as effect 1.
  // `ColoredPencil` is refused because a key has to match in case.
  for (const auto& c : cases) {
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    auto r = run(s, "filter.filterGallery", parsed(c.params));
    ASSERT_FALSE(r) << c.params;
    EXPECT_EQ(r.error(), c.error) << c.params;
    expect_unchanged(s, before);
  }
  // 32 entries run.
  Session s;
  add_fixture(s);
  EXPECT_TRUE(run(s, "filter.filterGallery", parsed(thirty_two))) << "32 effects";
  // An effect command's words go through the same check.
  Session t;
  add_fixture(t);
  const auto before = snapshot(t);
  // The same complaint as for the stack, but without "effect 0:", as there is no list to point
  // into.
  auto r = run(t, "filter.gallery.texturizer", parsed(R"({"texture": "marble"})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid parameters for `filter.gallery.texturizer`: `texture` must be one of canvas|brick|burlap|sandstone");
  expect_unchanged(t, before);
  // check_choices returns the complaint, or nothing when the words are fine. Case does not matter
  // for a word and a number passes, but a null is refused and not taken as left out.
  EXPECT_FALSE(gallery_cmds::check_choices(G::Texturizer, parsed(R"({"texture": "BRICK", "light": 3})")));
  EXPECT_EQ(gallery_cmds::check_choices(G::Texturizer, parsed(R"({"texture": null})")),
            "`texture` must be one of canvas|brick|burlap|sandstone");
}

TEST(GalleryCmds, TheValueTable) {
  // Numbers clamp to the parameter's range: 500 becomes 100. Choices are stored as the place of
  // the word in its list, so `clumped` is 3, and the number 42 clamps to 9, the last of the ten.
  // An unknown word gives 0 here because the reader is called directly; through dispatch the
  // choice check would refuse it first.
  EXPECT_EQ(stack_of(R"({"effects": [{"filter": "grain", "params": {"intensity": 500}}]})")[0].get("intensity"), 100.0f);
  EXPECT_EQ(stack_of(R"({"effects": [{"filter": "grain", "params": {"grainType": "CLUMPED"}}]})")[0].get("grainType"), 3.0f);
  EXPECT_EQ(stack_of(R"({"effects": [{"filter": "grain", "params": {"grainType": 42}}]})")[0].get("grainType"), 9.0f);
  EXPECT_EQ(stack_of(R"({"effects": [{"filter": "grain", "params": {"grainType": "marble"}}]})")[0].get("grainType"), 0.0f);
  // Parameters on the entry itself mean the same as under "params".
  EXPECT_EQ(stack_of(R"({"effects": [{"filter": "grain", "intensity": 60}]})"),
            stack_of(R"({"effects": [{"filter": "grain", "params": {"intensity": 60}}]})"));
  // Switches are stored as 1 and 0. A number written as text is not read as a number: "7" leaves
  // `scaling` at 100.
  const auto tex = stack_of(R"({"effects": [{"filter": "texturizer", "invert": true, "relief": false, "scaling": "7"}]})")[0];
  EXPECT_EQ(tex.get("invert"), 1.0f);
  EXPECT_EQ(tex.get("relief"), 0.0f);
  EXPECT_EQ(tex.get("scaling"), 100.0f);
  // Names in any ASCII case and command ids select the effect.
  for (std::string_view f : {"Colored Pencil", "COLORED PENCIL", "filter.gallery.coloredPencil", "coloredPencil"})
    EXPECT_EQ(stack_of(R"({"effects": [{"filter": ")" + std::string(f) + R"("}]})")[0].filter, G::ColoredPencil) << f;
}

TEST(GalleryCmds, ColoursByPrecedence) {
  const GalleryColour red{1, 0, 0, 1}, black{0, 0, 0, 1};
  // A colour at the top level applies to the entries without one of their own. The second entry
  // has its own, and its three numbers get alpha 1.
  const auto top = stack_of(R"({"foreground": "#ff0000", "effects": [{"filter": "charcoal"},
                               {"filter": "charcoal", "params": {"foreground": [0, 0.5, 1]}}]})");
  EXPECT_EQ(top[0].foreground, red);
  EXPECT_EQ(top[1].foreground, (GalleryColour{0, 0.5f, 1, 1}));
  // The length of the text decides whether it is a colour: "#ff00zz" has six digits and its
  // unreadable pair counts as 0, which gives red, while the short "#f00" is no colour and leaves
  // the default black.
  EXPECT_EQ(stack_of(R"({"foreground": "#ff00zz", "effects": [{"filter": "charcoal"}]})")[0].foreground, red);
  EXPECT_EQ(stack_of(R"({"foreground": "#f00", "effects": [{"filter": "charcoal"}]})")[0].foreground, black);
  EXPECT_EQ(stack_of(R"({"effects": [{"filter": "neonGlow", "glowColor": [1, 1, 0, 0.5]}]})")[0].color,
            (GalleryColour{1, 1, 0, 0.5f}));
  EXPECT_EQ(gallery_cmds::colour(nullptr), std::nullopt);
  const json::Value two = parsed("[1, 2]");
  EXPECT_EQ(gallery_cmds::colour(&two), std::nullopt);
  // Entries that are not numbers take a value by their place: 0 for a colour channel and 1 for
  // alpha.
  const json::Value odd = parsed(R"([0.5, "x", 0.25, "y"])");
  EXPECT_EQ(gallery_cmds::colour(&odd), (GalleryColour{0.5f, 0, 0.25f, 1}));
  // The runner adds the session's colours: always for the stack, for an effect command when
  // its effect takes colours; a present member (even no colour) is left alone.
  EXPECT_TRUE(gallery_cmds::takes_session_colours("filter.filterGallery"));
  EXPECT_TRUE(gallery_cmds::takes_session_colours("filter.gallery.neonGlow"));
  EXPECT_FALSE(gallery_cmds::takes_session_colours("filter.gallery.chrome"));
  Session s;
  const LayerId layer = add_fixture(s);
  // These channel values are exact in binary, so the reported text shows them without rounding
  // noise. The effect names no background, which leaves the runner to put in the session's.
  s.tool.background = {0.25f, 0.5f, 0.75f, 1.0f};
  auto r = run(s, "filter.filterGallery", parsed(R"({"effects": [{"filter": "coloredPencil"}]})"));
  ASSERT_TRUE(r) << r.error();
  const auto& effects = *r->find("filter")->find("effects")->if_array();
  EXPECT_EQ(json::write_compact(*effects[0].find("background")), "[0.25,0.5,0.75,1.0]");
  (void)layer;
}

// A "filter.gallery.<key>" command equals its one-effect stack, pixel for pixel and in its
// reported settings.
TEST(GalleryCmds, AnEffectCommandIsAOneEffectStack) {
  for (const char* key : {"paintDaubs", "neonGlow", "smudgeStick"}) {
    SCOPED_TRACE(key);
    const std::string params = R"({"brushSize": 20, "glowSize": -5, "strokeLength": 7})";
    // Two sessions with equal fixtures, one for each way of asking. The layer ids are kept apart
    // because each session has its own layer.
    Session a, b;
    const LayerId la = add_fixture(a), lb = add_fixture(b);
    auto ra = run(a, "filter.gallery." + std::string(key), parsed(params));
    ASSERT_TRUE(ra) << ra.error();
    auto rb = run(b, "filter.filterGallery",
                  parsed(R"({"effects": [{"filter": ")" + std::string(key) + R"(", "params": )" + params + "}]}"));
    ASSERT_TRUE(rb) << rb.error();
    EXPECT_EQ(a.active_state()->doc->layer(la)->surface()->read_region(Rect{0, 0, 48, 40}),
              b.active_state()->doc->layer(lb)->surface()->read_region(Rect{0, 0, 48, 40}));
    EXPECT_EQ(json::write_compact(*ra->find("filter")), json::write_compact(*rb->find("filter")));
  }
}

// Every Sketch effect command through dispatch, in the session's colours: one undo step
// labelled by the effect, alpha kept, the pixels changed and equal to its one-effect stack.
TEST(GalleryCmds, EverySketchEffectCommandIsOneUndoStep) {
  std::size_t ran = 0;
  for (const artistic::EffectRow& row : artistic::kEffects) {
    // Rows without a routine are passed over; the count after the loop keeps that from hiding a
    // missing one.
    if (row.category != artistic::Category::Sketch || row.apply == nullptr) continue;
    SCOPED_TRACE(row.key);
    Session s, t;
    const LayerId layer = add_fixture(s), other = add_fixture(t);
    // Both sessions need the same tool colours, or the comparison of the command with its stack
    // would fail. They are neither black nor white, so a routine that ignored them would be easier
    // to notice.
    for (Session* x : {&s, &t}) {
      x->tool.foreground = {0.2f, 0.1f, 0.4f, 1.0f};
      x->tool.background = {0.9f, 0.9f, 0.7f, 1.0f};
    }
    // A copy of the surface, taken before the command changes the layer.
    const Surface source = *s.active_state()->doc->layer(layer)->surface();
    const auto before = snapshot(s);
    auto r = run(s, "filter.gallery." + std::string(row.key), parsed("{}"));
    ASSERT_TRUE(r) << r.error();
    expect_one_step(s, before, row.name);
    const std::vector<float> got = s.active_state()->doc->layer(layer)->surface()->read_region(Rect{0, 0, 48, 40});
    const std::vector<float> was = source.read_region(Rect{0, 0, 48, 40});
    ASSERT_EQ(got.size(), was.size());
    // The pixels are read as four floats each, so alpha is at 3, 7, 11 and so on. It is compared
    // for exact equality, with no tolerance.
    for (std::size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], was[i]) << i;
    EXPECT_NE(got, was);
    ASSERT_TRUE(run(t, "filter.filterGallery", parsed(R"({"effects": [{"filter": ")" + std::string(row.key) + R"("}]})")));
    EXPECT_EQ(t.active_state()->doc->layer(other)->surface()->read_region(Rect{0, 0, 48, 40}), got);
    ++ran;
  }
  // Exactly 14 effects must have run, so the test cannot pass by skipping rows.
  EXPECT_EQ(ran, 14u);
}

// The stored and reported form of a stack ({"filter", "values", colours}) read again gives
// the same stack: random stacks of every effect with random values, NaN included.
TEST(GalleryCmds, EveryStoredStackReadsBackUnchanged) {
  // The seed is fixed, so a failing round can be repeated. A draw t from -1.5 to 1.5 is placed at
  // min + (max - min) * t: for a range of 0 to 100 that gives -150 to 150, with about two thirds
  // outside the range. This makes the stack's handling of wild values part of the test.
  std::mt19937 rng(122);
  std::uniform_real_distribution<float> u(-1.5f, 1.5f);
  for (int round = 0; round < 60; ++round) {
    fk::FilterGallery g;
    const std::size_t n = 1 + rng() % 6;
    for (std::size_t k = 0; k < n; ++k) {
      GalleryEffect e = GalleryEffect::create(static_cast<G>(rng() % artistic::kEffectCount));
      for (const GalleryParam& p : artistic::params_of(e.filter)) {
        const float t = u(rng);
        // About one value in 13 is NaN. Plain float comparison says that NaN differs from itself,
        // so a NaN kept as such could break the equality checked below.
        e.set(p.key, rng() % 13 == 0 ? std::numeric_limits<float>::quiet_NaN() : p.min + (p.max - p.min) * t);
      }
      e.foreground = {u(rng), u(rng), u(rng), 1.0f};
      e.background = {0.5f, u(rng), 0.0f, 0.25f};
      e.color = {u(rng), 0.0f, 1.0f, u(rng)};
      g.effects.push_back(std::move(e));
    }
    // The comparison starts from the stored parameters, and the json form is made from them.
    // Reading that form back has to give an equal value, or a recorded step would run with other
    // settings than the first time.
    const FilterParams stored(g);
    const json::Value form = to_json(stored);
    const auto back = gallery_cmds::params_for("filter.filterGallery", form);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, stored) << json::write_compact(form);
    // Through the text form too, as a recorded step keeps it.
    const auto reparsed = gallery_cmds::params_for("filter.filterGallery", parsed(json::write_compact(form)));
    ASSERT_TRUE(reparsed);
    EXPECT_EQ(*reparsed, stored);
  }
}

// Through the runner: one undo step labelled by the effect, pixels equal to the driver's, a
// smart object's one smart-filter step, alpha kept.
TEST(GalleryCmds, TheRunnerJob) {
  Session s;
  const LayerId layer = add_fixture(s);
  // Copied by value, so that it still holds the old pixels after the command.
  const Surface source = *s.active_state()->doc->layer(layer)->surface();
  const auto before = snapshot(s);
  auto r = run(s, "filter.gallery.paintDaubs", parsed(R"({"brushSize": 12})"));
  ASSERT_TRUE(r) << r.error();
  expect_one_step(s, before, "Paint Daubs");
  const Surface& now = *s.active_state()->doc->layer(layer)->surface();
  const std::vector<float> got = now.read_region(Rect{0, 0, 48, 40}), was = source.read_region(Rect{0, 0, 48, 40});
  ASSERT_EQ(got.size(), was.size());
  for (std::size_t i = 3; i < got.size(); i += 4) ASSERT_EQ(got[i], was[i]) << i;
  EXPECT_NE(got, was);
  // Two effects: labelled "Filter Gallery".
  Session t;
  add_fixture(t);
  const auto untouched = snapshot(t);
  // With a single effect the step is named after that effect; with two it gets the name of the
  // gallery.
  ASSERT_TRUE(run(t, "filter.filterGallery", parsed(R"({"effects": [{"filter": "sponge"}, {"filter": "cutout"}]})")));
  expect_one_step(t, untouched, "Filter Gallery");

  Session m;
  Document d = Document::create("d", 16, 16, ColorMode::Rgb, SampleType::U8);
  SmartObject so;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  Surface cache(PixelFormat{ColorMode::Rgb, SampleType::U8, true});
  for (std::int32_t y = 0; y < 16; ++y)
    for (std::int32_t x = 0; x < 16; ++x) cache.write_pixel(x, y, Px{x / 15.0f, y / 15.0f, 0.5f, 1.0f});
  // The object gets a copy, so `cache` keeps the pixels from before the filter for the comparison
  // further down.
  so.cache = cache;
  d.layers.push_back(Layer::create("S", LayerContent(std::move(so))));
  const LayerId id = d.layers.back().id;
  m.add_document(std::move(d));
  const auto smart_before = snapshot(m);
  ASSERT_TRUE(run(m, "filter.filterGallery",
                  parsed(R"({"layer": )" + std::to_string(id.value) + R"(, "effects": [{"filter": "watercolor"}]})")));
  const SmartObject& got_so = *m.active_state()->doc->layer(id)->content.get_if<LayerContent::Smart>();
  ASSERT_EQ(got_so.smart_filters.size(), 1u);
  // The smart filter is stored under the stack command's id, while the undo step is named after
  // its single effect.
  EXPECT_EQ(got_so.smart_filters[0].command, "filter.filterGallery");
  EXPECT_NE(got_so.cache->read_region(Rect{0, 0, 16, 16}), cache.read_region(Rect{0, 0, 16, 16}));
  expect_one_step(m, smart_before, "Watercolor");
}

// Every effect whose routine is in this build, through dispatch at its defaults: one undo
// step labelled by its name, the pixels changed, alpha kept bit for bit.
TEST(GalleryCmds, EveryBuiltEffectIsOneUndoStep) {
  std::size_t built = 0;
  for (std::size_t i = 0; i < artistic::kEffectCount; ++i) {
    // The enum value is also the row number in kEffects, so counting up to kEffectCount visits
    // each effect once.
    const auto f = static_cast<G>(i);
    if (!artistic::available(f)) continue;
    ++built;
    SCOPED_TRACE(std::string(artistic::key(f)));
    Session s;
    const LayerId layer = add_fixture(s);
    const std::vector<float> was = s.active_state()->doc->layer(layer)->surface()->read_region(Rect{0, 0, 48, 40});
    const auto before = snapshot(s);
    auto r = run(s, "filter.gallery." + std::string(artistic::key(f)), parsed("{}"));
    ASSERT_TRUE(r) << r.error();
    expect_one_step(s, before, artistic::name(f));
    const std::vector<float> got = s.active_state()->doc->layer(layer)->surface()->read_region(Rect{0, 0, 48, 40});
    ASSERT_EQ(got.size(), was.size());
    EXPECT_NE(got, was);
    for (std::size_t k = 3; k < got.size(); k += 4) ASSERT_EQ(got[k], was[k]) << k;
  }
  // A lower bound rather than an exact count, since effects without a routine are skipped. It
  // fails the test if the loop found few or none.
  EXPECT_GE(built, 23u);
}

}  // namespace gallery_cmds_test
}  // namespace brevanto
