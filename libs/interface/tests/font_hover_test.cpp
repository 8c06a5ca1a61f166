// The canvas's preview of the family hovered in the type tool's picker: its key, a preview
// built once per family (again when the pointer comes back to a family), the real
// document, its history and its layer left as they were, a pinned face previewed in the
// hovered family, and no preview without a type layer or for an unknown family.
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <string>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/display/font_hover/hover.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "text/engine.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::font_preview {
namespace {
namespace font_hover_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

struct Rig {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  LayerId text_id;

  explicit Rig(bool with_text) {
    (void)text::shared();
    app = create_app(std::make_unique<Session>(), Services{}, Seams{});
    Document doc = Document::create("d", 200, 80, ColorMode::Rgb, SampleType::U8);
    doc.layers.push_back(Layer::raster("P", kRgba8));
    if (with_text) {
      TextLayer t;
      t.text = "Hello";
      text::CharStyle style;
      style.font_family = "Inter";
      style.size_pt = 30;
      style.postscript_name = "Inter-Regular";  // a pinned face
      t.runs = {{t.text.size(), style}};
      t.sync_summary();
      t.transform = Affine::translate(10, 50);
      type_cmds::refresh(doc, t);
      doc.layers.push_back(Layer::create("T", LayerContent(std::move(t))));
      text_id = doc.layers.back().id;
    }
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(doc), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
  }
  // One frame of the logic pass with the pointer on `family` (none: off the list), then the
  // canvas's display step.
  std::optional<canvas::Shown> frame(std::optional<std::string> family) {
    set_hovered_family(ctx, std::move(family));
    update(*app, ctx);
    const canvas::PreviewFn& slot = app->canvas.slots.previews[std::size_t(canvas::Preview::FontHover)];
    EXPECT_TRUE(bool(slot));
    return slot ? slot(*app, 0) : std::nullopt;
  }
  std::uint64_t builds() const { return app->font_hover ? app->font_hover->builds : 0; }
};

const TextLayer& text_of(const Document& d, LayerId id) { return *d.layer(id)->content.get_if<TextLayer>(); }

TEST(FontHover, TheKeyCarriesItsTagBitAndEveryInput) {
  // The rule written out again: golden-ratio product, xor layer and range, 31·h + byte.
  auto oracle = [](std::uint64_t rev, std::uint64_t layer, std::optional<std::pair<std::uint32_t, std::uint32_t>> r,
                   std::string_view fam) {
    std::uint64_t h = rev * 11400714819323198485ull;
    h ^= layer;
    if (r) h ^= std::uint64_t{r->second} ^ std::rotr(std::uint64_t{r->first}, 47);
    for (char c : fam) h = h * 31 + static_cast<unsigned char>(c);
    return (h & 0x0FFFFFFFFFFFFFFFull) | 0x1000000000000000ull;
  };
  struct Case {
    std::uint64_t rev, layer;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    std::string family;
  };
  const Case cases[] = {{1, 2, std::nullopt, "Inter"}, {7, 2, std::pair<std::uint32_t, std::uint32_t>{1, 4}, "Inter"},
                        {7, 2, std::pair<std::uint32_t, std::uint32_t>{3, 4}, "Inter"}, {7, 9, std::nullopt, "Noto Sans"},
                        {~0ull, ~0ull, std::pair<std::uint32_t, std::uint32_t>{~0u, ~0u}, "é"}};
  for (const Case& c : cases) {
    const std::uint64_t k = preview_key(c.rev, LayerId{c.layer}, c.range, c.family);
    EXPECT_EQ(k, oracle(c.rev, c.layer, c.range, c.family)) << c.family;
    EXPECT_EQ(k >> 60, 1u);
  }
  EXPECT_NE(preview_key(1, LayerId{2}, std::nullopt, "A"), preview_key(1, LayerId{2}, std::nullopt, "B"));
}

TEST(FontHover, BuildsOncePerFamilyAndNeverChangesTheDocument) {
  Rig r(true);
  const std::shared_ptr<const Document> real = r.app->session->docs[0].doc;
  const std::size_t history = r.app->session->docs[0].history.entries().size();
  const std::uint64_t revision = r.app->session->docs[0].revision;
  const auto first = r.frame("DejaVu Sans");
  ASSERT_TRUE(first);
  EXPECT_EQ(r.builds(), 1u);
  EXPECT_EQ(first->key >> 60, 1u);
  const TextLayer& shown = text_of(*first->doc, r.text_id);
  EXPECT_EQ(shown.runs.front().style.font_family, "DejaVu Sans");
  EXPECT_FALSE(shown.runs.front().style.postscript_name);  // the pinned face gives way
  ASSERT_TRUE(shown.cache);
  EXPECT_NE(*shown.cache, *text_of(*real, r.text_id).cache);  // re-rendered in the family
  // The pointer rests: the same preview, nothing rebuilt.
  for (int i = 0; i < 4; ++i) {
    const auto again = r.frame("DejaVu Sans");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->doc.get(), first->doc.get());
    EXPECT_EQ(again->key, first->key);
  }
  EXPECT_EQ(r.builds(), 1u);
  // The next family, and back to the first: one build each.
  ASSERT_TRUE(r.frame("DejaVu Sans Mono"));
  EXPECT_EQ(r.builds(), 2u);
  ASSERT_TRUE(r.frame("DejaVu Sans"));
  EXPECT_EQ(r.builds(), 3u);
  // Off the list: the canvas draws the document again.
  EXPECT_FALSE(r.frame(std::nullopt));
  // The damage log names the preview's rectangles and the real layer's bounds.
  ASSERT_TRUE(r.app->canvas.slots.logs.font_hover);
  EXPECT_EQ(r.app->canvas.slots.logs.font_hover->entries.size(), 3u);
  EXPECT_EQ(r.app->canvas.slots.logs.font_hover->before, text_of(*real, r.text_id).cache->tile_bounds());
  // The real document, its history and its revision are untouched.
  EXPECT_EQ(r.app->session->docs[0].doc.get(), real.get());
  EXPECT_EQ(r.app->session->docs[0].history.entries().size(), history);
  EXPECT_EQ(r.app->session->docs[0].revision, revision);
  EXPECT_EQ(text_of(*real, r.text_id).runs.front().style.font_family, "Inter");
  EXPECT_EQ(text_of(*real, r.text_id).runs.front().style.postscript_name, "Inter-Regular");
}

TEST(FontHover, NothingWithoutATypeLayerOrForAnUnknownFamily) {
  Rig none(false);
  EXPECT_FALSE(none.frame("DejaVu Sans"));
  EXPECT_EQ(none.builds(), 0u);
  Rig r(true);
  EXPECT_FALSE(r.frame("No Such Family Anywhere"));
  EXPECT_EQ(r.builds(), 0u);
  // A document edit while hovering makes a new record and a new preview.
  ASSERT_TRUE(r.frame("DejaVu Sans"));
  r.app->session->docs[0].revision += 1;
  EXPECT_FALSE(r.app->canvas.slots.previews[std::size_t(canvas::Preview::FontHover)](*r.app, 0));  // stale
  ASSERT_TRUE(r.frame("DejaVu Sans"));
  EXPECT_EQ(r.builds(), 1u);  // the record was made afresh for the new revision
}

}  // namespace font_hover_test
}  // namespace
}  // namespace brevanto::interface::font_preview
