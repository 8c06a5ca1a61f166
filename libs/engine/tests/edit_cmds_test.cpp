// The Edit family through dispatch: the table, copy, cut and the paste variants checked
// against byte arithmetic on the layers' own bytes, Layer via Copy and Cut, Merge Visible,
// the guide commands, Toggle Last State, and the automatic corrections against a
// histogram and Levels computation written out here independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/selection/mask.hpp"
#include "base/interrupt.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clip.hpp"
#include "engine/editing/paste_place.hpp"
#include "engine/commands/edit/edit_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace edit_cmds_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
using layer_builders::kRgba8;
using layer_builders::pixels_of;
using Px = std::array<std::uint8_t, 4>;

// The sides differ, so an index that mixes up rows and columns lands on another pixel and shows in
// the byte comparisons.
constexpr int kW = 40, kH = 30;

// A pixel layer of 8-bit RGBA bytes given by `f(x, y)` over `r`.
template <class F>
Layer painted(std::string_view name, const Rect& r, F f, PixelFormat format = kRgba8) {
  // Samples are collected row by row, interleaved by channel, in the order in which write_region
  // takes them.
  Layer l = Layer::raster(name, format);
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) {
      const Px p = f(x, y);
      // Takes the first format.channels() bytes of each pixel, so a format without alpha drops the
      // fourth byte. Px holds four bytes, so a format with more than four channels must not be
      // passed.
      for (std::size_t c = 0; c < format.channels(); ++c) v.push_back(static_cast<float>(p[c]) / 255.0f);
    }
  pixels_of(l).write_region(r, v);
  return l;
}

// A fixed pattern in which neighbouring pixels differ; the colour bytes wrap at 256. For
// coordinates from 0 up the alpha lies in 60..249, so no pixel is fully transparent or fully
// opaque and the content bounds equal the painted rectangle. Pixel (3, 2) is {133, 157, 9, 113}:
// its alpha is 60 + (39 + 14) % 190.
Px noise(std::int32_t x, std::int32_t y) {
  return {static_cast<std::uint8_t>(x * 37 + y * 11), static_cast<std::uint8_t>(x * 5 + y * 71),
          static_cast<std::uint8_t>(x * y + 3), static_cast<std::uint8_t>(60 + (x * 13 + y * 7) % 190)};
}

// A selection of coverage `f(x, y)` bytes over `r`.
template <class F>
Surface coverage_surface(const Rect& r, F f) {
  // `f` may return an int or a byte, but the value must lie in 0..255 because it is divided by
  // 255: 128 becomes a coverage of about 0.502.
  Surface s(selection::kSelectionFormat);
  std::vector<float> v;
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) v.push_back(static_cast<float>(f(x, y)) / 255.0f);
  s.write_region(r, v);
  return s;
}

// The pixel at (x, y) is found at (y - r.y0) * r.width() + (x - r.x0). Tests that read the canvas
// from the origin shorten this to y * kW + x.
std::vector<Px> bytes(const Surface& s, const Rect& r) {
  std::vector<Px> out(static_cast<std::size_t>(r.width() * r.height()));
  s.read_rgba8_into(r, out);
  return out;
}

// The layers are put straight into the document value, so no command runs and no undo step is
// made. Despite the name, `mode` also allows documents in other modes.
Document rgb_doc(LayerList layers, ColorMode mode = ColorMode::Rgb) {
  Document d = Document::create("t", kW, kH, mode, SampleType::U8);
  d.layers = std::move(layers);
  return d;
}

// The reference belongs to the document value installed at the time of the call. A command may
// install another value, so call this again after each one; the document must have at least one
// layer.
const Layer& top(const Session& s) { return s.active_state()->doc->layers.back(); }
// Dereferences surface() without a check, so the top layer must be one that has pixels.
const Surface& top_px(const Session& s) { return *top(s).surface(); }

// ---- The table ---------------------------------------------------------------------------

TEST(EditTable, RowsInOrderWithTheirLabelsMenusShortcutsAndReasons) {
  // An empty `menu` or `shortcut` stands for a command that has none.
  struct Row {
    std::string_view id, label, menu, shortcut, no_doc_reason;
  };
  // Paste and New from Clipboard can make a document themselves, so with nothing open they
  // complain about the clipboard. Paste in Place needs a canvas to paste into and names the absent
  // document first.
  const Row rows[] = {
      {"edit.cut", "Cut", "Edit", "Cmd+X", "no document open"},
      {"edit.copy", "Copy", "Edit", "Cmd+C", "no document open"},
      {"edit.copyMerged", "Copy Merged", "Edit", "Cmd+Shift+C", "no document open"},
      {"edit.paste", "Paste", "Edit", "Cmd+V", "the clipboard is empty"},
      {"file.newFromClipboard", "New from Clipboard", "File", "", "the clipboard is empty"},
      {"edit.pasteSpecial.pasteInPlace", "Paste in Place", "Edit>Paste Special", "Cmd+Shift+V", "no document open"},
      {"layer.new.layerViaCopy", "Layer via Copy", "Layer>New", "Cmd+J", "no document open"},
      {"layer.new.layerViaCut", "Layer via Cut", "Layer>New", "Cmd+Shift+J", "no document open"},
      {"layer.mergeVisible", "Merge Visible", "Layer", "Cmd+Shift+E", "no document open"},
      {"image.autoTone", "Auto Tone", "Image", "Cmd+Shift+L", "no document open"},
      {"image.autoContrast", "Auto Contrast", "Image", "Cmd+Alt+Shift+L", "no document open"},
      {"image.autoColor", "Auto Color", "Image", "Cmd+Shift+B", "no document open"},
      {"edit.toggleLastState", "Toggle Last State", "Edit", "Cmd+Alt+Z", "no document open"},
      {"edit.transform.again", "Again", "Edit>Transform", "Cmd+Shift+T", "no document open"},
      {"edit.transform.againCopy", "Transform Again on a Copy", "", "Cmd+Alt+Shift+T", "no document open"},
      {"view.newGuide", "New Guide…", "View", "", "no document open"},
      {"view.moveGuide", "Move Guide", "", "", "no document open"},
      {"view.deleteGuide", "Delete Guide", "", "", "no document open"},
      {"view.clearGuides", "Clear Guides", "View", "", "no document open"},
  };
  const std::vector<CommandSpec> list = edit_cmds::specs();
  ASSERT_EQ(list.size(), std::size(rows));
  const auto& reg = registry().specs;
  // The registry must hold these commands as one unbroken run in the same order, because row i is
  // looked up at the position of edit.cut plus i.
  const auto first = registry().position("edit.cut");
  ASSERT_TRUE(first.has_value());
  // Has neither a document nor a clip, so each row has a reason to be disabled.
  Session none;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Row& r = rows[i];
    SCOPED_TRACE(r.id);
    EXPECT_EQ(reg[*first + i].id, r.id);
    EXPECT_EQ(list[i].label, r.label);
    std::string menu;
    // Joins the menu path with ">", so "Edit" followed by "Paste Special" is compared as
    // "Edit>Paste Special".
    for (std::string_view m : list[i].menu) menu += (menu.empty() ? "" : ">") + std::string(m);
    EXPECT_EQ(menu, r.menu);
    EXPECT_EQ(list[i].shortcut.value_or(""), r.shortcut);
    EXPECT_TRUE(list[i].recordable);
    EXPECT_EQ(none.disabled_reason_with(r.id, json::Value()).value_or(""), r.no_doc_reason);
  }
}

TEST(EditTable, EnableTestsFollowTheLayerAndTheClipboard) {
  // The group is given last and so is the active layer at first. The checks below build on each
  // other: the selection made for the group is still there when the pixel layer is tested.
  Document d = rgb_doc({painted("P", {0, 0, 4, 4}, noise), layer_builders::group("G", {})});
  Session s;
  s.add_document(std::move(d));
  const auto reason = [&](std::string_view id) { return s.disabled_reason_with(id, json::Value()); };
  // The group is active: it can be copied whole, but not cut or corrected.
  EXPECT_EQ(reason("edit.copy"), std::nullopt);
  EXPECT_EQ(reason("edit.cut"), "the active layer has no pixels");
  EXPECT_EQ(reason("edit.pasteSpecial.pasteInPlace"), "the clipboard is empty");
  // With a selection the group is no longer copied whole.
  ASSERT_TRUE(run(s, "select.all"));
  EXPECT_EQ(reason("edit.copy"), "the active layer has no pixels");
  // A pixel layer: everything but the pastes.
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", s.active_state()->doc->layers[0].id.value}})));
  for (std::string_view id : {"edit.cut", "edit.copy", "image.autoTone", "layer.new.layerViaCut"})
    EXPECT_EQ(reason(id), std::nullopt) << id;
  // Paste in Place was refused above for want of a clip; this copy is what changes the answer.
  ASSERT_TRUE(run(s, "edit.copy"));
  EXPECT_EQ(reason("edit.paste"), std::nullopt);
  EXPECT_EQ(reason("edit.pasteSpecial.pasteInPlace"), std::nullopt);
}

// ---- Copy and cut ------------------------------------------------------------------------

TEST(EditCopy, KeepsColoursWeighsAlphaByTheSelectionAndRefusesAnEmptyArea) {
  // 20 pixels wide and 15 high, away from the origin, so bounds measured from the wrong corner
  // would show.
  const Rect area{3, 2, 23, 17};
  Session s;
  s.add_document(rgb_doc({painted("P", area, noise)}));
  // A feathered selection: coverage falls off to the right.
  const Rect sel_r{5, 4, 30, 12};
  // Falls by 10 a column: 255 at x = 5, 85 at x = 22, the last column copied, and 15 at x = 29,
  // the last one selected. It never goes below 0 within `sel_r`, so the cast does not wrap.
  auto cover = [](std::int32_t x, std::int32_t) { return static_cast<std::uint8_t>(255 - (x - 5) * 10); };
  {
    // Documents are shared as const values, so a change is made on a copy that then replaces the
    // installed one. Doing it here and not by a command gives an exact coverage pattern and adds
    // no undo step.
    Document d = *s.active_state()->doc;
    d.selection = coverage_surface(sel_r, cover);
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  auto r = run(s, "edit.copy");
  ASSERT_TRUE(r) << r.error();
  // The selection's bounds meet the painted area's.
  const Rect want{5, 4, 23, 12};
  // The answer gives left, top, width and height, while the clip holds corners: {5, 4, 23, 12} is
  // reported as [5, 4, 18, 8].
  EXPECT_EQ(*r, obj({{"bounds", arr({5, 4, 18, 8})}}));
  const Clip& clip = *s.clipboard;
  EXPECT_EQ(clip.bounds, want);
  EXPECT_EQ(clip.surface.format, kRgba8);
  // With a selection only pixels are taken; a clip that carries whole layers would have a document
  // here.
  EXPECT_EQ(clip.document, nullptr);
  const std::vector<Px> got = bytes(clip.surface, want);
  for (std::int32_t y = want.y0; y < want.y1; ++y)
    for (std::int32_t x = want.x0; x < want.x1; ++x) {
      const Px src = noise(x, y);
      const Px g = got[static_cast<std::size_t>((y - want.y0) * want.width() + (x - want.x0))];
      // Adding 127 before dividing rounds to the nearest byte. At (22, 4) the source alpha is 184
      // and the coverage 85, so (15640 + 127) / 255 gives 61.
      const int a = (src[3] * cover(x, y) + 127) / 255;
      EXPECT_NEAR(g[3], a, 1) << x << "," << y;
      // Colours must match exactly, because the selection scales alpha alone and does not darken
      // the colour samples with it. The alpha check above allows one step for rounding.
      for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(g[c], src[c]) << x << "," << y;
    }
  // A selection outside the layer's pixels: nothing copied, the clip stays.
  {
    Document d = *s.active_state()->doc;
    // Starts at (30, 20), beyond the painted area, which ends before x = 23 and y = 17.
    d.selection = coverage_surface({30, 20, 35, 25}, [](auto, auto) { return 255; });
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  // Comparing addresses shows that the refused copy left the same clip object in place and did not
  // replace it with an equal or empty one.
  const Clip* before = s.clipboard.get();
  EXPECT_EQ(run(s, "edit.copy").error(), "Could not copy: the selected area is empty");
  EXPECT_EQ(s.clipboard.get(), before);
  // A surface without alpha gives alpha 1 inside the area.
  Session opaque;
  // The format has no alpha, so painted() drops the alpha bytes of the pattern, and the 255
  // checked below can only have been added by the copy.
  opaque.add_document(rgb_doc({painted("O", {0, 0, 6, 5}, noise, PixelFormat{ColorMode::Rgb, SampleType::U8, false})}));
  ASSERT_TRUE(run(opaque, "edit.copy"));
  EXPECT_EQ(opaque.clipboard->surface.format, kRgba8);
  for (const Px& p : bytes(opaque.clipboard->surface, {0, 0, 6, 5})) EXPECT_EQ(p[3], 255);
}

// The lift against the whole area computed at once, as floats: the area read, an alpha of 1
// added to a source without one, alpha times the selection's first sample, written into a
// fresh surface of the source's format with alpha and pruned. Areas over several tiles, away
// from the origin, in every sample type, some tiles wholly inside the area and some left
// all transparent; the same tiles and bytes are kept and the same bounds reported.
TEST(EditCopy, TheLiftKeepsTheBytesOfTheWholeAreaWrittenAtOnce) {
  // `bounds` is the limit handed to the lift, which stands for the canvas and may be larger or
  // smaller than the pixels.
  struct LiftCase {
    const char* what;
    PixelFormat format;
    Rect painted, hole;  // the source's pixels, and a part of them left transparent
    std::optional<Rect> selection;
    Rect bounds;
  };
  // The first case's bounds lie far outside the pixels and cut nothing, while the second's cut all
  // four sides. In the last one the selection starts before the pixels and runs on to x = 520,
  // long after they end at x = 300, so part of the lifted area is transparent.
  const LiftCase cases[] = {
      {"8-bit with alpha, feathered selection over six tiles", kRgba8, {-70, 100, 530, 600}, {300, 260, 520, 520},
       Rect{-40, 120, 500, 590}, {-1000, -1000, 1000, 1000}},
      {"16-bit without alpha, no selection, canvas bounds", PixelFormat{ColorMode::Rgb, SampleType::U16, false},
       {0, 0, 700, 300}, {}, std::nullopt, {10, 5, 650, 290}},
      {"float grayscale with alpha, whole tiles inside", PixelFormat{ColorMode::Grayscale, SampleType::F32, true},
       {0, 0, 800, 800}, {256, 256, 512, 512}, Rect{-5, -5, 790, 790}, {0, 0, 800, 800}},
      {"8-bit CMYK with alpha, selection past the pixels", PixelFormat{ColorMode::Cmyk, SampleType::U8, true},
       {20, 20, 300, 280}, {}, Rect{0, 0, 520, 300}, {0, 0, 600, 600}},
  };
  for (const LiftCase& c : cases) {
    SCOPED_TRACE(c.what);
    Surface source(c.format);
    const std::size_t ch = c.format.channels();
    std::vector<float> v;
    for (std::int32_t y = c.painted.y0; y < c.painted.y1; ++y)
      for (std::int32_t x = c.painted.x0; x < c.painted.x1; ++x) {
        const bool hole = x >= c.hole.x0 && x < c.hole.x1 && y >= c.hole.y0 && y < c.hole.y1;
        // Each channel is shifted by 29 so that swapped channels show. At (-70, 100) the first
        // channel is 810 & 255, which is 42. Alpha follows the same pattern and is therefore 0 at
        // some pixels outside the hole as well.
        for (std::size_t k = 0; k < ch; ++k)
          v.push_back(hole ? 0.0f : static_cast<float>((x * 7 + y * 13 + static_cast<std::int32_t>(k) * 29) & 255) / 255.0f);
      }
    source.write_region(c.painted, v);
    // The hole was written as zeros, and pruning drops the tiles it left all transparent, so the
    // lift also has to cope with tiles that are not stored.
    source.prune();
    std::optional<Surface> sel;
    if (c.selection)
      sel = coverage_surface(*c.selection, [&](std::int32_t x, std::int32_t y) {
        // Rises by one byte for each three steps away from the top left corner: 0 where the
        // offsets add up to less than 3, and full from a sum of 765 on.
        return static_cast<std::uint8_t>(std::clamp(((x - c.selection->x0) + (y - c.selection->y0)) / 3, 0, 255));
      });
    // The reference.
    const Surface* sp = sel ? &*sel : nullptr;
    // With a selection its own bounds set the area, even where the source has no pixels; the
    // source's bounds count only when nothing is selected. Either way the result is cut to the
    // case's bounds.
    const Rect area = Rect::intersect(sp != nullptr ? sp->content_bounds() : source.content_bounds(), c.bounds);
    PixelFormat with_alpha = c.format;
    with_alpha.alpha = true;
    Surface want(with_alpha);
    std::vector<float> in = source.read_region(area), out;
    const std::size_t n = static_cast<std::size_t>(area.width()) * static_cast<std::size_t>(area.height());
    const std::size_t wc = with_alpha.channels();
    const std::vector<float> m = sp != nullptr ? sp->read_region(area) : std::vector<float>{};
    for (std::size_t i = 0; i < n; ++i) {
      // Copies the source's samples in order. Alpha is the last channel, so after the next line
      // out.back() is the pixel's alpha, whether it came from the source or was added as 1. The
      // selection must be multiplied in only at that point.
      for (std::size_t k = 0; k < ch; ++k) out.push_back(in[i * ch + k]);
      if (!c.format.alpha) out.push_back(1.0f);
      if (sp != nullptr) out.back() *= m[i * sp->channels()];
    }
    ASSERT_EQ(out.size(), n * wc);
    want.write_region(area, out);
    want.prune();
    auto got = edit_cmds::lift(source, sp, c.bounds);
    ASSERT_TRUE(got) << got.error().message();
    // The lift reports the bounds of the pixels that remain, which can be smaller than the area
    // read when its edges are transparent.
    EXPECT_EQ(got->bounds, want.content_bounds());
    EXPECT_EQ(got->surface.format, with_alpha);
    // The number of tiles is compared as well, so that an all transparent tile the lift failed to
    // drop is noticed.
    EXPECT_EQ(got->surface.tiles.size(), want.tiles.size());
    EXPECT_TRUE(got->surface == want) << "the lifted bytes differ";
    // An interrupt that asks to stop before the first tile stops the lift.
    const Interrupt stop{[] { return true; }, {}};
    auto stopped = edit_cmds::lift(source, sp, c.bounds, stop);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind, EngineError::Kind::Cancelled);
  }
}

TEST(EditCopy, WholeLayersAndCopyMergedFormats) {
  // A hidden group without a selection in an RGB document: the clip carries the group and
  // its pixels rendered with the group shown.
  Layer g = layer_builders::group("G", {painted("in", {2, 2, 9, 7}, noise)});
  g.visible = false;
  // Kept before the group is moved into the document, because `g` must not be read after that.
  const LayerId gid = g.id;
  Session s;
  s.add_document(rgb_doc({std::move(g)}));
  ASSERT_TRUE(run(s, "edit.copy"));
  ASSERT_NE(s.clipboard->document, nullptr);
  ASSERT_EQ(s.clipboard->document->layers.size(), 1u);
  // The clip keeps the group's own id; new ids are given on pasting, as the paste tests check.
  EXPECT_EQ(s.clipboard->document->layers[0].id, gid);
  EXPECT_EQ(s.clipboard->bounds, (Rect{2, 2, 9, 7}));
  const std::vector<Px> px = bytes(s.clipboard->surface, {2, 2, 9, 7});
  // The first pixel of the region is (2, 2). The group was hidden in the document, so a render
  // that respected its visibility would find nothing there.
  EXPECT_EQ(px[0], noise(2, 2));
  // The same group in an Indexed document is not taken whole.
  Document ix = rgb_doc({layer_builders::group("G", {painted("in", {2, 2, 9, 7}, noise)})}, ColorMode::Indexed);
  Session si;
  si.add_document(std::move(ix));
  // Through dispatch the reason arrives wrapped in the message about availability. The direct call
  // on the next line gives the bare reason, which shows that copy() makes the check itself and
  // does not lean on dispatch.
  EXPECT_EQ(run(si, "edit.copy").error(), "command `edit.copy` is not available right now: the active layer has no pixels");
  EXPECT_EQ(edit_cmds::copy(si, false).error().message(), "the active layer has no pixels");
  // Copy Merged maps the mode: Multichannel gives RGB, Grayscale stays.
  for (const auto& [mode, want] : {std::pair{ColorMode::Multichannel, ColorMode::Rgb},
                                   std::pair{ColorMode::Grayscale, ColorMode::Grayscale}}) {
    // The document keeps `mode` while its layer is stored in storage_mode(mode). The 16-bit depth
    // must reach the clip unchanged in both cases.
    Document d = Document::create("m", 8, 8, mode, SampleType::U16);
    d.layers.push_back(layer_builders::pixels("P", {0, 0, 8, 8}, {0.5f, 0.5f, 0.5f, 1.0f},
                                              PixelFormat{storage_mode(mode), SampleType::U16, true}));
    Session m;
  m.add_document(std::move(d));
    ASSERT_TRUE(run(m, "edit.copyMerged"));
    EXPECT_EQ(m.clipboard->surface.format, (PixelFormat{want, SampleType::U16, true}));
    EXPECT_EQ(m.clipboard->bounds, (Rect{0, 0, 8, 8}));
  }
}

TEST(EditCut, ClearsOrFillsTheSelectedAreaAndKeepsTheSelection) {
  // The test also undoes and redoes each cut, so a case covers the pixels, the selection and the
  // undo step.
  struct Case {
    const char* name;
    bool position_lock;  // with the transparency lock: the Background layer
    bool select;
  };
  // The second case keeps the layer's name and its transparency lock, yet its pixels are cut to
  // transparent. The position lock is what makes the layer a background that is filled with the
  // background colour.
  const Case cases[] = {{"Background, selection", true, true},
                        {"named Background without the position lock", false, true},
                        {"Background, no selection", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layer bg = painted("Background", {0, 0, kW, kH}, noise);
    bg.locks.transparency = true;
    bg.locks.position = c.position_lock;
    Session s;
  s.add_document(rgb_doc({std::move(bg)}));
    // Full green, so a filled pixel is told by its second byte being 255.
    s.tool.background = {0.0f, 1.0f, 0.0f, 1.0f};
    const Rect sel{4, 5, 14, 9};
    if (c.select) {
      ASSERT_TRUE(run(s, "select.rect", obj({{"x", 4}, {"y", 5}, {"width", 10}, {"height", 4}})));
    }
    // Taken after the selection is made, so the one step expected at the end is the cut alone, and
    // undoing it must bring back a document with that selection.
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, "edit.cut");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, obj({{"bounds", c.select ? arr({4, 5, 10, 4}) : arr({0, 0, kW, kH})}}));
    EXPECT_EQ(s.active_state()->doc->selection.has_value(), c.select);
    const std::vector<Px> px = bytes(top_px(s), {0, 0, kW, kH});
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 0; x < kW; ++x) {
        const bool inside = !c.select || sel.contains(x, y);
        // Outside the selection the old pixel stays. Inside, a background turns green with its old
        // alpha, and any other layer becomes zero in all four bytes, colour included.
        const Px want = !inside ? noise(x, y) : c.position_lock ? Px{0, 255, 0, noise(x, y)[3]} : Px{0, 0, 0, 0};
        const Px got = px[static_cast<std::size_t>(y * kW + x)];
        if (inside && c.position_lock) {
          // The background colour laid over each pixel, which keeps its alpha.
          EXPECT_EQ(got[3], want[3]);
          EXPECT_EQ(got[1], 255);
        } else {
          EXPECT_EQ(got, want) << x << "," << y;
        }
      }
    // Has to come after the pixel checks, because it undoes and redoes the command and so
    // reinstalls document values.
    edit_checks::expect_one_step(s, before, "Cut Pixels");
  }
  // Locked pixels: refused before anything is copied.
  Layer l = painted("L", {0, 0, 4, 4}, noise);
  l.locks.pixels = true;
  Session locked;
  locked.add_document(rgb_doc({std::move(l)}));
  const auto before = edit_checks::snapshot(locked);
  EXPECT_EQ(run(locked, "edit.cut").error(), "Could not complete your request because the layer \"L\" is locked");
  // An empty clipboard shows that the lock is tested before the copying half of the cut.
  EXPECT_FALSE(locked.clipboard);
  edit_checks::expect_unchanged(locked, before);
}

// ---- Paste -------------------------------------------------------------------------------

TEST(EditPaste, OffsetsFollowTheCentreRules) {
  // `offset` is how far the clip's pixels move from where they were copied, not the position at
  // which they land.
  struct Case {
    Rect clip;
    json::Value params;
    bool in_place;
    std::array<std::int64_t, 2> offset;
  };
  const Rect canvas{0, 0, 800, 600};
  // The offset is the centre minus half the clip's size minus its corner, with halves rounded up.
  // For the second row 400 - 25.5 + 1 = 375.5 gives 376; for the centre 10.5, 10.5 - 2 = 8.5 gives
  // 9. A part of the centre that is no number counts as 0. A clip that fits the canvas stays in
  // place when no centre is given, but a null centre still centres it. Paste in Place ignores the
  // centre.
  const std::vector<Case> cases = {
      {{10, 10, 50, 40}, json::Value(), false, {0, 0}},
      {{-1, 10, 50, 40}, json::Value(), false, {376, 275}},  // one pixel over the edge: centred (375.5 up)
      {{0, 0, 100, 50}, obj({{"center", arr({400, 300})}}), false, {350, 275}},
      {{0, 0, 4, 4}, obj({{"center", arr({10.5, 0})}}), false, {9, -2}},
      {{0, 0, 4, 4}, obj({{"center", arr({"a", 7})}}), false, {-2, 5}},
      {{10, 10, 50, 40}, obj({{"center", json::Value()}}), false, {370, 275}},  // null: centred
      {{0, 0, 4, 4}, obj({{"center", arr({400, 300})}}), true, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    Document d = Document::create("t", canvas.x1, canvas.y1, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(Layer::raster("Base", kRgba8));
    Session s;
  s.add_document(std::move(d));
    Surface px(kRgba8);
    // Filled with full alpha over the whole rectangle, so the content bounds of the pasted layer
    // can be compared with the moved clip directly.
    px.fill_rect(c.clip, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    s.clipboard.emplace(Clip{c.clip, std::move(px), std::nullopt, nullptr});
    auto r = run(s, c.in_place ? "edit.pasteSpecial.pasteInPlace" : "edit.paste", c.params);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r->find("offset"), arr({c.offset[0], c.offset[1]}));
    const Rect moved{c.clip.x0 + static_cast<std::int32_t>(c.offset[0]), c.clip.y0 + static_cast<std::int32_t>(c.offset[1]),
                     c.clip.x1 + static_cast<std::int32_t>(c.offset[0]), c.clip.y1 + static_cast<std::int32_t>(c.offset[1])};
    // The pixels themselves have moved: {-1, 10, 50, 40} shifted by (376, 275) must be found at
    // {375, 285, 426, 315}.
    EXPECT_EQ(top_px(s).content_bounds(), moved);
    EXPECT_EQ(top(s).name, "Layer 1");
    EXPECT_EQ(s.active_state()->active_layer, top(s).id);
  }
}

TEST(EditPaste, CopiedPixelsComeBackByteForByteInTheDocumentsFormat) {
  const Rect area{3, 2, 23, 17};
  Session s;
  s.add_document(rgb_doc({painted("P", area, noise)}));
  // Covers the whole canvas, so it limits nothing, but it gives the paste a selection to drop, and
  // undo one to bring back.
  ASSERT_TRUE(run(s, "select.rect", obj({{"x", 0}, {"y", 0}, {"width", kW}, {"height", kH}})));
  ASSERT_TRUE(run(s, "edit.copy"));
  const auto before = edit_checks::snapshot(s);
  auto r = run(s, "edit.paste");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, obj({{"layer", top(s).id.value}, {"offset", arr({0, 0})}}));
  EXPECT_FALSE(s.active_state()->doc->selection);
  EXPECT_EQ(bytes(top_px(s), area), bytes(*s.active_state()->doc->layers[0].surface(), area));
  edit_checks::expect_one_step(s, before, "Paste");
  // The same clip in a Grayscale document makes a Grayscale layer, in an Indexed one an RGB
  // layer; with no document open a new document.
  for (const auto& [mode, want] : {std::pair{ColorMode::Grayscale, ColorMode::Grayscale},
                                   std::pair{ColorMode::Indexed, ColorMode::Rgb}}) {
    // The clip belongs to the session and not to a document, so it is still there after another
    // document becomes active. The pasted layer takes the new document's 16-bit depth although the
    // clip has 8 bits.
    s.add_document(Document::create("g", kW, kH, mode, SampleType::U16));
    ASSERT_TRUE(run(s, "edit.paste"));
    EXPECT_EQ(top_px(s).format, (PixelFormat{want, SampleType::U16, true}));
  }
  Session empty;
  // A copy of the clip in a session with no documents, so this paste has to create one.
  empty.clipboard.emplace(*s.clipboard);
  auto made = run(empty, "edit.paste");
  ASSERT_TRUE(made) << made.error();
  // The size is that of the clip, 23 - 3 by 17 - 2, and `document` is the index of the new
  // document.
  EXPECT_EQ(*made, obj({{"document", 0}, {"width", 20}, {"height", 15}}));
  // New from Clipboard moves the clip's rectangle to the origin.
  ASSERT_TRUE(run(empty, "file.newFromClipboard"));
  // One document came from the paste and one from New from Clipboard.
  ASSERT_EQ(empty.docs.size(), 2u);
  const Document& nd = *empty.active_state()->doc;
  EXPECT_EQ(nd.name, "Untitled");
  EXPECT_EQ(nd.layers.size(), 1u);
  EXPECT_EQ(nd.layers[0].name, "Layer 1");
  // The clip's pixel at (3, 2) is found at (0, 0) in the new document, so the two regions compared
  // have the same size but different corners.
  EXPECT_EQ(bytes(*nd.layers[0].surface(), {0, 0, 20, 15}), bytes(s.clipboard->surface, area));
  // Refusals.
  Session none;
  none.add_document(rgb_doc({painted("P", area, noise)}));
  EXPECT_EQ(run(none, "edit.pasteSpecial.pasteInPlace").error(),
            "command `edit.pasteSpecial.pasteInPlace` is not available right now: the clipboard is empty");
  EXPECT_EQ(edit_cmds::new_from_clipboard(none).error().message(), "the clipboard is empty");
  // A clip is present here but its rectangle is empty, which is refused with a different message
  // from having no clip.
  none.clipboard.emplace(Clip{Rect{}, Surface(kRgba8), std::nullopt, nullptr});
  EXPECT_EQ(edit_cmds::new_from_clipboard(none).error().message(), "the clipboard image has no size");
  const auto far = run(none, "edit.paste", obj({{"center", arr({1e12, 0})}}));
  ASSERT_FALSE(far);
}

TEST(EditPaste, WholeLayersChannelsAndMasks) {
  // A group copied whole arrives as a group with fresh ids in an RGB document, and as
  // pixels in a Bitmap one.
  Session s;
  s.add_document(rgb_doc({layer_builders::group("G", {painted("in", {2, 2, 9, 7}, noise)})}));
  ASSERT_TRUE(run(s, "edit.copy"));
  auto r = run(s, "edit.paste");
  ASSERT_TRUE(r) << r.error();
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[1].content.kind(), LayerContent::Kind::Group);
  EXPECT_EQ(d.layers[1].name, "G");
  // The copied group is still in the document, so the pasted one needs an id of its own; commands
  // find layers by id.
  EXPECT_NE(d.layers[1].id, d.layers[0].id);
  EXPECT_EQ(*r, obj({{"layer", d.layers[1].id.value}, {"offset", arr({0, 0})}}));
  s.add_document(Document::create("b", kW, kH, ColorMode::Bitmap, SampleType::U8));
  // The clip carries the rendered pixels beside the group, and these are what a Bitmap document
  // receives.
  ASSERT_TRUE(run(s, "edit.paste"));
  EXPECT_EQ(top(s).content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(top(s).name, "Layer 1");

  // A colour channel targeted: the paste goes into that channel alone, unless "target"
  // says pixels.
  Session c;
  c.add_document(rgb_doc({painted("P", {0, 0, kW, kH}, noise)}));
  ASSERT_TRUE(run(c, "edit.copy"));
  // The target is set directly in the session's state, as choosing a channel would leave it. Index
  // 1 is the second colour channel, byte 1 of a Px.
  c.docs[0].channel_view.target = ChannelView::Target::Color;
  c.docs[0].channel_view.index = 1;
  auto ch = run(c, "edit.paste");
  ASSERT_TRUE(ch) << ch.error();
  EXPECT_EQ(*ch->find("channel"), json::Value(1));
  // No layer was added, so the paste wrote into the existing one.
  EXPECT_EQ(c.active_state()->doc->layers.size(), 1u);
  ASSERT_TRUE(run(c, "edit.paste", obj({{"target", "pixels"}})));
  EXPECT_EQ(c.active_state()->doc->layers.size(), 2u);
  // Copy and Cut with the colour channel targeted take that channel alone, as grey; Cut
  // clears it to the background colour's channel and leaves the others.
  ASSERT_TRUE(run(c, "layer.select", obj({{"layer", c.active_state()->doc->layers[0].id.value}})));
  // Set again so that the copy below sees the channel as the target however the paste and the
  // layer selection left it.
  c.docs[0].channel_view.target = ChannelView::Target::Color;
  c.docs[0].channel_view.index = 1;
  // Read just before the cut and not computed from noise(), because the channel paste above has
  // already written to this layer.
  const std::vector<Px> was = bytes(*c.active_state()->doc->layers[0].surface(), {0, 0, kW, kH});
  auto copied = run(c, "edit.copy");
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(*copied->find("channel"), json::Value(1));
  EXPECT_EQ(c.clipboard->surface.format.mode, ColorMode::Grayscale);
  // A grey sample and its alpha.
  std::vector<float> grey(2);
  c.clipboard->surface.read_pixel(7, 3, grey);
  EXPECT_NEAR(grey[0], static_cast<float>(was[3 * kW + 7][1]) / 255.0f, 1e-6f);
  // The second component is 0 and the third is 1. Channel 1 must therefore drop to 0, and if the
  // whole colour were laid down the third byte would rise to 255 as well.
  c.tool.background = {0.0f, 0.0f, 1.0f, 1.0f};
  ASSERT_TRUE(run(c, "edit.cut"));
  const std::vector<Px> now = bytes(*c.active_state()->doc->layers[0].surface(), {0, 0, kW, kH});
  for (std::size_t i = 0; i < now.size(); ++i) {
    EXPECT_EQ(now[i][0], was[i][0]);
    EXPECT_EQ(now[i][1], 0);
    EXPECT_EQ(now[i][2], was[i][2]);
    EXPECT_EQ(now[i][3], was[i][3]);
  }

  // Into the layer mask: the clip's grey, weighted by its alpha, over the mask.
  Session m;
  m.add_document(rgb_doc({painted("P", {0, 0, kW, kH}, [](auto, auto) { return Px{200, 200, 200, 255}; })}));
  // Starts the mask at fully hidden, so the grey found in it afterwards can only have come from
  // the paste.
  ASSERT_TRUE(run(m, "layer.layerMask.hideAll"));
  ASSERT_TRUE(run(m, "edit.copy"));
  auto mr = run(m, "edit.paste", obj({{"target", "mask"}}));
  ASSERT_TRUE(mr) << mr.error();
  EXPECT_EQ(*mr, obj({{"target", "mask"}, {"offset", arr({0, 0})}}));
  const Surface& mask = m.active_state()->doc->layers[0].mask->surface;
  std::vector<float> v(1);
  mask.read_pixel(5, 5, v);
  // The clip is opaque, so its grey of 200 replaces the mask's 0 in full. The tolerance is one
  // byte step.
  EXPECT_NEAR(v[0], 200.0f / 255.0f, 1.0f / 255.0f);
  EXPECT_EQ(run(m, "edit.paste", obj({{"target", "quickMask"}})).error(), "not in Quick Mask mode");

  // An alpha channel targeted: Cut copies the channel as Copy does and clears the channel
  // alone as Clear does (it used to clear the layer's pixels); the layer stays as it was.
  auto with_alpha = [&](Session& t) {
    Document d = rgb_doc({painted("P", {0, 0, kW, kH}, noise)});
    AlphaChannel ch;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ch.surface.write_pixel(x, y, std::array<float, 1>{float((x + y) % 7) / 7.0f});
    d.channels.push_back(ch);
    t.add_document(std::move(d));
    t.docs[0].channel_view.target = ChannelView::Target::Alpha;
    t.docs[0].channel_view.index = 0;
    t.tool.background = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(run(t, "select.all"));
  };
  Session cut_s, ref_s;
  with_alpha(cut_s);
  with_alpha(ref_s);
  const std::vector<Px> layer_was = bytes(*cut_s.active_state()->doc->layers[0].surface(), {0, 0, kW, kH});
  auto cut = run(cut_s, "edit.cut");
  ASSERT_TRUE(cut) << cut.error();
  auto ref_copy = run(ref_s, "edit.copy");
  ASSERT_TRUE(ref_copy) << ref_copy.error();
  ASSERT_TRUE(run(ref_s, "edit.clear"));
  // Cut must give the same answer as Copy, not an answer of its own form.
  EXPECT_EQ(*cut, *ref_copy);
  EXPECT_EQ(cut_s.clipboard->surface.format.mode, ref_s.clipboard->surface.format.mode);
  EXPECT_EQ(bytes(*cut_s.active_state()->doc->layers[0].surface(), {0, 0, kW, kH}), layer_was)
      << "the layer's pixels stay";
  std::vector<float> a(1), b(1);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      cut_s.active_state()->doc->channels[0].surface.read_pixel(x, y, a);
      ref_s.active_state()->doc->channels[0].surface.read_pixel(x, y, b);
      // Compared with the cleared channel and not with a number, so the test need not say how the
      // background colour becomes a single value.
      ASSERT_EQ(a[0], b[0]) << x << "," << y;
    }
  // Although the work matches a copy and a clear, the step carries the cut's own label.
  EXPECT_EQ(cut_s.active_state()->history.current_label, "Cut Pixels");
}

// ---- Layers and guides -------------------------------------------------------------------

TEST(EditLayerVia, CopiesCutsAndDuplicates) {
  const Rect area{3, 2, 23, 17};
  Session s;
  s.add_document(rgb_doc({painted("P", area, noise)}));
  // The commands below make their new layer active, so the source has to be selected again by this
  // id.
  const LayerId src = top(s).id;
  // Without a selection: a duplicate named "P copy", unlocked, above it.
  {
    Document d = *s.active_state()->doc;
    // Locked so that the duplicate's empty locks are a real result and not simply inherited.
    d.layers[0].locks.position = true;
    s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  }
  auto before = edit_checks::snapshot(s);
  auto r = run(s, "layer.new.layerViaCopy");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(top(s).name, "P copy");
  EXPECT_EQ(top(s).locks, Locks{});
  EXPECT_EQ(*r, obj({{"layer", top(s).id.value}}));
  edit_checks::expect_one_step(s, before, "Layer Via Copy");
  // With a selection, on the source: the selected pixels lifted onto "Layer 1".
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", src.value}})));
  // Lies wholly inside the painted area, so the lifted layer's content bounds must equal the
  // selection.
  ASSERT_TRUE(run(s, "select.rect", obj({{"x", 10}, {"y", 5}, {"width", 5}, {"height", 5}})));
  before = edit_checks::snapshot(s);
  ASSERT_TRUE(run(s, "layer.new.layerViaCut"));
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 3u);
  // The new layer is placed directly above its source, which puts it below "P copy" from the first
  // part.
  EXPECT_EQ(d.layers[1].name, "Layer 1");
  EXPECT_EQ(d.layers[1].surface()->content_bounds(), (Rect{10, 5, 15, 10}));
  // The pixels are compared with the document from before the cut, because the source layer has
  // lost them by now.
  EXPECT_EQ(bytes(*d.layers[1].surface(), {10, 5, 15, 10}), bytes(*before.doc->layers[0].surface(), {10, 5, 15, 10}));
  for (const Px& p : bytes(*d.layers[0].surface(), {10, 5, 15, 10})) EXPECT_EQ(p, (Px{0, 0, 0, 0}));
  EXPECT_FALSE(d.selection);
  edit_checks::expect_one_step(s, before, "Layer Via Cut");
  // A selection over transparency.
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", src.value}})));
  // The painted area ends before x = 23 and y = 17, so nothing lies under this selection.
  ASSERT_TRUE(run(s, "select.rect", obj({{"x", 30}, {"y", 20}, {"width", 5}, {"height", 5}})));
  EXPECT_EQ(run(s, "layer.new.layerViaCopy").error(), "Could not complete the command: the selected area is empty");
}

TEST(EditMergeVisible, KeepsHiddenLayersInPlaceAndTheBackgroundOpaque) {
  // Opaque, named "Background" and locked in both ways, which is the form the merged layer must
  // keep.
  Layer bg = painted("Background", {0, 0, kW, kH}, [](auto, auto) { return Px{10, 20, 30, 255}; });
  bg.locks.transparency = bg.locks.position = true;
  Layer hidden = painted("hidden", {0, 0, 5, 5}, noise);
  hidden.visible = false;
  Layer up = painted("up", {2, 2, 12, 12}, [](auto, auto) { return Px{250, 0, 0, 128}; });
  Session s;
  // The hidden layer lies between the two visible ones, so the merge has to reach across it.
  s.add_document(rgb_doc({std::move(bg), std::move(hidden), std::move(up)}));
  const auto before = edit_checks::snapshot(s);
  ASSERT_TRUE(run(s, "layer.mergeVisible"));
  const Document& d = *s.active_state()->doc;
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_TRUE(d.layers[0].locks.transparency && d.layers[0].locks.position);
  EXPECT_EQ(d.layers[1].name, "hidden");
  EXPECT_EQ(s.active_state()->active_layer, d.layers[0].id);
  const std::vector<Px> px = bytes(*d.layers[0].surface(), {0, 0, kW, kH});
  // Normal blending of the half-covering red over the background, byte arithmetic.
  const Px mixed = px[static_cast<std::size_t>(5 * kW + 5)];
  // Alpha 128 covers 128/255 of the pixel: (32000 + 1270) / 255 gives 130. The division truncates,
  // hence the tolerance of 1. The hidden layer ends before (5, 5) and has no part in this.
  EXPECT_NEAR(mixed[0], (250 * 128 + 10 * 127) / 255, 1);
  EXPECT_NEAR(mixed[2], (30 * 127) / 255, 1);
  for (const Px& p : px) EXPECT_EQ(p[3], 255);
  edit_checks::expect_one_step(s, before, "Merge Visible");
  // One visible pixel layer is not enough; one visible group is.
  Session one;
  one.add_document(rgb_doc({painted("P", {0, 0, 4, 4}, noise)}));
  EXPECT_EQ(run(one, "layer.mergeVisible").error(), "there are not enough visible layers to merge");
  Session grp;
  // A single group is enough because merging still does something: the group becomes one pixel
  // layer that keeps its name.
  grp.add_document(rgb_doc({layer_builders::group("G", {painted("in", {0, 0, 4, 4}, noise)})}));
  ASSERT_TRUE(run(grp, "layer.mergeVisible"));
  EXPECT_EQ(top(grp).content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(top(grp).name, "G");
}

TEST(EditGuides, TheFourCommandsOnBothLists) {
  Session s;
  s.add_document(rgb_doc({}));
  struct Step {
    const char* id;
    json::Value params;
    const char* error;  // empty: succeeds
    // Both lists as they must stand after the step, also when it is refused.
    std::vector<double> horizontal, vertical;
  };
  // The steps build on each other, and guides keep the order in which they were added, so {3, -7}
  // is not sorted. Only the exact word "vertical" picks the vertical list: "Vertical" and no
  // orientation both mean horizontal. Positions may lie off the canvas. An index written as 1.0
  // finds no guide although two exist. Clearing empties both lists whatever orientation is given.
  const std::vector<Step> steps = {
      {"view.newGuide", obj({{"orientation", "vertical"}, {"position", 12.5}}), "", {}, {12.5}},
      {"view.newGuide", obj({{"orientation", "Vertical"}, {"position", 3}}), "", {3}, {12.5}},
      {"view.newGuide", obj({{"position", -7}}), "", {3, -7}, {12.5}},
      {"view.newGuide", obj({{"orientation", "vertical"}}), "missing `position`", {3, -7}, {12.5}},
      {"view.moveGuide", obj({{"index", 1.0}, {"position", 4}}), "no such guide", {3, -7}, {12.5}},
      {"view.moveGuide", obj({{"index", 0}}), "missing `position`", {3, -7}, {12.5}},
      {"view.moveGuide", obj({{"index", 1}, {"position", 80.123}}), "", {3, 80.123}, {12.5}},
      {"view.deleteGuide", obj({{"orientation", "vertical"}, {"index", 1}}), "no such guide", {3, 80.123}, {12.5}},
      {"view.deleteGuide", obj({{"index", 0}}), "", {80.123}, {12.5}},
      {"view.clearGuides", obj({{"orientation", "vertical"}}), "", {}, {}},
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(std::string(st.id) + " " + json::write_compact(st.params));
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, st.id, st.params);
    if (*st.error != '\0') {
      EXPECT_EQ(r.error(), st.error);
      edit_checks::expect_unchanged(s, before);
    } else {
      EXPECT_TRUE(r) << r.error();
    }
    // Checked after refused steps too, because same_document does not compare guides.
    EXPECT_EQ(s.active_state()->doc->guides.horizontal, st.horizontal);
    EXPECT_EQ(s.active_state()->doc->guides.vertical, st.vertical);
  }
}

TEST(EditToggleLastState, UndoesAfterAnEditAndRedoesAfterAnUndo) {
  Session s;
  s.add_document(rgb_doc({}));
  // With nothing to undo or redo the command still succeeds and answers false.
  EXPECT_EQ(*run(s, "edit.toggleLastState"), json::Value(false));
  ASSERT_TRUE(run(s, "view.newGuide", obj({{"position", 4}})));
  EXPECT_EQ(*run(s, "edit.toggleLastState"), json::Value(true));
  EXPECT_TRUE(s.active_state()->doc->guides.horizontal.empty());
  // The call before was an undo, so this one must redo and bring the guide back.
  EXPECT_EQ(*run(s, "edit.toggleLastState"), json::Value(true));
  EXPECT_EQ(s.active_state()->doc->guides.horizontal, std::vector<double>{4});
  EXPECT_EQ(run(s, "edit.transform.again").error(), "there is no transform to repeat");
  EXPECT_EQ(run(s, "edit.transform.againCopy").error(), "there is no transform to repeat");
}

// ---- Automatic corrections ---------------------------------------------------------------

// The measurement and the Levels values written out from their rules, independently.
struct Oracle {
  std::array<std::array<std::uint64_t, 256>, 3> h{};
  std::array<float, 3> black{}, white{}, gamma{1, 1, 1};

  // Finds the black and white levels of a histogram of `n` counts. Up to a thousandth of the
  // counts, rounded down, may be cut off at each end, and a level qualifies only when the running
  // count exceeds that. With 1 count at level 0 and 999 at 128, t is 1: level 0 does not exceed
  // it, so black is 128.
  static std::pair<int, int> points(const std::array<std::uint64_t, 256>& hist, std::uint64_t n) {
    if (n == 0) return {0, 255};
    const std::uint64_t t = static_cast<std::uint64_t>(std::floor(0.001 * static_cast<double>(n)));
    std::uint64_t below = 0;
    for (int l = 0; l <= 253; ++l) {
      below += hist[static_cast<std::size_t>(l)];
      if (below > t) {
        std::uint64_t above = 0;
        // The search for white stops two levels above black and otherwise falls back to l + 1, so
        // white always lies above black and the Levels range is never empty. In the example above
        // nothing lies over 128, which gives {128, 129}.
        for (int w = 255; w >= l + 2; --w) {
          above += hist[static_cast<std::size_t>(w)];
          if (above > t) return {l, w};
        }
        return {l, l + 1};
      }
    }
    return {254, 255};
  }

  Oracle(const std::vector<Px>& px, std::string_view kind) {
    // Pixels with alpha 0 are left out; a partly transparent pixel counts as much as an opaque
    // one.
    for (const Px& p : px)
      if (p[3] != 0)
        for (std::size_t c = 0; c < 3; ++c) ++h[c][p[c]];
    std::array<std::uint64_t, 256> all{};
    std::uint64_t n = 0;
    for (std::size_t v = 0; v < 256; ++v) {
      all[v] = h[0][v] + h[1][v] + h[2][v];
      // Each counted pixel adds one to every channel, so the first channel alone gives the number
      // of pixels, and the joint histogram holds three times as many counts.
      n += h[0][v];
    }
    std::array<float, 3> median{};
    for (std::size_t c = 0; c < 3; ++c) {
      // Contrast measures the joint histogram, so all three channels get the same two points and
      // their balance is kept. Tone and color measure each channel by itself.
      const auto [b, w] = kind == "contrast" ? points(all, 3 * n) : points(h[c], n);
      black[c] = static_cast<float>(b) / 255.0f;
      white[c] = static_cast<float>(w) / 255.0f;
      std::uint64_t run = 0;
      // The median is the first level at which the running count reaches half of the pixels.
      // Doubling the count avoids halving an odd `n`.
      for (std::size_t i = 0; i < 256 && n > 0; ++i)
        if (2 * (run += h[c][i]) >= n) {
          median[c] = static_cast<float>(i) / 255.0f;
          break;
        }
    }
    // Tone and contrast leave each gamma at its initial 1.
    if (kind != "color") return;
    const float target = (median[0] + median[1] + median[2]) / 3.0f;
    for (std::size_t c = 0; c < 3; ++c) {
      // The lower limit keeps the divisions below from dividing by zero.
      const float range = std::max(white[c] - black[c], 0.001f);
      // Staying within 0.02..0.98 keeps both logarithms finite and away from 0, where the quotient
      // below would have no use.
      const float m = std::clamp((median[c] - black[c]) / range, 0.02f, 0.98f);
      const float t = std::clamp((target - black[c]) / range, 0.02f, 0.98f);
      // Solves m ^ (1 / gamma) = t, so the channel's median lands on the common target. With m =
      // 0.25 and t = 0.5 the gamma is 2, and the square root of 0.25 is 0.5.
      gamma[c] = std::clamp(std::log(m) / std::log(t), 0.1f, 9.99f);
    }
  }

  // The Levels record applied to one 8-bit value of channel c.
  float apply(std::size_t c, std::uint8_t v) const {
    const float t = (static_cast<float>(v) / 255.0f - black[c]) / std::max(white[c] - black[c], 0.000001f);
    // A value below the black point makes `t` negative, and a negative base with a fractional
    // exponent gives NaN. The power is therefore taken of the magnitude and the sign put back,
    // after which the clamp turns it into 0.
    const float m = std::copysign(std::pow(std::fabs(t), 1.0f / gamma[c]), t);
    return std::clamp(m, 0.0f, 1.0f) * 255.0f;
  }
};

TEST(EditAuto, TheThreeCorrectionsFollowTheHistogramsAndLevels) {
  // Each channel spans its own part of the range; the selection leaves the last rows alone.
  auto px = [](std::int32_t x, std::int32_t y) {
    // No byte wraps on this canvas: red runs from 40 to 157, green from 90 to 148 and blue stays
    // within 20..139. Column 0 has alpha 0 and must not be measured, so the lowest red that counts
    // is 43.
    return Px{static_cast<std::uint8_t>(40 + x * 3), static_cast<std::uint8_t>(90 + y * 2),
              static_cast<std::uint8_t>(20 + (x * 7 + y * 3) % 120), static_cast<std::uint8_t>(x == 0 ? 0 : 255)};
  };
  struct Kind {
    const char *kind, *id, *label;
  };
  for (const auto& [kind, id, label] : {Kind{"tone", "image.autoTone", "Auto Tone"},
                                        Kind{"contrast", "image.autoContrast", "Auto Contrast"},
                                        Kind{"color", "image.autoColor", "Auto Color"}}) {
    SCOPED_TRACE(kind);
    Session s;
  s.add_document(rgb_doc({painted("P", {0, 0, kW, kH}, px)}));
    ASSERT_TRUE(run(s, "select.rect", obj({{"x", 0}, {"y", 0}, {"width", kW}, {"height", 20}})));
    // Only the 20 selected rows are measured, because the command must take its histogram from the
    // selection and not from the whole layer.
    std::vector<Px> measured;
    for (std::int32_t y = 0; y < 20; ++y)
      for (std::int32_t x = 0; x < kW; ++x) measured.push_back(px(x, y));
    const Oracle want(measured, kind);
    // The same Levels values applied by the session's adjustment routine through the
    // selection: the command's pixels exactly.
    Surface expected = top_px(s);
    adjust::Levels lv;
    for (std::size_t c = 0; c < 3; ++c) {
      lv.per_channel[c].in_black = want.black[c];
      lv.per_channel[c].in_white = want.white[c];
      lv.per_channel[c].gamma = want.gamma[c];
    }
    // Exact equality with this surface tests the levels the command chose. The arithmetic of
    // Levels is tested separately further down, against the formula written out in Oracle.
    pixels::adjust_surface(expected, adjust::Adjustment(lv), &*s.active_state()->doc->selection,
                           static_cast<std::uint32_t>(ColorMode::Rgb));
    // The expected surface and the measured values were taken before this point, since the command
    // changes the layer they come from.
    const auto before = edit_checks::snapshot(s);
    auto r = run(s, id);
    ASSERT_TRUE(r) << r.error();
    const std::vector<Px> got = bytes(top_px(s), {0, 0, kW, kH});
    EXPECT_EQ(got, bytes(expected, {0, 0, kW, kH}));
    // Starts at x = 1 because column 0 is transparent.
    for (std::int32_t y = 0; y < kH; ++y)
      for (std::int32_t x = 1; x < kW; ++x) {
        const Px g = got[static_cast<std::size_t>(y * kW + x)];
        const Px p = px(x, y);
        for (std::size_t c = 0; c < 3; ++c) {
          // Rows from 20 on lie outside the selection. Within it, channels with a gamma other than
          // 1 are covered by the exact comparison above only.
          if (y >= 20) {
            EXPECT_EQ(g[c], p[c]) << x << "," << y;  // outside the selection: unchanged
          } else if (want.gamma[c] == 1.0f) {  // the plain Levels line, written out above
            EXPECT_NEAR(g[c], want.apply(c, p[c]), 1.0f) << x << "," << y << " channel " << c;
          }
        }
      }
    // Makes sure the pattern really calls for a gamma; otherwise the color case would test nothing
    // that tone does not.
    if (std::string_view(kind) == "color") {
      EXPECT_TRUE(want.gamma[0] != 1.0f || want.gamma[1] != 1.0f || want.gamma[2] != 1.0f);
    }
    edit_checks::expect_one_step(s, before, label);
  }
}

TEST(EditAuto, ClipPointEdgeCases) {
  using H = edit_cmds::Histograms;
  // The braces set all counts to zero. With nothing measured each channel keeps its default Levels
  // values and no gamma is computed.
  H empty{};
  const adjust::Levels none = edit_cmds::auto_levels(empty, "color");
  for (const auto& ch : none.per_channel) EXPECT_EQ(ch, adjust::LevelsChannel{});
  H red{};
  // A single occupied level gives no range to stretch, so white falls back to the level after
  // black.
  red[0][100] = 50;
  red[1][0] = red[2][0] = 50;
  const adjust::Levels r = edit_cmds::auto_levels(red, "tone");
  EXPECT_EQ(r.per_channel[0].in_black, 100.0f / 255.0f);
  EXPECT_EQ(r.per_channel[0].in_white, 101.0f / 255.0f);
  H thousand{};
  // One count in a thousand equals the allowance and does not exceed it, so level 0 is clipped and
  // black moves to 128.
  for (auto& c : thousand) c[0] = 1, c[128] = 999;
  const adjust::Levels t = edit_cmds::auto_levels(thousand, "tone");
  EXPECT_EQ(t.per_channel[0].in_black, 128.0f / 255.0f);
  H grey{};
  // The channels are alike, so each median already equals their average and no gamma is needed.
  for (auto& c : grey) c[60] = 10, c[128] = 10, c[200] = 10;
  for (const auto& ch : edit_cmds::auto_levels(grey, "color").per_channel) EXPECT_FLOAT_EQ(ch.gamma, 1.0f);
  // Blue alone reaches 255: the common white point of Auto Contrast stretches red less.
  H blue{};
  // Red ends at 120 by itself, while the joint histogram reaches 255 through blue.
  for (auto& c : blue) c[10] = 100, c[120] = 100;
  blue[2][120] = 0, blue[2][255] = 100;
  EXPECT_GT(edit_cmds::auto_levels(blue, "contrast").per_channel[0].in_white,
            edit_cmds::auto_levels(blue, "tone").per_channel[0].in_white);
  // A transparent layer changes nothing, yet the step is recorded.
  Session s;
  s.add_document(rgb_doc({Layer::raster("clear", kRgba8)}));
  ASSERT_TRUE(run(s, "image.autoTone"));
  EXPECT_EQ(s.active_state()->history.entries().back(), "Auto Tone");
  // No tile may be created by correcting a layer that stores none.
  EXPECT_TRUE(top_px(s).tiles.empty());
}

// ---- Paste Into, Paste Outside, Reselect ----------------------------------------------------

TEST(EditPasteInto, MasksThePastedLayerWithTheSelectionOrItsInverse) {
  const Rect sel{10, 8, 18, 14};  // feathered: the left column half selected
  // The half covered column shows that the mask takes over partial coverage and not just selected
  // or not.
  const auto cov = [&](std::int32_t x, std::int32_t) { return x == sel.x0 ? 128 : 255; };
  struct Case {
    std::string id;
    json::Value params;
    std::array<std::int64_t, 2> offset;  // of the 6 x 4 clip at the origin
  };
  // The clip is centred on the selection: its middle is (14, 11), and taking off half of 6 by 4
  // gives (11, 9). A given centre replaces that, so (0, 0) leads to (-3, -2).
  const std::vector<Case> cases{
      {"edit.pasteSpecial.pasteInto", json::Value(), {11, 9}},
      {"edit.pasteSpecial.pasteOutside", json::Value(), {11, 9}},
      {"edit.pasteSpecial.pasteInto", obj({{"center", arr({0, 0})}}), {-3, -2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + json::write_compact(c.params));
    Session s;
    s.add_document(rgb_doc({Layer::raster("Base", kRgba8)}));
    Document d = *s.active_state()->doc;
    d.selection = coverage_surface(sel, cov);
    // Installed before edited() takes its snapshot, so the undo it runs must bring this selection
    // back.
    s.active_state()->doc = std::make_shared<const Document>(std::move(d));
    Surface px(kRgba8);
    px.fill_rect(Rect{0, 0, 6, 4}, std::vector<float>{0.2f, 0.4f, 0.6f, 1.0f});
    s.clipboard.emplace(Clip{Rect{0, 0, 6, 4}, std::move(px), std::nullopt, nullptr});
    const bool outside = c.id.ends_with("Outside");
    const json::Value r = edit_checks::edited(s, c.id, c.params, outside ? "Paste Outside" : "Paste Into");
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(*r.find("offset"), arr({c.offset[0], c.offset[1]}));
    // The first entry is there from opening the document, so a second one alone means that the
    // layer and its mask came in together.
    EXPECT_EQ(s.active_state()->history.entries().size(), 2u) << "one undo step for paste and mask";
    const Layer& l = top(s);
    ASSERT_TRUE(l.mask);
    EXPECT_FALSE(l.mask->linked);
    EXPECT_TRUE(l.mask->enabled);
    // One point outside the selection, one in the half covered column, one fully selected, the
    // last pixel of the canvas and one far off it. The off-canvas point shows that Paste Outside
    // reveals there too.
    for (const auto& [x, y] : {std::pair{5, 5}, {sel.x0, 9}, {12, 10}, {39, 29}, {-50, 500}}) {
      const Surface selected = coverage_surface(sel, cov);
      const float inside = selection::mask_from_surface(&selected, Rect{x, y, x + 1, y + 1})[0];
      std::array<float, 1> m{};
      l.mask->surface.read_pixel(x, y, m);
      // In the half covered column the mask is 128/255 for Paste Into and 127/255 for Paste
      // Outside, so the two masks add up to 1.
      EXPECT_NEAR(m[0], outside ? 1 - inside : inside, 1.0f / 255) << x << "," << y;
    }
  }
  Session s;
  s.add_document(rgb_doc({Layer::raster("Base", kRgba8)}));
  EXPECT_EQ(edit_checks::refused(s, "edit.pasteSpecial.pasteOutside", obj({})),
            "command `edit.pasteSpecial.pasteOutside` is not available right now: the clipboard is empty");
}

// Paste Outside's mask: over the selection's bounds on the canvas each pixel is the
// selection's byte inverted (255 - b, every byte value met, tiles the selection lacks
// included), everywhere else, on the canvas or off it, it reveals (255); it stores tiles
// exactly where those bounds meet them.
TEST(EditPasteInto, TheOutsideMaskInvertsEachSelectedByteOnTheCanvas) {
  struct Case {
    const char* what;
    std::vector<Rect> selected;  // the areas given coverage
    Rect canvas;
  };
  // In the first case the selection passes the canvas on the left and right, so its bounds are cut
  // to {0, 200, 520, 330}. In the third the lower area runs to y = 600 and is cut at 560, and the
  // space between the areas lies inside the bounds although the selection stores nothing there.
  const std::vector<Case> cases{
      {"across tiles, cut by the canvas", {Rect{-40, 200, 600, 330}}, Rect{0, 0, 520, 400}},
      {"a few pixels", {Rect{10, 8, 18, 14}}, Rect{0, 0, 40, 30}},
      {"two areas with tiles between them unstored", {Rect{3, 5, 60, 40}, Rect{700, 530, 790, 600}},
       Rect{0, 0, 800, 560}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Surface sel(selection::kSelectionFormat);
    for (const Rect& r : c.selected) {
      // 7 is odd, so any 256 neighbouring columns of a row give each byte value once; the first
      // case is wide enough to meet them all, 0 and 255 included.
      const Surface part = coverage_surface(r, [](std::int32_t x, std::int32_t y) { return (x * 7 + y * 13) & 255; });
      std::vector<float> v(static_cast<std::size_t>(r.width()) * r.height());
      part.read_region_into(r, std::span<float>(v));
      // Each area is built on its own surface and written into the common one, so the space
      // between areas is never touched.
      sel.write_region(r, v);
    }
    const Rect clip = Rect::intersect(sel.content_bounds(), c.canvas);
    ASSERT_FALSE(clip.is_empty());
    const Surface m = edit_cmds::outside_mask(sel, c.canvas);
    ASSERT_EQ(m.format, selection::kSelectionFormat);
    // Looks 300 pixels beyond the bounds on each side, which takes in pixels off the canvas and
    // tiles the mask does not store.
    const Rect around{clip.x0 - 300, clip.y0 - 300, clip.x1 + 300, clip.y1 + 300};
    std::vector<float> got(static_cast<std::size_t>(around.width()) * around.height());
    std::vector<float> cover(got.size());
    m.read_region_into(around, std::span<float>(got));
    sel.read_region_into(around, std::span<float>(cover));
    for (std::size_t i = 0; i < got.size(); ++i) {
      const std::int32_t x = around.x0 + static_cast<std::int32_t>(i % static_cast<std::size_t>(around.width()));
      const std::int32_t y = around.y0 + static_cast<std::int32_t>(i / static_cast<std::size_t>(around.width()));
      const bool in_clip = x >= clip.x0 && x < clip.x1 && y >= clip.y0 && y < clip.y1;
      // An unselected pixel inside the bounds gives 255 - 0 and reveals like those outside, while
      // a fully selected one gives 0 and hides.
      const long want = in_clip ? 255 - std::lround(cover[i] * 255.0f) : 255;
      ASSERT_EQ(std::lround(got[i] * 255.0f), want) << x << "," << y;
    }
    std::vector<TileCoord> stored, meeting;
    for (const auto& [coord, tile] : m.tiles) stored.push_back(coord);
    for (TileCoord t : clip.tiles()) meeting.push_back(t);
    // Only this list is sorted, so the comparison also counts on m.tiles being walked in ascending
    // order.
    std::sort(meeting.begin(), meeting.end());
    EXPECT_EQ(stored, meeting);
  }
}

TEST(EditReselect, RestoresTheLastDroppedSelection) {
  Session s;
  s.add_document(rgb_doc({Layer::raster("Base", kRgba8)}));
  const std::string none = "command `select.reselect` is not available right now: there is no selection to restore";
  EXPECT_EQ(edit_checks::refused(s, "select.reselect", obj({})), none);
  ASSERT_TRUE(run(s, "select.rect", obj({{"x", 2}, {"y", 3}, {"width", 5}, {"height", 4}})));
  // Held as a copy, because deselecting takes the selection out of the document.
  const Surface first = *s.active_state()->doc->selection;
  // An existing selection disables the command with the same text as having nothing to restore.
  EXPECT_EQ(edit_checks::refused(s, "select.reselect", obj({})), none) << "a selection is there";
  ASSERT_TRUE(run(s, "select.deselect", obj({})));
  // edited() also undoes and redoes the step, so restoring the selection is checked in both
  // directions before the coverage is compared.
  EXPECT_EQ(json::write_compact(edit_checks::edited(s, "select.reselect", obj({}), "Reselect")), R"({"selected":true})");
  EXPECT_EQ(*s.active_state()->doc->selection, first);
}

}  // namespace edit_cmds_test
}  // namespace brevanto
