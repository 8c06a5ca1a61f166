// The Glyphs window over the real text engine: the status row, the count of a whole face,
// insertion by double click, the recent strip, only the rows in view drawn, and the glyph
// textures held to their byte budget with the least recently drawn going first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/type/glyphs.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/windows.hpp"
#include "text/engine.hpp"
#include "ui/context.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {
namespace {
namespace type_glyphs_test {

std::string compact(std::string_view text) { return json::write_compact(*json::parse(text)); }

text::SharedEngine* ready_engine() { return &text::shared(); }

struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  std::vector<std::pair<std::string, std::string>> sent;
  std::set<std::string, std::less<>> through;
  std::vector<ui::AccessNode> access;
  ui::Context ctx;
  double time = 1.0;

  Bench() {
    Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
    TextLayer t;
    t.text = "Hi";
    t.runs.push_back({2, text::CharStyle{}});
    d.layers.push_back(Layer::create("T", LayerContent(std::move(t))));
    Session& s = *app->session;
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
    app->canvas_area = ui::Rect{{0, 0}, {1280, 1024}};
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      if (through.contains(id)) return app->run_command(id, p);
      return CommandResult(json::Value(json::Object{}));
    };
    state(*app).font_source = ready_engine;
    EXPECT_TRUE(menu(*app, "type.panels.glyphs", json::Value(json::Object{})));
  }
  void frame(std::vector<ui::Event> events = {}) {
    for (int i = 0; i < 3; ++i) {
      ui::RawInput raw;
      raw.screen_size = {1280.0f, 1024.0f};
      raw.events = i == 0 ? std::move(events) : std::vector<ui::Event>{};
      raw.time = time;
      time += 1.0 / 60.0;
      access = ctx.run(std::move(raw), [&](ui::Ui& u) { windows(*app, u); }).accessibility;
    }
  }
  void click(ui::Vec2 p) {
    frame({ui::event::PointerMoved{p}, ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    time += 1.0;
  }
  void double_click(ui::Vec2 p) {
    frame({ui::event::PointerMoved{p}, ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    time += 1.0;
  }
  const ui::AccessNode* node(std::string_view label) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label) return &n;
    return nullptr;
  }
  // The status row's text: the label ending in " glyphs".
  std::string status() const {
    for (const ui::AccessNode& n : access)
      if (n.role == ui::Role::Label && n.label.ends_with(" glyphs")) return n.label;
    return "-";
  }
  std::string last(std::string_view id) const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it)
      if (it->first == id) return it->second;
    return "-";
  }
};

TEST(GlyphsRules, StatusCodesAndRecentList) {
  EXPECT_EQ(glyph_status(std::string("A"), 95), "U+0041  \u00b7  95 glyphs");
  EXPECT_EQ(glyph_status(std::nullopt, 0), "0 glyphs");
  EXPECT_EQ(code_text(0xE9), "U+00E9");
  EXPECT_EQ(code_text(0x1F600), "U+1F600");
  EXPECT_EQ(glyph_categories().size(), 14u);
  std::vector<std::string> recent;
  for (int i = 0; i < 13; ++i) remember_glyph(recent, std::string(1, char('a' + i)));
  ASSERT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent.front(), "m");
  EXPECT_EQ(recent.back(), "b");
  remember_glyph(recent, "f");
  EXPECT_EQ(recent.size(), 12u);
  EXPECT_EQ(recent.front(), "f");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "f"), 1);
}

// The size of fontconfig's charset for the first face of `file` (fc-query), without control
// characters, the White_Space characters other than U+0020 and U+FE00 to U+FE0F; 0 when
// fc-query gives nothing.
std::size_t fontconfig_shown_count(const std::string& file) {
  if (!std::filesystem::exists(file)) return 0;
  const std::string cmd = "fc-query --index=0 --format='%{charset}' '" + file + "' 2>/dev/null";
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) text.append(buf, n);
  pclose(pipe);
  const std::set<unsigned long> white_space{0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x85,   0xA0,   0x1680,
                                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                            0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  std::size_t count = 0;
  std::istringstream items(text);
  for (std::string item; items >> item;) {
    const std::size_t dash = item.find('-');
    const unsigned long first = std::stoul(item.substr(0, dash), nullptr, 16);
    const unsigned long last = dash == std::string::npos ? first : std::stoul(item.substr(dash + 1), nullptr, 16);
    for (unsigned long c = first; c <= std::min(last, 0x10FFFFul); ++c)
      if (!(c <= 0x1F || (c >= 0x7F && c <= 0x9F)) && !white_space.contains(c) && !(c >= 0xFE00 && c <= 0xFE0F)) ++count;
  }
  return count;
}

TEST(GlyphsPanel, BasicLatinStatusAndTheWholeFaceAgainstFontconfig) {
  Bench b;
  TypePanelsUi& s = state(*b.app);
  s.glyph_family = "DejaVu Sans";
  s.glyph_style = "Book";
  s.glyph_category = "Basic Latin";
  b.frame();
  ASSERT_NE(b.node("U+0041"), nullptr);
  b.click(b.node("U+0041")->rect.center());
  b.frame();
  EXPECT_EQ(b.status(), "U+0041  \u00b7  95 glyphs");
  // The whole face shows every character the engine maps for it.
  s.glyph_category.clear();
  b.frame();
  std::size_t mapped = 0;
  {
    text::SharedEngine& e = text::shared();
    const std::lock_guard lock(e.mutex);
    text::CharStyle cs;
    cs.font_family = "DejaVu Sans";
    cs.font_style = "Book";
    e.engine.fonts.select_named_face(cs);
    mapped = e.engine.fonts.charmap(cs.font_family, cs.weight, cs.italic).size();
  }
  ASSERT_GT(mapped, 5000u);
  EXPECT_EQ(b.status(), "U+0041  \u00b7  " + std::to_string(mapped) + " glyphs");
  // fontconfig's charset of the face, less the characters a grid cell cannot show: control
  // characters, white space other than U+0020 and the variation selectors.
  const std::size_t shown = fontconfig_shown_count("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (shown == 0) BREVANTO_TOOL_MISSING() << "fc-query or DejaVu Sans is not installed";
  EXPECT_EQ(b.status(), "U+0041  \u00b7  " + std::to_string(shown) + " glyphs");
}

TEST(GlyphsPanel, ADoubleClickInsertsAndTheRecentStripKeepsIt) {
  Bench b;
  b.through = {"type.insertText"};
  TypePanelsUi& s = state(*b.app);
  s.glyph_family = "DejaVu Sans";
  s.glyph_style = "Book";
  s.glyph_category = "Basic Latin";
  b.frame();
  b.double_click(b.node("U+0042")->rect.center());
  EXPECT_EQ(b.last("type.insertText"), compact(R"({"text":"B"})"));
  EXPECT_EQ(s.recent_glyphs, std::vector<std::string>{"B"});
  EXPECT_EQ(b.app->session->docs[0].doc->layers.back().content.get_if<TextLayer>()->text, "HiB");
  // A click on the recent glyph inserts it at once.
  b.frame();
  ASSERT_NE(b.node("Recent U+0042"), nullptr);
  b.click(b.node("Recent U+0042")->rect.center());
  EXPECT_EQ(b.app->session->docs[0].doc->layers.back().content.get_if<TextLayer>()->text, "HiBB");
  // Without a type layer the insert is refused with the panel's message.
  b.app->session->docs[0].active_layer = b.app->session->docs[0].doc->layers.front().id;
  b.app->session->docs[0].selected = {b.app->session->docs[0].doc->layers.front().id};
  b.frame();
  b.double_click(b.node("U+0043")->rect.center());
  EXPECT_EQ(b.app->ui.status, "Select a type layer or click into text to insert glyphs");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(s.recent_glyphs.size(), 1u);
  // The engine's insertion is the only way in.
  EXPECT_EQ(b.last("type.edit"), "-");
}

TEST(GlyphsPanel, OnlyTheRowsInViewAreDrawnAndTheTexturesKeepTheirBudget) {
  Bench b;
  TypePanelsUi& s = state(*b.app);
  s.glyph_family = "Noto Sans CJK SC";
  s.glyph_style = "Regular";
  b.frame();
  const GlyphCacheStats before = glyph_cache_stats(b.ctx);
  b.frame();
  const GlyphCacheStats after = glyph_cache_stats(b.ctx);
  const std::string status = b.status();
  const std::size_t shown = std::stoul(status.substr(0, status.find(' ')));
  ASSERT_GT(shown, 20000u) << status;
  // 32-point cells, 10 columns, at most 260 points of rows: 9 rows and a partial one.
  EXPECT_GT(after.cells_drawn, before.cells_drawn);
  EXPECT_LE(after.cells_drawn - before.cells_drawn, 3u * 11u * 10u);
  EXPECT_LE(after.rendered, 2u * 11u * 10u);
  // Walking through a large part of the face keeps the textures within the budget.
  constexpr std::uint64_t kBudget = 256u << 10;
  set_glyph_budget(kBudget);
  text::SharedEngine* engine = ready_engine();
  for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c) {
    ASSERT_TRUE(glyph_texture(b.ctx, engine, "Noto Sans CJK SC", "Regular", c, 26));
    ASSERT_LE(glyph_cache_stats(b.ctx).bytes, kBudget);
  }
  // The least recently drawn went: the first glyph is rendered again, the last is not.
  const std::uint64_t rendered = glyph_cache_stats(b.ctx).rendered;
  ASSERT_TRUE(glyph_texture(b.ctx, engine, "Noto Sans CJK SC", "Regular", 0x4E00 + 399, 26));
  EXPECT_EQ(glyph_cache_stats(b.ctx).rendered, rendered);
  ASSERT_TRUE(glyph_texture(b.ctx, engine, "Noto Sans CJK SC", "Regular", 0x4E00, 26));
  EXPECT_EQ(glyph_cache_stats(b.ctx).rendered, rendered + 1);
  // The evicted textures are freed in later passes.
  b.frame();
  b.frame();
  EXPECT_LE(b.ctx.textures().count(), glyph_cache_stats(b.ctx).entries + 16u);
  set_glyph_budget(32u << 20);
}

}  // namespace type_glyphs_test
}  // namespace
}  // namespace brevanto::interface::type_panels
