// The Export As dialog's body: the settings column (format, its options, metadata, scale
// and the output size) and the preview column (the exported picture over the checkerboard
// and the estimated file size), both editing the dialog record in place.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "compose/core/buffer.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/export/export_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "io/file_kinds.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::export_dialog {

namespace {

using Choices = std::vector<std::pair<std::string, std::string>>;

// The label column and a drop-down take 84 + 130 = 214, which stays inside the settings column's
// 220; widening either one means checking the sum again.
constexpr float kColumnWidth = 220.0f;
constexpr float kRowLabel = 84.0f;
constexpr float kDropdownWidth = 130.0f;
constexpr float kPreviewSide = 300.0f;

// A missing key and a value of another type both give the fallback, so a malformed record still
// draws.
double number_or(const json::Object& record, std::string_view key, double fallback) {
  const auto it = record.find(key);
  if (it == record.end()) return fallback;
  const json::Number* n = it->second.if_number();
  return n != nullptr ? n->as_f64() : fallback;
}

bool flag_or(const json::Object& record, std::string_view key, bool fallback) {
  const auto it = record.find(key);
  if (it == record.end() || it->second.if_bool() == nullptr) return fallback;
  return *it->second.if_bool();
}

// An absent or empty format counts as png, the same fallback the format drop-down shows, so the
// caption, the log line and the estimate's file name agree with the control.
std::string format_in(const json::Object& record) {
  const std::string f = s(record, "format");
  return f.empty() ? "png" : f;
}

// Halves away from zero, as the record stores whole numbers.
double whole(double v) { return std::round(v); }

// The English text doubles as the catalog key, so rewording it here also changes which translation
// is looked up.
void heading(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, i18n::t(text), 12.0f, Tokens::get(ui.ctx()).text, true);
}

// Leaves the cursor on the same line at the control column, so the caller has to draw the row's
// control straight after it.
void row_label(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_muted));
  ImGui::AlignTextToFramePadding();
  ui.label(i18n::t(text));
  ImGui::PopStyleColor();
  ImGui::SameLine(kRowLabel);
}

// A drop-down on a string key; the value chosen this frame, if any.
std::optional<std::string> choice_row(ui::Ui& ui, std::string_view id, std::string_view label, json::Object& record,
                                      std::string_view key, const Choices& choices, std::string_view fallback) {
  // The fallback is displayed but not written: the record gains the key once the user picks
  // something. Labels are translated for display while the stored value stays the untranslated
  // one. When several changes arrive in one frame, the last one wins.
  row_label(ui, label);
  const std::string stored = s(record, key);
  std::string current = stored.empty() ? std::string(fallback) : stored;
  Choices shown;
  for (const auto& [value, text] : choices) shown.emplace_back(value, std::string(i18n::t(text)));
  const widgets::DropdownResult<std::string> r = widgets::dropdown_with(ui, id, current, shown, true, kDropdownWidth);
  if (r.changes.empty()) return std::nullopt;
  record[std::string(key)] = json::Value(r.changes.back());
  return r.changes.back();
}

// The value is written back on every frame, touched or not, so drawing the row once turns the
// fallback into a stored setting that the signature then includes.
void check_row(ui::Ui& ui, json::Object& record, std::string_view key, std::string_view label, bool fallback) {
  bool value = flag_or(record, key, fallback);
  (void)widgets::checkbox(ui, value, i18n::t(label));
  record[std::string(key)] = json::Value(value);
}

// Where the body's controls are and what they hold, logged at debug level whenever it
// changes: what the end-to-end test reads, as the program exports no accessibility tree.
struct Placed {
  ImVec2 min, size;
};

std::string placed_text(Placed p) {
  char b[64];
  // Rounded to whole pixels, for example "10,20 130x24". Four ints of at most 11 characters, three
  // separators and the terminator come to 48 bytes, within the 64.
  std::snprintf(b, sizeof b, "%d,%d %dx%d", static_cast<int>(std::lround(p.min.x)), static_cast<int>(std::lround(p.min.y)),
                static_cast<int>(std::lround(p.size.x)), static_cast<int>(std::lround(p.size.y)));
  return b;
}

// Logs the line, kept under `key`, when it differs from the one logged last.
void log_changed(ui::Ui& ui, std::string_view key, const std::string& line) {
  // The reference points into the toolkit's memory, so assigning to it is what remembers the line
  // for the next frame. A new entry is empty, so the first line that isn't empty gets logged.
  std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt(key));
  if (last == line) return;
  last = line;
  logging::log(logging::Level::Debug, "brevanto_ui::dialogs", line);
}
// The Quality row: the top of the row (where its label stands) and its slider.
struct QualityPlaced {
  float row_top;
  Placed slider;
};
// Called at the end of the settings column, when the record already holds this frame's values. The
// quality part is left out when the row was not drawn.
void log_form(ui::Ui& ui, const json::Object& record, Placed format, Placed scale, const OutputSize& out,
              std::optional<QualityPlaced> quality) {
  const std::string line = "export as: format " + format_in(record) + " at " + placed_text(format) + ", scale " +
                           std::to_string(static_cast<long long>(number_or(record, "scale", 100.0))) + " at " +
                           placed_text(scale) + ", " + std::to_string(out.width) + " x " + std::to_string(out.height) + " px" +
                           (quality ? ", quality row at " + std::to_string(std::lround(quality->row_top)) +
                                          ", its slider at " + placed_text(quality->slider)
                                    : std::string());
  log_changed(ui, "export-dialog.form-log", line);
}

// Reads the toolkit's most recent item, so it must be called right after the widget it is to
// measure, before anything else is submitted.
Placed last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectSize()}; }

// The preview's cache entry: the settings it was made with, the estimate and the texture.
struct PreviewEntry {
  std::string signature;
  // Tells an entry that was tried from a fresh one; a failed build counts as tried and isn't
  // repeated each frame.
  bool built = false;
  std::optional<std::uint64_t> estimate;
  std::optional<std::uint64_t> texture;
  std::uint32_t width = 0, height = 0;
};

// Fills the entry in place and may stop early: the estimate is set first, so it survives a picture
// that can't be rendered or uploaded. Needs an active document, which body() checks before
// drawing.
void rebuild(BrevantoApp& app, ui::Context& ctx, const json::Object& record, PreviewEntry& entry) {
  entry.built = true;
  entry.estimate = estimate_bytes(app, record);
  // Dropped before the work starts, so a failure shows the bare backdrop and not the picture of
  // earlier settings.
  entry.texture.reset();
  std::expected<std::shared_ptr<const Document>, std::string> source = source_document(app, record);
  // Without a source document the preview falls back to the whole active document; likewise, if
  // the reduction below fails, the unreduced one is rendered.
  std::shared_ptr<const Document> shown = source ? *source : app.session->active_state()->doc;
  std::expected<Document, std::string> reduced = export_document(*shown, record, 360);
  if (reduced) shown = std::make_shared<const Document>(std::move(*reduced));
  RenderResult r = thumbnail_buffer(shown, 360);
  if (!r) return;
  // Adding 127 before dividing by 255 rounds to nearest: a channel of 200 at alpha 128 gives
  // (25600 + 127) / 255 = 100. Alpha itself is left unchanged.
  Buffer::Rgba8 img = r->to_rgba8();
  // The toolkit's textures hold premultiplied pixels.
  for (std::size_t i = 0; i + 3 < img.bytes.size(); i += 4)
    for (std::size_t k = 0; k < 3; ++k)
      img.bytes[i + k] = static_cast<std::uint8_t>((img.bytes[i + k] * unsigned{img.bytes[i + 3]} + 127) / 255);
  const std::uint32_t w = img.width, h = img.height;
  auto t = ctx.textures().load("export-preview", w, h, std::move(img.bytes));
  if (!t) return;
  entry.texture = *t;
  entry.width = w;
  entry.height = h;
}

// Rebuilds the cached picture and estimate when needed, then paints them in a fixed square so the
// dialog keeps its size whatever the picture's shape.
void preview_column(BrevantoApp& app, ui::Ui& ui, const json::Object& record) {
  ui::Context& ctx = ui.ctx();
  const DocState* st = app.session->active_state();
  const std::optional<LayerId> layer = layer_of(record);
  // An edit to the document changes the revision and so gets a new entry, while a change of
  // settings reuses the entry and is caught by the signature below. The layer is shifted by one so
  // that a layer id of 0 differs from no layer.
  const ui::Id key = ui::Id::from_salt("export-dialog.preview")
                         .with(st->doc->id.value)
                         .with(st->revision)
                         .with(layer ? layer->value + 1 : 0);
  PreviewEntry& entry = ctx.memory().temp_or_default<PreviewEntry>(key);
  const std::string sig = signature(record);
  if (!entry.built || entry.signature != sig) {
    // Stored before the rebuild, so a failing one runs once per change of settings and not on
    // every frame.
    entry.signature = sig;
    rebuild(app, ctx, record, entry);
  }
  const Tokens tk = Tokens::get(ctx);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect area{{at.x, at.y}, {at.x + kPreviewSide, at.y + kPreviewSide}};
  ui::Painter paint = ui.paint();
  // The picture is shown as it will be written: the checkerboard stands only under a
  // picture that keeps its transparency, and only under the picture itself; around it, and
  // under a flattened one (JPEG, Transparency off), is the canvas's plain backdrop.
  paint.rect_filled(area, 0.0f, tk.canvas_bg);
  if (entry.texture && entry.width > 0 && entry.height > 0) {
    // Fits the longer side to the square, enlarging small pictures too: 360 x 180 gets 300 / 360
    // and is drawn 300 x 150, while 30 x 20 gets 10 and is drawn 300 x 200.
    const float k = std::min(kPreviewSide / static_cast<float>(std::max(entry.width, entry.height)), 1000.0f);
    const float w = k * static_cast<float>(entry.width), h = k * static_cast<float>(entry.height);
    const ui::Vec2 c{(area.min.x + area.max.x) / 2.0f, (area.min.y + area.max.y) / 2.0f};
    const ui::Rect picture{{c.x - w / 2.0f, c.y - h / 2.0f}, {c.x + w / 2.0f, c.y + h / 2.0f}};
    if (keeps_transparency(record)) widgets::checker(paint, picture, 8.0f);
    paint.image_rounded(*entry.texture, picture, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
  }
  // Painted after the picture, so the frame stays visible where the picture reaches the edge.
  paint.rect_stroke(area, 0.0f, 1.0f, tk.window_border);
  // Painting doesn't move the layout cursor; this claims the square's space so the caption lands
  // below it.
  ImGui::Dummy(ImVec2(kPreviewSide, kPreviewSide));
  log_changed(ui, "export-dialog.preview-log",
              "export as: preview at " + placed_text(Placed{{area.min.x, area.min.y}, {kPreviewSide, kPreviewSide}}));
  widgets::text_item(ui, preview_caption(format_in(record), entry.estimate), 11.5f, tk.text_muted, false);
}

// Runs from the top down on the live record: the format decides which rows follow, each control
// writes its value back, and the output size is worked out last from what was just stored.
void settings_column(BrevantoApp& app, ui::Ui& ui, json::Object& record) {
  const prefs::Preferences& p = *app.session->prefs;
  const Tokens tk = Tokens::get(ui.ctx());
  // An item without height that keeps the column at least this wide, so the preview beside it
  // doesn't shift as rows come and go.
  ImGui::Dummy(ImVec2(kColumnWidth, 0.0f));
  heading(ui, "File Settings");
  const std::optional<std::string> picked = choice_row(ui, "export-format", "Format", record, "format", format_choices(), "png");
  // Taken here because the next widget drawn replaces the last item.
  const Placed format_at = last_item();
  std::optional<QualityPlaced> quality_at;
  // Applied before the rows below read the record, so they show the preferences' quality and
  // lossless values for the new format in this same frame.
  if (picked) choose_format(record, *picked, p);
  const std::string format = format_in(record);
  if (format == "webp") check_row(ui, record, "lossless", "Lossless", false);
  // Lossless is read after its check box has written it, so ticking the box hides the slider at
  // once.
  if (format == "jpg" || (format == "webp" && !flag_or(record, "lossless", false))) {
    float quality = static_cast<float>(number_or(record, "quality", 85.0));
    // The slider takes the width it is given: inside the auto-sized dialog it would widen
    // the window every frame, so it stands in a child of the column's width.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The child has no scrollbar and clips its content, so this height has to grow with anything
    // added to the row.
    const float tall = 24.0f + widgets::slider_height + 4.0f + 2.0f * spacing + 2.0f;
    ImGui::BeginChild("export-quality", ImVec2(kColumnWidth, tall), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);
    {
      // The row lays itself out in the child's own area, not in the dialog's under it.
      ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
      // Read before the slider is drawn, while the cursor still stands at the top of the row.
      const ImVec2 row = ImGui::GetCursorScreenPos();
      const ui::Response slider =
          widgets::slider_row_with(inner, "Quality", quality, {1.0f, 100.0f}, "%", {}, widgets::SliderOptions{});
      quality_at = QualityPlaced{row.y, {{slider.rect.min.x, slider.rect.min.y}, {slider.rect.width(), slider.rect.height()}}};
    }
    ImGui::EndChild();
    // A value that isn't finite is dropped and the stored one stays. Otherwise the slider's
    // position is rounded, 84.6 becoming 85, and the next frame starts from that whole number.
    if (std::isfinite(quality)) record["quality"] = json::Value(whole(static_cast<double>(quality)));
  }
  if (format == "tga")
    (void)choice_row(ui, "export-tga-bits", "Resolution", record, "tgaBits",
                     {{"auto", "Auto"}, {"24", "24 bits/pixel"}, {"32", "32 bits/pixel"}}, "auto");
  // JPEG gets no row here, but a transparency value stored under another format stays in the
  // record and returns with that format.
  if (format != "jpg") check_row(ui, record, "transparency", "Transparency", true);
  (void)choice_row(ui, "export-metadata", "Metadata", record, "metadata", {{"none", "None"}, {"all", "All"}}, "none");
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  heading(ui, "Image Size");
  row_label(ui, "Scale");
  float scale = static_cast<float>(number_or(record, "scale", 100.0));
  ImGui::PushID("export-scale");
  (void)widgets::value_field_box(ui, scale, {1.0f, 1000.0f}, "%", std::nullopt, 70.0f, 24.0f, 0.0f);
  ImGui::PopID();
  // Popping the id submits no item, so this still measures the scale field.
  const Placed scale_at = last_item();
  if (std::isfinite(scale)) record["scale"] = json::Value(whole(static_cast<double>(scale)));
  // Worked out after the scale is stored, so the size shown follows the field without a frame's
  // delay.
  const OutputSize out = output_size(app, record);
  widgets::text_item(ui,
            i18n::fmt(i18n::t("{w} \u00d7 {h} px"), {{"w", std::to_string(out.width)}, {"h", std::to_string(out.height)}}),
            11.5f, tk.text_muted, false);
  log_form(ui, record, format_at, scale_at, out, quality_at);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& format_choices() {
  // Built on the first call and kept for the rest of the run, so callers may hold the returned
  // reference.
  static const std::vector<std::pair<std::string, std::string>> offered = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [value, label] : io::export_as_choices()) out.emplace_back(value, label);
    return out;
  }();
  return offered;
}

// Each side is settled separately: a numeric "__w" or "__h" in the record wins, else the active
// document's side is used. With neither, the -1 is raised to 0 and ends as 1 pixel.
OutputSize output_size(const BrevantoApp& app, const json::Object& record) {
  double w = number_or(record, "__w", -1.0), h = number_or(record, "__h", -1.0);
  const DocState* st = app.session->active_state();
  if ((!record.contains("__w") || !record.at("__w").is_number()) && st != nullptr) w = st->doc->width;
  if ((!record.contains("__h") || !record.at("__h").is_number()) && st != nullptr) h = st->doc->height;
  const double f = number_or(record, "scale", 100.0) / 100.0;
  auto side = [&](double v) {
    // At 50 %, 1001 gives 500.5 and rounds to 501; at 1 %, 40 gives 0.4, rounds to 0 and is lifted
    // to 1. The upper bound keeps the conversion to an integer within range.
    const double r = std::round(std::max(v, 0.0) * f);
    return static_cast<std::uint64_t>(std::clamp(r, 1.0, 1.0e15));
  };
  return {side(w), side(h)};
}

// Switching to WebP or JPEG overwrites any quality set by hand with the preference for that
// format. Other formats leave the quality and lossless keys as they were.
void choose_format(json::Object& record, std::string_view format, const prefs::Preferences& p) {
  record["format"] = json::Value(std::string(format));
  if (format == "webp") {
    record["quality"] = json::Value(static_cast<std::uint64_t>(p.export_.webp_quality));
    record["lossless"] = json::Value(p.export_.webp_lossless);
  } else if (format == "jpg") {
    record["quality"] = json::Value(static_cast<std::uint64_t>(p.export_.jpeg_quality));
  }
}

// Joins the values in a fixed key order, so the order of edits doesn't matter, and absent keys add
// nothing. A new setting that affects the picture or its size must be listed here, or the preview
// keeps showing the old result. The document and layer are covered by the preview's cache key.
std::string signature(const json::Object& record) {
  std::string out;
  for (std::string_view key : {"format", "quality", "lossless", "transparency", "scale", "metadata", "tgaBits"}) {
    const auto it = record.find(key);
    if (it != record.end()) out += json::write_compact(it->second);
  }
  return out;
}

// Encodes a reduced copy with the real exporter and scales the byte count by area. If a 4000 x
// 3000 document reduces to 512 x 384 and encodes to 100,000 bytes, the estimate at 100 % is
// 12,000,000 / 196,608 x 100,000, about 6.1 million; at 50 % it is a quarter of that. Any failing
// step gives no estimate.
std::optional<std::uint64_t> estimate_bytes(BrevantoApp& app, const json::Object& record) {
  if (!app.services.exporter) return std::nullopt;
  std::expected<std::shared_ptr<const Document>, std::string> source = source_document(app, record);
  if (!source) return std::nullopt;
  std::expected<Document, std::string> reduced = export_document(**source, record, 512);
  if (!reduced) return std::nullopt;
  std::expected<Encoded, std::string> encoded =
      app.services.exporter(*reduced, "estimate." + format_in(record), settings(record));
  if (!encoded) return std::nullopt;
  const double f = number_or(record, "scale", 100.0) / 100.0;
  const double big = static_cast<double>((*source)->width) * static_cast<double>((*source)->height);
  // At least 1, so an empty reduced copy can't cause a division by zero.
  const double small = std::max(static_cast<double>(reduced->width) * static_cast<double>(reduced->height), 1.0);
  const double bytes = f * f * big * static_cast<double>(encoded->bytes.size()) / small;
  if (!std::isfinite(bytes) || bytes < 0.0) return std::nullopt;
  // The cap lies just under 2^64, about 1.845e19, since converting a larger double to this integer
  // type is undefined.
  return static_cast<std::uint64_t>(std::min(bytes, 1.8e19));
}

std::string preview_caption(std::string_view format, std::optional<std::uint64_t> estimate) {
  // Changes ASCII letters alone, without regard to the locale: "jpg" becomes "JPG". A dash stands
  // in for the size when there is no estimate.
  std::string upper(format);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper + "  \u2248 " + (estimate ? size_text(*estimate) : std::string("\u2014"));
}

// The check for an active document covers the preview column and rebuild(), which use it without
// asking again. Settings are drawn first so that the preview compares its signature with this
// frame's values.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& record) {
  if (app.session->active_state() == nullptr) return;
  // Grouping makes the whole column one item, so SameLine places the preview beside all of it and
  // not beside its last row.
  ImGui::BeginGroup();
  settings_column(app, ui, record);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginGroup();
  preview_column(app, ui, record);
  ImGui::EndGroup();
}

}  // namespace brevanto::interface::export_dialog
