// Style preset thumbnails as GUI textures: the key tells presets apart by name, effect count,
// blend and fill opacity; the texture holds the engine's picture premultiplied; a second
// request is served from the interface's texture cache. The Layer Style dialog's Styles page
// draws every preset of the library as a 32 x 32 swatch of that texture, and a click on one
// applies it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/testing/outside_tool.hpp"
#include "engine/commands/pattern/style_thumbnail.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/dialog_host.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/program/host.hpp"
#include "interface/dialogs/layer_style/layer_style_dialog.hpp"
#include "interface/dialogs/layer_style/layer_style_model.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/thumbnails/style_texture.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/textures.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace {
namespace style_texture_test {

using V = json::Value;
using presets::styles::StylePreset;

TEST(StyleTexture, KeysTellPresetsApartAndTheTextureIsTheEnginesPicture) {
  Session session;
  const auto& groups = presets::styles::groups_of(session);
  ASSERT_FALSE(groups.empty());
  ASSERT_GE(groups[0].items.size(), 2u);
  const StylePreset& shadow = groups[0].items[1];
  ASSERT_FALSE(shadow.effects.empty());
  StylePreset other = shadow;
  const std::string key = preset_panels::style_key(shadow);
  EXPECT_EQ(preset_panels::style_key(other), key);
  other.blend = BlendMode::Multiply;
  EXPECT_NE(preset_panels::style_key(other), key);
  other = shadow;
  other.fill_opacity = 0.0f;
  EXPECT_NE(preset_panels::style_key(other), key);
  other = shadow;
  other.effects.pop_back();
  EXPECT_NE(preset_panels::style_key(other), key);
  other = shadow;
  other.name += "x";
  EXPECT_NE(preset_panels::style_key(other), key);

  ui::Context ctx;
  (void)ctx.textures().take_delta();
  const std::uint64_t id = preset_panels::style_texture(session, ctx, shadow);
  ASSERT_NE(id, 0u);
  const auto info = ctx.textures().info(id);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->width, 64u);
  EXPECT_EQ(info->height, 64u);
  const ui::TexturesDelta delta = ctx.textures().take_delta();
  ASSERT_EQ(delta.set.size(), 1u);
  const std::vector<std::uint8_t> want = presets::styles::thumbnail(session, shadow, 64);
  ASSERT_EQ(delta.set[0].rgba->size(), want.size());
  for (std::size_t i = 0; i < want.size(); i += 4) {
    for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ((*delta.set[0].rgba)[i + k], thumbs::premultiply(want[i + k], want[i + 3])) << i;
    ASSERT_EQ((*delta.set[0].rgba)[i + 3], want[i + 3]);
  }
  // Served from the cache: the same texture, nothing uploaded.
  EXPECT_EQ(preset_panels::style_texture(session, ctx, shadow), id);
  EXPECT_TRUE(ctx.textures().take_delta().set.empty());
  EXPECT_TRUE(texture_cache::find(ctx, key));
}

// The Styles page on the headless GPU: one 32 x 32 swatch per preset of the library, each
// drawing its style texture; a click on "Drop Shadow" replaces the dialog's effects with the
// preset's.
TEST(StyleTexture, TheStylesPageDrawsSwatchesAndAClickApplies) {
  ui::FrameRunnerOptions o;
  o.width = 1200;
  o.height = 900;
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU";
  std::unique_ptr<ui::FrameRunner> runner = std::move(*made);
  (void)runner->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  ui::PaintRecorder recorder;
  runner->ctx().set_paint_recorder(&recorder);
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  app->background_jobs = false;
  ASSERT_TRUE(app->run("file.new", V(json::Object{{"width", V(16)}, {"height", V(16)}, {"name", V("f")}})));
  ASSERT_TRUE(app->run("layer.new.layer", V(json::Object{})));
  const auto id = layer_style::open(*app, "styles");
  ASSERT_TRUE(id);
  auto frame = [&](std::vector<ui::Event> events) {
    recorder.clear();
    (void)runner->frame(std::move(events), [&](ui::Ui& ui) {
      app->logic_pass(ui.ctx());
      dialogs::show(*app, ui);
    });
  };
  auto fields = [&]() -> json::Object& {
    return std::find_if(app->ui.dialogs.begin(), app->ui.dialogs.end(), [&](const Dialog& d) { return d.id == *id; })->fields;
  };
  for (int i = 0; i < 3; ++i) frame({});
  const auto& groups = presets::styles::groups_of(*app->session);
  std::size_t presets = 0;
  for (const auto& g : groups) presets += g.items.size();
  std::size_t swatches = 0;
  std::optional<ui::Rect> drop_shadow;
  const std::uint64_t drop_tex = preset_panels::style_texture(*app->session, runner->ctx(), groups[0].items[1]);
  for (const ui::Shape& s : recorder.shapes)
    if (s.kind == ui::Shape::Kind::Image && s.rect.width() == 32.0f && s.rect.height() == 32.0f) {
      ++swatches;
      if (s.texture == drop_tex) drop_shadow = s.rect;
    }
  // The scroll area may clip the last rows; the first group's swatches are all there.
  EXPECT_GE(swatches, groups[0].items.size());
  EXPECT_LE(swatches, presets);
  ASSERT_TRUE(drop_shadow);
  const ui::Vec2 c = drop_shadow->center();
  frame({ui::event::PointerMoved{c}});
  frame({ui::event::PointerButtonEv{c, ui::PointerButton::Primary, true, {}}});
  frame({ui::event::PointerButtonEv{c, ui::PointerButton::Primary, false, {}}});
  frame({});
  const auto it = fields().find("effects");
  ASSERT_TRUE(it != fields().end() && it->second.is_array());
  const json::Value* effects = &it->second;
  ASSERT_EQ(effects->if_array()->size(), groups[0].items[1].effects.size());
  EXPECT_EQ(*effects->if_array()->at(0).find("kind"), V("dropShadow"));
  EXPECT_EQ(*effects->if_array()->at(0).find("id"), V("fx1"));
}

}  // namespace style_texture_test
}  // namespace
}  // namespace brevanto::interface
