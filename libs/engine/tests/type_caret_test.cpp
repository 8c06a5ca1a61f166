// "type.hitTest", "type.caret" and "type.navigate": the text engine's layout answers
// mapped through the layer's transform, checked on plain, rotated, scaled and vertical
// type against a 3×3 homogeneous transform of the same text-space points (numpy when it
// is installed, the same product written out here always), and the parameter errors in
// their order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/python_oracle.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "text/engine.hpp"
#include "text/layout/layout.hpp"
#include "text/layout/paragraphs.hpp"

namespace brevanto {
namespace type_caret_test {

using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
namespace tl = text::layout;

// Builds a type layer with one 20 pt run over the whole text. The run's length is counted in bytes
// and read after the text has moved into the layer; empty text gets a single run of length 0. The
// summary is synced once the runs are in place.
TextLayer type(std::string text, Affine transform, text::Orientation o = text::Orientation::Horizontal) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 20.0f;
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  t.transform = transform;
  t.orientation = o;
  return t;
}

// The six numbers are stored column by column, so a point goes to (m0 x + m2 y + m4, m1 x + m3 y +
// m5). With y pointing down, positive degrees turn clockwise on screen: rotated(90, 1, 200, 200)
// sends (10, 0) to (200, 210).
Affine rotated(double degrees, double scale, double tx, double ty) {
  const double r = degrees * std::numbers::pi / 180.0;
  return Affine{{scale * std::cos(r), scale * std::sin(r), -scale * std::sin(r), scale * std::cos(r), tx, ty}};
}

// One open document with six type layers, each placed by a different kind of transform. The tests
// pick layers by their position in ids, such as 3 for the vertical one, 4 for the box and 5 for
// the quarter turn, so a new layer belongs at the end.
struct Fixture {
  Session s;
  std::vector<LayerId> ids;
  Fixture() {
    Document d = Document::create("D", 800, 600, ColorMode::Rgb, SampleType::U8);
    // The layer is refreshed before it joins the document, and its id is noted before the move,
    // after which l must not be read.
    auto add = [&](const char* name, TextLayer t) {
      Layer l = Layer::create(name, LayerContent(std::move(t)));
      type_cmds::refresh_layer(d, l);
      ids.push_back(l.id);
      d.layers.push_back(std::move(l));
    };
    add("plain", type("Hello world", Affine::translate(20, 60)));
    add("rotated", type("Tilted line", rotated(30, 1.0, 300, 80)));
    add("scaled", type("Scaled", Affine{{2.0, 0.0, 0.0, 1.5, 40, 300}}));
    add("vertical", type("Down", rotated(-20, 1.25, 650, 120), text::Orientation::Vertical));
    // The box is 120 wide in text space and is shown 180 wide by the scale of 1.5. Its text has to
    // wrap into at least three lines, which the navigation test asserts.
    TextLayer box = type("alpha beta gamma delta epsilon zeta", Affine{{1.5, 0.0, 0.0, 1.5, 300, 350}});
    box.shape.shape = text::TextShape::Box{0, 0, 120, 200};
    add("box", std::move(box));
    add("quarter", type("Turned", rotated(90, 1.0, 200, 200)));
    s.add_document(std::move(d));
    // Commands called without a layer act on this one. EXPECT is used because gtest's ASSERT
    // macros return from the function, which a constructor does not allow.
    EXPECT_TRUE(s.select_layer(ids[0]));
  }
  // The id must name a type layer. The reference points into the document the session holds at
  // that moment, so take it again after replacing that document.
  const TextLayer& text(LayerId id) const { return *s.active_state()->doc->layer(id)->content.get_if<TextLayer>(); }
  // Lays the text out directly with the shared engine, as the reference for the command answers.
  // The lock is held for the whole layout, and the result is returned by value, so it can be used
  // after the lock is gone.
  tl::TextLayout layout(LayerId id) const {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    return shared.engine.layouter.layout(shared.engine.fonts, text(id), s.active_state()->doc->resolution);
  }
};

// The 3×3 homogeneous product [a c e; b d f; 0 0 1]·[x y 1]ᵀ of each point.
std::vector<std::pair<double, double>> mapped(const Affine& t, const std::vector<std::pair<double, double>>& pts) {
  // The stored numbers run down the columns, so each row here takes every second one. For the
  // "scaled" layer, the point (10, 10) goes to (2 * 10 + 40, 1.5 * 10 + 300) = (60, 315).
  const double m[3][3] = {{t.m[0], t.m[2], t.m[4]}, {t.m[1], t.m[3], t.m[5]}, {0, 0, 1}};
  std::vector<std::pair<double, double>> out;
  for (const auto& [x, y] : pts) {
    double v[3] = {0, 0, 0};
    const double p[3] = {x, y, 1};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) v[i] += m[i][j] * p[j];
    // The last row is 0 0 1, so v[2] is 1 and the division changes nothing; it keeps the product
    // in its general homogeneous form.
    out.emplace_back(v[0] / v[2], v[1] / v[2]);
  }
  return out;
}

// The same through numpy, when it is installed.
std::optional<std::vector<std::pair<double, double>>> numpy_mapped(const Affine& t,
                                                                   const std::vector<std::pair<double, double>>& pts) {
  // An empty optional means that numpy is absent, which the caller takes as "nothing to compare"
  // and not as a failure.
  if (!testing::python_has("numpy")) return std::nullopt;
  // The first six arguments are the matrix in storage order, the rest are x and y in turn. Points
  // are rows here, hence the product with the transposed matrix. repr prints enough digits to read
  // the same double back.
  static const std::string kCode = R"PY(
import sys
import numpy as np
a, b, c, d, e, f = (float(v) for v in sys.argv[1:7])
m = np.array([[a, c, e], [b, d, f], [0.0, 0.0, 1.0]])
pts = np.array([float(v) for v in sys.argv[7:]]).reshape(-1, 2)
h = np.hstack([pts, np.ones((len(pts), 1))]) @ m.T
for x, y, w in h:
    print(repr(float(x / w)), repr(float(y / w)))
)PY";
  std::vector<std::string> args;
  // Seventeen significant digits carry a double through text unchanged. The stream's default of
  // six would turn 123.456789 into 123.457, far outside the 1e-9 tolerance.
  auto exact = [](double v) {
    std::ostringstream o;
    o.precision(17);
    o << v;
    return o.str();
  };
  for (double v : t.m) args.push_back(exact(v));
  for (const auto& [x, y] : pts) {
    args.push_back(exact(x));
    args.push_back(exact(y));
  }
  const testing::ToolRun r = testing::python_code_oracle(kCode, args);
  // A failed script is reported with its output, but the function goes on and returns the pairs it
  // could parse, so the result may be shorter than pts.
  EXPECT_EQ(r.status, 0) << r.out;
  std::istringstream in(r.out);
  std::vector<std::pair<double, double>> out;
  for (double x, y; in >> x >> y;) out.emplace_back(x, y);
  EXPECT_EQ(out.size(), pts.size());
  return out;
}

// Returns the product computed in C++ whether or not numpy is there; numpy only cross-checks it.
// The expected values are therefore the same on a machine without numpy.
std::vector<std::pair<double, double>> oracle(const Affine& t, const std::vector<std::pair<double, double>>& pts) {
  const auto plain = mapped(t, pts);
  if (auto np = numpy_mapped(t, pts)) {
    EXPECT_EQ(np->size(), plain.size());
    // The size check above does not stop the test, so the loop runs to the shorter length to stay
    // inside both vectors.
    for (std::size_t i = 0; i < std::min(np->size(), plain.size()); ++i) {
      EXPECT_NEAR((*np)[i].first, plain[i].first, 1e-9);
      EXPECT_NEAR((*np)[i].second, plain[i].second, 1e-9);
    }
  }
  return plain;
}

// Only for values known to be numbers, since the result of if_number() is dereferenced straight
// away.
double num(const json::Value& v) { return v.if_number()->as_f64(); }

// For each layer the caret segments are collected first and mapped in one oracle call, so the
// Python script runs at most once a layer. Then the command is asked for each offset and compared
// with the mapped points.
TEST(TypeCaret, SegmentsAreTheLayoutsMappedByTheTransform) {
  Fixture f;
  for (LayerId id : f.ids) {
    const TextLayer& t = f.text(id);
    SCOPED_TRACE(t.text);
    const tl::TextLayout layout = f.layout(id);
    ASSERT_FALSE(layout.lines.empty());
    const std::size_t count = t.text.size();  // ASCII texts: bytes are characters
    std::vector<std::pair<double, double>> pts;
    // The end is included because a caret may also stand after the last character. Each offset
    // adds two points, so end k of offset i is at 2 * i + k: the 11 characters of "Hello world"
    // give 24 points.
    for (std::size_t i = 0; i <= count; ++i) {
      const std::array<float, 4> seg = layout.caret_segment(i);
      pts.emplace_back(seg[0], seg[1]);
      pts.emplace_back(seg[2], seg[3]);
    }
    const auto want = oracle(t.transform, pts);
    for (std::size_t i = 0; i <= count; ++i) {
      auto r = run(f.s, "type.caret", obj({{"layer", json::Value(id.value)}, {"index", json::Value(std::uint64_t{i})}}));
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r->find("index"), json::Value(std::uint64_t{i}));
      const json::Array& seg = *r->find("segment")->if_array();
      ASSERT_EQ(seg.size(), 2u);
      for (std::size_t k = 0; k < 2; ++k) {
        const json::Array& p = *seg[k].if_array();
        EXPECT_NEAR(num(p[0]), want[2 * i + k].first, 1e-9) << i;
        EXPECT_NEAR(num(p[1]), want[2 * i + k].second, 1e-9) << i;
      }
      // The line: the last one holding the offset.
      std::size_t line = layout.lines.size() - 1;
      for (std::size_t l = layout.lines.size(); l-- > 0;)
        if (layout.lines[l].start <= i && i <= layout.lines[l].end) {
          line = l;
          break;
        }
      EXPECT_EQ(*r->find("line"), json::Value(std::uint64_t{line})) << i;
    }
  }
  // Turned by a quarter, the caret lies across: its two points differ in x only.
  auto r = run(f.s, "type.caret", obj({{"layer", json::Value(f.ids[5].value)}, {"index", json::Value(2)}}));
  ASSERT_TRUE(r);
  const json::Array& seg = *r->find("segment")->if_array();
  EXPECT_NEAR(num((*seg[0].if_array())[1]), num((*seg[1].if_array())[1]), 1e-9);
  // Without a minimum length, a caret shrunk to a single point would pass the check above.
  EXPECT_GT(std::fabs(num((*seg[0].if_array())[0]) - num((*seg[1].if_array())[0])), 5.0);
  // The vertical layer's caret runs across its column, not along it.
  const tl::TextLayout v = f.layout(f.ids[3]);
  // Only the layout's direction is checked here; the loop above has already compared this layer's
  // caret points.
  EXPECT_TRUE(v.vertical);
}

// Aims at the middle of each cluster, mapped into the document, and expects the hit to come back
// to that cluster, its line and its layer.
TEST(TypeHitTest, ClusterMiddlesHitTheirOwnCluster) {
  Fixture f;
  for (LayerId id : f.ids) {
    const TextLayer& t = f.text(id);
    SCOPED_TRACE(t.text);
    const tl::TextLayout layout = f.layout(id);
    std::vector<std::pair<double, double>> pts;
    for (const tl::ClusterInfo& c : layout.clusters) {
      const tl::LineInfo& l = layout.lines[c.line];
      // The point lies halfway along the cluster and a third of the ascent above the baseline, so
      // it is well inside the line. With x 30, advance 12, baseline 20 and ascent 18 that is (36,
      // 14).
      const double along = c.x + c.advance / 2.0, across = l.baseline - l.ascent / 3.0;
      // Vertical layouts are turned: a layout point (x, y) is shown at (−y, x).
      pts.push_back(layout.vertical ? std::pair{-across, along} : std::pair{along, across});
    }
    const auto doc = oracle(t.transform, pts);
    for (std::size_t k = 0; k < layout.clusters.size(); ++k) {
      const tl::ClusterInfo& c = layout.clusters[k];
      // Narrow clusters are skipped here and not while collecting, so that doc[k] still belongs to
      // cluster k.
      if (c.advance < 1.0f) continue;  // nothing to aim at
      auto r = run(f.s, "type.hitTest",
                   obj({{"layer", json::Value(id.value)}, {"x", json::Value(doc[k].first)}, {"y", json::Value(doc[k].second)}}));
      ASSERT_TRUE(r) << r.error();
      const std::uint64_t index = *r->find("index")->if_number()->as_u64();
      // At the exact middle both edges are equally near and rounding decides, so either end of the
      // cluster is accepted.
      EXPECT_TRUE(index == c.start || index == c.end) << k << ": " << index;  // ASCII: bytes are characters
      EXPECT_EQ(*r->find("line"), json::Value(std::uint64_t{c.line}));
      EXPECT_EQ(*r->find("inside"), json::Value(true));
      EXPECT_EQ(*r->find("layer"), json::Value(id.value));
    }
  }
}

TEST(TypeHitTest, TheTopmostVisibleLayerUnderThePoint) {
  Fixture f;
  // A copy of "plain" above everything, then hidden.
  auto d = std::make_shared<Document>(*f.s.active_state()->doc);
  // The copy keeps the text and the transform, so it covers "plain" exactly and only the stacking
  // order can decide which layer is hit.
  Layer top = Layer::create("top", LayerContent(f.text(f.ids[0])));
  const LayerId top_id = top.id;
  d->layers.push_back(std::move(top));
  // The document is put in place directly, without a command. The session now shares d, so the
  // later change through d is seen by the next hit test.
  f.s.active_state()->doc = d;
  const tl::TextLayout layout = f.layout(f.ids[0]);
  const tl::ClusterInfo& c = layout.clusters[1];
  const auto at = mapped(f.text(f.ids[0]).transform, {{c.x + c.advance / 2.0, layout.lines[0].baseline - 4.0}})[0];
  const json::Value p = obj({{"x", json::Value(at.first)}, {"y", json::Value(at.second)}});
  EXPECT_EQ(*run(f.s, "type.hitTest", p)->find("layer"), json::Value(top_id.value));
  // With the copy hidden, the same point must fall through to the layer below.
  d->layer_mut(top_id)->visible = false;
  EXPECT_EQ(*run(f.s, "type.hitTest", p)->find("layer"), json::Value(f.ids[0].value));
  // No layer is named and nothing lies under this corner of the 800 by 600 canvas, so the command
  // refuses. The named layer below gets an answer for a point that also misses the text.
  EXPECT_EQ(refused(f.s, "type.hitTest", obj({{"x", json::Value(790)}, {"y", json::Value(590)}})),
            "invalid parameters for `type.hitTest`: no type layer under the point");
  // Far outside a named layer: the nearest caret, not inside.
  const json::Value far = *run(f.s, "type.hitTest",
                               obj({{"layer", json::Value(f.ids[0].value)}, {"x", json::Value(790)}, {"y", json::Value(60)}}));
  // The point is to the right of the text, so the nearest caret is the one after the 11th
  // character.
  EXPECT_EQ(far, obj({{"layer", json::Value(f.ids[0].value)}, {"index", json::Value(11)}, {"line", json::Value(0)},
                      {"inside", json::Value(false)}}));
}

// The expected indices come from the layout functions called directly; the command has to add only
// the lookup of the layer and the change from document x to layout column.
TEST(TypeNavigate, MovesAreTheTextEnginesAtTheLayersColumn) {
  Fixture f;
  const LayerId box = f.ids[4];
  const TextLayer& t = f.text(box);
  const tl::TextLayout layout = f.layout(box);
  // With three lines there is a middle one, from which both linePrev and lineNext have somewhere
  // to go.
  ASSERT_GE(layout.lines.size(), 3u);
  // The "x" key is left out altogether when no column is given. ASSERT cannot be used in a lambda
  // that returns a value, so an error is recorded as a failure and 0 is returned.
  auto nav = [&](std::uint64_t index, const char* move, std::optional<double> x = std::nullopt) {
    json::Object p{{"layer", json::Value(box.value)}, {"index", json::Value(index)}, {"move", json::Value(move)}};
    if (x) p["x"] = json::Value(*x);
    auto r = run(f.s, "type.navigate", json::Value(std::move(p)));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r->find("index")->if_number()->as_u64() : 0;
  };
  const std::size_t n = t.text.size();
  // Steps of three over the 35 characters visit offsets 0 to 33, which fall inside words as well
  // as at their edges.
  for (std::size_t i = 0; i <= n; i += 3) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nav(i, "start"), 0u);
    EXPECT_EQ(nav(i, "end"), n);
    EXPECT_EQ(nav(i, "lineStart"), tl::line_edge(layout, t.text, i, false));
    EXPECT_EQ(nav(i, "lineEnd"), tl::line_edge(layout, t.text, i, true));
    EXPECT_EQ(nav(i, "wordPrev"), tl::word_boundary(t.text, i, false));
    EXPECT_EQ(nav(i, "wordNext"), tl::word_boundary(t.text, i, true));
    // Without x, a line move keeps the caret's own column, measured in layout space and not in the
    // document.
    const float own = layout.caret(i).x;
    EXPECT_EQ(nav(i, "lineNext"), tl::line_step(layout, t.text, i, 1, own));
    EXPECT_EQ(nav(i, "linePrev"), tl::line_step(layout, t.text, i, -1, own));
    // A document x kept across the move: the layer is scaled by 1.5 and moved by 300.
    for (double col : {0.0, 40.0, 110.0}) {
      // The layer is not rotated, so x alone fixes the column: column 40 is document x 300 + 60 =
      // 360, and the command has to get back to 40.
      const double x = 300.0 + 1.5 * col;
      EXPECT_EQ(nav(i, "lineNext", x), tl::line_step(layout, t.text, i, 1, static_cast<float>(col))) << col;
    }
  }
  // "x": null is no x; moves are case-sensitive.
  auto with_null = run(f.s, "type.navigate", parsed(R"({"index":2,"move":"lineNext","x":null,"layer":)" +
                                                    std::to_string(box.value) + "}"));
  ASSERT_TRUE(with_null);
  EXPECT_EQ(*with_null->find("index")->if_number()->as_u64(), tl::line_step(layout, t.text, 2, 1, layout.caret(2).x));
}

// The empty layer is the active one, so the calls without "layer" act on a text of 0 characters.
TEST(TypeCaretCmds, EmptyTextAndErrors) {
  Fixture f;
  {
    auto d = std::make_shared<Document>(*f.s.active_state()->doc);
    Layer l = Layer::create("empty", LayerContent(type("", Affine::translate(5, 5))));
    type_cmds::refresh_layer(*d, l);
    d->layers.push_back(std::move(l));
    f.s.active_state()->doc = d;
    // Selecting comes after the new document is in place, because the layer exists only there.
    ASSERT_TRUE(f.s.select_layer(d->layers.back().id));
  }
  // In an empty text each move has one place to go, index 0, and must answer it instead of
  // failing.
  for (const char* move : {"wordPrev", "wordNext", "linePrev", "lineNext", "lineStart", "lineEnd", "start", "end"})
    EXPECT_EQ(*run(f.s, "type.navigate", obj({{"index", json::Value(0)}, {"move", json::Value(move)}})),
              parsed(R"({"index":0})")) << move;
  // Index 0 is valid even in an empty text, since it equals the text's length; index 1 below is
  // the first one refused.
  EXPECT_TRUE(run(f.s, "type.caret", parsed(R"({"index":0})")));
  // The id is pasted as text into the JSON of the cases below.
  const std::string plain = std::to_string(f.ids[0].value);
  const std::string pixel_error = "layer " + plain;
  struct Case {
    const char* id;
    std::string params, error;
  };
  const std::string hit = "invalid parameters for `type.hitTest`: ", caret = "invalid parameters for `type.caret`: ",
                    nav = "invalid parameters for `type.navigate`: ";
  // Rows without "layer" use the empty active layer and so report 0 characters; the row that names
  // "plain" reports 11. There 12 is the first refused index, because 11 is the caret after the
  // last character.
  const Case cases[] = {
      {"type.caret", R"({"index":1})", caret + "index 1 is past the end of the text (0 characters)"},
      {"type.caret", R"({})", caret + "missing `index`"},
      {"type.caret", R"({"index":-1})", caret + "`index` must be a character index"},
      {"type.caret", R"({"index":2.5})", caret + "`index` must be a character index"},
      {"type.caret", R"({"index":0,"layer":"a"})", caret + "`layer` must be a layer id"},
      {"type.caret", R"({"index":12,"layer":)" + plain + "}", caret + "index 12 is past the end of the text (11 characters)"},
      {"type.caret", R"({"index":0,"layer":999999})", EngineError::no_such_layer(LayerId{999999}).message()},
      {"type.hitTest", R"({"y":1})", hit + "missing `x`"},
      {"type.hitTest", R"({"x":1})", hit + "missing `y`"},
      {"type.hitTest", R"({"x":"1","y":1})", hit + "`x` must be a finite number"},
      {"type.hitTest", R"({"x":1,"y":null})", hit + "`y` must be a finite number"},
      {"type.hitTest", R"({"x":1,"y":1,"layer":-3})", hit + "`layer` must be a layer id"},
      {"type.navigate", R"({"move":"end"})", nav + "missing `index`"},
      {"type.navigate", R"({"index":0})", nav + "missing `move`"},
      {"type.navigate", R"({"index":0,"move":"LineEnd"})",
       nav + "move \"LineEnd\" must be wordPrev, wordNext, linePrev, lineNext, lineStart, lineEnd, start or end"},
      {"type.navigate", R"({"index":0,"move":"end","x":"left"})", nav + "`x` must be a finite number"},
  };
  // The whole message is compared, so changing the wording of an error means changing its row
  // here.
  for (const Case& c : cases) EXPECT_EQ(refused(f.s, c.id, parsed(c.params)), c.error) << c.id << " " << c.params;
  // A layer that is not a type layer.
  {
    auto d = std::make_shared<Document>(*f.s.active_state()->doc);
    // The layer exists, so the error has to tell a wrong kind of layer from the missing layer
    // 999999 above.
    Layer g = layer_builders::group("G", {});
    const LayerId gid = g.id;
    d->layers.push_back(std::move(g));
    f.s.active_state()->doc = d;
    EXPECT_EQ(refused(f.s, "type.caret", obj({{"index", json::Value(0)}, {"layer", json::Value(gid.value)}})),
              caret + "layer " + std::to_string(gid.value) + " is a Group layer, not a type layer");
  }
  // Without a document: the active layer is missing first for the caret and navigation.
  Session none;
  // Calling run on the spec directly reaches the command's own error. The same call through the
  // refused helper is stopped earlier, with the message that the command is not available.
  EXPECT_EQ(brevanto::find("type.caret")->run(none, parsed(R"({"index":0})")).error().message(), "no active layer");
  EXPECT_EQ(refused(none, "type.caret", parsed(R"({"index":0})")),
            "command `type.caret` is not available right now: no document open");
  EXPECT_EQ(brevanto::find("type.navigate")->run(none, parsed(R"({"index":0,"move":"end"})")).error().message(),
            "no active layer");
  // The hit test can work without an active layer, so what it misses first is the document.
  EXPECT_EQ(brevanto::find("type.hitTest")->run(none, parsed(R"({"x":0,"y":0})")).error().message(),
            "no active document");
  // Queries: nothing recorded, not recordable, no menu.
  for (const char* id : {"type.hitTest", "type.caret", "type.navigate"}) {
    const CommandSpec* spec = brevanto::find(id);
    // A missing command ends the test here, before spec is dereferenced.
    ASSERT_NE(spec, nullptr);
    EXPECT_FALSE(spec->recordable) << id;
    EXPECT_TRUE(spec->menu.empty()) << id;
  }
}

}  // namespace type_caret_test
}  // namespace brevanto
