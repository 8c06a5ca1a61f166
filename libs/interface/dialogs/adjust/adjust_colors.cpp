// Black & White, Photo Filter, Channel Mixer and Color Balance, with the colour value form,
// the colour button and the colour-track slider row they share.
#include "interface/dialogs/adjust/adjust_colors.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::adjust_editors {

namespace {

// Gives 0 to 15, or -1 for a character that is not a hex digit; rgb_of tests for a negative result
// before it combines two digits. 'b' gives 1 + 10 = 11.
int ac_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON true or false; anything else gives the fallback.
bool ac_flag(const json::Value& params, std::string_view key, bool fallback) {
  const json::Value* v = params.find(key);
  const bool* b = v != nullptr ? v->if_bool() : nullptr;
  return b != nullptr ? *b : fallback;
}

// Adds the key or replaces its earlier value. When params is not an object nothing is written, so
// a caller that must store a value has to make params an object first, as reset_color_balance
// does.
void ac_write(json::Value& params, std::string_view key, json::Value v) {
  if (json::Object* o = params.if_object()) o->insert_or_assign(std::string(key), std::move(v));
}

// A checkbox over a flag of the parameters: writes the flag when clicked (a finished edit).
Edit ac_flag_box(ui::Ui& ui, json::Value& params, std::string_view key, const char* label, bool fallback) {
  const bool was = ac_flag(params, key, fallback);
  bool now = was;
  (void)widgets::checkbox(ui, now, label);
  if (now == was) return {};
  ac_write(params, key, json::Value(now));
  // A click is a complete edit in itself, so changed and committed are reported together.
  return Edit{true, true};
}

// A row of numbers as a JSON array of floating-point numbers (null when not finite).
json::Value ac_numbers(std::span<const float> values) {
  json::Array a;
  // JSON has no NaN or infinity; the null holds the place so that later elements keep their index.
  for (float v : values) a.push_back(std::isfinite(v) ? json::Value(double(v)) : json::Value());
  return json::Value(std::move(a));
}

// The 12-point caption of a row, in the secondary text colour.
void ac_caption(ui::Ui& ui, std::string_view english) {
  const std::string_view text = i18n::t(english);
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 size = ui::Painter::text_size(text, 12.0f);
  // The height is at least that of a framed widget, so the text sits centred beside the control
  // that follows on the same line.
  const float h = std::max(size.y, ImGui::GetFrameHeight());
  const ui::Response r = ui.allocate({size.x, h}, ui::Sense::hover());
  ui.paint().text({r.rect.min.x, r.rect.center().y - size.y / 2.0f}, text, 12.0f, Tokens::get(ui.ctx()).text_secondary);
  ui.report(r, ui::Role::Label, text);
}

// A colour-track slider over element `value` that stores whole numbers; true when it moved.
struct AcSlid {
  Edit edit;
  bool moved = false;
};
AcSlid ac_track_slider(ui::Ui& ui, std::string_view caption, float& value, float min, float max, ui::Color32 track,
                       bool tracks) {
  // NaN needs its own test because std::clamp would hand it straight back. The clamp affects just
  // what is shown: a stored 350 on a -200 to 300 track appears as 300 and stays 350 until the
  // slider moves.
  const float shown = std::isnan(value) ? 0.0f : std::clamp(value, min, max);
  float v = shown;
  const Edit e = gradient_slider(ui, caption, v, min, max, track, tracks);
  // The comparison is with the shown value, not the stored one, so drawing a clamped value does
  // not count as a move.
  const bool moved = e.changed && v != shown;
  // Halves round away from zero: 12.5 becomes 13 and -12.5 becomes -13.
  if (moved) value = float(std::round(double(v)));
  return {e, moved};
}

// The order here is the order in the dropdown, and the first entry is the colour photo_filter
// falls back to. Presets are recognised by colour, so if two shared the same bytes the earlier one
// would be shown as chosen.
constexpr std::array<PhotoPreset, 20> kPhotoPresets{{
    {"warming85", "Warming Filter (85)", {236, 138, 0}},
    {"warmingLBA", "Warming Filter (LBA)", {250, 150, 0}},
    {"warming81", "Warming Filter (81)", {235, 177, 19}},
    {"cooling80", "Cooling Filter (80)", {0, 109, 255}},
    {"coolingLBB", "Cooling Filter (LBB)", {0, 93, 255}},
    {"cooling82", "Cooling Filter (82)", {0, 181, 255}},
    {"red", "Red", {234, 26, 26}},
    {"orange", "Orange", {243, 132, 23}},
    {"yellow", "Yellow", {249, 227, 28}},
    {"green", "Green", {25, 201, 25}},
    {"cyan", "Cyan", {29, 203, 234}},
    {"blue", "Blue", {29, 53, 234}},
    {"violet", "Violet", {155, 29, 234}},
    {"magenta", "Magenta", {227, 24, 227}},
    {"sepia", "Sepia", {172, 122, 51}},
    {"deepRed", "Deep Red", {255, 0, 0}},
    {"deepBlue", "Deep Blue", {0, 34, 205}},
    {"deepEmerald", "Deep Emerald", {0, 140, 0}},
    {"deepYellow", "Deep Yellow", {255, 213, 0}},
    {"underwater", "Underwater", {0, 194, 177}},
}};

// Dividing by 255 is undone exactly by the rounding in colour_byte, so 236 comes back as 236 and
// the hex comparison in photo_filter can match a preset.
Rgb ac_preset_rgb(const PhotoPreset& p) { return {p.rgb[0] / 255.0f, p.rgb[1] / 255.0f, p.rgb[2] / 255.0f}; }

// The key is both the JSON name and the ImGui id of the row. The default serves as the fallback
// when reading and as the value the Default button writes.
struct BwRow {
  std::string_view key, caption;
  float default_value;
  ui::Color32 track;
};
constexpr std::array<BwRow, 6> kBwRows{{
    {"reds", "Reds", 40.0f, ui::Color32::opaque(230, 50, 50)},
    {"yellows", "Yellows", 60.0f, ui::Color32::opaque(235, 215, 40)},
    {"greens", "Greens", 40.0f, ui::Color32::opaque(50, 200, 70)},
    {"cyans", "Cyans", 60.0f, ui::Color32::opaque(40, 200, 220)},
    {"blues", "Blues", 20.0f, ui::Color32::opaque(50, 90, 235)},
    {"magentas", "Magentas", 80.0f, ui::Color32::opaque(220, 50, 210)},
}};
// Written out by hex_of this is #e1d3b3: 0.882 * 255 = 224.9, which rounds to 225, or e1.
constexpr Rgb kTintDefault{0.882f, 0.827f, 0.702f};

}  // namespace

// ---- Colours ----------------------------------------------------------------------------

Rgb rgb_of(const json::Value& params, std::string_view key, const Rgb& fallback) {
  const json::Value* v = params.find(key);
  if (v == nullptr) return fallback;
  // The text form is all or nothing: one bad digit among the first six gives the whole fallback.
  // Leading '#' signs are dropped and anything after six digits is ignored, so "#ff8000cc" reads
  // as 255, 128, 0.
  if (const std::string* text = v->if_string()) {
    std::string_view t = *text;
    while (t.starts_with('#')) t.remove_prefix(1);
    if (t.size() < 6) return fallback;
    Rgb out{};
    for (std::size_t i = 0; i < 3; ++i) {
      const int hi = ac_hex_digit(t[2 * i]), lo = ac_hex_digit(t[2 * i + 1]);
      if (hi < 0 || lo < 0) return fallback;
      // The pair "8a" gives 8 * 16 + 10 = 138, stored as about 0.541.
      out[i] = float(hi * 16 + lo) / 255.0f;
    }
    return out;
  }
  if (const json::Array* a = v->if_array()) {
    // The array form works per channel: a missing or non-numeric element keeps the fallback's
    // channel. Numbers are taken as they are, without a clamp; colour_byte limits them when they
    // become bytes.
    Rgb out = fallback;
    for (std::size_t i = 0; i < 3 && i < a->size(); ++i)
      if (const json::Number* n = (*a)[i].if_number()) out[i] = float(n->as_f64());
    return out;
  }
  return fallback;
}

// The two early returns keep the rounded product within 0 to 255, so the narrowing cast cannot
// wrap. 0.5 gives 127.5, which rounds to 128.
std::uint8_t colour_byte(float channel) {
  // The test is negated because a comparison with NaN is false; "channel <= 0" would let NaN
  // through to lround.
  if (!(channel > 0.0f)) return 0;  // also NaN
  if (channel >= 1.0f) return 255;
  return std::uint8_t(std::lround(double(channel) * 255.0));
}

std::string hex_of(const Rgb& c) {
  // Eight characters hold '#', six digits and the terminating zero; each byte prints as exactly
  // two digits.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", unsigned(colour_byte(c[0])), unsigned(colour_byte(c[1])),
                unsigned(colour_byte(c[2])));
  return buf;
}

Edit color_button(ui::Ui& ui, Rgb& color, widgets::ScreenPicker* picker) {
  ui::Color32 c8 = ui::Color32::opaque(colour_byte(color[0]), colour_byte(color[1]), colour_byte(color[2]));
  const ui::Response r = widgets::color_edit_button(ui, c8, widgets::AlphaMode::Opaque, picker);
  // The colour is left alone unless the button reports a change, so merely drawing it does not
  // round the caller's floats to 8 bits.
  if (!r.changed) return {};
  color = {c8.r / 255.0f, c8.g / 255.0f, c8.b / 255.0f};
  return {true, true};
}

Edit gradient_slider(ui::Ui& ui, std::string_view caption, float& value, float min, float max, ui::Color32 track,
                     bool tracks) {
  // The array must outlive the slider call, since the span passed below points into it. With
  // tracks off the span is empty.
  const std::array<ui::Color32, 2> stops{ui::Color32::opaque(0, 0, 0), track};
  const ui::Response r = widgets::slider_row_with(ui, caption, value, widgets::Range{min, max}, "%",
                                                  tracks ? std::span<const ui::Color32>(stops) : std::span<const ui::Color32>(),
                                                  widgets::SliderOptions{});
  // Changes during a drag are reported as changed but not committed; releasing the drag commits,
  // even in a frame without a new value. A change made without dragging commits at once.
  return {r.changed, r.drag_stopped || (r.changed && !r.dragged)};
}

std::span<const PhotoPreset> photo_presets() { return kPhotoPresets; }

// These ids key view state held in UI memory, not in the parameters. They derive from the editor's
// id, so editors with different ids keep separate choices, and outside code such as
// reset_color_balance can reach the same slot.
ui::Id photo_filter_mode_id(ui::Id editor) { return editor.with("photo-filter-mode"); }
ui::Id channel_mixer_output_id(ui::Id editor) { return editor.with("channel-mixer-output"); }
ui::Id color_balance_tone_id(ui::Id editor) { return editor.with("color-balance-tone"); }

// ---- Black & White ------------------------------------------------------------------------

Edit black_white(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  Edit out;
  for (const BwRow& row : kBwRows) {
    float value = read_number(params, row.key, row.default_value);
    // The begin and end form is used because a string_view need not end in a zero.
    ImGui::PushID(row.key.data(), row.key.data() + row.key.size());
    const AcSlid s = ac_track_slider(ui, row.caption, value, -200.0f, 300.0f, row.track, cx.gradient_tracks);
    ImGui::PopID();
    if (s.moved) write_number(params, row.key, value);
    // The edit is merged even when nothing moved, because releasing a drag can commit without a
    // new value.
    out |= s.edit;
  }
  ImGui::Dummy(ImVec2(0.0f, 2.0f));
  out |= ac_flag_box(ui, params, "tint", "Tint", false);
  // Read again after the checkbox, so a click enables or disables the colour button in the same
  // frame.
  const bool now = ac_flag(params, "tint", false);
  ImGui::SameLine();
  Rgb colour = rgb_of(params, "tintColor", kTintDefault);
  // With the tint off the button is greyed out, but the stored tintColor is kept and returns when
  // the tint is switched on.
  if (!now) ImGui::BeginDisabled();
  const Edit picked = color_button(ui, colour, cx.screen_picker);
  if (!now) ImGui::EndDisabled();
  if (picked.changed) {
    ac_write(params, "tintColor", json::Value(hex_of(colour)));
    out |= picked;
  }
  ImGui::SameLine();
  if (widgets::secondary_button(ui, "Default").clicked) {
    // Restores the six sliders; tint and tintColor stay as they are.
    for (const BwRow& row : kBwRows) write_number(params, row.key, row.default_value);
    out |= Edit{true, true};
  }
  return out;
}

// ---- Photo Filter -------------------------------------------------------------------------

Edit photo_filter(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  Edit out;
  Rgb colour = rgb_of(params, "color", ac_preset_rgb(kPhotoPresets[0]));
  // Colours are compared as hex text, so float differences smaller than a byte step do not hide a
  // matching preset.
  const std::string text = hex_of(colour);
  std::optional<std::size_t> current;
  for (std::size_t i = 0; i < kPhotoPresets.size() && !current; ++i)
    if (hex_of(ac_preset_rgb(kPhotoPresets[i])) == text) current = i;
  ui::Memory& memory = ui.ctx().memory();
  const ui::Id mode_id = photo_filter_mode_id(cx.id);
  const bool* stored = memory.get_temp<bool>(mode_id);
  // Before a mode is stored, it follows from the colour: a preset match starts on Filter, anything
  // else on Color. Afterwards the stored choice wins, so picking a colour that equals a preset
  // does not flip the mode.
  bool colour_mode = stored != nullptr ? *stored : !current.has_value();
  // The filter row.
  if (widgets::radio_button(ui, "Filter:", !colour_mode).clicked) colour_mode = false;
  ImGui::SameLine();
  std::vector<std::pair<std::string, std::string_view>> entries;
  // The extra entry gives the dropdown something to show when no preset matches. It stands for the
  // present colour, so choosing it writes nothing.
  if (!current) entries.emplace_back("custom", "Custom");
  for (const PhotoPreset& p : kPhotoPresets) entries.emplace_back(std::string(p.key), p.caption);
  std::string chosen = current ? std::string(kPhotoPresets[*current].key) : std::string("custom");
  const std::string before = chosen;
  // A click on the Filter button above has already changed colour_mode, so the dropdown becomes
  // usable in the same frame. The mode must not change between this test and the one that ends the
  // disabled block, or the pair would be unbalanced.
  if (colour_mode) ImGui::BeginDisabled();
  (void)widgets::dropdown_with(ui, std::to_string(mode_id.value) + "-filter", chosen, entries, true, 170.0f);
  if (colour_mode) ImGui::EndDisabled();
  if (chosen != before && chosen != "custom")
    for (const PhotoPreset& p : kPhotoPresets)
      if (p.key == chosen) {
        // The local colour is updated too, so the colour button below shows the new preset in this
        // frame.
        colour = ac_preset_rgb(p);
        ac_write(params, "color", json::Value(hex_of(colour)));
        out |= Edit{true, true};
      }
  // The colour row.
  if (widgets::radio_button(ui, "Color:", colour_mode).clicked) colour_mode = true;
  ImGui::SameLine();
  if (!colour_mode) ImGui::BeginDisabled();
  const Edit picked = color_button(ui, colour, cx.screen_picker);
  if (!colour_mode) ImGui::EndDisabled();
  if (picked.changed) {
    ac_write(params, "color", json::Value(hex_of(colour)));
    out |= picked;
  }
  // Stored after both radio buttons, so a click on either is kept for the next frame.
  memory.insert_temp<bool>(mode_id, colour_mode);
  static const std::array<SliderSpec, 1> density{{{"density", "Density", 0.0f, 100.0f, 25.0f, "%"}}};
  out |= sliders(ui, params, density);
  out |= ac_flag_box(ui, params, "preserveLuminosity", "Preserve Luminosity", true);
  return out;
}

// ---- Channel Mixer ------------------------------------------------------------------------

Edit channel_mixer(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  Edit out;
  // Read once for the whole frame; toggling the checkbox at the bottom changes the layout from the
  // next frame on.
  const bool mono = ac_flag(params, "monochrome", false);
  static constexpr std::array<std::string_view, 3> kKeys{"red", "green", "blue"};
  static constexpr std::array<std::string_view, 3> kCaptions{"Red", "Green", "Blue"};
  const std::size_t outputs = mono ? 1 : 3;
  const ui::Id index_id = channel_mixer_output_id(cx.id);
  std::size_t& stored = ui.ctx().memory().temp_or_default<std::size_t>(index_id);
  // Monochrome has a single output, so an index left from colour mode, such as 2 for Blue, goes
  // back to 0 before it is used.
  if (stored >= outputs) stored = 0;
  ac_caption(ui, "Output Channel:");
  ImGui::SameLine();
  std::vector<std::pair<std::size_t, std::string_view>> entries;
  if (mono)
    entries.emplace_back(0, "Gray");
  else
    for (std::size_t i = 0; i < 3; ++i) entries.emplace_back(i, kCaptions[i]);
  std::size_t index = stored;
  (void)widgets::dropdown_with(ui, std::to_string(index_id.value), index, entries, true, 110.0f);
  if (index >= outputs) index = 0;
  ui.ctx().memory().insert_temp<std::size_t>(index_id, index);
  // The chosen output's row.
  const std::string key(mono ? std::string_view("gray") : kKeys[index]);
  // A row holds the red, green and blue shares and then the constant. Without stored values an
  // output passes its own channel through, so green starts as 0, 100, 0, 0, while the grey mix
  // starts as 40, 40, 20, 0.
  std::array<float, 4> fallback{0.0f, 0.0f, 0.0f, 0.0f};
  if (mono)
    fallback = {40.0f, 40.0f, 20.0f, 0.0f};
  else
    fallback[index] = 100.0f;
  std::array<float, 4> row = nums<4>(params, key, fallback);
  static constexpr std::array<ui::Color32, 3> kTracks{ui::Color32::opaque(225, 50, 50), ui::Color32::opaque(50, 190, 70),
                                                      ui::Color32::opaque(60, 100, 235)};
  bool moved = false;
  Edit slid;
  for (std::size_t i = 0; i < 3; ++i) {
    ImGui::PushID(int(i));
    const AcSlid s = ac_track_slider(ui, kCaptions[i], row[i], -200.0f, 200.0f, kTracks[i], cx.gradient_tracks);
    ImGui::PopID();
    moved = moved || s.moved;
    slid |= s.edit;
  }
  // The total of the three sources after this frame's changes.
  {
    ac_caption(ui, "Total:");
    ImGui::SameLine();
    const double sum = double(row[0]) + double(row[1]) + double(row[2]);
    char buf[32];
    // Adding 0.0 turns a negative zero into a positive one: a sum of -0.3 rounds to -0 and would
    // otherwise print as "-0%". A sum that is not finite is shown as zero.
    std::snprintf(buf, sizeof buf, "%+.0f%%", std::isfinite(sum) ? std::round(sum) + 0.0 : 0.0);
    const Tokens tk = Tokens::get(ui.ctx());
    const ui::Vec2 size = ui::Painter::text_size(buf, 12.0f);
    const ui::Response r = ui.allocate({size.x, std::max(size.y, ImGui::GetFrameHeight())}, ui::Sense::hover());
    // The warning colour starts strictly above 100, so the default mixes, which total exactly 100,
    // keep the normal colour.
    ui.paint().text({r.rect.min.x, r.rect.center().y - size.y / 2.0f}, buf, 12.0f, sum > 100.0 ? tk.warning : tk.text);
    ui.report(r, ui::Role::Label, buf);
  }
  {
    const float shown = std::isnan(row[3]) ? 0.0f : std::clamp(row[3], -200.0f, 200.0f);
    float v = shown;
    ImGui::PushID("constant");
    const ui::Response r =
        widgets::slider_row_with(ui, "Constant", v, widgets::Range{-200.0f, 200.0f}, "%", {}, widgets::SliderOptions{});
    ImGui::PopID();
    if (r.changed && v != shown) {
      // Left unrounded here; the rounding of the whole row below covers it.
      row[3] = v;
      moved = true;
    }
    slid |= Edit{r.changed, r.drag_stopped || (r.changed && !r.dragged)};
  }
  if (moved) {
    // The whole row is rewritten, so untouched fractions become whole numbers as well, while
    // untouched values outside the slider range keep their size. A NaN passes through and is
    // written as null.
    for (float& v : row) v = float(std::round(double(v)));
    ac_write(params, key, ac_numbers(row));
    out.changed = true;
  }
  // Taken from the sliders apart from moved, since the frame that ends a drag may bring no new
  // value. Changed, in contrast, is set just when the row was written.
  out.committed = slid.committed;
  // Monochrome: on takes the default grey mix, off drops it.
  bool now = mono;
  (void)widgets::checkbox(ui, now, "Monochrome");
  if (now != mono) {
    // Runs after the row is written, so a toggle has the last word on "gray". The red, green and
    // blue rows are not touched and reappear when monochrome is switched off.
    ac_write(params, "monochrome", json::Value(now));
    if (now)
      ac_write(params, "gray", ac_numbers(std::array<float, 4>{40.0f, 40.0f, 20.0f, 0.0f}));
    else if (json::Object* o = params.if_object())
      o->erase("gray");
    out |= Edit{true, true};
  }
  return out;
}

// ---- Color Balance ------------------------------------------------------------------------

Edit color_balance(ui::Ui& ui, json::Value& params, const EditorCx& cx) {
  Edit out;
  ui::Memory& memory = ui.ctx().memory();
  const ui::Id tone_id = color_balance_tone_id(cx.id);
  const std::size_t* stored = memory.get_temp<std::size_t>(tone_id);
  // Without a stored tone the editor opens on Midtones, index 1.
  std::size_t tone = stored != nullptr ? *stored : 1;
  static constexpr std::array<std::string_view, 3> kTones{"Shadows", "Midtones", "Highlights"};
  static constexpr std::array<std::string_view, 3> kToneKeys{"shadows", "midtones", "highlights"};
  ac_caption(ui, "Tone:");
  for (std::size_t i = 0; i < 3; ++i) {
    ImGui::SameLine();
    ImGui::PushID(int(i));
    if (widgets::radio_button(ui, kTones[i], tone == i).clicked) tone = i;
    ImGui::PopID();
  }
  // The radio buttons come before the row is read, so a click shows the new tone's values in the
  // same frame.
  memory.insert_temp<std::size_t>(tone_id, tone);
  // The limit keeps a stored index above 2 inside the key table by treating it as Highlights.
  const std::string_view key = kToneKeys[std::min<std::size_t>(tone, 2)];
  std::array<float, 3> row = nums<3>(params, key, {0.0f, 0.0f, 0.0f});
  // The two colours are the first and second stop of the slider's track, in the order the caption
  // names them.
  struct CbRow {
    std::string_view caption;
    ui::Color32 from, to;
  };
  static constexpr std::array<CbRow, 3> kRows{{
      {"Cyan  \u00b7  Red", ui::Color32::opaque(0, 190, 210), ui::Color32::opaque(225, 40, 40)},
      {"Magenta  \u00b7  Green", ui::Color32::opaque(210, 40, 190), ui::Color32::opaque(40, 190, 60)},
      {"Yellow  \u00b7  Blue", ui::Color32::opaque(230, 210, 30), ui::Color32::opaque(40, 80, 230)},
  }};
  widgets::SliderOptions options;
  options.reset_to = 0.0f;
  // The wheel step is set just for an editor in a dialog; elsewhere the option keeps its default.
  if (cx.in_dialog) options.wheel_step = 1.0f;
  bool moved = false;
  for (std::size_t i = 0; i < 3; ++i) {
    const float shown = std::isnan(row[i]) ? 0.0f : std::clamp(row[i], -100.0f, 100.0f);
    float v = shown;
    const std::array<ui::Color32, 2> track{kRows[i].from, kRows[i].to};
    ImGui::PushID(int(i));
    const ui::Response r = widgets::slider_row_with(ui, kRows[i].caption, v, widgets::Range{-100.0f, 100.0f}, "", track, options);
    ImGui::PopID();
    // As in ac_track_slider, a stored value that is out of range or NaN is replaced when the
    // slider moves, not when it is drawn.
    if (r.changed && v != shown) {
      row[i] = v;
      moved = true;
    }
    // Kept apart from moved so that releasing a drag still commits when the last frame brought no
    // change.
    if (r.drag_stopped || (r.changed && !r.dragged)) out.committed = true;
  }
  if (moved) {
    for (float& v : row) v = float(std::round(double(v)));
    ac_write(params, key, ac_numbers(row));
    out.changed = true;
  }
  out |= ac_flag_box(ui, params, "preserveLuminosity", "Preserve Luminosity", true);
  return out;
}

void reset_color_balance(ui::Context& ctx, ui::Id editor, json::Value& params) {
  // ac_write skips anything that is not an object, so other values are replaced by an empty object
  // first. An existing object keeps its other keys, preserveLuminosity among them.
  if (!params.is_object()) params = json::Value(json::Object{});
  for (std::string_view key : {"shadows", "midtones", "highlights"})
    ac_write(params, key, ac_numbers(std::array<float, 3>{0.0f, 0.0f, 0.0f}));
  // Puts the tone back on Midtones. The id and the std::size_t type have to match what
  // color_balance reads.
  ctx.memory().insert_temp<std::size_t>(color_balance_tone_id(editor), std::size_t{1});
}

// ---- Dispatch ---------------------------------------------------------------------------

std::optional<Edit> colour_editor(ui::Ui& ui, std::string_view kind, json::Value& params, const EditorCx& cx) {
  // An empty optional means the kind is not handled here, which differs from an Edit with both
  // flags false: that editor was drawn and nothing happened.
  if (kind == "blackWhite") return black_white(ui, params, cx);
  if (kind == "photoFilter") return photo_filter(ui, params, cx);
  if (kind == "channelMixer") return channel_mixer(ui, params, cx);
  if (kind == "colorBalance") return color_balance(ui, params, cx);
  if (kind == "gradientMap") return gradient_map(ui, params, cx);
  return std::nullopt;
}

}  // namespace brevanto::interface::adjust_editors
