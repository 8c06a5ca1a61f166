// The slice commands: every message in one table, the parameter rules, the id rule and
// division checked against a dense reference model over random command sequences, the
// layer-based slices that follow their layers, and the session's slice lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "doc/annex/slices.hpp"
#include "doc/model/document.hpp"
#include "edit_checks.hpp"
#include "engine/commands/slice/slice_cmds.hpp"
#include "engine/session/session.hpp"
#include "layer_builders.hpp"

namespace brevanto {
namespace slice_cmds_test {


// Seeds the session with one pixel layer "art" covering 10..20 on both axes. Its id is read before
// the document is moved into the session, since `d` must not be used afterwards, and is then set
// as the active layer so that commands given no "layer" act on it. The default 100 x 100 canvas
// matters to the message table: a slice at x = 200 counts as outside it.
void slice_setup(Session& s, std::uint32_t w = 100, std::uint32_t h = 100) {
  Document d = Document::create("page", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("art", Rect{10, 10, 20, 20}));
  const LayerId art = d.layers.back().id;
  s.add_document(std::move(d));
  s.active_state()->active_layer = art;
}

// Folds success and failure into one string, so a table row can hold either. The "error" prefix is
// also what EveryMessage looks at to decide whether the session must have stayed unchanged, so the
// two have to be altered together.
std::string run_text(Session& s, std::string_view id, std::string_view params) {
  auto r = edit_checks::run(s, id, edit_checks::parsed(params));
  return r ? json::write_compact(*r) : "error: " + r.error();
}

TEST(SliceCommands, EveryMessage) {
  struct Case {
    const char* setup;  // slice.new rects made first, ";"-separated JSON objects
    const char* id;
    const char* params;
    const char* want;  // the result or "error: …"
  };
  // With one slice at [0,0,10,10], number 1 is that slice and number 2 is an auto slice filling
  // part of the rest. That is why deleting number 2 is refused while promoting it stores a new
  // slice with id 2. Other rows pin smaller rules: a "number" of 1.4 selects 1, a count of 2000 is
  // cut to 1000 before the parts are multiplied, and deleting [1,1] counts both entries.
  const Case cases[] = {
      {"", "slice.new", "{}",
       "error: invalid parameters for `slice.new`: give \"rect\":[x,y,w,h] (or x, y, width, "
       "height)"},
      {"", "slice.new", R"({"rect":[200,0,10,10]})",
       "error: invalid parameters for `slice.new`: the slice is outside the canvas"},
      {"", "slice.new", R"({"rect":[-10,-10,50,50]})", R"({"number":1,"slice":1})"},
      {"", "slice.new", R"({"rect":[0,0,0,10],"x":1,"y":1,"width":5,"height":5})",
       "error: invalid parameters for `slice.new`: give \"rect\":[x,y,w,h] (or x, y, width, "
       "height)"},
      {"", "slice.new", R"({"rect":[0,0,10,10],"kind":"banner"})",
       "error: invalid parameters for `slice.new`: unknown slice type `banner` "
       "(image|noImage|table)"},
      {"", "slice.new", R"({"rect":[0,0,10,10],"background":"#fff"})",
       "error: invalid parameters for `slice.new`: background is \"none\" or \"#rrggbb\""},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"slice":1,"x":4})",
       "error: invalid parameters for `slice.set`: give a finite rectangle with positive "
       "dimensions and representable corners"},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"slice":1,"rect":[500,500,5,5]})",
       "error: invalid parameters for `slice.set`: slice is off the canvas"},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"slice":9})",
       "error: invalid parameters for `slice.set`: no slice with id 9"},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"slice":-3})",
       "error: invalid parameters for `slice.set`: `slice` = -3 is not a valid id "
       "(0..=4294967295)"},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"slice":3.5})",
       "error: invalid parameters for `slice.set`: `slice` = 3.5 is not a valid id "
       "(0..=4294967295)"},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"number":0})",
       "error: invalid parameters for `slice.set`: give \"slice\" (id) or \"number\""},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"number":-2})",
       "error: invalid parameters for `slice.set`: give \"slice\" (id) or \"number\""},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"number":99})",
       "error: invalid parameters for `slice.set`: no slice number 99"},
      {R"({"rect":[0,0,10,10]})", "slice.set", R"({"number":2,"kind":"banner"})",
       "error: invalid parameters for `slice.set`: unknown slice type `banner` "
       "(image|noImage|table)"},
      {R"({"rect":[0,0,10,10]})", "slice.set",
       R"({"number":1.4,"background":"##FF8000","alt":"a"})",
       R"({"alt":"a","background":"#ff8000","cellText":"","id":1,"kind":"image","layer":null,"message":"","name":"page_01","number":1,"origin":"user","rect":[0,0,10,10],"target":"","url":""})"},
      {R"({"rect":[0,0,10,10]})", "slice.delete", R"({"slices":[]})",
       "error: invalid parameters for `slice.delete`: none of the slices exist"},
      {R"({"rect":[0,0,10,10]})", "slice.delete", R"({"slices":[1,1]})", R"({"deleted":2})"},
      {R"({"rect":[0,0,10,10]})", "slice.delete", R"({"slices":[1,99]})", R"({"deleted":1})"},
      {R"({"rect":[0,0,10,10]})", "slice.delete", R"({"slices":[1,"x"]})",
       "error: invalid parameters for `slice.delete`: `slices` = \"x\" is not a valid id "
       "(0..=4294967295)"},
      {R"({"rect":[0,0,10,10]})", "slice.delete", R"({"number":2})",
       "error: invalid parameters for `slice.delete`: that is an auto slice"},
      {R"({"rect":[0,0,10,10]})", "slice.divide", R"({"slice":1,"horizontal":0.4,"vertical":1})",
       "error: invalid parameters for `slice.divide`: give \"horizontal\" (slices down) and/or "
       "\"vertical\" (slices across) > 1"},
      {R"({"rect":[0,0,10,10]})", "slice.divide", R"({"slice":1,"horizontal":2000,"vertical":20})",
       "error: invalid parameters for `slice.divide`: 1000 x 20 = 20000 parts is more than one "
       "division makes (10000)"},
      {R"({"rect":[0,0,10,10]})", "slice.divide", R"({"slice":1,"horizontal":11})",
       "error: invalid parameters for `slice.divide`: the slice is too small to divide that many "
       "times"},
      {R"({"rect":[0,0,10,10]})", "slice.divide", R"({"slice":1,"vertical":3})",
       R"({"count":3,"slices":[1,2,3]})"},
      {R"({"rect":[0,0,10,10]})", "slice.promote", R"({"slice":1})", R"({"slice":1})"},
      {R"({"rect":[0,0,10,10]})", "slice.promote", R"({"number":2})", R"({"slice":2})"},
      {"", "slice.fromGuides", "{}", "error: the document has no guides inside the canvas"},
      {"", "view.clearSlices", "{}",
       "error: command `view.clearSlices` is not available right now: the document has no user or "
       "layer-based slices"},
      {R"({"rect":[0,0,10,10]})", "view.clearSlices", "{}", R"({"cleared":1})"},
      {"", "view.lockSlices", R"({})", R"({"locked":true})"},
      {"", "view.lockSlices", R"({"on":"yes"})",
       "error: invalid parameters for `view.lockSlices`: `on`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"", "layer.newLayerBasedSlice", R"({"layer":424242})", "error: no such layer 424242"},
      {"", "layer.newLayerBasedSlice", R"({"layer":"btn"})",
       "error: invalid parameters for `layer.newLayerBasedSlice`: no such layer"},
      {"", "layer.newLayerBasedSlice", R"({"layer":true})",
       "error: invalid parameters for `layer.newLayerBasedSlice`: no such layer"},
      {"", "layer.newLayerBasedSlice", R"({"name":"btn"})", R"({"rect":[10,10,10,10],"slice":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    // A new session for each row keeps ids starting at 1, which the expected strings spell out,
    // and stops one row's slices or lock from reaching the next.
    Session s;
    slice_setup(s);
    std::string_view setup = c.setup;
    while (!setup.empty()) {
      // For the last object `semi` is npos and substr(0, npos) takes all that is left. The split
      // knows nothing of JSON, so a setup object must not contain a semicolon inside a string.
      const std::size_t semi = setup.find(';');
      ASSERT_TRUE(edit_checks::run(s, "slice.new", edit_checks::parsed(setup.substr(0, semi))));
      // The npos test ends the loop: npos + 1 wraps to 0, so without it substr(0) would hand back
      // the same text and the setup would repeat forever.
      setup = semi == std::string_view::npos ? std::string_view{} : setup.substr(semi + 1);
    }
    // Taken after the setup slices exist, so only what the command under test does counts as a
    // change.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    const std::string got = run_text(s, c.id, c.params);
    EXPECT_EQ(got, c.want);
    if (got.starts_with("error")) {
      edit_checks::expect_unchanged(s, before);
      EXPECT_EQ(s.active_state()->doc->slices, before.doc->slices);
    }
  }
}

// Calls the parameter helpers directly, without a session, so the canvas plays no part here.
// Rectangles go in as x, y, width, height and come out as corners, which is why [1,1,2,2] is
// expected as {1, 1, 3, 3}.
TEST(SliceCommands, RectangleAndOptionRules) {
  struct RectCase {
    const char* params;
    std::optional<Rect> want;
  };
  // Each number is rounded first, halves away from zero, and the size is then added to the origin:
  // 10.5 gives 11, and -2.5 with width 1 gives -3..-2. A far corner beyond 32 bits is refused, as
  // 2147483647 + 1 would be. A "rect" of three numbers is passed over and x, y, width, height are
  // used, unlike the message table's four-number "rect" of zero width, which is refused even with
  // those keys present.
  const RectCase rects[] = {
      {R"({"rect":[0,0,10.5,10.4]})", Rect{0, 0, 11, 10}},
      {R"({"rect":[0,0,10,"10"]})", std::nullopt},
      {R"({"rect":[2147483647,0,1,1]})", std::nullopt},
      {R"({"rect":[0,2147483647,1,1]})", std::nullopt},
      {R"({"rect":[-2147483648,0,2147483647,1]})", Rect{-2147483648, 0, -1, 1}},
      {R"({"rect":[1e300,0,1,1]})", std::nullopt},  // saturates at the 32-bit end, then overflows
      {R"({"rect":[1,2,3],"x":5,"y":6,"width":7,"height":8})", Rect{5, 6, 12, 14}},
      {R"({"x":5,"y":5,"width":0,"height":4})", std::nullopt},
      {R"({"x":5,"y":5,"width":4})", std::nullopt},
      {R"({"rect":[-2.5,0,1,1]})", Rect{-3, 0, -2, 1}},
      {"[1,2,3,4]", std::nullopt},
  };
  for (const RectCase& c : rects) EXPECT_EQ(slice_cmds::rect_param(edit_checks::parsed(c.params)), c.want) << c.params;

  // Starts as a slice that follows layer 7, so the calls below can show which options cut that
  // tie: one without "rect" keeps it, one with "rect" makes it a user slice and drops the layer.
  slices::Slice sl;
  sl.origin = slices::SliceOrigin::LayerBased;
  sl.layer = 7;
  ASSERT_TRUE(slice_cmds::apply_options(
      sl, edit_checks::parsed(R"({"kind":5,"type":"table","outsets":[5,-20000,3.7,"x"],"horizontalAlign":9,"verticalAlign":2.5,"background":"##FF8000"})"),
      "slice.set"));
  // "kind" was the number 5, not text, so "type" decided.
  EXPECT_EQ(sl.kind, slices::SliceKind::TableSlice);
  // Outsets are limited to -10000 at the low end, so -20000 becomes -10000, while 3.7 and "x" are
  // not whole numbers and count as 0 instead of failing the call.
  EXPECT_EQ(sl.outsets, (std::array<std::int32_t, 4>{5, -10000, 0, 0}));
  // Alignments are pulled into range and rounded: 9 ends at 4 and 2.5 becomes 3.
  EXPECT_EQ(sl.horizontal_align, 4u);
  EXPECT_EQ(sl.vertical_align, 3u);
  EXPECT_EQ(sl.background, (std::array<std::uint8_t, 4>{255, 255, 128, 0}));
  EXPECT_EQ(sl.origin, slices::SliceOrigin::LayerBased);
  // Values that don't fit are passed over and the earlier ones stay: three outsets instead of
  // four, an alignment of -1 and a numeric background change nothing. The call still succeeds,
  // because "img" is an accepted kind and the rectangle is valid.
  ASSERT_TRUE(slice_cmds::apply_options(
      sl, edit_checks::parsed(R"({"kind":"img","outsets":[1,2,3],"horizontalAlign":-1,"background":12,"rect":[1,1,2,2]})"), "slice.set"));
  EXPECT_EQ(sl.kind, slices::SliceKind::ImageSlice);
  EXPECT_EQ(sl.outsets, (std::array<std::int32_t, 4>{5, -10000, 0, 0}));
  EXPECT_EQ(sl.horizontal_align, 4u);
  EXPECT_TRUE(sl.background);
  EXPECT_EQ(sl.origin, slices::SliceOrigin::User);
  EXPECT_FALSE(sl.layer);
  EXPECT_EQ(sl.rect, (Rect{1, 1, 3, 3}));
  ASSERT_TRUE(slice_cmds::apply_options(sl, edit_checks::parsed(R"({"background":"","kind":"none"})"), "slice.set"));
  EXPECT_FALSE(sl.background);
  EXPECT_EQ(sl.kind, slices::SliceKind::NoImageSlice);
  // Kind names are matched with their case, so "Image" fails although "image" is accepted.
  for (const char* bad : {R"({"kind":"Image"})", R"({"kind":""})"})
    EXPECT_FALSE(slice_cmds::apply_options(sl, edit_checks::parsed(bad), "slice.set")) << bad;
}

// A new id is one above the highest id stored at that moment, not a running counter, so an id can
// come back after its slice is deleted. With 3 gone the highest is 2 and the next is 3; with 2
// gone the highest is still 3 and the next is 4.
TEST(SliceCommands, TheIdRuleAndDivisionIds) {
  // After 1, 2, 3: deleting 3 gives 3 again, deleting 2 instead gives 4.
  for (const auto& [gone, want] : {std::pair{3, 3}, std::pair{2, 4}}) {
    Session s;
    slice_setup(s);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(edit_checks::run(s, "slice.new", edit_checks::parsed(R"({"rect":[0,0,5,5]})")));
    ASSERT_TRUE(edit_checks::run(s, "slice.delete", edit_checks::parsed("{\"slice\":" + std::to_string(gone) + "}")));
    // Offset 12 is where "slice" begins in {"number":N,"slice":M}: ten characters up to the colon,
    // one digit and a comma. The check therefore relies on the key order and on a number of one
    // digit.
    EXPECT_EQ(run_text(s, "slice.new", R"({"rect":[0,0,5,5]})").find("\"slice\":" + std::to_string(want)), 12u);
  }
  struct Div {
    std::vector<std::uint32_t> ids;  // stored before, the first divided
    std::vector<std::uint32_t> want;
  };
  // The first piece keeps the divided id, and the others count up from one above the highest id
  // among the other slices, stepping over the divided id. For {5} nothing else is stored, so they
  // get 1, 2, 3; for {5, 4} counting would start at 5, which is taken, so they get 6, 7, 8.
  const Div divs[] = {{{5}, {5, 1, 2, 3}}, {{5, 9}, {5, 10, 11, 12}}, {{9, 5}, {9, 6, 7, 8}}, {{5, 4}, {5, 6, 7, 8}}};
  for (const Div& d : divs) {
    Session s;
    slice_setup(s);
    DocState& st = *s.active_state();
    // The stored document is shared and const, so the ids are planted in a copy that replaces it.
    // slice.new picks its own ids and could not be told to use these.
    Document doc = *st.doc;
    for (std::uint32_t id : d.ids) {
      slices::Slice sl;
      sl.id = id;
      sl.rect = Rect{0, 0, 40, 40};
      doc.slices.list.push_back(sl);
    }
    st.doc = std::make_shared<const Document>(std::move(doc));
    auto r = edit_checks::run(s, "slice.divide", edit_checks::parsed("{\"slice\":" + std::to_string(d.ids[0]) + ",\"horizontal\":2,\"vertical\":2}"));
    ASSERT_TRUE(r) << r.error();
    std::vector<std::uint32_t> got;
    for (const json::Value& v : *r->find("slices")->if_array()) got.push_back(static_cast<std::uint32_t>(*v.if_number()->as_u64()));
    EXPECT_EQ(got, d.want);
  }
  // The exhausted id space, refused before an invalid kind.
  Session s;
    slice_setup(s);
  Document doc = *s.active_state()->doc;
  slices::Slice top;
  // The largest 32-bit value, so one above it would wrap to 0.
  top.id = 4294967295u;
  top.rect = Rect{0, 0, 5, 5};
  doc.slices.list.push_back(top);
  s.active_state()->doc = std::make_shared<const Document>(std::move(doc));
  // The kind is invalid too, so getting this message shows that the id check comes first.
  EXPECT_EQ(run_text(s, "slice.new", R"({"rect":[0,0,5,5],"kind":"banner"})"), "error: slice id space exhausted");
  // Number 2 is an auto slice beside the 5 x 5 one. Promoting it needs a new id, so it meets the
  // same limit.
  EXPECT_EQ(run_text(s, "slice.promote", R"({"number":2})"), "error: slice id space exhausted");
}

// The reference model: the stored list as (id, rect, origin), with the rules spelled out
// from scratch.
struct RefSlice {
  std::uint32_t id;
  Rect rect;
  bool user;
};

// Runs the same random operation on a session and on the plain list `ref`, then compares the two.
// The fixed seed makes a failure repeatable. Creating takes two of the eight draws, and an
// operation that needs a stored slice does nothing while the list is empty.
TEST(SliceCommands, RandomSequencesMatchADenseReferenceModel) {
  std::mt19937 rng(7);
  const int rounds = 60, steps = 40;
  for (int round = 0; round < rounds; ++round) {
    Session s;
    // The model repeats this 64 x 48 canvas as plain numbers in its clamping and guide code, so a
    // change here must be made there too.
    slice_setup(s, 64, 48);
    std::vector<RefSlice> ref;
    const auto ref_next = [&ref] {
      std::uint32_t top = 0;
      for (const RefSlice& r : ref) top = std::max(top, r.id);
      return top + 1;
    };
    // Asks the real resolver which slice carries a number, so this part is not modelled
    // independently. The inner optional is empty for an auto slice, which has no stored id.
    const auto resolved_rect = [&](std::size_t number) -> std::optional<std::pair<std::optional<std::uint32_t>, Rect>> {
      for (const auto& r : slices::resolve(*s.active_state()->doc))
        if (r.number == number) return std::pair{r.id, r.rect};
      return std::nullopt;
    };
    for (int step = 0; step < steps; ++step) {
      const int op = static_cast<int>(rng() % 8);
      // Gives 0 to n - 1, so `n` must be positive.
      const auto pick = [&](int n) { return static_cast<std::int32_t>(rng() % static_cast<unsigned>(n)); };
      if (op == 0 || op == 1) {  // create
        const Rect r{pick(80) - 10, pick(60) - 10, 0, 0};
        const std::int32_t w = pick(30) + 1, h = pick(30) + 1;
        // slice.new keeps only the part on the canvas: x0 = 60 with width 30 is stored as 60..64,
        // while x0 = -10 with width 5 leaves nothing and must be refused.
        const Rect clamped{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x0 + w, 64), std::min(r.y0 + h, 48)};
        const auto got = edit_checks::run(s, "slice.new",
                                          json::Value(json::Object{{"rect", json::Value(json::Array{r.x0, r.y0, w, h})}}));
        ASSERT_EQ(got.has_value(), !clamped.is_empty());
        if (got) ref.push_back({ref_next(), clamped, true});
      } else if (op == 2 && !ref.empty()) {  // set: move
        const RefSlice& t = ref[rng() % ref.size()];
        // The origin stays within 0..49 by 0..39, so the slice always touches the canvas and the
        // command must succeed. Unlike slice.new, slice.set keeps the part beyond the edge: x0 =
        // 49 with width 20 is stored up to 69.
        const Rect to{pick(50), pick(40), 0, 0};
        const std::int32_t w = pick(20) + 1, h = pick(20) + 1;
        ASSERT_TRUE(edit_checks::run(s, "slice.set",
                                     json::Value(json::Object{{"slice", json::Value(t.id)},
                                                              {"rect", json::Value(json::Array{to.x0, to.y0, w, h})}})));
        for (RefSlice& r : ref)
          if (r.id == t.id) r.rect = Rect{to.x0, to.y0, to.x0 + w, to.y0 + h};
      } else if (op == 3) {  // promote by number (auto slices become stored)
        const std::size_t count = slices::resolve(*s.active_state()->doc).size();
        const std::size_t n = 1 + rng() % count;
        // Looked up before the command runs, since promoting changes the document the numbers come
        // from. Only an auto slice adds an entry to the model; a stored user slice stays as it is.
        const auto target = resolved_rect(n);
        ASSERT_TRUE(target);
        ASSERT_TRUE(edit_checks::run(s, "slice.promote", json::Value(json::Object{{"number", json::Value(n)}})));
        if (!target->first) ref.push_back({ref_next(), target->second, true});
      } else if (op == 4 && !ref.empty()) {  // divide
        const std::size_t at = rng() % ref.size();
        // Copied, because the entry is erased below while its id and rectangle are still needed.
        const RefSlice t = ref[at];
        const std::int64_t rows = 1 + rng() % 3, cols = 1 + rng() % 3;
        const auto got = edit_checks::run(
            s, "slice.divide",
            json::Value(json::Object{{"slice", json::Value(t.id)}, {"horizontal", json::Value(rows)}, {"vertical", json::Value(cols)}}));
        const std::int64_t W = t.rect.width(), H = t.rect.height();
        // One row by one column is no division, and each piece needs at least one pixel in both
        // directions.
        ASSERT_EQ(got.has_value(), (rows > 1 || cols > 1) && W >= cols && H >= rows) << (got ? "" : got.error());
        if (!got) continue;
        std::uint32_t next = 0;
        for (const RefSlice& r : ref)
          if (r.id != t.id) next = std::max(next, r.id);
        ++next;
        std::vector<RefSlice> pieces;
        std::int64_t area = 0;
        for (std::int64_t row = 0; row < rows; ++row)
          for (std::int64_t col = 0; col < cols; ++col) {
            // Both edges of a piece use the same floor division, so neighbours share an edge with
            // no gap or overlap: a width of 10 in three columns is cut at 0, 3, 6 and 10.
            const Rect p{static_cast<std::int32_t>(t.rect.x0 + col * W / cols), static_cast<std::int32_t>(t.rect.y0 + row * H / rows),
                         static_cast<std::int32_t>(t.rect.x0 + (col + 1) * W / cols),
                         static_cast<std::int32_t>(t.rect.y0 + (row + 1) * H / rows)};
            area += static_cast<std::int64_t>(p.width()) * p.height();
            std::uint32_t id = t.id;
            if (!pieces.empty()) {
              // One step is enough to skip the divided id, as it occurs once and `next` only
              // grows.
              if (next == t.id) ++next;
              id = next++;
            }
            pieces.push_back({id, p, true});
          }
        EXPECT_EQ(area, W * H);  // the pieces tile the rectangle exactly
        // The pieces take the place of the divided slice instead of going to the end; the
        // comparison below goes by list position.
        ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at));
        ref.insert(ref.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin(), pieces.end());
      } else if (op == 5 && !ref.empty()) {  // delete
        const std::uint32_t id = ref[rng() % ref.size()].id;
        // 9999 is not stored, which shows that an unknown id is ignored as long as another one
        // matches.
        ASSERT_TRUE(edit_checks::run(s, "slice.delete", json::Value(json::Object{{"slices", json::Value(json::Array{id, 9999})}})));
        std::erase_if(ref, [id](const RefSlice& r) { return r.id == id; });
      } else if (op == 6) {  // from guides
        Document d = *s.active_state()->doc;
        // The guide at 0 lies on the canvas edge and cuts nothing, and the added 0.4 is rounded
        // away, so 17.4 cuts at 17.
        d.guides.vertical = {static_cast<double>(pick(64)), 0.0};
        d.guides.horizontal = {static_cast<double>(pick(48)) + 0.4};
        s.active_state()->doc = std::make_shared<const Document>(std::move(d));
        std::vector<std::int32_t> xs{0, 64}, ys{0, 48};
        for (double g : s.active_state()->doc->guides.vertical)
          if (std::round(g) > 0 && std::round(g) < 64) xs.push_back(static_cast<std::int32_t>(std::round(g)));
        for (double g : s.active_state()->doc->guides.horizontal)
          if (std::round(g) > 0 && std::round(g) < 48) ys.push_back(static_cast<std::int32_t>(std::round(g)));
        std::sort(xs.begin(), xs.end()), std::sort(ys.begin(), ys.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end()), ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        const auto got = edit_checks::run(s, "slice.fromGuides");
        // The two canvas edges are there from the start, so a third entry on either axis means a
        // real cut. With xs 0, 20, 64 and ys 0, 31, 48 four slices result.
        ASSERT_EQ(got.has_value(), xs.size() > 2 || ys.size() > 2);
        if (!got) continue;
        // The command replaces the stored slices, so ids start again at 1 and run along each row,
        // top row first.
        ref.clear();
        for (std::size_t j = 0; j + 1 < ys.size(); ++j)
          for (std::size_t i = 0; i + 1 < xs.size(); ++i)
            ref.push_back({static_cast<std::uint32_t>(ref.size() + 1), Rect{xs[i], ys[j], xs[i + 1], ys[j + 1]}, true});
      } else if (op == 7 && rng() % 4 == 0) {  // clear
        const auto got = edit_checks::run(s, "view.clearSlices");
        ASSERT_EQ(got.has_value(), !ref.empty());
        ref.clear();
      }
      // Ids, order and rectangles equal the model's, and "slice.list" numbers them as the
      // resolver does.
      const Document& doc = *s.active_state()->doc;
      // Stops the test on a size mismatch, since the loop below indexes both lists with the same
      // `i`.
      ASSERT_EQ(doc.slices.list.size(), ref.size()) << "step " << step;
      for (std::size_t i = 0; i < ref.size(); ++i) {
        EXPECT_EQ(doc.slices.list[i].id, ref[i].id);
        EXPECT_EQ(doc.slices.list[i].rect, ref[i].rect);
        EXPECT_EQ(doc.slices.list[i].origin, slices::SliceOrigin::User);
      }
      const auto listed = edit_checks::run(s, "slice.list");
      ASSERT_TRUE(listed);
      const auto resolved = slices::resolve(doc);
      const json::Array& items = *listed->find("slices")->if_array();
      ASSERT_EQ(items.size(), resolved.size());
      for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(*items[i].find("number")->if_number()->as_u64(), resolved[i].number);
        // An auto slice has no stored id and is listed with a null one.
        EXPECT_EQ(items[i].find("id")->is_null(), !resolved[i].id.has_value());
      }
    }
  }
}

TEST(SliceCommands, LayerBasedSlicesFollowTheirLayers) {
  Session s;
    slice_setup(s);
  // Copied now, because later commands may change the active layer while the deletion below still
  // has to name this one.
  const LayerId art = *s.active_state()->active_layer;
  ASSERT_TRUE(edit_checks::run(s, "layer.newLayerBasedSlice"));
  EXPECT_EQ(run_text(s, "layer.newLayerBasedSlice", "{}"),
            "error: command `layer.newLayerBasedSlice` is not available right now: the layer already has a layer-based slice");
  ASSERT_TRUE(edit_checks::run(s, "slice.set", edit_checks::parsed(R"({"slice":1,"outsets":[2,3,4,5]})")));
  // After the next command the outsets apply: top 2, left 3, bottom 4, right 5.
  ASSERT_TRUE(edit_checks::run(s, "view.lockSlices", edit_checks::parsed(R"({"on":false})")));
  // From the layer's 10..20 square: left 10 - 3, top 10 - 2, right 20 + 5, bottom 20 + 4.
  EXPECT_EQ(s.active_state()->doc->slices.list[0].rect, (Rect{7, 8, 25, 24}));
  // Emptied: an empty rectangle, out of the resolved list; deleted: the slice goes.
  ASSERT_TRUE(edit_checks::run(s, "select.all"));
  ASSERT_TRUE(edit_checks::run(s, "edit.clear"));
  EXPECT_TRUE(s.active_state()->doc->slices.list[0].rect.is_empty());
  ASSERT_TRUE(edit_checks::run(s, "layer.new.layer"));  // a document keeps at least one layer
  ASSERT_TRUE(edit_checks::run(s, "layer.delete", json::Value(json::Object{{"layer", json::Value(art.value)}})));
  EXPECT_TRUE(s.active_state()->doc->slices.list.empty());
  // A group's bounds: its visible children only.
  using layer_builders::pixels;
  // The hidden layer is much larger than its visible sibling, so counting it by mistake would be
  // plain in the result.
  Layer hidden = pixels("h", Rect{0, 0, 100, 100});
  hidden.visible = false;
  EXPECT_EQ(slice_cmds::layer_bounds(layer_builders::group("g", {pixels("a", Rect{10, 10, 20, 20}), hidden})), (Rect{10, 10, 20, 20}));
  EXPECT_TRUE(slice_cmds::layer_bounds(layer_builders::group("g", {hidden})).is_empty());
  // With a drop shadow the bounds grow by the effect margin.
  Layer fx = pixels("fx", Rect{10, 10, 20, 20});
  (*fx.effects).items.push_back(layer_builders::drop_shadow(5, 3));
  const Rect grown = slice_cmds::layer_bounds(fx);
  EXPECT_LT(grown.x0, 10);
  EXPECT_GT(grown.x1, 20);
  // The growth is the same on the left and the right, although a shadow with a distance falls to
  // one side.
  EXPECT_EQ(grown.x1 - 20, 10 - grown.x0);
}

// The lock belongs to the session: switching it on twice leaves it on, and leaving out "on" flips
// it.
TEST(SliceCommands, TheLockIsTheSessions) {
  Session s;
    slice_setup(s);
  ASSERT_TRUE(edit_checks::run(s, "slice.new", edit_checks::parsed(R"({"rect":[0,0,5,5]})")));
  EXPECT_EQ(run_text(s, "view.lockSlices", R"({"on":true})"), R"({"locked":true})");
  EXPECT_EQ(run_text(s, "view.lockSlices", R"({"on":true})"), R"({"locked":true})");
  // Empty parameters would be refused by slice.new for lack of a rectangle, so getting the lock
  // message shows that the lock is tested before the parameters are read.
  for (const char* id : {"slice.new", "slice.fromGuides", "slice.set", "slice.promote", "slice.delete", "slice.divide",
                         "view.clearSlices", "layer.newLayerBasedSlice"})
    EXPECT_EQ(run_text(s, id, "{}"), "error: command `" + std::string(id) + "` is not available right now: slices are locked (View \u203a Lock Slices)");
  // Listing stays available under the lock and reports it.
  EXPECT_NE(run_text(s, "slice.list", "{}").find("\"locked\":true"), std::string::npos);
  EXPECT_EQ(run_text(s, "view.lockSlices", "{}"), R"({"locked":false})");
  // One undo step per change; undo brings the list back.
  ASSERT_TRUE(edit_checks::run(s, "slice.new", edit_checks::parsed(R"({"rect":[10,10,5,5]})")));
  // A copy, since the document it comes from is replaced by the clear and again by the undo.
  const auto before = s.active_state()->doc->slices;
  ASSERT_TRUE(edit_checks::run(s, "view.clearSlices"));
  ASSERT_TRUE(s.undo());
  EXPECT_EQ(s.active_state()->doc->slices, before);
}

}  // namespace slice_cmds_test
}  // namespace brevanto
