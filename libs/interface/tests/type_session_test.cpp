// The type edit session and the layout and hit tests under it, over the real engine: the
// session's edge cases as one table checked against the history count, the last label and
// the last coalesce key; the type target; hits with their 6-point padding, hidden and
// overlapping layers and a singular transform; and the one-entry layout cache (a hit lays
// nothing out).
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "interface/tests/type_rig.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "interface/tools/type/chars.hpp"
#include "interface/tools/type/commands.hpp"
#include "interface/tools/type/layout.hpp"
#include "interface/tools/type/options_bar.hpp"
#include "interface/tools/type/pointer.hpp"
#include "interface/tools/type/session.hpp"

namespace brevanto::interface::type_tool {
namespace {

using type_rig::Rig;

// Offsets are Unicode scalar values, as Python's len() counts them.
TEST(TypeChars, OffsetsCountScalarValues) {
  struct Case {
    const char* text;
    std::size_t chars;
  };
  const std::vector<Case> cases = {{"\xC3\xA9", 1},          // é
                                   {"\xF0\x9D\x94\xB8", 1},  // 𝔸
                                   {"\xF0\x9F\x91\x8D", 1},  // 👍
                                   {"\xE4\xB8\xAD\xE6\x96\x87", 2},  // 中文
                                   {"a\xC3\xA9\xF0\x9F\x91\x8D" "b", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(char_count(c.text), c.chars);
    EXPECT_EQ(code_points(c.text).size(), c.chars);
    EXPECT_EQ(byte_of(c.text, c.chars), std::string_view(c.text).size());
  }
  EXPECT_EQ(char_slice("a\xC3\xA9\xF0\x9F\x91\x8D" "b", 1, 3), "\xC3\xA9\xF0\x9F\x91\x8D");
}

// The session's edge cases: what each sends, and the history count, last label and last
// coalesce key it leaves.
TEST(TypeSession, EdgeCasesAgainstTheHistory) {
  struct Case {
    const char* name;
    std::function<void(Rig&)> act;
    std::vector<std::string> sent;
    int steps;  // change of the undo count over the act
    std::optional<std::string> last_key;  // "key" for the session's own key
  };
  const std::vector<Case> cases = {
      {"begin on fresh pixels sends nothing",
       [](Rig& r) {
         const LayerId id = r.point_text("Hello", 20, 100);
         ASSERT_TRUE(begin_edit(*r.app, id, "type-x"));
       },
       {}, 1, std::nullopt},
      {"begin on stale pixels refreshes under the key",
       [](Rig& r) {
         const LayerId id = r.point_text("Hello", 20, 100);
         Document d = r.doc();
         d.layer_mut(id)->content.get<LayerContent::Text>().cache->fill_rect(Rect{300, 150, 310, 160},
                                                                              std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f});
         r.state().doc = std::make_shared<const Document>(std::move(d));
         ASSERT_TRUE(begin_edit(*r.app, id, "type-x"));
       },
       {"type.edit"}, 2, "type-x"},
      {"a new layer of white space is deleted on commit",
       [](Rig& r) {
         pointer_up(*r.app, {20, 100}, {20, 100});
         ASSERT_TRUE(r.app->type.session);
         (void)r.app->run("type.edit", json::Object{{"layer", r.app->type.session->layer.value},
                                                    {"text", "  \n "},
                                                    {"coalesce", r.app->type.session->key}});
         commit(*r.app);
         EXPECT_EQ(r.doc().layers.size(), 1u);
       },
       {"type.create", "type.edit", "layer.delete"}, 2, std::nullopt},
      {"new text is named in the same undo step",
       [](Rig& r) {
         pointer_up(*r.app, {20, 100}, {20, 100});
         const LayerId id = r.app->type.session->layer;
         (void)r.app->run("type.edit",
                          json::Object{{"layer", id.value}, {"text", " Hi there "}, {"coalesce", r.app->type.session->key}});
         commit(*r.app);
         EXPECT_EQ(r.doc().layer(id)->name, "Hi there");
       },
       {"type.create", "type.edit", "type.edit"}, 1, "type-0"},
      {"commit on an existing layer sends nothing",
       [](Rig& r) {
         const LayerId id = r.point_text("Hello", 20, 100);
         ASSERT_TRUE(edit_at(*r.app, r.at_char(id, 1)[0], r.at_char(id, 1)[1]));
         commit(*r.app);
       },
       {}, 1, std::nullopt},
      {"cancel after typing sends one undo",
       [](Rig& r) {
         const LayerId id = r.point_text("Hello", 20, 100);
         ASSERT_TRUE(edit_at(*r.app, r.at_char(id, 1)[0], r.at_char(id, 1)[1]));
         (void)r.app->run("type.edit", json::Object{{"layer", id.value},
                                                    {"replace", json::Object{{"start", 0}, {"end", 0}, {"text", "Oh "}}},
                                                    {"coalesce", r.app->type.session->key}});
         cancel(*r.app);
         EXPECT_EQ(r.text(id).text, "Hello");
       },
       {"type.edit", "edit.undo"}, 1, std::nullopt},
      {"cancel with nothing recorded sends nothing",
       [](Rig& r) {
         const LayerId id = r.point_text("Hello", 20, 100);
         ASSERT_TRUE(edit_at(*r.app, r.at_char(id, 1)[0], r.at_char(id, 1)[1]));
         cancel(*r.app);
       },
       {}, 1, std::nullopt},
      {"cancel after another command undoes nothing",
       [](Rig& r) {
         const LayerId id = r.point_text("Hello", 20, 100);
         ASSERT_TRUE(edit_at(*r.app, r.at_char(id, 1)[0], r.at_char(id, 1)[1]));
         (void)r.app->run("type.edit", json::Object{{"layer", id.value}, {"text", "Bye"}, {"coalesce", r.app->type.session->key}});
         // An opacity the layer does not have yet, so that the command records its step.
         (void)r.app->run("layer.setProps", json::Object{{"layer", id.value}, {"opacity", 0.5}});
         cancel(*r.app);
         EXPECT_EQ(r.text(id).text, "Bye");
       },
       {"type.edit", "layer.setProps"}, 3, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    const std::size_t before = r.steps();
    // The layers a case makes before it acts count in `steps`; `sent` starts after them.
    c.act(r);
    EXPECT_EQ(r.ids(), c.sent);
    EXPECT_EQ(int(r.steps()) - int(before), c.steps);
    EXPECT_EQ(r.state().last_coalesce, c.last_key);
    EXPECT_FALSE(r.app->type.session);
  }
}

TEST(TypeSession, EditActiveSelectsAllAndTheTargetFollowsTheSession) {
  Rig r;
  EXPECT_EQ(edit_active(*r.app).error(), "active layer is not a type layer");
  const LayerId a = r.point_text("Hello", 20, 60);
  const LayerId b = r.point_text("World", 20, 160);
  ASSERT_TRUE(edit_active(*r.app));
  ASSERT_TRUE(r.app->type.session);
  EXPECT_EQ(r.app->type.session->layer, b);
  EXPECT_EQ(r.app->type.session->caret, 5u);
  EXPECT_EQ(r.app->type.session->anchor, 0u);
  const std::string key = r.app->type.session->key;
  r.app->type.session->caret = 2;
  ASSERT_TRUE(edit_active(*r.app));  // the same layer: select all, same session
  EXPECT_EQ(r.app->type.session->key, key);
  EXPECT_EQ(r.app->type.session->caret, 5u);
  EXPECT_EQ(r.app->ui.tool, Tool::Type);
  EXPECT_EQ(selected_range(*r.app), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(json::write_compact(*formatting_params(*r.app)),
            R"({"coalesce":")" + key + R"(","layer":)" + std::to_string(b.value) + R"(,"range":[0,5]})");
  // A collapsed caret: no range, and the foreground goes nowhere.
  r.app->type.session->anchor = 5;
  EXPECT_EQ(selected_range(*r.app), std::nullopt);
  r.sent.clear();
  foreground_changed(*r.app);
  EXPECT_TRUE(r.sent.empty());
  r.app->type.session->anchor = 0;
  r.app->session->tool.foreground = {1.0f, 0.5f, 0.0f, 1.0f};
  foreground_changed(*r.app);
  ASSERT_EQ(r.sent.size(), 1u);
  EXPECT_EQ(json::write_compact(r.sent[0].params),
            R"({"coalesce":")" + key + R"(","color":"#ff8000","layer":)" + std::to_string(b.value) + R"(,"range":[0,5]})");
  commit(*r.app);
  // Without a session the formatting reaches every selected text layer.
  r.state().selected = {a, b};
  EXPECT_EQ(json::write_compact(*formatting_params(*r.app)),
            R"({"layers":[)" + std::to_string(a.value) + "," + std::to_string(b.value) + "]}");
  // Leaving the type tools commits the session in the logic pass.
  ASSERT_TRUE(edit_active(*r.app));
  logic(*r.app);
  EXPECT_TRUE(r.app->ui.menu_facts.editing_text);
  r.app->ui.tool = Tool::Brush;
  logic(*r.app);
  EXPECT_FALSE(r.app->type.session);
  EXPECT_FALSE(r.app->ui.menu_facts.editing_text);
}

// Paste Lorem Ipsum while editing: at the caret, in the session's step, the caret after it.
TEST(TypeSession, PasteLoremIpsumJoinsTheSession) {
  Rig r;
  EXPECT_FALSE(paste_lorem(*r.app).has_value());  // no session: the command's own defaults
  const LayerId id = r.point_text("Hello", 20, 100);
  ASSERT_TRUE(edit_active(*r.app));
  r.app->type.session->caret = r.app->type.session->anchor = 2;
  const std::size_t steps = r.steps();
  const auto a = paste_lorem(*r.app);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(*a) << a->error();
  const std::string& t = r.text(id).text;
  EXPECT_TRUE(t.starts_with("He") && t.ends_with("llo") && t.size() > 5) << t;
  EXPECT_EQ(r.app->type.session->caret, char_count(t) - 3);
  EXPECT_EQ(r.steps(), steps + 1);
  EXPECT_EQ(r.state().last_coalesce, r.app->type.session->key);
}

// The styles the panels and the bar show: those at the start of the selected range, and
// with a collapsed caret those of the first character (not of the caret).
TEST(TypeSession, StylesAtReadTheRangeStartAndNotTheCaret) {
  Rig r;
  EXPECT_EQ(styles_at(*r.app), std::nullopt);  // no text layer
  const LayerId id = r.point_text("Hello", 20, 100);
  ASSERT_TRUE(r.app->run("type.setStyle", json::Object{{"layer", id.value},
                                                      {"range", json::Array{json::Value(2), json::Value(5)}},
                                                      {"size", 40.0}}));
  const auto size_at = [&] {
    const std::optional<TargetStyles> st = styles_at(*r.app);
    return st ? double(st->character.size_pt) : -1.0;
  };
  EXPECT_EQ(size_at(), 24.0);  // no session: the active layer from its start
  ASSERT_TRUE(edit_active(*r.app));
  struct Case {
    std::size_t anchor, caret;
    double size;
  };
  for (const Case c : {Case{4, 4, 24.0}, Case{0, 5, 24.0}, Case{2, 4, 40.0}, Case{5, 3, 40.0}, Case{1, 2, 24.0}}) {
    r.app->type.session->anchor = c.anchor;
    r.app->type.session->caret = c.caret;
    EXPECT_EQ(size_at(), c.size) << c.anchor << ".." << c.caret;
  }
  EXPECT_EQ(styles_at(*r.app)->paragraph, r.text(id).paragraph_runs().front().style);
  // The caret past the text keeps to the last run.
  EXPECT_EQ(char_style_at(r.text(id), 99)->size_pt, 40.0f);
  // The layer gone: no styles.
  r.app->type.session->layer = LayerId{987654321};
  EXPECT_EQ(styles_at(*r.app), std::nullopt);
}

TEST(TypeSession, TheSelectedStyleNamesThePinnedFaceElseTheStyleElseItalicOrRegular) {
  text::SharedEngine& e = text::shared();
  std::vector<text::fonts::FaceInfo> faces;
  {
    const std::lock_guard lock(e.mutex);
    faces = e.engine.fonts.faces("DejaVu Sans");
  }
  text::CharStyle plain;
  EXPECT_EQ(selected_style(plain), "Regular");
  text::CharStyle italic;
  italic.italic = true;
  EXPECT_EQ(selected_style(italic), "Italic");
  text::CharStyle named;
  named.font_style = "Condensed Bold";
  EXPECT_EQ(selected_style(named), "Condensed Bold");
  // A PostScript name the family does not have: the style's own name.
  named.font_family = "DejaVu Sans";
  named.postscript_name = "NoSuchFace-Regular";
  EXPECT_EQ(selected_style(named), "Condensed Bold");
  ASSERT_FALSE(faces.empty()) << "fonts-dejavu-core is installed";
  for (const text::fonts::FaceInfo& f : faces) {
    if (!f.postscript_name) continue;
    text::CharStyle pinned;
    pinned.font_family = "DejaVu Sans";
    pinned.font_style = "Something Else";
    pinned.postscript_name = f.postscript_name;
    EXPECT_EQ(selected_style(pinned), f.style) << *f.postscript_name;
  }
}

// The options bar's hooks as the session fills them: the layer under edit with its
// selection and key, and the session's own Commit and Cancel.
TEST(TypeSession, TheOptionsBarHooksAnswerFromTheSession) {
  Rig r;
  const EditHooks hooks = session_hooks();
  ASSERT_TRUE(hooks.edited && hooks.commit && hooks.cancel);
  EXPECT_EQ(hooks.edited(*r.app), std::nullopt);
  const LayerId id = r.point_text("Hello", 20, 100);
  ASSERT_TRUE(edit_active(*r.app));
  r.app->type.session->anchor = 1;
  r.app->type.session->caret = 4;
  std::optional<EditedText> e = hooks.edited(*r.app);
  ASSERT_TRUE(e.has_value());
  EXPECT_EQ(e->layer, id);
  EXPECT_EQ(e->range, (std::pair<std::uint32_t, std::uint32_t>{1, 4}));
  EXPECT_EQ(e->coalesce, r.app->type.session->key);
  r.app->type.session->anchor = 4;
  EXPECT_EQ(hooks.edited(*r.app)->range, std::nullopt);
  // Cancel takes the session back; a session on an existing layer recorded nothing.
  const std::size_t steps = r.steps();
  hooks.cancel(*r.app);
  EXPECT_FALSE(r.app->type.session);
  EXPECT_EQ(r.steps(), steps);
  ASSERT_TRUE(edit_active(*r.app));
  hooks.commit(*r.app);
  EXPECT_FALSE(r.app->type.session);
  EXPECT_EQ(r.text(id).text, "Hello");
}

TEST(TypeSession, ColoursAreRoundedHalvesAway) {
  EXPECT_EQ(color_hex({0.0f, 1.0f, 2.0f, 1.0f}), "#00ffff");
  EXPECT_EQ(color_hex({0.5f, -1.0f, 127.5f / 255.0f, 1.0f}), "#800080");
}

TEST(TypeLayout, HitsPaddingHiddenLayersAndTheUpperLayer) {
  Rig r;
  const LayerId low = r.point_text("Hello", 20, 100);
  const Rect px = r.text(low).cache->content_bounds();
  ASSERT_FALSE(px.is_empty());
  // 6 points outside the pixel bounds still hit at zoom 1; 7 miss unless the lines' box
  // reaches there.
  EXPECT_EQ(hit_layer(*r.app, px.x1 + 6.0, (px.y0 + px.y1) / 2.0), low);
  EXPECT_EQ(hit_layer(*r.app, px.x1 + 40.0, (px.y0 + px.y1) / 2.0), std::nullopt);
  // Zoomed in 4 times the tolerance shrinks to 1.5 pixels.
  r.app->ui.views.resize(1);
  r.app->ui.views[0].zoom = 4.0;
  EXPECT_EQ(screen_tolerance(*r.app, 6.0), 1.5);
  r.app->ui.views[0].zoom = 1.0;
  // The upper of two overlapping layers wins; a hidden one is never hit.
  const LayerId high = r.point_text("Hello", 22, 102);
  EXPECT_EQ(hit_layer(*r.app, r.at_char(low, 2)[0], r.at_char(low, 2)[1]), high);
  (void)r.app->run("layer.setProps", json::Object{{"layer", high.value}, {"visible", false}});
  EXPECT_EQ(hit_layer(*r.app, r.at_char(low, 2)[0], r.at_char(low, 2)[1]), low);
  // Only white space: no pixels, but the padded line box is hit.
  const LayerId blank = r.point_text("     ", 200, 180);
  EXPECT_TRUE(!r.text(blank).cache || r.text(blank).cache->content_bounds().is_empty());
  EXPECT_EQ(hit_layer(*r.app, 205, 175), blank);
  // Point text has no box handles; a box has eight, the first hit in number order.
  EXPECT_EQ(box_handle_at(*r.app, low, px.x0, px.y0), std::nullopt);
  const LayerId box = r.box_text("Boxed", 300, 20, 80, 60);
  EXPECT_EQ(box_handle_at(*r.app, box, 300, 20), 0);
  EXPECT_EQ(box_handle_at(*r.app, box, 385, 52), 5);
  EXPECT_EQ(box_handle_at(*r.app, box, 340, 80), 6);
  EXPECT_EQ(box_handle_at(*r.app, box, 340, 50), std::nullopt);
}

TEST(TypeLayout, ASingularTransformUsesDocumentCoordinates) {
  Rig r;
  const LayerId id = r.point_text("Hello", 0, 0);
  const auto near = r.at_char(id, 3);
  const std::size_t plain = hit_offset(*r.app, id, near[0], near[1]);
  EXPECT_EQ(plain, 3u);
  Document d = r.doc();
  d.layer_mut(id)->content.get<LayerContent::Text>().transform = Affine{{0.0, 0.0, 0.0, 0.0, 50.0, 50.0}};
  r.state().doc = std::make_shared<const Document>(std::move(d));
  ++r.state().revision;
  // The point is taken as it is: the same offset as with the identity at the origin.
  EXPECT_EQ(to_layout(Affine{{0.0, 0.0, 0.0, 0.0, 50.0, 50.0}}, 7.0, 9.0), (std::array<double, 2>{7.0, 9.0}));
  EXPECT_EQ(hit_offset(*r.app, id, near[0], near[1]), plain);
}

TEST(TypeLayout, ACacheHitLaysNothingOut) {
  Rig r;
  const LayerId a = r.point_text("Hello", 20, 100);
  const LayerId b = r.point_text("World", 20, 160);
  const TextLayoutCache& c = r.app->type.layout_cache;
  const std::uint64_t made = c.made;
  ASSERT_TRUE(layout(*r.app, a));
  EXPECT_EQ(c.made, made + 1);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(layout(*r.app, a));
  EXPECT_EQ(c.made, made + 1);
  EXPECT_EQ(c.hits, 5u);
  // One entry only: switching layers lays out again, and so does a new revision.
  ASSERT_TRUE(layout(*r.app, b));
  ASSERT_TRUE(layout(*r.app, a));
  EXPECT_EQ(c.made, made + 3);
  ++r.state().revision;
  ASSERT_TRUE(layout(*r.app, a));
  EXPECT_EQ(c.made, made + 4);
  EXPECT_EQ(layout(*r.app, LayerId{999999}), std::nullopt);
}

}  // namespace
}  // namespace brevanto::interface::type_tool
