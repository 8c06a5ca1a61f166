// documents_equal: one row per field of the document's field list and of the layer's, each
// change told apart, on the root list and on a layer deep inside groups; equal values in
// other blocks compare equal; a tree far deeper than the call stack would allow is compared
// without recursion.
#include "doc/model/document_equal.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/document_fields.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace document_equal_test {

// Three colour channels plus alpha, so the fills and pixel writes on surfaces of this format pass
// four samples.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The stored names of a record's fields, in field-list order.
struct FieldNames {
  // Kept in visiting order, with repeats; field_names() turns it into a set, so order plays no
  // part in the coverage checks.
  std::vector<std::string> names;

  // The key's type picks the overload. A plain key is its own name, a Renamed key gives its stored
  // spelling and a Ranged key drops its range, so the change tables must spell names as stored:
  // "resolution_dpi" for the member `resolution`.
  static std::string name_of(std::string_view k) { return std::string(k); }
  static std::string name_of(const record::Renamed& k) { return std::string(k.stored); }
  static std::string name_of(const record::Ranged& k) { return std::string(k.key); }
  template <class K, class T>
  FieldNames& operator()(const K& key, const T&) {
    // The value is ignored and the key alone is recorded. Returning the visitor lets a field list
    // chain its calls.
    names.push_back(name_of(key));
    return *this;
  }
  // This and the visitor methods below forward to operator(), so an optional field counts as a
  // field even when it holds no value.
  template <class K, class T>
  FieldNames& opt(const K& key, const T& v) {
    return (*this)(key, v);
  }
  template <class K, class T, class F>
  FieldNames& with(const K& key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class K, class T, class F>
  FieldNames& opt_with(const K& key, const T& v, const F&) {
    return (*this)(key, v);
  }
  template <class K, class T>
  FieldNames& omit_empty(const K& key, const T& v) {
    return (*this)(key, v);
  }
  // The predicate is not evaluated: a field that would be left out of the stored form still has to
  // be compared, so its name must be listed.
  template <class K, class T, class P>
  FieldNames& omit_if(const K& key, const T& v, const P&) {
    return (*this)(key, v);
  }
};

// Runs the record's own field list with the collecting visitor. Because the names come from the
// same list the record is described by, a new field appears here by itself and the coverage checks
// fail until it has a row.
template <class T>
std::set<std::string> field_names(const T& r) {
  FieldNames n;
  T::fields(r, n);
  return {n.names.begin(), n.names.end()};
}

// Each call makes a layer with a new id, so two painted layers of the same name differ until one
// id is copied over the other.
Layer painted(std::string_view name) {
  Layer l = Layer::raster(name, kRgba8);
  l.content.get<Surface>().fill_rect(Rect{0, 0, 5, 5}, std::array{0.5f, 0.25f, 1.0f, 1.0f});
  return l;
}

// A layer with every optional part present, so that each field has something to change.
Layer full_layer() {
  // The layer rows reach into the mask, the first PSD block and the video without checking that
  // they exist. Removing one of these parts here would make its row access something absent.
  Layer l = painted("full");
  l.mask = LayerMask::reveal_all();
  l.psd_blocks.push_back({{'l', 'u', 'n', 'i'}, make_shared_bytes({1, 2, 3})});
  l.video = video::VideoData{{Surface(kRgba8)}, std::nullopt, {}, 30.0f, false};
  return l;
}

// Groups nested `depth` deep around `inner`.
Layer nested(Layer inner, std::size_t depth) {
  // Wraps from the inside out: each round moves the tree built so far into a new group, which
  // keeps building free of recursion at any depth. With depth 0 the layer comes back unwrapped.
  for (std::size_t i = 0; i < depth; ++i) {
    LayerContent::Group g;
    g.children.push_back(std::move(inner));
    inner = Layer::create("g", LayerContent(std::move(g)));
  }
  return inner;
}

Layer& innermost(Layer& l) {
  // Follows the last child of each group in a loop. A group without children on the way would make
  // back() invalid; nested() puts exactly one child in each group it builds.
  Layer* at = &l;
  while (at->content.kind() == LayerContent::Kind::Group) at = &at->content.get<LayerContent::Group>().children.back();
  return *at;
}

Document base_document() {
  // The order of the layers matters to the tests: index 0 is a plain pixel layer, index 1 holds a
  // full layer three groups down, and the last is a full layer at the top. The channel, path, note
  // and slice exist because rows of the change table index element 0 of those lists.
  Document d = Document::create("doc", 20, 10, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(painted("bottom"));
  d.layers.push_back(nested(full_layer(), 3));
  d.layers.push_back(full_layer());
  AlphaChannel ch;
  ch.name = "Alpha 1";
  ch.surface = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  d.channels.push_back(ch);
  d.guides.horizontal = {2.0};
  d.paths.push_back(NamedPath{"P", Path{}, nullptr});
  d.notes.push_back(Note{});
  d.measurement.count_groups.push_back({});
  d.slices.list.push_back(slices::Slice{});
  return d;
}

struct Change {
  // Collected into a set and compared with the names from the field list, so a misspelt name fails
  // the test even if the change itself is detected.
  const char* field;  // the stored name of the field it changes
  std::function<void(Document&)> apply;
};

// One change per field of the document's field list.
const std::vector<Change>& document_changes() {
  // Built once and shared, since these rows capture nothing. Each row must set a value that
  // differs from base_document(), otherwise its documents compare equal and the test fails.
  static const std::vector<Change> changes{
      {"id", [](Document& d) { d.id.value += 1; }},
      {"name", [](Document& d) { d.name = "other"; }},
      {"width", [](Document& d) { d.width += 1; }},
      {"height", [](Document& d) { d.height += 1; }},
      {"resolution_dpi", [](Document& d) { d.resolution = 300.0f; }},
      {"mode", [](Document& d) { d.mode = ColorMode::Lab; }},
      {"depth", [](Document& d) { d.depth = SampleType::U16; }},
      {"icc_profile", [](Document& d) { d.icc_profile = make_shared_bytes({1}); }},
      {"layers", [](Document& d) { d.layers.pop_back(); }},
      {"channels", [](Document& d) { d.channels[0].name = "Alpha 2"; }},
      {"guides", [](Document& d) { d.guides.vertical.push_back(4.0); }},
      {"selection", [](Document& d) { d.selection = Surface(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}); }},
      {"metadata", [](Document& d) { d.metadata.text.emplace_back("k", "v"); }},
      {"global_light", [](Document& d) { d.global_light.angle = 90.0f; }},
      {"paths", [](Document& d) { d.paths[0].name = "Q"; }},
      {"work_path", [](Document& d) { d.work_path = Path{}; }},
      {"clipping_path", [](Document& d) { d.clipping_path = ClippingPath{"P", 0.2f}; }},
      {"quick_mask", [](Document& d) { d.quick_mask = d.channels[0]; }},
      {"quick_mask_unselected", [](Document& d) { d.quick_mask_unselected = true; }},
      {"patterns", [](Document& d) { d.patterns.emplace_back(); }},
      {"color_table", [](Document& d) { d.color_table = mode::ColorTable{}; }},
      {"duotone", [](Document& d) { d.duotone = mode::Duotone{}; }},
      {"layer_comps", [](Document& d) { d.layer_comps.emplace_back(); }},
      {"last_applied_comp", [](Document& d) { d.last_applied_comp = 1; }},
      {"last_document_state", [](Document& d) { d.last_document_state = comps::LayerComp{}; }},
      {"variables", [](Document& d) { d.variables.active = 0; }},
      {"timeline", [](Document& d) { d.timeline = video::Timeline{}; }},
      {"measurement", [](Document& d) { d.measurement.active_count_group = 1; }},
      {"notes", [](Document& d) { d.notes[0].text = "remember"; }},
      {"text_styles", [](Document& d) { d.text_styles.basic.name = "Body"; }},
      {"slices", [](Document& d) { d.slices.list[0].name = "s"; }},
  };
  return changes;
}

// One change per field of the layer's field list.
const std::vector<Change>& layer_changes(Layer& (*target)(Document&)) {
  // One static table is refilled on each call because its rows capture `target`. The returned
  // reference therefore shows the rows of the latest call, and a caller must finish with them
  // before asking for another target.
  static std::vector<Change> changes;
  changes.clear();
  // Turns an edit of a layer into an edit of a document. The layer is looked up when the row is
  // applied, inside the document being changed, and both captures are by value because the row
  // outlives this call.
  auto on = [target](std::function<void(Layer&)> f) { return [target, f](Document& d) { f(target(d)); }; };
  changes = {
      {"id", on([](Layer& l) { l.id.value += 100; })},
      {"name", on([](Layer& l) { l.name = "other"; })},
      {"visible", on([](Layer& l) { l.visible = false; })},
      {"locks", on([](Layer& l) { l.locks.pixels = true; })},
      {"blend", on([](Layer& l) { l.blend = BlendMode::Screen; })},
      {"opacity", on([](Layer& l) { l.opacity = 0.5f; })},
      {"fill_opacity", on([](Layer& l) { l.fill_opacity = 0.5f; })},
      {"clipped", on([](Layer& l) { l.clipped = true; })},
      {"mask", on([](Layer& l) { l.mask->density = 0.5f; })},
      {"vector_mask", on([](Layer& l) { l.vector_mask = VectorMask{}; })},
      {"effects", on([](Layer& l) { l.effects->enabled = false; })},
      {"label", on([](Layer& l) { l.label = LabelColor::Blue; })},
      {"content", on([](Layer& l) { l.content.get<Surface>().write_pixel(1, 1, std::array{0.0f, 0.0f, 0.0f, 1.0f}); })},
      {"psd_blocks", on([](Layer& l) { l.psd_blocks[0].data = make_shared_bytes({9}); })},
      {"psd_id", on([](Layer& l) { l.psd_id = 7; })},
      {"fill_cache", on([](Layer& l) { l.fill_cache = FillCache{Fill{}, Surface{}}; })},
      {"link_group", on([](Layer& l) { l.link_group = 3; })},
      {"excluded_channels", on([](Layer& l) { l.excluded_channels = 1; })},
      {"blend_if", on([](Layer& l) { l.blend_if.ranges.push_back({}); })},
      {"advanced", on([](Layer& l) { l.advanced.knockout = advanced::Knockout::deep; })},
      {"video", on([](Layer& l) { l.video->fps = 24.0f; })},
  };
  return changes;
}

// These two lookups rely on the layer order set up in base_document(): the last layer, and the one
// inside the groups at index 1.
Layer& top_layer(Document& d) { return d.layers.back(); }
Layer& deep_layer(Document& d) { return innermost(d.layers[1]); }

TEST(DocumentEqual, EveryFieldOfTheDocumentCounts) {
  const Document base = base_document();
  // Without this check a comparison that answered false for everything would pass all the rows
  // below.
  ASSERT_TRUE(documents_equal(base, Document(base)));
  std::set<std::string> covered;
  for (const Change& c : document_changes()) {
    SCOPED_TRACE(c.field);
    // A new copy per row, so changes do not add up and each row shows that its own field is
    // enough.
    Document changed = base;
    c.apply(changed);
    // Asked in both directions, since a comparison that walks one side's lists could miss what
    // exists on the other side alone.
    EXPECT_FALSE(documents_equal(changed, base));
    EXPECT_FALSE(documents_equal(base, changed));
    covered.insert(c.field);
  }
  // A field added to the list needs a row here.
  EXPECT_EQ(covered, field_names(base));
}

TEST(DocumentEqual, EveryFieldOfALayerCountsAtTheTopAndDeepInGroups) {
  const Document base = base_document();
  for (Layer& (*target)(Document&) : {&top_layer, &deep_layer}) {
    std::set<std::string> covered;
    // The table is rebuilt for this target before the loop and is not requested again until the
    // loop ends, as its shared storage requires.
    for (const Change& c : layer_changes(target)) {
      SCOPED_TRACE(std::string(c.field) + (target == &deep_layer ? " three groups down" : " at the top"));
      Document changed = base;
      c.apply(changed);
      EXPECT_FALSE(documents_equal(changed, base));
      EXPECT_FALSE(documents_equal(base, changed));
      covered.insert(c.field);
    }
    // The deep layer was also made by full_layer(), so the top layer's field names serve for both
    // targets.
    EXPECT_EQ(covered, field_names(base.layers.back()));
  }
  // A group's own settings and its number of children.
  Document expanded = base;
  // This setting belongs to the group content, not to the layer's field list, so no row above
  // covers it.
  expanded.layers[1].content.get<LayerContent::Group>().expanded = true;
  EXPECT_FALSE(documents_equal(expanded, base));
  Document more = base;
  more.layers[1].content.get<LayerContent::Group>().children.push_back(painted("extra"));
  EXPECT_FALSE(documents_equal(more, base));
  Document kind = base;
  // Pixels are replaced by an adjustment while the id and the name stay, so the difference lies in
  // the kind of content.
  kind.layers[0].content = LayerContent(adjust::Adjustment(adjust::Levels{}));
  EXPECT_FALSE(documents_equal(kind, base));
}

TEST(DocumentEqual, EqualValuesInOtherBlocksAreEqual) {
  const Document base = base_document();
  // The same pixels written again into tiles of their own, the same profile bytes in
  // another block.
  Document rewritten = base;
  rewritten.layers[0] = painted("bottom");
  // painted() took a new id, and ids are compared; without this line the layers would differ for
  // that reason alone.
  rewritten.layers[0].id = base.layers[0].id;
  EXPECT_TRUE(documents_equal(rewritten, base));
  Document a = base, b = base;
  // Two calls make two blocks, so equality here has to come from the bytes and not from a shared
  // pointer.
  a.icc_profile = make_shared_bytes({1, 2});
  b.icc_profile = make_shared_bytes({1, 2});
  EXPECT_TRUE(documents_equal(a, b));
  // A NaN is not equal to itself: the comparison errs towards "changed".
  Document nan = base;
  nan.layers[0].opacity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(documents_equal(nan, Document(nan)));
  // The same object stands on both sides, so the answer cannot come from comparing the opacities,
  // which would give false.
  EXPECT_TRUE(documents_equal(nan, nan));  // the very same value
}

TEST(DocumentEqual, ATreeDeeperThanTheStackIsComparedWithoutRecursion) {
  Document d = Document::create("deep", 4, 4, ColorMode::Rgb, SampleType::U8);
  // The full 100,000 levels are used, on the ordinary test thread.
  d.layers.push_back(nested(painted("leaf"), 100'000));
  const Document copy = d;
  EXPECT_TRUE(documents_equal(d, copy));
  Document changed = d;
  // The difference sits below all the groups, so the comparison has to reach the bottom of the
  // tree to find it.
  innermost(changed.layers[0]).opacity = 0.5f;
  EXPECT_FALSE(documents_equal(changed, d));
}

}  // namespace document_equal_test
}  // namespace brevanto
