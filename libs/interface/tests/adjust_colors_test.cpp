// The colour adjustment editors (Black & White, Photo Filter, Channel Mixer, Color Balance,
// Gradient Map) and the colour button: their fields driven frame by frame and what they
// write into the parameter object; the stop list's JSON form and sampling; and, on the
// headless GPU canvas, each kind's live preview against the compositor's render of the
// engine's own result of the same parameters.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "interface/dialogs/adjust/adjust_colors.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/adjust/adjust_preview.hpp"
#include "interface/dialogs/adjust/gradient_presets.hpp"
#include "interface/display/canvas_state/previews.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/tests/adjust_rig.hpp"

namespace brevanto::interface {
namespace adjust_dialog_test {

namespace {

// Tests compare parameters as text because the text also shows how a number is stored: an
// untouched 10 stays "10", while a value the editor wrote reads "12.0". The expected strings list
// object keys in alphabetical order.
std::string compact(const json::Value& v) { return json::write_compact(v); }

// The nodes of a role with a label.
std::vector<ui::AccessNode> labelled(const EditorHost& h, ui::Role role, std::string_view label) {
  // The label must match exactly. The result holds copies, so a rectangle taken from it describes
  // the frame it was read in; after anything that moves, adds or removes rows the nodes have to be
  // fetched again.
  std::vector<ui::AccessNode> found;
  for (const ui::AccessNode& n : h.nodes(role))
    if (n.label == label) found.push_back(n);
  return found;
}

// Clicks a value field and types into it.
void type_into(EditorHost& h, ui::Rect field, std::string text) {
  // The first click gives the field the focus, the text then replaces what it showed (40.4 typed
  // over 25 ends as 40, not as 2540.4), and a click elsewhere ends the editing. The last step
  // draws one more frame so that the nodes and parameters read next include the result.
  h.d.pause();
  h.d.settle(click_at(field.center()));
  h.d.pause();
  h.d.settle({ui::driver::text(std::move(text))});
  // This point has to lie clear of the editor's widgets: a click that hit one of them would change
  // a second parameter besides the typed one.
  h.d.settle(click_at({620.0f, 470.0f}));
  h.d.pause();
  h.step();
}

// The closing step draws a frame after the release, so effects that appear one frame later are in
// place when the caller looks.
void click(EditorHost& h, ui::Rect r) {
  h.d.pause();
  h.d.settle(click_at(r.center()));
  h.d.pause();
  h.step();
}

// A click or a typed value spans several frames, and its flags may fall in different ones, so the
// edits are joined by OR. A result of true and true therefore doesn't prove that one frame both
// changed and committed; tests that need this walk the edits themselves.
Edit combined(const std::vector<Edit>& edits) {
  Edit all;
  for (const Edit& e : edits) all |= e;
  return all;
}

}  // namespace

// ---- The colour value form and the colour button ------------------------------------------

TEST(AdjustColours, ReadEveryFormAndWriteLowerCaseHex) {
  // The three components differ, so a result that takes a component from the wrong place can't
  // pass by chance.
  const adjust_editors::Rgb fallback{0.25f, 0.5f, 0.75f};
  const adjust_editors::Rgb orange{1.0f, 165.0f / 255.0f, 0.0f};
  struct Case {
    const char* value;
    adjust_editors::Rgb want;
  };
  // Leading hash signs are dropped, even two of them, and the first six characters must be hex
  // digits: "#ffa500cc" gives orange with the rest ignored, while five digits, three digits or a
  // "g" give the fallback. An array is read component by component without clamping: [2, -1] keeps
  // both numbers and takes 0.75 for the absent blue, and "x" is replaced by the fallback's green
  // alone.
  const Case cases[] = {
      {R"("#FFA500")", orange},  {R"("##ffa500")", orange}, {R"("ffa500")", orange},
      {R"("#ffa500cc")", orange}, {R"("#ffa50")", fallback}, {R"("#fff")", fallback},
      {R"("#ffg500")", fallback}, {R"([2, -1])", {2.0f, -1.0f, 0.75f}}, {R"([0.1, "x", 0.3, 9])", {0.1f, 0.5f, 0.3f}},
      {"7", fallback},           {"true", fallback},        {"null", fallback},
      {R"({"r":1})", fallback},
  };
  for (const Case& c : cases) {
    // Each value is parsed and stored under "c", so the lookup by key is exercised together with
    // the reading of the value.
    const json::Value params(json::Object{{"c", json::parse(c.value).value()}});
    EXPECT_EQ(adjust_editors::rgb_of(params, "c", fallback), c.want) << c.value;
  }
  // An absent key and parameters that aren't an object at all both end in the fallback.
  EXPECT_EQ(adjust_editors::rgb_of(json::Value(json::Object{}), "c", fallback), fallback);
  EXPECT_EQ(adjust_editors::rgb_of(json::Value(json::Array{}), "c", fallback), fallback);
  // Components are clamped to 0..1 and rounded to the nearest byte: 0.5 * 255 = 127.5 becomes 128,
  // or 80 in hex, 1.2 becomes ff and -3 becomes 00.
  EXPECT_EQ(adjust_editors::hex_of({0.5f, 1.2f, -3.0f}), "#80ff00");
  // NaN is written as 00. 0.998 * 255 = 254.49 rounds down to fe, so nearly full isn't turned into
  // ff.
  EXPECT_EQ(adjust_editors::hex_of({std::nanf(""), 1.0f / 255.0f, 0.998f}), "#0001fe");
}

// A screen sampler that hands its sample only to the button it is addressed to.
struct Sampler : widgets::ScreenPicker {
  // Every request is recorded in the order it is made, which lets a test learn the buttons' ids
  // without computing them.
  std::vector<ui::Id> asked;
  std::optional<ui::Id> target;
  std::array<float, 3> sample{0.2f, 0.4f, 0.6f};
  // The target is cleared when the sample is handed out, so one pick is delivered once, however
  // many frames follow.
  std::optional<std::array<float, 3>> take(ui::Context&, ui::Id key) override {
    asked.push_back(key);
    if (target != key) return std::nullopt;
    target.reset();
    return sample;
  }
  std::optional<std::array<float, 3>> button(ui::Ui&, ui::Id) override { return std::nullopt; }
};

TEST(AdjustColours, TheButtonWritesOnlyOnAChangeAndTakesOnlyItsOwnScreenPick) {
  // Opening and closing a stop's popup writes nothing.
  EditorHost h("gradientMap", json::Object{});
  std::vector<ui::AccessNode> swatches = h.nodes(ui::Role::ColorButton);
  ASSERT_EQ(swatches.size(), 2u);
  // The frames drawn so far have left entries in the list; clearing it makes the later sums cover
  // just the two clicks.
  h.edits.clear();
  click(h, swatches[0].rect);
  // The second click on the same swatch closes the popup that the first one opened.
  click(h, swatches[0].rect);
  EXPECT_EQ(combined(h.edits), (Edit{false, false}));
  // The two default stops are shown without being stored, so the object is still empty after the
  // popup has been open.
  EXPECT_EQ(compact(h.params), "{}");
  // A screen pick addressed to the second stop's button changes only that stop.
  Sampler sampler;
  h.cx.screen_picker = &sampler;
  // The buttons ask the sampler while they are drawn, so one frame is needed before any id is
  // known.
  h.step();
  ASSERT_GE(sampler.asked.size(), 2u);
  // Buttons are drawn in stop order, so the last id asked belongs to the second stop.
  sampler.target = sampler.asked[sampler.asked.size() - 1];
  h.edits.clear();
  h.step();
  h.step();
  // The sample 0.2, 0.4, 0.6 becomes the bytes 51, 102, 153, or #336699. Changing one stop writes
  // the whole list, so the first stop's default black is stored with it.
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.0,"#000000"],[1.0,"#336699"]]})");
  EXPECT_EQ(combined(h.edits), (Edit{true, true}));
}

// A drag inside the popup's picker: every frame that moves the colour writes it, changed
// and committed together, in whole bytes.
TEST(AdjustColours, DraggingInThePickerCommitsEveryChange) {
  // Tint has to be on from the start, because the colour button is disabled without it and the
  // click would open nothing.
  EditorHost h("blackWhite", json::Object{{"tint", true}, {"tintColor", "#c08040"}});
  click(h, h.nodes(ui::Role::ColorButton)[0].rect);
  h.step();
  ImGuiWindow* popup = nullptr;
  // The popup has no access node to ask for here, so it is looked up among ImGui's own windows; if
  // several popups are active, the last in the list is taken.
  for (ImGuiWindow* w : h.d.ctx.imgui()->Windows)
    if ((w->Flags & ImGuiWindowFlags_Popup) && w->Active) popup = w;
  ASSERT_NE(popup, nullptr) << "the popup is open";
  // Thirty pixels in from the start of the popup's content lies inside the picker's colour area,
  // with room for the drag of 36 by 27 pixels that follows.
  const ui::Vec2 from{popup->DC.CursorStartPos.x + 30.0f, popup->DC.CursorStartPos.y + 30.0f};
  h.edits.clear();
  std::vector<std::string> written;
  h.step({move_to(from), press(from)});
  for (int i = 1; i <= 3; ++i) {
    h.step({move_to({from.x + 12.0f * float(i), from.y + 9.0f * float(i)})});
    // The stored text is read after each single frame, which proves that the colour is written
    // during the drag and not just on release.
    written.push_back(*h.params.find("tintColor")->if_string());
  }
  // The release happens at the position of the third move (3 * 12, 3 * 9), so it adds no movement
  // and the last colour recorded stays the final one.
  h.step({release({from.x + 36.0f, from.y + 27.0f})});
  int changed = 0;
  for (const Edit& e : h.edits) {
    // Checked per frame rather than on the joined edits: a frame that changes the colour must
    // commit it as well, and a frame without a change must not commit.
    EXPECT_EQ(e.changed, e.committed);
    changed += e.changed ? 1 : 0;
  }
  // The three moves give at least three changes; the press may add another, since it can already
  // pick a colour.
  EXPECT_GE(changed, 3);
  EXPECT_NE(written[0], written[2]);
  EXPECT_NE(written[0], "#c08040");
  const adjust_editors::Rgb c = adjust_editors::rgb_of(h.params, "tintColor", {});
  // Reading the stored colour and writing it again gives the same text, so nothing finer than a
  // byte is lost between what is stored and what is shown.
  EXPECT_EQ(adjust_editors::hex_of(c), written.back());
}

// ---- Black & White ----------------------------------------------------------------------

TEST(BlackWhiteEditor, ShowsDefaultsClampsAndWritesWholeNumbers) {
  EditorHost h("blackWhite", json::Object{});
  // The sliders run reds, yellows, greens, cyans, blues, magentas, and an empty object shows the
  // default of each.
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"40", "60", "40", "60", "20", "80"}));
  EXPECT_EQ(compact(h.params), "{}");
  EXPECT_EQ(h.last, (Edit{false, false}));
  const std::vector<ui::AccessNode> tint = labelled(h, ui::Role::CheckBox, "Tint");
  ASSERT_EQ(tint.size(), 1u);
  EXPECT_EQ(tint[0].value, "false");
  ASSERT_EQ(h.nodes(ui::Role::ColorButton).size(), 1u);
  EXPECT_FALSE(h.nodes(ui::Role::ColorButton)[0].enabled) << "the tint colour waits for Tint";
  click(h, h.nodes(ui::Role::ColorButton)[0].rect);
  EXPECT_EQ(compact(h.params), "{}") << "a disabled button opens nothing";

  // An out-of-range number is limited just for display: the slider shows 300 while the object
  // keeps 500 until the user edits the field.
  EditorHost big("blackWhite", json::Object{{"reds", 500}, {"tint", "yes"}});
  EXPECT_EQ(big.slider_values()[0], "300");
  EXPECT_EQ(*big.params.find("reds"), json::Value(500));
  // A typed 123.6 is stored whole.
  const std::vector<ui::AccessNode> fields = big.nodes(ui::Role::TextInput);
  // The six weights are the text inputs here, in slider order, so index 0 is reds.
  ASSERT_EQ(fields.size(), 6u);
  type_into(big, fields[0].rect, "123.6");
  EXPECT_EQ(*big.params.find("reds"), json::Value(124.0));
}

TEST(BlackWhiteEditor, TintEnablesTheColourAndDefaultRestoresTheSixWeights) {
  // The weights differ from their defaults and "tint" is absent, so both the switch and the
  // Default button have something visible to change.
  EditorHost h("blackWhite", json::Object{{"reds", 10.0}, {"blues", -50.0}, {"tintColor", "#102030"}});
  h.edits.clear();
  click(h, labelled(h, ui::Role::CheckBox, "Tint")[0].rect);
  EXPECT_EQ(*h.params.find("tint"), json::Value(true));
  EXPECT_EQ(combined(h.edits), (Edit{true, true}));
  // The button's enabled state follows the parameter as it stood when the frame was drawn, hence
  // one more frame after the click.
  h.step();
  EXPECT_TRUE(h.nodes(ui::Role::ColorButton)[0].enabled);
  h.edits.clear();
  const std::vector<ui::AccessNode> def = labelled(h, ui::Role::Button, "Default");
  ASSERT_EQ(def.size(), 1u);
  click(h, def[0].rect);
  // All six weights are written, including the four that weren't stored before. The tint switch
  // and its colour aren't part of the default set and keep their values.
  EXPECT_EQ(compact(h.params),
            R"({"blues":20.0,"cyans":60.0,"greens":40.0,"magentas":80.0,"reds":40.0,"tint":true,"tintColor":"#102030","yellows":60.0})");
  bool both = false;
  // Uses the single edits because the joined form would also accept a change in one frame and a
  // commit in another.
  for (const Edit& e : h.edits) both = both || (e.changed && e.committed);
  EXPECT_TRUE(both) << "Default changes and commits in one frame";
}

// The colour tracks: with the preference, each Black & White and Channel Mixer slider runs
// from black to its colour; Color Balance always shows its two colours; without it the plain
// track.
TEST(AdjustColours, TrackColoursFollowThePreference) {
  // A colour track is recognised by its shape, a quad 5 pixels high; its first two corners carry
  // the colours of the left and right ends. A change of the track height in the widget has to be
  // repeated here, or the lists come out empty.
  const auto tracks = [](const EditorHost& h) {
    std::vector<std::pair<ui::Color32, ui::Color32>> out;
    for (const ui::Shape& sh : h.recorder.shapes)
      if (sh.kind == ui::Shape::Kind::Quad && std::fabs(sh.rect.height() - 5.0f) < 0.01f)
        out.emplace_back(sh.corners[0], sh.corners[1]);
    return out;
  };
  const ui::Color32 black = ui::Color32::opaque(0, 0, 0);
  EditorHost plain("blackWhite", json::Object{});
  EXPECT_TRUE(tracks(plain).empty());
  EditorHost bw("blackWhite", json::Object{});
  // The preference is set after the host has already drawn, so a new frame is needed before the
  // recorder holds the coloured tracks.
  bw.cx.gradient_tracks = true;
  bw.step();
  // The order of the pairs is the order of the sliders, so a colour attached to the wrong weight
  // fails as well.
  EXPECT_EQ(tracks(bw), (std::vector<std::pair<ui::Color32, ui::Color32>>{
                            {black, ui::Color32::opaque(230, 50, 50)},  {black, ui::Color32::opaque(235, 215, 40)},
                            {black, ui::Color32::opaque(50, 200, 70)},  {black, ui::Color32::opaque(40, 200, 220)},
                            {black, ui::Color32::opaque(50, 90, 235)},  {black, ui::Color32::opaque(220, 50, 210)}}));
  EditorHost mixer("channelMixer", json::Object{});
  mixer.cx.gradient_tracks = true;
  mixer.step();
  // The mixer has four sliders, three for the channels and one for Constant, and the first three
  // are coloured.
  EXPECT_EQ(tracks(mixer).size(), 3u) << "Constant keeps the plain track";
  EditorHost balance("colorBalance", json::Object{});
  // No preference is set on this host, and the tracks are coloured all the same. Each pair has the
  // colour of the negative end first.
  EXPECT_EQ(tracks(balance), (std::vector<std::pair<ui::Color32, ui::Color32>>{
                                 {ui::Color32::opaque(0, 190, 210), ui::Color32::opaque(225, 40, 40)},
                                 {ui::Color32::opaque(210, 40, 190), ui::Color32::opaque(40, 190, 60)},
                                 {ui::Color32::opaque(230, 210, 30), ui::Color32::opaque(40, 80, 230)}}));
}

// ---- Photo Filter -----------------------------------------------------------------------

TEST(PhotoFilterEditor, ThePresetFollowsTheColourAndTheModeIsInterfaceState) {
  const std::string_view warming = "Warming Filter (85)";
  {
    // Without a stored colour the editor shows the default preset and starts in Filter: mode,
    // where the colour button is disabled because the colour comes from the list.
    EditorHost h("photoFilter", json::Object{});
    EXPECT_EQ(labelled(h, ui::Role::Button, warming).size(), 1u);
    EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Filter:")[0].value, "true");
    EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Color:")[0].value, "false");
    EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Preserve Luminosity")[0].value, "true");
    EXPECT_FALSE(h.nodes(ui::Role::ColorButton)[0].enabled);
    EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"25"}));
    EXPECT_EQ(compact(h.params), "{}");
  }
  {
    // The stored "#EC8A00" equals the preset's colour except for case. The 0 isn't a boolean, so
    // Preserve Luminosity falls back to its default of true instead of reading as false.
    EditorHost upper("photoFilter", json::Object{{"color", "#EC8A00"}, {"preserveLuminosity", 0}});
    EXPECT_EQ(labelled(upper, ui::Role::Button, warming).size(), 1u) << "compared in lower-case form";
    EXPECT_EQ(labelled(upper, ui::Role::CheckBox, "Preserve Luminosity")[0].value, "true");
  }
  EditorHost h("photoFilter", json::Object{{"color", "#123456"}});
  EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Color:")[0].value, "true") << "a custom colour starts in Color:";
  const std::vector<ui::AccessNode> custom = labelled(h, ui::Role::Button, "Custom");
  ASSERT_EQ(custom.size(), 1u);
  // In Color: mode the roles are swapped: the list is disabled and the colour button can be used.
  EXPECT_FALSE(custom[0].enabled);
  EXPECT_TRUE(h.nodes(ui::Role::ColorButton)[0].enabled);
  // Filter: writes nothing; then the preset list from Custom down to Cyan.
  h.edits.clear();
  click(h, labelled(h, ui::Role::CheckBox, "Filter:")[0].rect);
  // Which of the two modes is active lives in the context's memory, so switching it leaves the
  // parameters and the edit flags alone.
  EXPECT_EQ(compact(h.params), R"({"color":"#123456"})");
  EXPECT_EQ(combined(h.edits), (Edit{false, false}));
  h.step();
  ASSERT_TRUE(labelled(h, ui::Role::Button, "Custom")[0].enabled);
  click(h, labelled(h, ui::Role::Button, "Custom")[0].rect);
  h.edits.clear();
  // Each key press is settled on its own so that it counts as one step; eleven steps lead from
  // Custom to Cyan.
  for (int i = 0; i < 11; ++i) {
    h.d.settle({key_down(ui::Key::ArrowDown), key_up(ui::Key::ArrowDown)});
    h.d.pause();
  }
  // Checked while the list is still open: moving the selection by key already writes the colour,
  // with no need for Enter.
  EXPECT_EQ(compact(h.params), R"({"color":"#1dcbea"})");
  click(h, {{600.0f, 460.0f}, {620.0f, 470.0f}});  // closes the list
  EXPECT_TRUE(h.edits.back().changed || combined(h.edits).changed);
  EXPECT_TRUE(combined(h.edits).committed);
  // A colour equal to a preset's keeps the stored mode.
  h.d.ctx.memory().insert_temp<bool>(adjust_editors::photo_filter_mode_id(h.cx.id), true);
  // The new colour is a preset's own, which without a stored mode would have started the editor in
  // Filter:.
  h.params.if_object()->insert_or_assign("color", "#f9e31c");
  h.step();
  h.step();
  EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Color:")[0].value, "true");
  EXPECT_EQ(labelled(h, ui::Role::Button, "Yellow").size(), 1u);
  // Density and Preserve Luminosity.
  type_into(h, h.nodes(ui::Role::TextInput)[0].rect, "40.4");
  click(h, labelled(h, ui::Role::CheckBox, "Preserve Luminosity")[0].rect);
  EXPECT_EQ(compact(h.params), R"({"color":"#f9e31c","density":40.0,"preserveLuminosity":false})");
}

// ---- Channel Mixer ----------------------------------------------------------------------

std::optional<ui::Shape> total_text(const EditorHost& h) {
  // The total is recognised by its form, a sign at the start and a percent sign at the end, and
  // the first such text wins. Another signed percentage drawn earlier in the editor would be taken
  // for it.
  for (const ui::Shape& s : h.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Text && (s.text.starts_with("+") || s.text.starts_with("-")) && s.text.ends_with("%"))
      return s;
  return std::nullopt;
}

TEST(ChannelMixerEditor, EditsTheChosenOutputsRowAndShowsItsTotal) {
  // The green row has two of its four entries, which sets up the later check on how a short row is
  // read and completed.
  EditorHost h("channelMixer", json::Object{{"green", json::Array{json::Value(0), json::Value(100)}}});
  // The expected colours come from the host's own theme, so the checks hold whatever the theme's
  // values are.
  const Tokens tk = Tokens::get(h.d.ctx);
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"100", "0", "0", "0"}));
  ASSERT_TRUE(total_text(h).has_value());
  EXPECT_EQ(total_text(h)->text, "+100%");
  EXPECT_EQ(total_text(h)->color, tk.text) << "exactly 100 is not a warning";
  EXPECT_EQ(compact(h.params), R"({"green":[0,100]})");
  // Green at 10 in the red output.
  type_into(h, h.nodes(ui::Role::TextInput)[1].rect, "10");
  // Just the edited row is written, and in full. The green row still has its integers and two
  // entries, so the editor didn't rewrite a row that wasn't shown.
  EXPECT_EQ(compact(h.params), R"({"green":[0,100],"red":[100.0,10.0,0.0,0.0]})");
  h.step();
  EXPECT_EQ(total_text(h)->text, "+110%");
  EXPECT_EQ(total_text(h)->color, tk.warning);
  // The green output reads [0, 100] as [0, 100, 0, 0].
  h.d.ctx.memory().insert_temp<std::size_t>(adjust_editors::channel_mixer_output_id(h.cx.id), std::size_t{1});
  h.step();
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"0", "100", "0", "0"}));
  // The fourth field is Constant, so -20 lands in the last place of the row.
  type_into(h, h.nodes(ui::Role::TextInput)[3].rect, "-20");
  EXPECT_EQ(*h.params.find("green"), json::parse("[0.0,100.0,0.0,-20.0]").value()) << "all four written";
  // Monochrome from the blue output: the grey row, then the only output.
  h.d.ctx.memory().insert_temp<std::size_t>(adjust_editors::channel_mixer_output_id(h.cx.id), std::size_t{2});
  h.step();
  h.edits.clear();
  click(h, labelled(h, ui::Role::CheckBox, "Monochrome")[0].rect);
  EXPECT_EQ(*h.params.find("monochrome"), json::Value(true));
  // Switching on writes the default grey row as well as the flag, so the engine gets weights that
  // add up to 100 and not a missing row.
  EXPECT_EQ(*h.params.find("gray"), json::parse("[40.0,40.0,20.0,0.0]").value());
  EXPECT_EQ(combined(h.edits), (Edit{true, true}));
  h.step();
  EXPECT_EQ(labelled(h, ui::Role::Button, "Gray").size(), 1u);
  // In monochrome there is one output, so the index 2 left from blue has to go back to 0;
  // otherwise it would point past the list.
  EXPECT_EQ(*h.d.ctx.memory().get_temp<std::size_t>(adjust_editors::channel_mixer_output_id(h.cx.id)), 0u);
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"40", "40", "20", "0"}));
  EXPECT_EQ(total_text(h)->text, "+100%");
  click(h, labelled(h, ui::Role::CheckBox, "Monochrome")[0].rect);
  // Switching off removes the grey row but leaves "monochrome" stored as false. The red and green
  // rows come through both switches unchanged.
  EXPECT_EQ(h.params.find("gray"), nullptr);
  EXPECT_EQ(compact(h.params),
            R"({"green":[0.0,100.0,0.0,-20.0],"monochrome":false,"red":[100.0,10.0,0.0,0.0]})");
}

// ---- Color Balance ----------------------------------------------------------------------

TEST(ColorBalanceEditor, EditsTheChosenToneAndResetsToMidtones) {
  // The second entry isn't a number and the third is absent; both are shown as 0 while the 10 is
  // used.
  EditorHost h("colorBalance", json::Object{{"midtones", json::Array{json::Value(10), json::Value("x")}},
                                           {"preserveLuminosity", false}});
  EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Midtones")[0].value, "true");
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"10", "0", "0"}));
  EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Preserve Luminosity")[0].value, "false");
  h.edits.clear();
  click(h, labelled(h, ui::Role::CheckBox, "Highlights")[0].rect);
  // The chosen tone is interface state like the mixer's output, so changing it edits nothing.
  EXPECT_EQ(combined(h.edits), (Edit{false, false}));
  EXPECT_EQ(h.slider_values(), (std::vector<std::string>{"0", "0", "0"}));
  type_into(h, h.nodes(ui::Role::TextInput)[0].rect, "12");
  // The highlights triple is new and complete, while the midtones keep their malformed "x" because
  // that tone wasn't edited.
  EXPECT_EQ(compact(h.params), R"({"highlights":[12.0,0.0,0.0],"midtones":[10,"x"],"preserveLuminosity":false})");
  // The wheel steps by one in the dialog, not in the Properties panel.
  const ui::Rect slider = h.nodes(ui::Role::Slider)[1].rect;
  h.d.pause();
  // One notch upwards over the second slider raises it from 0 to 1; no click or focus is needed
  // before.
  h.step({move_to(slider.center()), ui::event::MouseWheel{{0.0f, 1.0f}, ui::Modifiers{}}});
  h.step();
  EXPECT_EQ(compact(*h.params.find("highlights")), "[12.0,1.0,0.0]");
  // The same notch is sent again with the editor no longer in a dialog. The value staying at 1
  // shows that the wheel is ignored there, which leaves it free to scroll a panel.
  h.cx.in_dialog = false;
  h.d.pause();
  h.step({move_to(slider.center()), ui::event::MouseWheel{{0.0f, 1.0f}, ui::Modifiers{}}});
  h.step();
  EXPECT_EQ(compact(*h.params.find("highlights")), "[12.0,1.0,0.0]");
  // Reset from Highlights: three zero triples, Midtones, the switch kept.
  adjust_editors::reset_color_balance(h.d.ctx, h.cx.id, h.params);
  h.step();
  EXPECT_EQ(compact(h.params),
            R"({"highlights":[0.0,0.0,0.0],"midtones":[0.0,0.0,0.0],"preserveLuminosity":false,"shadows":[0.0,0.0,0.0]})");
  EXPECT_EQ(labelled(h, ui::Role::CheckBox, "Midtones")[0].value, "true");
}

TEST(ColorBalanceEditor, TheDialogsResetOnlyTouchesColorBalance) {
  ui::Context ctx;
  json::Object balance{{"__adjust", "colorBalance"}, {"__preview", true}, {"midtones", json::Array{json::Value(5.0), json::Value(0.0), json::Value(0.0)}},
                       {"preserveLuminosity", false}};
  // The id has to be built from the same salt and kind as the dialog builds it; with any other id
  // the entry set here would be one the reset doesn't touch, and it would stay at 2.
  const ui::Id tone = adjust_editors::color_balance_tone_id(ui::Id::from_salt("adjust-dialog").with(std::string_view("colorBalance")));
  ctx.memory().insert_temp<std::size_t>(tone, std::size_t{2});
  adjust_dialog::reset(ctx, balance);
  // The record's own fields with the leading underscores survive, so the dialog still knows its
  // kind and its preview switch after a reset.
  EXPECT_EQ(compact(json::Value(balance)),
            R"({"__adjust":"colorBalance","__preview":true,"highlights":[0.0,0.0,0.0],"midtones":[0.0,0.0,0.0],"preserveLuminosity":false,"shadows":[0.0,0.0,0.0]})");
  EXPECT_EQ(*ctx.memory().get_temp<std::size_t>(tone), 1u);
  json::Object levels{{"__adjust", "levels"}, {"gamma", 2.0}};
  const json::Object before = levels;
  adjust_dialog::reset(ctx, levels);
  // For another kind the call is a no-op: even a gamma away from its default stays as it is.
  EXPECT_EQ(levels, before);
}

// ---- Gradient Map ---------------------------------------------------------------------

TEST(GradientMapStops, ReadWriteAndSample) {
  using adjust_editors::Stop;
  const std::vector<Stop> bw{{0.0f, {0.0f, 0.0f, 0.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
  EXPECT_EQ(adjust_editors::read_stops(json::Value(json::Object{})), bw);
  // A gradient needs two stops; with fewer usable ones the whole list is replaced by black to
  // white.
  EXPECT_EQ(adjust_editors::read_stops(json::parse(R"({"stops":[[0.5,"#ff0000"]]})").value()), bw) << "one stop";
  EXPECT_EQ(adjust_editors::read_stops(json::parse(R"({"stops":"x"})").value()), bw);
  // Positions are clamped to 0..1, so 1.7 reads as 1 and -1 as 0. An entry without a colour or
  // with a text position is dropped, but one with a good position and an unreadable colour stays
  // as black. The stored order is kept: reading doesn't sort.
  const std::vector<Stop> read =
      adjust_editors::read_stops(json::parse(R"({"stops":[[1.7,"#00ff00"],[0.2],["0.3","#fff000"],[-1,[1,0.5,0]],[0.4,"bad"]]})").value());
  EXPECT_EQ(read, (std::vector<Stop>{{1.0f, {0.0f, 1.0f, 0.0f}}, {0.0f, {1.0f, 0.5f, 0.0f}}, {0.4f, {0.0f, 0.0f, 0.0f}}}));
  // Written sorted (stably), positions to 0.001 in single precision.
  json::Value p = json::Object{};
  // The two stops at 0.5 are given blue first, then green, and must come out in that order, since
  // their order decides which colour lies on which side of the hard edge.
  adjust_editors::write_stops(p, {{0.5f, {0.0f, 0.0f, 1.0f}}, {0.33333f, {1.0f, 0.0f, 0.0f}}, {0.5f, {0.0f, 1.0f, 0.0f}}, {-0.0f, {}}});
  EXPECT_EQ(compact(p), R"({"stops":[[-0.0,"#000000"],[0.333,"#ff0000"],[0.5,"#0000ff"],[0.5,"#00ff00"]]})");
  // A hard edge at two stops of one position: the earlier there, the later just after.
  const std::vector<Stop> edge{{0.0f, {0.0f, 0.0f, 0.0f}}, {0.5f, {1.0f, 0.0f, 0.0f}}, {0.5f, {0.0f, 0.0f, 1.0f}}, {1.0f, {1.0f, 1.0f, 1.0f}}};
  EXPECT_EQ(adjust_editors::sample_stops(edge, 0.5f), (adjust_editors::Rgb{1.0f, 0.0f, 0.0f}));
  // Halfway from black at 0 to red at 0.5.
  EXPECT_EQ(adjust_editors::sample_stops(edge, 0.25f), (adjust_editors::Rgb{0.5f, 0.0f, 0.0f}));
  // Halfway from the second stop at 0.5, blue, to white at 1, so the later of the two equal stops
  // starts the right-hand part.
  EXPECT_EQ(adjust_editors::sample_stops(edge, 0.75f), (adjust_editors::Rgb{0.5f, 0.5f, 1.0f}));
  // Positions before the first stop take its colour.
  EXPECT_EQ(adjust_editors::sample_stops(edge, -1.0f), (adjust_editors::Rgb{0.0f, 0.0f, 0.0f}));
  // A single stop colours the whole range, here even far to its right.
  EXPECT_EQ(adjust_editors::sample_stops({{0.2f, {0.1f, 0.2f, 0.3f}}}, 0.9f), (adjust_editors::Rgb{0.1f, 0.2f, 0.3f}));
  // With no stops the position itself is returned as a grey, the same as a black to white
  // gradient.
  EXPECT_EQ(adjust_editors::sample_stops({}, 0.3f), (adjust_editors::Rgb{0.3f, 0.3f, 0.3f}));
}

// The preview strip's 48 columns: the colour at each column's left edge.
std::vector<ui::Color32> strip_colours(const EditorHost& h) {
  // The columns are found by their height of 22 pixels, in drawing order from left to right.
  // Callers check for 48 entries, which also notices any other quad that happens to have this
  // height.
  std::vector<ui::Color32> out;
  for (const ui::Shape& s : h.recorder.shapes)
    if (s.kind == ui::Shape::Kind::Quad && std::fabs(s.rect.height() - 22.0f) < 0.01f) out.push_back(s.corners[0]);
  return out;
}

TEST(GradientMapEditor, StopRowsAddMoveAndRemove) {
  EditorHost h("gradientMap", json::Object{});
  ASSERT_EQ(h.nodes(ui::Role::ColorButton).size(), 2u);
  std::vector<ui::Color32> strip = strip_colours(h);
  ASSERT_EQ(strip.size(), 48u);
  EXPECT_EQ(strip.front(), ui::Color32::opaque(0, 0, 0));
  // Column 24 starts at 24 / 48 = 0.5, and 0.5 * 255 = 127.5 rounds to 128.
  EXPECT_EQ(strip[24], ui::Color32::opaque(128, 128, 128));
  EXPECT_EQ(compact(h.params), "{}");
  // Two stops: remove does nothing.
  std::vector<ui::AccessNode> removes = labelled(h, ui::Role::Button, "Remove stop");
  ASSERT_EQ(removes.size(), 2u);
  // The row keeps its button at two stops, but the click leaves the parameters empty: a gradient
  // can't fall below two.
  click(h, removes[0].rect);
  EXPECT_EQ(compact(h.params), "{}");
  // Add Stop: into the widest gap, the rightmost of equal ones, coloured as the gradient is.
  h.params = json::parse(R"({"stops":[[0,"#000000"],[0.25,"#ff0000"],[1,"#ffffff"]]})").value();
  h.step();
  click(h, labelled(h, ui::Role::Button, "Add Stop")[0].rect);
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.0,"#000000"],[0.25,"#ff0000"],[0.625,"#ff8080"],[1.0,"#ffffff"]]})");
  // Both gaps are 0.5 wide, and the right one is split at 0.75.
  h.params = json::parse(R"({"stops":[[0,"#000000"],[0.5,"#ff0000"],[1,"#ffffff"]]})").value();
  h.step();
  click(h, labelled(h, ui::Role::Button, "Add Stop")[0].rect);
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.0,"#000000"],[0.5,"#ff0000"],[0.75,"#ff8080"],[1.0,"#ffffff"]]})");
  // Remove the third row of four.
  h.step();
  removes = labelled(h, ui::Role::Button, "Remove stop");
  ASSERT_EQ(removes.size(), 4u);
  h.edits.clear();
  // Row index 2 is the stop at 0.75 that was just added.
  click(h, removes[2].rect);
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.0,"#000000"],[0.5,"#ff0000"],[1.0,"#ffffff"]]})");
  EXPECT_EQ(combined(h.edits), (Edit{true, true}));
  // A typed position: 33.33 % is 0.333, 150 % is 1, rows sorted from the next frame.
  h.step();
  type_into(h, h.nodes(ui::Role::TextInput)[1].rect, "33.33");
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.0,"#000000"],[0.333,"#ff0000"],[1.0,"#ffffff"]]})");
  // The first row is black at 0. It moves to 1, where white already lies, and sorting puts it
  // before white because it came first in the old list.
  type_into(h, h.nodes(ui::Role::TextInput)[0].rect, "150");
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.333,"#ff0000"],[1.0,"#000000"],[1.0,"#ffffff"]]})") << "stable: the moved stop was first";
  // Reverse mirrors only the strip; Dither is stored.
  h.params = json::Object{};
  // The parameters were replaced from outside, so a frame has to be drawn before the check boxes
  // are looked up.
  h.step();
  click(h, labelled(h, ui::Role::CheckBox, "Reverse")[0].rect);
  click(h, labelled(h, ui::Role::CheckBox, "Dither")[0].rect);
  EXPECT_EQ(compact(h.params), R"({"dither":true,"reverse":true})");
  h.step();
  strip = strip_colours(h);
  ASSERT_EQ(strip.size(), 48u);
  // The strip now starts with white, though no stops were stored: reversing is a flag and doesn't
  // rewrite the list.
  EXPECT_EQ(strip.front(), ui::Color32::opaque(255, 255, 255));
  EXPECT_EQ(h.nodes(ui::Role::ColorButton).size(), 2u);
}

TEST(GradientMapEditor, AddStopStopsAtSixtyFourStops) {
  EditorHost h("gradientMap", json::Object{});
  // A fixed start position gives the loop something to move; the values themselves are replaced in
  // the first round.
  h.top_left = ui::Vec2{8.0f, 8.0f};
  // Two default stops and 62 clicks make the limit of 64.
  for (int i = 0; i < 62; ++i) {
    std::vector<ui::AccessNode> add = labelled(h, ui::Role::Button, "Add Stop");
    ASSERT_EQ(add.size(), 1u) << i;
    // The list grows downwards: the editor is moved up to keep the button on the screen.
    h.top_left->y -= add[0].rect.min.y - 400.0f;
    h.step();
    h.step();
    // The button moved with the editor, so its old rectangle can't be clicked any more.
    add = labelled(h, ui::Role::Button, "Add Stop");
    const json::Value before = h.params;
    click(h, add[0].rect);
    // Every click has to add its stop; a click that missed would otherwise show up much later as a
    // wrong count.
    ASSERT_NE(compact(h.params), compact(before)) << i;
  }
  EXPECT_EQ(adjust_editors::read_stops(h.params).size(), 64u);
  h.step();
  // At the limit the button is left out altogether, not drawn disabled.
  EXPECT_TRUE(labelled(h, ui::Role::Button, "Add Stop").empty());
  // Every new stop kept the gradient: still black to white.
  for (const adjust_editors::Stop& s : adjust_editors::read_stops(h.params))
    EXPECT_NEAR(s.color[0], s.position, 1.0f / 255.0f) << s.position;
}

TEST(GradientMapEditor, APresetWritesItsResolvedStops) {
  using adjust_editors::GradientPresetStop;
  auto groups = std::make_shared<adjust_editors::GradientPresetGroups>();
  // The colours of these two stops are left empty because they are filled in from the context when
  // the preset is chosen. The last list, with its pairs (0, 1) and (1, 0), leaves no trace in the
  // stops that are written.
  adjust_editors::GradientPreset fg_bg{"Foreground to Background",
                                       {{0.0f, GradientPresetStop::Kind::Foreground, {}},
                                        {1.0f, GradientPresetStop::Kind::Background, {}}},
                                       {{0.0f, 1.0f}, {1.0f, 0.0f}}};
  // The stops are given in the wrong order on purpose, 0.8 before 0.1, for the sorting check
  // below.
  adjust_editors::GradientPreset own{"Red to Green", {{0.8f, GradientPresetStop::Kind::Own, {0.0f, 1.0f, 0.0f}}, {0.1f, GradientPresetStop::Kind::Own, {1.0f, 0.0f, 0.0f}}}, {}};
  groups->push_back({"Basics", {fg_bg, own}});
  // Each resolved row is the position, then red, green and blue, then a fifth number that is 1
  // here. The two arguments are the foreground and the background.
  const std::vector<std::array<float, 5>> resolved = own.resolve({0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(resolved.size(), 2u);
  EXPECT_EQ(resolved[0], (std::array<float, 5>{0.1f, 1.0f, 0.0f, 0.0f, 1.0f})) << "sorted";
  // A preset without stops still resolves to a row, at position 0 in the foreground colour, so
  // taking the first element is valid.
  EXPECT_EQ(adjust_editors::GradientPreset{}.resolve({0.1f, 0.2f, 0.3f}, {1, 1, 1})[0], (std::array<float, 5>{0.0f, 0.1f, 0.2f, 0.3f, 1.0f}));
  EditorHost h("gradientMap", json::Object{{"reverse", true}});
  h.cx.gradient_presets = groups;
  h.cx.foreground = {1.0f, 0.5f, 0.0f};
  h.cx.background = {0.0f, 0.0f, 1.0f};
  // The groups and the two colours were set after the host's first frame, and the list appears
  // with the next one.
  h.step();
  const std::vector<ui::AccessNode> combo = labelled(h, ui::Role::Button, "Preset:");
  ASSERT_EQ(combo.size(), 1u);
  EXPECT_EQ(combo[0].value, "Custom");
  click(h, combo[0].rect);
  h.step();
  const std::vector<ui::AccessNode> item = labelled(h, ui::Role::Button, "Foreground to Background");
  ASSERT_EQ(item.size(), 1u);
  h.edits.clear();
  click(h, item[0].rect);
  // Foreground and background are stored as the plain colours they had at that moment: 1, 0.5, 0
  // is #ff8000. The reverse flag isn't part of the preset and stays.
  EXPECT_EQ(compact(h.params), R"({"reverse":true,"stops":[[0.0,"#ff8000"],[1.0,"#0000ff"]]})");
  EXPECT_EQ(combined(h.edits), (Edit{true, true}));
  h.step();
  EXPECT_EQ(labelled(h, ui::Role::Button, "Preset:")[0].value, "Custom") << "it always shows Custom";
}

// Press on the Preset box, hold, move onto a preset's swatch and release there: chosen.
TEST(GradientMapEditor, APresetIsChosenByPressAndHold) {
  auto groups = std::make_shared<adjust_editors::GradientPresetGroups>();
  adjust_editors::GradientPreset red{"Reds", {{0.0f, adjust_editors::GradientPresetStop::Kind::Own, {0.5f, 0.0f, 0.0f}},
                                              {1.0f, adjust_editors::GradientPresetStop::Kind::Own, {1.0f, 0.0f, 0.0f}}}, {}};
  groups->push_back({"Group", {red}});
  EditorHost h("gradientMap", json::Object{});
  h.cx.gradient_presets = groups;
  h.step();
  const ui::Rect box = labelled(h, ui::Role::Button, "Preset:")[0].rect;
  h.d.pause();
  // There is no release here, so the button stays held while the next frames open the list.
  h.step({move_to(box.center()), press(box.center())});
  h.step();
  h.step();
  const std::vector<ui::AccessNode> item = labelled(h, ui::Role::Button, "Reds");
  ASSERT_EQ(item.size(), 1u) << "the list opens on the press";
  // The swatch lies left of the name's button.
  const ui::Vec2 swatch{item[0].rect.min.x - 30.0f, item[0].rect.center().y};
  // The move gets a frame of its own, so the row is already under the pointer when the release
  // arrives.
  h.step({move_to(swatch)});
  h.step({release(swatch)});
  h.step();
  EXPECT_EQ(compact(h.params), R"({"stops":[[0.0,"#800000"],[1.0,"#ff0000"]]})");
}

// Malformed values show defaults, and drawing writes nothing.
TEST(AdjustColourDialogs, MalformedParametersShowDefaultsAndStayUntouched) {
  struct Case {
    const char* kind;
    const char* params;
    std::vector<std::string> shown;
  };
  // A value of the wrong type counts as absent: the 1 for "tint" isn't true, and "yes" doesn't
  // switch on monochrome, so the red row is shown. The grey row [1e300, -1e300] is limited to 200
  // and -200 and takes its other two weights, 20 and 0, from the default. The gradient rows have
  // no sliders, hence the empty lists.
  const Case cases[] = {
      {"blackWhite", R"({"reds":"x","yellows":null,"tint":1,"tintColor":[]})", {"40", "60", "40", "60", "20", "80"}},
      {"photoFilter", R"({"color":{"r":1},"density":"a","preserveLuminosity":"no"})", {"25"}},
      {"channelMixer", R"({"red":{"a":1},"monochrome":"yes","gray":7})", {"100", "0", "0", "0"}},
      {"channelMixer", R"({"monochrome":true,"gray":[1e300,-1e300]})", {"200", "-200", "20", "0"}},
      {"colorBalance", R"({"shadows":"x","midtones":{"a":[1]},"highlights":[[1]]})", {"0", "0", "0"}},
      {"gradientMap", R"({"stops":[[0.5],[true,"#fff"],{"location":0.1},[0.2,"#zzzzzz"]],"reverse":"y"})", {}},
      {"gradientMap", "[1,2]", {}},
  };
  for (const Case& c : cases) {
    const json::Value given = json::parse(c.params).value();
    EditorHost h(c.kind, given);
    EXPECT_EQ(h.slider_values(), c.shown) << c.kind << " " << c.params;
    EXPECT_EQ(h.last, (Edit{false, false})) << c.params;
    // An object has to come back exactly as given, bad values included. Parameters that aren't an
    // object, like [1,2], end up as an empty one.
    EXPECT_EQ(h.params, given.is_object() ? given : json::Value(json::Object{})) << c.params;
  }
  // A stored list far beyond what "Add Stop" makes is shown whole, without the button.
  json::Array many;
  // Positions i / 299 run from 0 to 1, and most aren't multiples of 0.001, so a rewrite by the
  // editor would show as rounded numbers.
  for (int i = 0; i < 300; ++i) many.push_back(json::Value(json::Array{json::Value(double(i) / 299.0), json::Value("#808080")}));
  EditorHost big("gradientMap", json::Object{{"stops", json::Value(many)}});
  EXPECT_TRUE(labelled(big, ui::Role::Button, "Add Stop").empty());
  EXPECT_EQ(compact(*big.params.find("stops")), compact(json::Value(many)));
}

// ---- The dialogs -------------------------------------------------------------------------

TEST(AdjustColourDialogs, OpenOnTheEnginesDefaults) {
  auto app = create_app(std::make_unique<Session>(), Services{}, Seams{});
  for (const char* kind : {"blackWhite", "photoFilter", "channelMixer", "colorBalance", "gradientMap"}) {
    const std::string id = std::string("image.adjustments.") + kind;
    ASSERT_TRUE(adjust_dialog::has_dialog(id)) << id;
    EXPECT_TRUE(adjust_editors::has_editor(kind));
    const std::optional<json::Object> record = adjust_dialog::record_for(*app, id);
    ASSERT_TRUE(record.has_value()) << id;
    // The expected values are the engine's: null parameters are filled with its defaults and
    // turned back into JSON, so a default that differs between dialog and engine fails here.
    const json::Value defaults =
        adjust_params::to_params(*adjust_params::from_params(kind, json::Value(), std::nullopt, ColorMode::Rgb));
    EXPECT_EQ(filter_dialog::params_of(*record), defaults) << id;
    // The editor on the defaults writes nothing.
    EditorHost h(kind, defaults);
    // The comparison by value covers the whole object, so an editor that normalised a default
    // while drawing would be noticed.
    EXPECT_EQ(h.params, defaults) << kind;
    EXPECT_EQ(h.last, (Edit{false, false})) << kind;
  }
}

// Each kind opened from the menu road with values as its editor writes them: the canvas shows
// what the engine makes of the same parameters, within 1/255.
TEST(AdjustColourDialogs, EachKindPreviewsTheEnginesResult) {
  struct Case {
    const char* command;
    const char* edits;
  };
  // The mixer appears twice because coloured and monochrome output use different rows. The
  // gradient has two stops at 0.5 and is reversed, which tests that the hard edge falls on the
  // same side in both renders.
  const Case cases[] = {
      {"image.adjustments.blackWhite", R"({"reds":150.0,"greens":-40.0,"tint":true,"tintColor":"#c08040"})"},
      {"image.adjustments.photoFilter", R"({"color":"#1dcbea","density":80.0,"preserveLuminosity":false})"},
      {"image.adjustments.channelMixer", R"({"red":[20.0,80.0,0.0,10.0],"blue":[0.0,0.0,60.0,-20.0]})"},
      {"image.adjustments.channelMixer", R"({"monochrome":true,"gray":[10.0,80.0,10.0,0.0]})"},
      {"image.adjustments.colorBalance", R"({"midtones":[60.0,-40.0,20.0],"shadows":[0.0,30.0,0.0]})"},
      {"image.adjustments.gradientMap", R"({"stops":[[0.0,"#200040"],[0.5,"#ff0000"],[0.5,"#00ff00"],[1.0,"#ffff80"]],"reverse":true})"},
  };
  for (const Case& c : cases) {
    DialogRig rig;
    if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
    // Holding the shared document keeps the unadjusted picture at hand for both the engine's run
    // and the comparison.
    const std::shared_ptr<const Document> original = rig.app->session->docs[0].doc;
    ASSERT_TRUE(menus::invoke(*rig.app, rig.runner->ctx(), c.command, {}));
    ASSERT_EQ(rig.app->ui.dialogs.size(), 1u) << c.command;
    // A reference, not a copy: values put into it are the open dialog's own fields, which the
    // following frames preview.
    json::Object& fields = rig.app->ui.dialogs[0].fields;
    for (const auto& [k, v] : *json::parse(c.edits).value().if_object()) fields.insert_or_assign(k, v);
    const json::Value params = filter_dialog::params_of(fields);
    const std::vector<std::array<int, 3>> adjusted = DialogRig::rendered(engine_result(*original, c.command, params));
    // Guards the check after it: if the adjustment hardly changed the picture, a canvas still
    // showing the original would pass as well.
    ASSERT_GT(worst_between(adjusted, DialogRig::rendered(original)), 20) << c.edits;
    // The limit is one step of 255 in the worst channel, which leaves room for rounding
    // differences between the live preview and the engine's result.
    EXPECT_LE(worst_until_shown(rig, adjusted), 1) << c.command << " " << c.edits;
    EXPECT_TRUE(canvas::sources(*rig.app).adjust->applied) << c.edits;
  }
}

// The Gradient Map dialog lists the session's gradient groups, a group saved by command
// among them, and a built-in preset chosen there writes its stops.
TEST(AdjustColourDialogs, GradientMapListsTheLibrarysGroups) {
  DialogRig rig;
  if (!rig.make(false, false)) BREVANTO_TOOL_MISSING() << "no headless window";
  // The group is created before the dialog opens, through the same command road a user's action
  // takes.
  ASSERT_TRUE(rig.app->session->dispatch("gradient.presets.new",
                                         *json::parse(R"({"name":"Mine 1","group":"Mine"})"),
                                         false));
  ASSERT_TRUE(menus::invoke(*rig.app, rig.runner->ctx(), "image.adjustments.gradientMap", {}));
  // Searches the output of one given frame and returns the first match, so a rectangle is good
  // just as long as the layout of that frame stands.
  auto find = [](const ui::FullOutput& out, ui::Role role, std::string_view label) -> std::optional<ui::Rect> {
    for (const ui::AccessNode& n : out.accessibility)
      if (n.role == role && n.label == label) return n.rect;
    return std::nullopt;
  };
  // Press and release are sent in separate frames; the pointer is moved first so that the widget
  // is under it when the press arrives.
  auto click = [&](const ui::Rect& r) {
    rig.frame({ui::event::PointerMoved{r.center()}, ui::event::PointerButtonEv{r.center(), ui::PointerButton::Primary, true, {}}});
    return rig.frame({ui::event::PointerButtonEv{r.center(), ui::PointerButton::Primary, false, {}}});
  };
  rig.frame();
  // The output of the second frame is used, after the newly opened dialog has had one frame to lay
  // itself out.
  const std::optional<ui::Rect> combo = find(rig.frame(), ui::Role::Button, "Preset:");
  ASSERT_TRUE(combo.has_value());
  click(*combo);
  const ui::FullOutput listed = rig.frame();
  // Group names are looked up as labels and presets as buttons: a heading can't be chosen.
  for (const char* group : {"Basics", "Blues", "Grays", "Rainbows", "Mine"})
    EXPECT_TRUE(find(listed, ui::Role::Label, group)) << group;
  EXPECT_TRUE(find(listed, ui::Role::Button, "Mine 1"));
  const std::optional<ui::Rect> blue = find(listed, ui::Role::Button, "Blue 01");
  ASSERT_TRUE(blue.has_value());
  click(*blue);
  rig.frame();
  // Choosing from the list must leave the dialog open, and its record is where the stops are read
  // from.
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u);
  EXPECT_EQ(compact(rig.app->ui.dialogs[0].fields.at("stops")), R"([[0.0,"#0b3d91"],[1.0,"#4fa3e0"]])");
}

// Color Balance through the host: Option turns Cancel into Reset, which zeroes the tones and
// keeps the dialog; Enter then runs one step.
TEST(AdjustColourDialogs, ColorBalanceResetsWithOptionAndEnterRunsOneStep) {
  DialogRig rig;
  if (!rig.make()) BREVANTO_TOOL_MISSING() << "no headless GPU";
  ASSERT_TRUE(menus::invoke(*rig.app, rig.runner->ctx(), "image.adjustments.colorBalance", {}));
  json::Object& fields = rig.app->ui.dialogs[0].fields;
  // A value other than zero is needed, or the reset would have nothing to show.
  fields.insert_or_assign("highlights", json::parse("[30.0,0.0,0.0]").value());
  for (int i = 0; i < 3; ++i) rig.frame();
  const ui::Modifiers alt{true, false, false, false};
  // The modifier state travels with input events, so a key the dialog has no use for, F12, is
  // pressed and released to carry Option.
  rig.frame({ui::event::KeyEv{ui::Key::F12, true, false, alt}, ui::event::KeyEv{ui::Key::F12, false, false, alt}});
  const ui::FullOutput out = rig.frame();
  std::optional<ui::Rect> reset;
  for (const ui::AccessNode& n : out.accessibility)
    if (n.role == ui::Role::Button && n.label == "Reset") reset = n.rect;
  ASSERT_TRUE(reset.has_value()) << "Option shows Reset";
  // Option is part of the pointer events too. Without it the button would turn back into Cancel
  // before the release, and the click would close the dialog.
  rig.frame({ui::event::PointerMoved{reset->center()}, ui::event::PointerButtonEv{reset->center(), ui::PointerButton::Primary, true, alt}});
  rig.frame({ui::event::PointerButtonEv{reset->center(), ui::PointerButton::Primary, false, alt}});
  rig.frame();
  // The same key without modifiers lets go of Option before Enter is sent.
  rig.frame({ui::event::KeyEv{ui::Key::F12, true, false, {}}, ui::event::KeyEv{ui::Key::F12, false, false, {}}});
  rig.frame();
  ASSERT_EQ(rig.app->ui.dialogs.size(), 1u) << "Reset keeps the dialog";
  EXPECT_EQ(compact(rig.app->ui.dialogs[0].fields.at("highlights")), "[0.0,0.0,0.0]");
  // Counted after the reset and before Enter, so the comparison at the end covers nothing but the
  // dialog's run.
  const std::size_t steps = rig.app->session->docs[0].history.entries().size();
  rig.frame({ui::event::KeyEv{ui::Key::Enter, true, false, {}}});
  rig.frame({ui::event::KeyEv{ui::Key::Enter, false, false, {}}});
  EXPECT_TRUE(rig.app->ui.dialogs.empty()) << rig.app->ui.status;
  // The reset settings change no pixel, so the run records no step.
  EXPECT_EQ(rig.app->session->docs[0].history.entries().size(), steps);
}

}  // namespace adjust_dialog_test
}  // namespace brevanto::interface
