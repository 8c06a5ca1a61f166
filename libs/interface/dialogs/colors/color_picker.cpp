/*
 * Keeps a colour picker's whole state in a dialog's JSON fields and turns it into a document, tool
 * or dialog change on confirmation. The open functions write the starting record with the target
 * it is meant for. While the picker is up, current() derives the HSB, Lab and CMYK readings from
 * the "color" text, and set_rgb() writes new colours back. field_color(), slider_color() and
 * locate() map between colours and positions in the picker's body. confirm() finally reads the
 * record and picks the destination, so the keys the open functions write must match those it looks
 * up.
 */
#include "interface/dialogs/colors/color_picker.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "color/convert.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/dialogs/colors/fill_layers.hpp"
#include "interface/tools/crop/crop_shield_ui.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/layer_style/color_picker/layer_style_color.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/tools/analysis/analysis_state.hpp"

namespace brevanto::interface::color_picker_ui {

namespace {

// The result points into `f`, so it is good only while that entry stays in place. An absent key
// and a value that is not a string look the same to the caller.
const std::string* text_at(const json::Object& f, std::string_view key) {
  const auto it = f.find(key);
  return it == f.end() ? nullptr : it->second.if_string();
}

// Takes only numbers of kind PosInt. Other kinds give none instead of being converted, so a
// malformed id ends in a refusal and never turns into some other id.
std::optional<std::uint64_t> unsigned_at(const json::Value* v) {
  if (v == nullptr) return std::nullopt;
  const json::Number* n = v->if_number();
  if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
  return n->as_u64();
}

// Each float widens to double without loss, so stored_numbers() can narrow it back to the same
// float.
json::Array numbers(std::initializer_list<float> values) {
  json::Array out;
  for (float v : values) out.emplace_back(double(v));
  return out;
}

// An array of exactly `n` numbers, as floats.
std::optional<std::array<float, 4>> stored_numbers(const json::Object& f, std::string_view key, std::size_t n) {
  const auto it = f.find(key);
  if (it == f.end()) return std::nullopt;
  const json::Array* a = it->second.if_array();
  // A wrong length rejects the whole array, so no partial model value gets through. `n` may be at
  // most 4, the size of `out`; with n = 3 the last slot stays 0.
  if (a == nullptr || a->size() != n) return std::nullopt;
  std::array<float, 4> out{};
  for (std::size_t i = 0; i < n; ++i) {
    const json::Number* num = (*a)[i].if_number();
    if (num == nullptr) return std::nullopt;
    out[i] = static_cast<float>(num->as_f64());
  }
  return out;
}

// The NaN test has to come first: std::clamp compares with <, which is false for NaN, so it would
// hand NaN back, and channel_byte() would then cast it to an integer, which is undefined.
float clamp01(float c) { return std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f); }

Rgb clamped(Rgb c) { return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])}; }

// Returns -1 for anything but a hex digit, which parse_hex() tests before combining two digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code point of the UTF-8 sequence starting at `s[i]` and its length; none for a
// malformed sequence.
std::optional<std::pair<char32_t, std::size_t>> decode_at(std::string_view s, std::size_t i) {
  // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
  // signed, which would upset the shifts below.
  const auto b = static_cast<unsigned char>(s[i]);
  // The lead byte's high bits give the length. For C2 A0, C2 >> 5 is 6, so the length is 2; the
  // payload 0x02 shifted by 6 and joined with 0x20 gives U+00A0. A continuation byte in lead
  // position gets length 0 and is refused.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  // This bounds check is what lets the loop read s[i + k] without testing the end again.
  if (len == 0 || i + len > s.size()) return std::nullopt;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  return std::pair{cp, len};
}

// The start of the UTF-8 sequence that ends at s[end - 1].
std::size_t sequence_start(std::string_view s, std::size_t end) {
  // `end` must be at least 1. The walk steps back over at most three continuation bytes, as a
  // UTF-8 sequence has no more than four bytes; whether the bytes found form a proper sequence is
  // left to decode_at().
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Trims whole code points from both ends, since white space such as U+00A0 takes several bytes.
// Malformed bytes stop the trimming and stay in the text, where parse_hex() then rejects them.
std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const auto d = decode_at(s, 0);
    if (!d || !is_white_space(d->first)) break;
    s.remove_prefix(d->second);
  }
  while (!s.empty()) {
    const std::size_t at = sequence_start(s, s.size());
    const auto d = decode_at(s, at);
    // The sequence must reach exactly to the end. For the bytes 20 80, sequence_start() lands on
    // the space, which decodes to length 1 and leaves the stray 80 over, so nothing is removed.
    if (!d || at + d->second != s.size() || !is_white_space(d->first)) break;
    s.remove_suffix(d->second);
  }
  return s;
}

// Compares after rounding to bytes because the "color" text holds no more than that; comparing the
// floats would reject model values that differ from the text only by rounding.
bool same_8bit(Rgb a, Rgb b) { return hex(a) == hex(b); }

// The fill layer with a solid colour of `id` in the document, if any.
bool solid_fill_layer(const Document& doc, LayerId id) {
  const Layer* layer = doc.layer(id);
  if (layer == nullptr) return false;
  const Fill* fill = layer->content.get_if<Fill>();
  return fill != nullptr && std::holds_alternative<Fill::Solid>(fill->value);
}

CommandResult refuse(std::string text) { return std::unexpected(std::move(text)); }

// Checks again that the document and layer the picker was opened for are still there, because
// either may have changed while it was up. The id must equal that of the active document, so
// switching documents leads to a refusal and not to an edit elsewhere.
CommandResult confirm_solid_color(BrevantoApp& app, const json::Object& f) {
  const auto params_it = f.find("__params");
  if (params_it == f.end()) return refuse("missing Solid Color target");
  const DocState* state = app.session->active_state();
  if (state == nullptr || state->doc == nullptr) return refuse("no document open");
  const json::Value& params = params_it->second;
  const std::optional<std::uint64_t> doc = unsigned_at(params.find("document"));
  if (!doc || *doc != state->doc->id.value) return refuse("the target document is no longer active");
  const std::optional<std::uint64_t> layer = unsigned_at(params.find("layer"));
  if (!layer) return refuse("missing Solid Color layer");
  if (!solid_fill_layer(*state->doc, LayerId{{*layer}})) return refuse("the target Solid Color Fill layer no longer exists");
  const auto color = f.find("color");
  const auto orig = f.find("__orig");
  // Both keys absent counts as unchanged too. An unchanged colour returns a result without running
  // the command.
  const bool unchanged = (color == f.end() && orig == f.end()) ||
                         (color != f.end() && orig != f.end() && color->second == orig->second);
  if (unchanged) return json::Value(json::Object{{"layer", json::Value(*layer)}, {"unchanged", true}});
  if (color == f.end()) return refuse("missing color");
  // Starts from the stored params so that the document and layer ids go along with the command; a
  // "color" already among them is replaced.
  json::Object sent = params.if_object() != nullptr ? *params.if_object() : json::Object{};
  sent.insert_or_assign("color", color->second);
  return app.run("layer.fill.solidColor.set", json::Value(std::move(sent)));
}

// The shape layer whose solid fill the picker edits, with that fill's alpha.
CommandResult confirm_shape_fill(BrevantoApp& app, const json::Object& f) {
  const Session& s = *app.session;
  // With no active document the index passed is docs.size(), one past the last, so it names no
  // document.
  const auto aim = shape_fill_ui::target(f, s, s.active.value_or(s.docs.size()));
  if (!aim) return refuse(aim.error());
  const std::uint64_t layer_id = aim->first.value;
  const auto color = f.find("color");
  const auto orig = f.find("__orig");
  const bool unchanged = (color == f.end() && orig == f.end()) ||
                         (color != f.end() && orig != f.end() && color->second == orig->second);
  if (unchanged) return json::Value(json::Object{{"layer", json::Value(layer_id)}, {"unchanged", true}});
  const std::optional<Rgb> rgb =
      color != f.end() && color->second.is_string() ? parse_hex(*color->second.if_string()) : std::nullopt;
  if (!rgb) return refuse("not a colour");
  // The picker edits only red, green and blue, so the fill's present alpha is carried over;
  // otherwise confirming would lose the layer's transparency.
  const float alpha = aim->second.alpha;
  json::Array fill = numbers({(*rgb)[0], (*rgb)[1], (*rgb)[2], alpha});
  return app.run("shape.edit", json::Value(json::Object{{"layer", json::Value(layer_id)}, {"fill", std::move(fill)}}));
}

}  // namespace

// ---- Colour text and HSB --------------------------------------------------------------

bool is_white_space(char32_t cp) {
  // These are the code points with Unicode's White_Space property. Zero-width characters such as
  // U+200B do not belong to it.
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Rounds to the nearest byte, halves upwards: 0.5 * 255 = 127.5 becomes 128. Out-of-range input
// and NaN are brought into 0..1 first.
std::uint8_t channel_byte(float c) {
  const float v = std::round(clamp01(c) * 255.0f);
  return static_cast<std::uint8_t>(std::min(v, 255.0f));
}

// Always "#" and six lower-case digits, so two results can be compared as strings to see whether
// colours agree in 8 bits.
std::string hex(Rgb rgb) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "#";
  for (float c : rgb) {
    const std::uint8_t b = channel_byte(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Accepts surrounding white space and any number of leading "#", then exactly six hex digits in
// either case; the short form "#fff" is refused. "ff8000" gives 1, 128 / 255 (about 0.502) and 0.
std::optional<Rgb> parse_hex(std::string_view text) {
  std::string_view s = trim_white_space(text);
  while (!s.empty() && s.front() == '#') s.remove_prefix(1);
  if (s.size() != 6) return std::nullopt;
  Rgb out{};
  for (std::size_t g = 0; g < 3; ++g) {
    const int hi = hex_digit(s[2 * g]), lo = hex_digit(s[2 * g + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[g] = static_cast<float>(hi * 16 + lo) / 255.0f;
  }
  return out;
}

// Returns hue in degrees and the other two in 0..1 for input in that range. (1, 0.5, 0) has max 1
// and d 1, so the hue is 60 * 0.5 = 30. Greys have no hue and get 0; black also gets saturation 0,
// which avoids dividing by zero.
std::array<float, 3> rgb_to_hsb(Rgb c) {
  const float r = c[0], g = c[1], b = c[2];
  const float max = std::fmax(r, std::fmax(g, b));
  const float min = std::fmin(r, std::fmin(g, b));
  const float d = max - min;
  float h = 0.0f;
  if (d > 0.0f) {
    if (max == r) {
      float m = std::fmod((g - b) / d, 6.0f);
      // Reds leaning to blue come out negative and wrap round: (1, 0, 0.5) gives -0.5, then 5.5,
      // so a hue of 330.
      if (m < 0.0f) m += 6.0f;
      h = 60.0f * m;
    } else if (max == g) {
      h = 60.0f * ((b - r) / d + 2.0f);
    } else {
      h = 60.0f * ((r - g) / d + 4.0f);
    }
  }
  const float s = max > 0.0f ? d / max : 0.0f;
  return {h, s, max};
}

// Accepts hues outside 0..360 and wraps them. For hue -30 with s = v = 1, h becomes 330 and then
// sector position 5.5; c is 1, x is 0.5 and m is 0, giving (1, 0, 0.5).
Rgb hsb_to_rgb(float hue, float s, float v) {
  float h = std::fmod(hue, 360.0f);
  if (h < 0.0f) h += 360.0f;
  h /= 60.0f;
  const float c = s * v;
  // The inner term is h modulo 2, less 1, so x rises from 0 to c over one sector and falls back
  // over the next.
  const float x = c * (1.0f - std::fabs(h - 2.0f * std::trunc(h / 2.0f) - 1.0f));
  const float m = v - c;
  Rgb out;
  switch (static_cast<int>(h)) {
    case 0: out = {c, x, 0.0f}; break;
    case 1: out = {x, c, 0.0f}; break;
    case 2: out = {0.0f, c, x}; break;
    case 3: out = {0.0f, x, c}; break;
    case 4: out = {x, 0.0f, c}; break;
    // Covers sector 5, and also h = 6, which arises when adding 360 to a tiny negative hue rounds
    // to 360. There x is 0 and the result is red, as for hue 0.
    default: out = {c, 0.0f, x}; break;
  }
  return {out[0] + m, out[1] + m, out[2] + m};
}

// ---- The record -----------------------------------------------------------------------

json::Object initial_fields(std::string_view target, std::string_view label, Rgb rgb) {
  // "color" and "__orig" start as the same text so that confirming can recognise an untouched
  // colour. The HSB values come from the unrounded input and so keep more detail than the text.
  const std::array<float, 3> hsb = rgb_to_hsb(rgb);
  const std::string text = hex(rgb);
  return json::Object{{"__colorPicker", std::string(target)},
                      {"__label", std::string(label)},
                      {"color", text},
                      {"__orig", text},
                      {"__hsv", numbers({hsb[0], hsb[1], hsb[2]})},
                      {"__mode", "h"},
                      {"__webOnly", false}};
}

// The mere presence of the key marks a picker record, so every record made by initial_fields()
// qualifies whatever its target.
bool owns(const json::Object& fields) { return fields.find("__colorPicker") != fields.end(); }

std::string title_for(std::string_view name) {
  return i18n::fmt(i18n::t("Color Picker ({name})"), {{"name", std::string(name)}});
}

// Any `which` but "background" starts from the foreground colour. `which` itself is stored as the
// target, and for the two tool colours confirm() uses it as the key for tools.setColors.
std::uint64_t open(BrevantoApp& app, std::string_view which) {
  const bool background = which == "background";
  const Rgba& c = background ? app.session->tool.background : app.session->tool.foreground;
  const std::string label = background ? "Color Picker (Background Color)" : "Color Picker (Foreground Color)";
  return app.ui.open_dialog(DialogKind::Command, initial_fields(which, label, {c[0], c[1], c[2]}));
}

// `target` selects the branch confirm() takes, so a new target needs a matching branch there;
// without one it ends up as a key for tools.setColors.
std::uint64_t open_for_target(BrevantoApp& app, std::string_view target, std::string_view label, Rgb rgb) {
  return app.ui.open_dialog(DialogKind::Command, initial_fields(target, label, rgb));
}

// The command and its params wait in the record until confirm() adds the chosen colour under
// "color" and runs it.
std::uint64_t open_for_command(BrevantoApp& app, std::string_view label, Rgb rgb, std::string_view command,
                               json::Value params) {
  json::Object f = initial_fields("command", label, rgb);
  f.insert_or_assign("__command", std::string(command));
  f.insert_or_assign("__params", std::move(params));
  return app.ui.open_dialog(DialogKind::Command, std::move(f));
}

// Stores the other dialog's id and not a reference, since that dialog may close or move in the
// list before the picker is confirmed.
std::uint64_t open_for_field(BrevantoApp& app, std::string_view label, Rgb rgb, std::uint64_t dialog_id,
                             std::string_view field) {
  json::Object f = initial_fields("field", label, rgb);
  f.insert_or_assign("__dialog", json::Value(dialog_id));
  f.insert_or_assign("__field", std::string(field));
  return app.ui.open_dialog(DialogKind::Command, std::move(f));
}

// Only leaves a note in the fields, which open_requested() later consumes. A second request before
// then replaces the first.
void request_field(json::Object& fields, std::string_view field, std::string_view title) {
  fields.insert_or_assign("__pickColor",
                          json::Value(json::Object{{"title", std::string(title)}, {"field", std::string(field)}}));
}

void open_requested(BrevantoApp& app, std::uint64_t dialog_id) {
  const auto it = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(),
                               [&](const Dialog& d) { return d.id == dialog_id; });
  if (it == app.ui.dialogs.end()) return;
  const auto req = it->fields.find("__pickColor");
  if (req == it->fields.end()) return;
  // The request is taken out before its shape is checked, so a malformed one is dropped once and
  // not met again on the next call.
  const json::Value request = std::move(req->second);
  it->fields.erase(req);
  std::string title, field;
  // A bare string is the short form: it is the title, and the field is then "color".
  if (const std::string* s = request.if_string()) {
    title = *s;
    field = "color";
  } else if (request.is_object()) {
    const json::Value* t = request.find("title");
    const json::Value* fl = request.find("field");
    if (t == nullptr || !t->is_string() || fl == nullptr || !fl->is_string()) return;
    title = *t->if_string();
    field = *fl->if_string();
  } else {
    return;
  }
  Rgb rgb{0.0f, 0.0f, 0.0f};
  // A missing or unreadable colour leaves the start at black. The colour is read before the picker
  // opens, because adding to the dialog list can invalidate `it`.
  if (const json::Value* v = resolve_field(it->fields, field); v != nullptr && v->is_string())
    if (const std::optional<Rgb> parsed = parse_hex(*v->if_string())) rgb = *parsed;
  (void)open_for_field(app, title, rgb, dialog_id, field);
}

// Reads a one-shot flag: erasing it means one request adds one swatch. A value other than boolean
// true is erased as well but reports false.
bool take_add_swatch(json::Object& fields) {
  const auto it = fields.find("__addSwatch");
  if (it == fields.end()) return false;
  const bool add = it->second.if_bool() != nullptr && *it->second.if_bool();
  fields.erase(it);
  return add;
}

namespace {

// The JSON pointer `pointer` ("" or "/a/b") applied to `v`; null when it leads nowhere.
template <class V>
V* apply_pointer(V* v, std::string_view pointer) {
  // Each pass consumes one "/token" and steps one level down. "/a~1b/0" first looks up the key
  // "a/b", then takes element 0 of the array found there.
  while (v != nullptr && !pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t cut = pointer.find('/');
    std::string token;
    const std::string_view raw = pointer.substr(0, cut);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      // Both escapes are decoded in a single pass, so "~01" becomes "~1" and is not decoded a
      // second time into "/". A "~" before anything else is kept as it is.
      if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
        token += raw[i + 1] == '0' ? '~' : '/';
        ++i;
      } else {
        token += raw[i];
      }
    }
    // The remainder keeps its leading "/", which the check at the top of the loop expects.
    pointer = cut == std::string_view::npos ? std::string_view() : pointer.substr(cut);
    if (auto* o = v->if_object()) {
      const auto it = o->find(token);
      v = it == o->end() ? nullptr : &it->second;
    } else if (auto* a = v->if_array()) {
      // An index must be plain digits without leading zeros. The limit of 18 digits keeps it
      // within 64 bits, so std::stoull cannot throw.
      if (token.empty() || (token.size() > 1 && token[0] == '0') ||
          !std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; }) || token.size() > 18)
        return nullptr;
      const std::size_t i = std::stoull(token);
      v = i < a->size() ? &(*a)[i] : nullptr;
    } else {
      return nullptr;
    }
  }
  return v;
}

// The key and the pointer rest of a field beginning "/".
std::pair<std::string_view, std::string_view> split_field(std::string_view field) {
  // `field` must begin with "/". "/stops/2/color" splits into "stops" and "/2/color"; the views
  // point into the caller's text.
  const std::string_view after = field.substr(1);
  const std::size_t cut = after.find('/');
  if (cut == std::string_view::npos) return {after, {}};
  return {after.substr(0, cut), after.substr(cut)};
}

}  // namespace

// A name without a leading "/" is a plain key; with one, it is a key followed by a path into that
// key's value. "/key" and "/key/" both mean the value itself.
const json::Value* resolve_field(const json::Object& fields, std::string_view field) {
  if (!field.starts_with("/")) {
    const auto it = fields.find(field);
    return it == fields.end() ? nullptr : &it->second;
  }
  const auto [key, rest] = split_field(field);
  const auto it = fields.find(key);
  if (it == fields.end()) return nullptr;
  return apply_pointer(&it->second, rest.size() <= 1 ? std::string_view() : rest);
}

// A plain key is created if absent, but a path must lead to an existing value: it replaces that
// value and never builds missing levels.
std::expected<void, std::string> set_field(json::Object& fields, std::string_view field, json::Value value) {
  if (!field.starts_with("/")) {
    fields.insert_or_assign(std::string(field), std::move(value));
    return {};
  }
  const auto [key, rest] = split_field(field);
  const auto it = fields.find(key);
  json::Value* at = it == fields.end() ? nullptr : apply_pointer(&it->second, rest.size() <= 1 ? std::string_view() : rest);
  if (at == nullptr) return std::unexpected(std::string("the dialog has no such colour"));
  *at = std::move(value);
  return {};
}

// ---- The model ------------------------------------------------------------------------

PickerColor current(const json::Object& f) {
  PickerColor out;
  if (const std::string* s = text_at(f, "color"))
    if (const std::optional<Rgb> c = parse_hex(*s)) out.rgb = *c;
  // The text decides the colour. The stored HSB, Lab and CMYK numbers below count only if they
  // still convert to the same bytes, so values left from an earlier colour are ignored.
  const Rgb rgb = out.rgb;
  // Keeps what the text cannot express. A stored (200, 0.5, 0) is black and matches #000000, so
  // hue 200 survives; deriving it afresh would give hue 0 and make the controls jump.
  if (const auto h = stored_numbers(f, "__hsv", 3); h && same_8bit(hsb_to_rgb((*h)[0], (*h)[1], (*h)[2]), rgb))
    out.hsb = {(*h)[0], (*h)[1], (*h)[2]};
  else
    out.hsb = rgb_to_hsb(rgb);
  if (const auto l = stored_numbers(f, "__lab", 3); l && same_8bit(lab_to_srgb((*l)[0], (*l)[1], (*l)[2]), rgb))
    out.lab = {(*l)[0], (*l)[1], (*l)[2]};
  else
    out.lab = srgb_to_lab(rgb[0], rgb[1], rgb[2]);
  if (const auto k = stored_numbers(f, "__cmyk", 4); k && same_8bit(cmyk_to_rgb((*k)[0], (*k)[1], (*k)[2], (*k)[3]), rgb))
    out.cmyk = *k;
  else
    out.cmyk = rgb_to_cmyk(rgb[0], rgb[1], rgb[2]);
  return out;
}

// `exact` holds the numbers the user set in one model. It is also an output: snapping to web
// colours resets it to none for the caller, as those numbers no longer describe the colour.
void set_rgb(json::Object& f, Rgb rgb, ModelValues& exact) {
  const auto web = f.find("__webOnly");
  if (web != f.end() && web->second.if_bool() != nullptr && *web->second.if_bool()) {
    // Snaps each channel to a multiple of 0.2: 0.45 * 5 = 2.25 rounds to 2, giving 0.4, which is
    // byte 102 or "66".
    for (float& c : rgb) c = std::round(c * 5.0f) / 5.0f;
    exact = ModelValues::none();
  }
  f.insert_or_assign("color", hex(rgb));
  // All three stored models go first, so afterwards at most one remains: the one the colour was
  // set in.
  f.erase("__hsv");
  f.erase("__lab");
  f.erase("__cmyk");
  const auto& v = exact.v;
  switch (exact.kind) {
    case ModelValues::Kind::Hsb: f.insert_or_assign("__hsv", numbers({v[0], v[1], v[2]})); break;
    case ModelValues::Kind::Lab: f.insert_or_assign("__lab", numbers({v[0], v[1], v[2]})); break;
    case ModelValues::Kind::Cmyk: f.insert_or_assign("__cmyk", numbers({v[0], v[1], v[2], v[3]})); break;
    case ModelValues::Kind::None: break;
  }
}

void set_rgb(json::Object& f, Rgb rgb) {
  ModelValues none;
  set_rgb(f, rgb, none);
}

// `sample` is called only when the topmost dialog is a picker. The dialog is then found again by
// id, so a change to the list during sampling cannot leave a dangling reference.
bool sample_into_top(BrevantoApp& app, const std::function<std::optional<Rgb>()>& sample) {
  if (app.ui.dialogs.empty() || !owns(app.ui.dialogs.back().fields)) return false;
  const std::uint64_t id = app.ui.dialogs.back().id;
  const std::optional<Rgb> c = sample();
  if (!c) return false;
  for (Dialog& d : app.ui.dialogs)
    if (d.id == id) set_rgb(d.fields, *c);
  return true;
}

// ---- The body's colours ---------------------------------------------------------------

namespace {
// Many Lab triples within the picker's range lie outside sRGB, hence the clamping.
Rgb lab_rgb(float l, float a, float b) { return clamped(lab_to_srgb(l, a, b)); }
float c01(float v) { return std::clamp(v, 0.0f, 1.0f); }
}  // namespace

// The colour at (x, y) of the square while the slider for channel `ch` stands at z, all in 0..1. y
// = 0 is where the vertical channel is greatest. Hue is the fallback: z = 0.5, x = 1, y = 0 gives
// hue 180 at full saturation and brightness, which is cyan. Lab a and b span -128 to 127.
Rgb field_color(std::string_view ch, float z, float x, float y) {
  if (ch == "s") return hsb_to_rgb(x * 360.0f, z, 1.0f - y);
  if (ch == "v") return hsb_to_rgb(x * 360.0f, 1.0f - y, z);
  if (ch == "r") return {z, 1.0f - y, x};
  if (ch == "g") return {1.0f - y, z, x};
  if (ch == "b") return {x, 1.0f - y, z};
  if (ch == "lab_l") return lab_rgb(z * 100.0f, x * 255.0f - 128.0f, (1.0f - y) * 255.0f - 128.0f);
  if (ch == "lab_a") return lab_rgb((1.0f - y) * 100.0f, z * 255.0f - 128.0f, x * 255.0f - 128.0f);
  if (ch == "lab_b") return lab_rgb((1.0f - y) * 100.0f, x * 255.0f - 128.0f, z * 255.0f - 128.0f);
  return hsb_to_rgb(z * 360.0f, x, 1.0f - y);
}

// The colour at position t along the slider, with the other channels held at their present values.
// Hue is the exception and uses full saturation and brightness, as its strip would otherwise be
// one flat grey for a grey colour.
Rgb slider_color(std::string_view ch, const std::array<float, 3>& hsb, Rgb rgb, const std::array<float, 3>& lab, float t) {
  if (ch == "s") return hsb_to_rgb(hsb[0], t, hsb[2]);
  if (ch == "v") return hsb_to_rgb(hsb[0], hsb[1], t);
  if (ch == "r") return {t, rgb[1], rgb[2]};
  if (ch == "g") return {rgb[0], t, rgb[2]};
  if (ch == "b") return {rgb[0], rgb[1], t};
  if (ch == "lab_l") return lab_rgb(t * 100.0f, lab[1], lab[2]);
  if (ch == "lab_a") return lab_rgb(lab[0], t * 255.0f - 128.0f, lab[2]);
  if (ch == "lab_b") return lab_rgb(lab[0], lab[1], t * 255.0f - 128.0f);
  return hsb_to_rgb(t * 360.0f, 1.0f, 1.0f);
}

// The inverse of field_color(), returned as x, y and then the slider position z; a change to one
// mapping needs the same change in the other. For "lab_l", Lab (50, 127, -128) gives (1, 1, 0.5).
// Lab values beyond the range are pinned to the edge.
std::array<float, 3> locate(std::string_view ch, const std::array<float, 3>& hsb, Rgb rgb, const std::array<float, 3>& lab) {
  const float H = hsb[0], S = hsb[1], B = hsb[2];
  if (ch == "s") return {H / 360.0f, 1.0f - B, S};
  if (ch == "v") return {H / 360.0f, 1.0f - S, B};
  if (ch == "r") return {rgb[2], 1.0f - rgb[1], rgb[0]};
  if (ch == "g") return {rgb[2], 1.0f - rgb[0], rgb[1]};
  if (ch == "b") return {rgb[0], 1.0f - rgb[1], rgb[2]};
  if (ch == "lab_l") return {c01((lab[1] + 128.0f) / 255.0f), 1.0f - c01((lab[2] + 128.0f) / 255.0f), c01(lab[0] / 100.0f)};
  if (ch == "lab_a") return {c01((lab[2] + 128.0f) / 255.0f), 1.0f - c01(lab[0] / 100.0f), c01((lab[1] + 128.0f) / 255.0f)};
  if (ch == "lab_b") return {c01((lab[1] + 128.0f) / 255.0f), 1.0f - c01(lab[0] / 100.0f), c01((lab[2] + 128.0f) / 255.0f)};
  return {S, 1.0f - B, H / 360.0f};
}

namespace {
Rgb cmyk_round_trip(Rgb rgb) {
  const std::array<float, 4> k = rgb_to_cmyk(rgb[0], rgb[1], rgb[2]);
  return clamped(cmyk_to_rgb(k[0], k[1], k[2], k[3]));
}
}  // namespace

// Measures how far the colour moves on a trip through CMYK and back, as the straight-line distance
// in Lab.
float gamut_distance(Rgb rgb) {
  const Rgb back = cmyk_round_trip(rgb);
  const std::array<float, 3> a = srgb_to_lab(rgb[0], rgb[1], rgb[2]);
  const std::array<float, 3> b = srgb_to_lab(back[0], back[1], back[2]);
  const float dl = a[0] - b[0], da = a[1] - b[1], db = a[2] - b[2];
  return std::sqrt(dl * dl + da * da + db * db);
}

// The limit itself still counts as inside: differences of 2, 2 and 1 make a distance of exactly 3
// and give false.
bool beyond_gamut(float distance) { return distance > 3.0f; }

std::optional<Rgb> out_of_gamut(Rgb rgb) {
  if (!beyond_gamut(gamut_distance(rgb))) return std::nullopt;
  return cmyk_round_trip(rgb);
}

// Snaps to the same steps of 0.2 as set_rgb() and compares as hex text, so float noise alone does
// not make a colour count as unsafe. The result is the replacement to offer.
std::optional<Rgb> not_web_safe(Rgb rgb) {
  const Rgb c = clamped(rgb);
  Rgb snapped;
  for (std::size_t i = 0; i < 3; ++i) snapped[i] = std::round(c[i] * 5.0f) / 5.0f;
  if (hex(c) == hex(snapped)) return std::nullopt;
  return snapped;
}

// ---- Confirmation ---------------------------------------------------------------------

CommandResult confirm(BrevantoApp& app, const json::Object& f) {
  // 1. A text style's colour is the type panels' (the dialog routing hands it to them
  //    before this picker's own confirmation).
  // 2. A Layer Style effect colour goes into that dialog's fields.
  if (f.contains("__layerStyleColor")) return layer_style::color_picker::apply(app, f);
  // 3.
  if (const std::string* cmd = text_at(f, "__command"); cmd != nullptr && *cmd == "layer.fill.solidColor.set")
    return confirm_solid_color(app, f);
  // 4.
  if (const auto s = f.find("__shapeFill"); s != f.end() && s->second.if_bool() != nullptr && *s->second.if_bool())
    return confirm_shape_fill(app, f);
  // 5. The generic targets.
  const std::string* target_text = text_at(f, "__colorPicker");
  // A record without a target is treated as the foreground colour, and below, one without a colour
  // as black.
  const std::string target = target_text != nullptr ? *target_text : "foreground";
  const std::string* color_text = text_at(f, "color");
  const std::string color = color_text != nullptr ? *color_text : "#000000";
  if (const std::string* cmd = text_at(f, "__command")) {
    const auto p = f.find("__params");
    json::Object params = p != f.end() && p->second.if_object() != nullptr ? *p->second.if_object() : json::Object{};
    // The chosen colour overrides a "color" already in the stored params; the other params pass
    // through unchanged.
    params.insert_or_assign("color", color);
    return app.run(*cmd, json::Value(std::move(params)));
  }
  if (target == "field") {
    const std::string* field = text_at(f, "__field");
    const auto dialog = f.find("__dialog");
    const std::optional<std::uint64_t> id = dialog == f.end() ? std::nullopt : unsigned_at(&dialog->second);
    if (field == nullptr || !id) return refuse("the Color Picker has no field to set");
    // The lookup happens at confirmation because the dialog that asked may have closed meanwhile;
    // that case is refused.
    const auto it = std::find_if(app.ui.dialogs.begin(), app.ui.dialogs.end(), [&](const Dialog& d) { return d.id == *id; });
    if (it == app.ui.dialogs.end()) return refuse("the dialog this colour was for is closed");
    if (auto set = set_field(it->fields, *field, json::Value(color)); !set) return std::unexpected(set.error());
    return json::Value(json::Object{{"color", color}});
  }
  // The note colour is kept as numbers, so the text must parse here. The branches around it pass
  // the text on as it is.
  if (target == "noteColor") {
    const std::optional<Rgb> rgb = parse_hex(color);
    if (!rgb) return refuse("not a colour");
    analysis_ui::state_of(app.canvas.tools).note_color = *rgb;
    return json::Value(json::Object{{"color", color}});
  }
  if (target == "cropShield") return crop_shield::set_custom_color(app, color);
  if (target == "pasteboard")
    return app.run("prefs.set", json::Value(json::Object{
                                    {"values", json::Value(json::Object{{"interface.canvasColor", "custom"},
                                                                        {"interface.canvasCustomColor", color}})}}));
  // The remaining targets serve directly as the key, so "background" sends {"background": color}.
  CommandResult r = app.run("tools.setColors", json::Value(json::Object{{target, color}}));
  return r;
}

}  // namespace brevanto::interface::color_picker_ui
