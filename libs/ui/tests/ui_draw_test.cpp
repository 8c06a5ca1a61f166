// What a pass draws: the glyph atlas, named textures, chunked meshes and polylines, paint
// callbacks, and the order of floating areas.
#include <gtest/gtest.h>

#include <optional>

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "base/testing/scale.hpp"
#include "ui/paint.hpp"
#include "ui/tests/driver.hpp"
#include "ui/fonts.hpp"
#include "ui/textures.hpp"

namespace brevanto::ui {
namespace ui_draw_test {

using namespace driver;

TEST(UiFonts, MissingGlyphsAreAddedBetweenPassesOnlyWhenAFontHasThem) {
  std::string label = "Opacity";
  Driver d([&](Ui& ui) { ui.label(label); });
  d.frame();
  FontManager& fonts = d.ctx.fonts();
  const auto built = fonts.rebuild_count();
  ASSERT_GE(built, 1u);
  EXPECT_TRUE(fonts.has_glyph(U'é'));
  // The interface's punctuation is there before any text asked for it (texts the toolkit
  // draws itself are not noted).
  for (const char32_t c : {U'…', U'—', U'–', U'‘', U'’', U'“', U'”', U'•', U'›', U'→', U'−', U'⌘', U'⇧', U'⌥'})
    EXPECT_TRUE(fonts.has_glyph(c)) << static_cast<std::uint32_t>(c);
  EXPECT_FALSE(fonts.has_glyph(U'Ω'));
  ASSERT_TRUE(fonts.file_has_glyph(U'Ω'));
  ASSERT_FALSE(fonts.file_has_glyph(U'中'));

  label = "Ω 40";
  FullOutput out = d.frame();  // the atlas never changes during a pass
  EXPECT_FALSE(fonts.has_glyph(U'Ω'));
  EXPECT_EQ(fonts.rebuild_count(), built);
  out = d.frame();
  EXPECT_TRUE(fonts.has_glyph(U'Ω'));
  EXPECT_EQ(fonts.rebuild_count(), built + 1);
  // The new atlas goes to the renderer as a replacement of the same texture.
  ASSERT_EQ(out.textures.set.size(), 1u);
  EXPECT_EQ(out.textures.set[0].id, fonts.texture_id());

  // A character no font file has never causes a rebuild.
  label = "中";
  for (int i = 0; i < 3; ++i) d.frame();
  EXPECT_EQ(fonts.rebuild_count(), built + 1);
}

TEST(UiFonts, AFallbackFaceMergedBehindTheFontsFillsWhatTheyLack) {
  std::string label = "中文";
  Driver d([&](Ui& ui) { ui.label(label); });
  d.frame();
  FontManager& fonts = d.ctx.fonts();
  EXPECT_EQ(fonts.take_noted_texts(), (std::vector<std::string>{"中文"}));
  EXPECT_FALSE(fonts.file_has_glyph(U'中'));
  std::ifstream in("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", std::ios::binary);
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                 std::istreambuf_iterator<char>());
  ASSERT_GT(bytes->size(), 1000u) << "fonts-wqy-microhei (scripts/setup)";
  EXPECT_FALSE(fonts.add_fallback_font("bad", std::make_shared<const std::vector<std::uint8_t>>(64, 7), 0, 0.0f, 14.0f));
  EXPECT_FALSE(fonts.add_fallback_font("far", bytes, 40, 0.0f, 14.0f));  // no such face
  ASSERT_TRUE(fonts.add_fallback_font("cjk", bytes, 0, 0.1f, 14.0f));
  EXPECT_TRUE(fonts.file_has_glyph(U'中'));
  EXPECT_EQ(fonts.font_path("cjk"), std::nullopt);
  EXPECT_EQ(fonts.scale("cjk"), 1.0f);
  // The character once remembered as missing is checked again, and the font drawing the
  // label has its glyph after the next rebuild; the interface's own faces keep theirs.
  for (int i = 0; i < 3; ++i) d.frame();
  EXPECT_TRUE(fonts.has_glyph(U'中'));
  EXPECT_TRUE(fonts.has_glyph(U'A'));
  EXPECT_EQ(fonts.take_noted_texts().size(), 3u);  // one per pass
  label = "ASCII only";
  d.frame();
  d.frame();
  EXPECT_TRUE(fonts.take_noted_texts().empty());
}

TEST(UiTextures, LoadReplaceFreeAndRefusals) {
  TextureManager tm;
  auto a = tm.load("thumb", 2, 1, {10, 20, 30, 40, 0, 0, 0, 0});
  ASSERT_TRUE(a) << a.error();
  auto b = tm.load("icon", 1, 1, {255, 255, 255, 255}, TextureFilter::Nearest);
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);
  auto a2 = tm.load("thumb", 1, 1, {1, 1, 1, 1});
  ASSERT_TRUE(a2);
  EXPECT_EQ(*a2, *a);
  EXPECT_EQ(tm.find("thumb")->version, 1u);
  EXPECT_EQ(tm.find("thumb")->width, 1u);
  TexturesDelta delta = tm.take_delta();
  ASSERT_EQ(delta.set.size(), 3u);
  EXPECT_FALSE(delta.set[1].linear_filter);
  EXPECT_EQ(*delta.set[0].rgba, (std::vector<std::uint8_t>{10, 20, 30, 40, 0, 0, 0, 0}));
  EXPECT_TRUE(tm.take_delta().empty());

  struct Case {
    std::uint32_t w, h;
    std::vector<std::uint8_t> rgba;
    const char* error;
  };
  const Case cases[] = {
      {0, 1, {}, "texture size 0 x 1 is outside 1..16384"},
      {16385, 1, {}, "texture size 16385 x 1 is outside 1..16384"},
      {1, 1, {1, 2, 3}, "texture data holds 3 bytes, expected 4"},
      {2,
       1,
       {0, 0, 0, 0, 9, 0, 0, 8},
       "texture pixel 1 is not premultiplied (a channel exceeds alpha)"},
  };
  for (const Case& c : cases) {
    auto r = tm.load("bad", c.w, c.h, c.rgba);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // Past the first pixels: each channel in turn one above its alpha, every other pixel at
  // the limit (channels equal to alpha); then with a second fault among the same four.
  TextureManager other;
  const auto big = other.load("big", 8, 8, std::vector<std::uint8_t>(64 * 4, 0));
  ASSERT_TRUE(big);
  for (std::size_t at : {std::size_t{4}, std::size_t{37}, std::size_t{62}})
    for (std::size_t ch = 0; ch < 3; ++ch) {
      std::vector<std::uint8_t> px(64 * 4);
      for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i / 4 % 200 + 20);
      EXPECT_TRUE(other.update(*big, 0, 0, 8, 8, px));
      px[at * 4 + ch] = std::uint8_t(px[at * 4 + 3] + 1);
      const std::string error = "texture pixel " + std::to_string(at) + " is not premultiplied (a channel exceeds alpha)";
      EXPECT_EQ(other.load("bad", 8, 8, px).error(), error);
      px[(at | 3) * 4 + 2] = 255;
      EXPECT_EQ(other.update(*big, 0, 0, 8, 8, px).error(), error);
    }
  EXPECT_FALSE(tm.find("bad"));
  EXPECT_TRUE(tm.free(*b));
  EXPECT_FALSE(tm.free(*b));
  delta = tm.take_delta();
  EXPECT_EQ(delta.free, std::vector<std::uint64_t>{*b});
  EXPECT_EQ(tm.count(), 1u);
}

// An upload says whether every texel it holds has full alpha: loads and updates, small and
// past the four-pixel steps, with the one translucent texel first, in the middle, last.
TEST(UiTextures, UploadsSayWhetherEveryTexelIsOpaque) {
  struct Case {
    std::size_t pixels;
    std::optional<std::size_t> translucent;  // the pixel whose alpha is 254
  };
  const Case cases[] = {{1, std::nullopt}, {1, 0}, {3, std::nullopt}, {3, 2}, {4, std::nullopt}, {4, 3},
                        {37, std::nullopt}, {37, 0}, {37, 17}, {37, 36}, {64, 63}, {64, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pixels << " pixels, translucent " << c.translucent.value_or(999));
    std::vector<std::uint8_t> px(c.pixels * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 7 % 250);
    if (c.translucent) px[*c.translucent * 4 + 3] = 254, px[*c.translucent * 4] = 200;
    TextureManager tm;
    const auto id = tm.load("t", std::uint32_t(c.pixels), 1, px);
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(tm.update(*id, 0, 0, std::uint32_t(c.pixels), 1, px));
    const TexturesDelta delta = tm.take_delta();
    ASSERT_EQ(delta.set.size(), 2u);
    for (const TextureUpload& u : delta.set) EXPECT_EQ(u.opaque, !c.translucent.has_value());
  }
}

// A canvas-sized image is scanned in ranges on the pool: the error names the first pixel
// that is not premultiplied and the upload is opaque only when every range is, wherever
// the faults lie among the ranges (the first, a middle one, the last partial one).
TEST(UiTextures, LargeImagesAreCheckedWholeAcrossThePoolsRanges) {
  constexpr std::uint32_t kW = 4096, kH = 200;  // 819,200 pixels: over three ranges and a part
  struct Case {
    std::vector<std::size_t> bad;          // pixels given a channel above their alpha
    std::optional<std::size_t> translucent;  // a pixel whose alpha is 254
  };
  const std::size_t last = std::size_t{kW} * kH - 1;
  const Case cases[] = {
      {{}, std::nullopt},          {{}, 5},       {{}, 600'000},     {{}, last},
      {{last}, std::nullopt},      {{300'000}, 2}, {{700'000, 10}, std::nullopt},
      {{262'144, 524'287}, last},  {{262'143, 262'144}, std::nullopt},
  };
  std::vector<std::uint8_t> base(std::size_t{kW} * kH * 4);
  for (std::size_t i = 0; i < base.size(); ++i) base[i] = i % 4 == 3 ? 255 : std::uint8_t(i * 13 % 251);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bad.size() << " faults, translucent " << c.translucent.value_or(0));
    std::vector<std::uint8_t> px = base;
    if (c.translucent) px[*c.translucent * 4 + 3] = 254, px[*c.translucent * 4 + 1] = 254;
    for (std::size_t at : c.bad) px[at * 4] = 200, px[at * 4 + 3] = 0;
    TextureManager tm;
    const auto id = tm.load("t", kW, kH, px);
    if (!c.bad.empty()) {
      const std::size_t first = *std::min_element(c.bad.begin(), c.bad.end());
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), "texture pixel " + std::to_string(first) + " is not premultiplied (a channel exceeds alpha)");
      continue;
    }
    ASSERT_TRUE(id) << id.error();
    const TexturesDelta delta = tm.take_delta();
    ASSERT_EQ(delta.set.size(), 1u);
    EXPECT_EQ(delta.set[0].opaque, !c.translucent.has_value());
  }
}

// Pixels handed over shared stay the caller's: the upload carries the same bytes, and once
// the delta is taken and dropped the caller is their only holder again.
TEST(UiTextures, SharedPixelsComeBackToTheirOnlyHolder) {
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{10, 20, 30, 40, 0, 0, 0, 0});
  TextureManager tm;
  const auto id = tm.load_shared("t", 2, 1, px);
  ASSERT_TRUE(id);
  ASSERT_TRUE(tm.update_shared(*id, 1, 0, 1, 1, std::make_shared<const std::vector<std::uint8_t>>(4, 9)));
  EXPECT_EQ(tm.update_shared(*id, 0, 0, 2, 1, nullptr).error(), "texture data holds 0 bytes, expected 8");
  EXPECT_EQ(tm.load_shared("u", 1, 1, nullptr).error(), "texture data holds 0 bytes, expected 4");
  {
    const TexturesDelta delta = tm.take_delta();
    ASSERT_EQ(delta.set.size(), 2u);
    EXPECT_EQ(delta.set[0].rgba.get(), px.get());
    EXPECT_EQ(delta.set[1].pos, (std::array<std::uint32_t, 2>{1, 0}));
    EXPECT_GT(px.use_count(), 1);
  }
  EXPECT_EQ(px.use_count(), 1);
}

// The triangles a draw list holds, as corner positions, resolved through each command's
// vertex offset; fails the test on an index beyond 16 bits.
std::vector<std::array<Vec2, 3>> triangles_of(const ImDrawList* dl) {
  std::vector<std::array<Vec2, 3>> out;
  for (const ImDrawCmd& cmd : dl->CmdBuffer) {
    if (cmd.UserCallback) continue;
    for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
      std::array<Vec2, 3> t;
      for (unsigned k = 0; k < 3; ++k) {
        const unsigned idx = dl->IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)];
        const ImDrawVert& v = dl->VtxBuffer[static_cast<int>(cmd.VtxOffset + idx)];
        t[k] = {v.pos.x, v.pos.y};
      }
      out.push_back(t);
    }
  }
  return out;
}

TEST(UiPaint, LargeMeshesAreCutIntoChunksThatKeepEveryTriangle) {
  // A grid mesh with more than 65,536 vertices at every test scale, so the draw list
  // needs more than one vertex offset.
  const std::size_t side = testing::scaled(320, 260);
  std::vector<MeshVertex> verts;
  for (std::size_t y = 0; y < side; ++y)
    for (std::size_t x = 0; x < side; ++x)
      verts.push_back({{float(x), float(y)}, {0, 0}, Color32::opaque(200, 10, 10)});
  std::vector<std::uint32_t> idx;
  for (std::uint32_t y = 0; y + 1 < side; ++y)
    for (std::uint32_t x = 0; x + 1 < side; ++x) {
      const std::uint32_t i = y * std::uint32_t(side) + x, s = std::uint32_t(side);
      idx.insert(idx.end(), {i, i + 1, i + s, i + 1, i + s + 1, i + s});
    }
  ImDrawList* captured = nullptr;
  std::vector<std::array<Vec2, 3>> tris;
  bool ok = false;
  Driver d([&](Ui& ui) {
    ImDrawList* dl = ui.painter();
    const auto before = triangles_of(dl).size();
    ok = add_mesh(dl, verts, idx);
    tris = triangles_of(dl);
    tris.erase(tris.begin(), tris.begin() + static_cast<std::ptrdiff_t>(before));
    captured = dl;
  });
  d.frame();
  ASSERT_TRUE(ok);
  ASSERT_NE(captured, nullptr);
  ASSERT_EQ(tris.size(), idx.size() / 3);
  for (std::size_t t = 0; t < tris.size(); ++t)
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(tris[t][k], verts[idx[t * 3 + k]].pos) << "triangle " << t;
  EXPECT_GT(captured->VtxBuffer.Size, 65536);
  std::set<unsigned> offsets;
  for (const ImDrawCmd& c : captured->CmdBuffer) offsets.insert(c.VtxOffset);
  EXPECT_GE(offsets.size(), 2u);

  // Refusals leave the list as it was.
  Driver d2([&](Ui& ui) {
    const std::vector<std::uint32_t> bad_count{0, 1};
    const std::vector<std::uint32_t> bad_index{0, 1, 99999999};
    EXPECT_FALSE(add_mesh(ui.painter(), verts, bad_count));
    EXPECT_FALSE(add_mesh(ui.painter(), verts, bad_index));
  });
  d2.frame();
}

TEST(UiPaint, LongPolylinesDrawWithoutGaps) {
  const std::size_t n = testing::scaled(40000, 9000);
  std::vector<Vec2> pts;
  for (std::size_t i = 0; i < n; ++i) pts.push_back({float(i % 600), float(i / 600) * 2.0f});
  std::vector<std::array<Vec2, 3>> tris;
  Driver d([&](Ui& ui) {
    add_polyline(ui.painter(), pts, Color32::opaque(0, 0, 0), 1.0f, true);
    tris = triangles_of(ui.painter());
  });
  d.frame();
  // Every segment's midpoint lies inside some triangle of the line (a gap would leave one
  // uncovered). Checked on a sample of segments, including both sides of every cut.
  auto inside = [](const std::array<Vec2, 3>& t, Vec2 p) {
    auto cross = [](Vec2 a, Vec2 b, Vec2 c) {
      return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    };
    const float d1 = cross(t[0], t[1], p), d2 = cross(t[1], t[2], p), d3 = cross(t[2], t[0], p);
    const bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
  };
  std::vector<std::size_t> seg;
  for (std::size_t c = max_points_per_call - 1; c < n; c += max_points_per_call - 1)
    seg.insert(seg.end(), {c - 1, c});
  for (std::size_t i = 0; i + 1 < n; i += 997) seg.push_back(i);
  std::map<std::size_t, bool> covered;
  for (std::size_t i : seg) {
    if (i + 1 >= n || pts[i].y != pts[i + 1].y) continue;  // skip the row jumps
    const Vec2 mid = (pts[i] + pts[i + 1]) * 0.5f;
    bool hit = false;
    for (const auto& t : tris)
      if (inside(t, mid)) {
        hit = true;
        break;
      }
    EXPECT_TRUE(hit) << "segment " << i;
  }
  // The closing segment is drawn too.
  const Vec2 close_mid = (pts.back() + pts.front()) * 0.5f;
  bool closed_hit = false;
  for (const auto& t : tris) closed_hit = closed_hit || inside(t, close_mid);
  EXPECT_TRUE(closed_hit);
}

// The toolkit draws no ring under half a point of radius: a small ring (an icon's dot)
// is drawn as the disc its stroke covers, and a ring of radius 0 and width 0 as nothing.
TEST(UiPaint, RingsUnderHalfAPointShowAsTheirDiscs) {
  struct Case {
    float radius, width;
    bool drawn;
  };
  const Case cases[] = {{0.3f, 0.8f, true}, {0.0f, 1.5f, true}, {0.0f, 0.0f, false}, {2.0f, 1.0f, true}};
  for (const Case& c : cases) {
    std::vector<std::array<Vec2, 3>> tris;
    Driver d([&](Ui& ui) {
      ui.paint().circle_stroke({100.0f, 100.0f}, c.radius, c.width, Color32::opaque(255, 255, 255));
      tris = triangles_of(ui.painter());
    });
    d.frame();
    // The triangles around the centre (the area's own background lies elsewhere).
    const auto near = std::count_if(tris.begin(), tris.end(), [&](const std::array<Vec2, 3>& t) {
      return std::all_of(t.begin(), t.end(), [&](Vec2 v) {
        return std::hypot(v.x - 100.0f, v.y - 100.0f) <= c.radius + c.width + 1.5f;
      });
    });
    EXPECT_EQ(near > 0, c.drawn) << c.radius << " " << c.width;
  }
}

struct RecordingCallback final : PaintCallback {
  void paint(gpu::RenderPassEncoder&, const PaintInfo&) override {}
};

TEST(UiPaint, PaintCallbacksAreRecordedInDrawOrder) {
  auto cb = std::make_shared<RecordingCallback>();
  const Rect r{{10, 10}, {60, 40}};
  Driver d([&](Ui& ui) {
    ui.label("before");
    ui.add_paint_callback(r, cb);
    ui.label("after");
  });
  d.frame();
  const ImDrawData* dd = d.ctx.draw_data();
  ASSERT_NE(dd, nullptr);
  int found = 0;
  for (int l = 0; l < dd->CmdListsCount; ++l)
    for (const ImDrawCmd& c : dd->CmdLists[l]->CmdBuffer)
      if (c.UserCallback == &paint_callback_marker) {
        const auto* e = static_cast<const PaintCallbackEntry*>(c.UserCallbackData);
        EXPECT_EQ(e->rect, r);
        EXPECT_EQ(e->callback, cb);
        ++found;
      }
  EXPECT_EQ(found, 1);
  EXPECT_GE(cb.use_count(), 2);  // kept alive by the pass until the next one
}

TEST(UiAreas, LayerOrderIsReadableAndFollowsClicksWithinAnOrder) {
  const Id a = Id::from_salt("a"), b = Id::from_salt("b"), top = Id::from_salt("menu");
  Driver d([&](Ui& ui) {
    auto body = [](Ui& u) { u.allocate({100, 100}, Sense::click_only()); };
    auto at = [](Order o, Vec2 p) {
      AreaOptions opt;
      opt.order = o;
      opt.fixed_pos = p;
      return opt;
    };
    ui.area(a, at(Order::Middle, {50, 50}), body);
    ui.area(b, at(Order::Middle, {100, 100}), body);
    ui.area(top, at(Order::Foreground, {120, 120}), body);
  });
  d.frame();
  d.frame();
  auto order_of = [&] {
    std::vector<Id> ids;
    for (const LayerId& l : d.ctx.layer_order())
      if (l.order != Order::Background) ids.push_back(l.id);
    return ids;
  };
  EXPECT_EQ(order_of(), (std::vector<Id>{a, b, top}));
  EXPECT_EQ(d.ctx.layer_order().front().order, Order::Background);
  EXPECT_EQ(d.ctx.layer_at({110, 110}), (LayerId{Order::Middle, b}));
  EXPECT_EQ(d.ctx.layer_at({60, 60}), (LayerId{Order::Middle, a}));
  EXPECT_EQ(d.ctx.layer_at({130, 130}), (LayerId{Order::Foreground, top}));
  EXPECT_EQ(d.ctx.layer_at({400, 400})->order, Order::Background);
  // A click on the lower middle area raises it, but never above the foreground.
  d.settle(click_at({60, 60}));
  EXPECT_EQ(order_of(), (std::vector<Id>{b, a, top}));
  d.ctx.move_to_top({Order::Middle, b});
  d.frame();
  EXPECT_EQ(order_of(), (std::vector<Id>{a, b, top}));
}

TEST(UiAreas, SenseOnlyAreaClicksAndDragsWithoutTakingSpace) {
  Response r;
  const Rect rect{{200, 200}, {260, 240}};
  int clicks = 0, drags = 0;
  Vec2 moved;
  Rect next_item;
  Driver d([&](Ui& ui) {
    r = ui.interact(rect, Id::from_salt("handle"), Sense::click_and_drag());
    clicks += r.clicked;
    if (r.dragged) {
      ++drags;
      moved = moved + r.drag_delta;
    }
    next_item = ui.allocate({10, 10}, Sense::hover()).rect;
  });
  d.frame();
  // Layout continues where it began: the sense-only rectangle took no space.
  const Rect first_item = next_item;
  d.frame();
  EXPECT_EQ(next_item, first_item);
  EXPECT_FALSE(r.has_focus);
  d.ctx.request_focus(Id::from_salt("handle"));
  d.frame();
  EXPECT_TRUE(r.has_focus);
  EXPECT_TRUE(r.gained_focus);
  d.settle(click_at({210, 210}));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(drags, 0);
  d.pause();
  d.settle({move_to({210, 210}), press({210, 210}), move_to({240, 220}), move_to({250, 230}),
            release({250, 230})});
  EXPECT_EQ(clicks, 1);  // a drag is no click
  EXPECT_GT(drags, 0);
  EXPECT_EQ(moved, (Vec2{40, 20}));
}

// A press whose pass also carries the pointer's move onto the widget (the move and the
// press came close together) starts the drag where the press was: the move before the
// press is no part of the drag, for a drag-only rectangle (a dialog's title) as for one
// that also takes clicks.
TEST(UiAreas, DragStartsAtThePressNotWhereThePointerWasBefore) {
  for (const Sense sense : {Sense{false, true, false}, Sense::drag_only(), Sense::click_and_drag()}) {
    SCOPED_TRACE(std::to_string(sense.click) + std::to_string(sense.focusable));
    const Rect rect{{200, 200}, {260, 240}};
    Vec2 moved;
    int drags = 0;
    Driver d([&](Ui& ui) {
      const Response r = ui.interact(rect, Id::from_salt("title"), sense);
      if (r.dragged) {
        ++drags;
        moved = moved + r.drag_delta;
      }
    });
    d.settle({move_to({40, 400})});
    d.settle({move_to({210, 210}), press({210, 210})});
    d.settle({move_to({240, 220})});
    d.settle({move_to({250, 230}), release({250, 230})});
    EXPECT_GT(drags, 0);
    EXPECT_EQ(moved, (Vec2{40, 20}));
  }
}

}  // namespace ui_draw_test
}  // namespace brevanto::ui
