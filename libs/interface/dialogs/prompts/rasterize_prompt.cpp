/*
 * Holds back a pixel tool's press until the user agrees to rasterize the layer under it. A press
 * goes through intercept, which asks pixel_tool and needed and then calls open; the answer comes
 * back later through confirm. Nothing but the dialog's JSON record links the two halves, so what
 * open writes is what body draws and confirm reads back. confirm checks the members again, runs
 * the rasterize command first and replays the click only after that succeeded.
 */
#include "interface/dialogs/prompts/rasterize_prompt.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/dialog_owner.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::rasterize_prompt {

namespace {

// One row per kind of layer. The name is stored in the record and looked up again at OK, the
// command is what confirm runs, and the message is translated only when body draws it.
struct PromptKind {
  std::string_view name;
  std::string_view command;
  std::string_view message;
};

// The names must match the strings returned by needed. A kind without a row here would open a
// prompt that has only the fallback text and that confirm refuses.
constexpr std::array<PromptKind, 4> kKinds{{
    {"type", "layer.rasterize.type",
     "This type layer must be rasterized before proceeding. Its text will no longer be editable. Rasterize the type?"},
    {"shape", "layer.rasterize.shape",
     "This shape layer must be rasterized before proceeding. It will no longer be editable as a shape. Rasterize the "
     "shape?"},
    {"smartObject", "layer.rasterize.smartObject",
     "This Smart Object must be rasterized before proceeding. Its contents will no longer be editable. Rasterize the "
     "Smart Object?"},
    {"fill", "layer.rasterize.fillContent",
     "This fill layer must be rasterized before proceeding. Its fill content will no longer be editable. Rasterize the "
     "layer?"},
}};

// The Gradient is left out because its answer depends on an option; pixel_tool handles it before
// searching here. The size is written out, so adding a tool means raising the 21 as well.
constexpr std::array<Tool, 21> kPixelTools{
    Tool::Brush,      Tool::Pencil,     Tool::MixerBrush,   Tool::ColorReplacement, Tool::Eraser,
    Tool::BackgroundEraser, Tool::MagicEraser, Tool::PaintBucket, Tool::Remove,   Tool::SpotHealing,
    Tool::Healing,    Tool::RedEye,     Tool::CloneStamp,   Tool::PatternStamp,     Tool::HistoryBrush,
    Tool::Blur,       Tool::Sharpen,    Tool::Smudge,       Tool::Dodge,            Tool::Burn,
    Tool::Sponge};

// The pointer goes into the constant table, so it stays valid; an unknown name gives null, which
// both open and confirm test for.
const PromptKind* kind_named(std::string_view name) {
  for (const PromptKind& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

}  // namespace

bool pixel_tool(Tool tool, bool gradient_classic) {
  if (tool == Tool::Gradient) return gradient_classic;
  return std::find(kPixelTools.begin(), kPixelTools.end(), tool) != kPixelTools.end();
}

// Each check returns early with no value, meaning the tool may go ahead. The returned name views a
// string literal, so the caller may keep it after the call.
std::optional<std::pair<std::string_view, LayerId>> needed(const BrevantoApp& app) {
  // 1. Painting pixels, not a mask, a channel or the quick mask.
  const json::Value target = canvas::paint_target(app);
  if (target.if_string() == nullptr || *target.if_string() != "pixels") return std::nullopt;
  // 2.
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const Layer* layer = st->doc->layer(*st->active_layer);
  if (layer == nullptr) return std::nullopt;
  // 3. Locked layers are left to the tools' own lock handling.
  const Locks locks = st->doc->effective_locks(layer->id);
  // A locked layer gives no prompt, so the press goes on to the tool even when the layer is, say,
  // a text layer.
  if (locks.pixels || locks.all) return std::nullopt;
  // 4.
  switch (layer->content.kind()) {
    case LayerContent::Kind::Text: return std::pair{std::string_view("type"), layer->id};
    case LayerContent::Kind::Shape: return std::pair{std::string_view("shape"), layer->id};
    case LayerContent::Kind::Smart: return std::pair{std::string_view("smartObject"), layer->id};
    case LayerContent::Kind::Fill: return std::pair{std::string_view("fill"), layer->id};
    default: return std::nullopt;
  }
}

// The order of the checks matters: a press that needs no rasterizing returns false even while a
// prompt is open, and only a press that would itself ask is swallowed by the open one. This also
// keeps a second prompt from being stacked by repeated clicks.
bool intercept(BrevantoApp& app, Tool tool, double x, double y, float pressure) {
  if (!pixel_tool(tool, app.ui.tool_options.gradient_classic)) return false;
  const auto need = needed(app);
  if (!need) return false;
  // While a prompt is open, further presses on such a layer are swallowed.
  if (std::any_of(app.ui.dialogs.begin(), app.ui.dialogs.end(), [](const Dialog& d) { return owns(d.fields); }))
    return true;
  (void)open(app, need->first, need->second, tool, x, y, static_cast<double>(pressure));
  return true;
}

std::uint64_t open(BrevantoApp& app, std::string_view kind, LayerId layer, Tool tool, double x, double y,
                   double pressure) {
  const PromptKind* k = kind_named(kind);
  // The tool is stored by name because confirm turns it back with tool_from_name. The order in
  // "at" is fixed: confirm reads x, y and pressure by index.
  json::Object record{{"__rasterize", std::string(kind)},
                      {"__label", "Brevanto"},
                      {"layer", layer.value},
                      {"tool", std::string(name_of(tool))},
                      {"at", json::Array{json::Value(x), json::Value(y), json::Value(pressure)}}};
  if (k != nullptr) {
    record["__command"] = json::Value(std::string(k->command));
    record["message"] = json::Value(std::string(k->message));
  }
  return app.ui.open_dialog(DialogKind::Command, std::move(record));
}

// Only the key's presence is tested, so a record with a bad kind is still drawn here and is turned
// down by confirm.
bool owns(const json::Object& record) { return record.find("__rasterize") != record.end(); }

void body(ui::Ui& ui, const json::Object& record) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the icon's square in the layout, since the painter draws at absolute positions. The
  // cursor was read before this call because Dummy moves it on.
  ImGui::Dummy(ImVec2(32.0f, 32.0f));
  ui::Painter painter = ui.paint();
  icons::paint(painter, ui::Rect{{at.x, at.y}, {at.x + 32.0f, at.y + 32.0f}}, "triangle-alert", tk.warning, 30.0f);
  ImGui::SameLine(0.0f, 12.0f);
  const auto m = record.find("message");
  const std::string text = m != record.end() && m->second.if_string() != nullptr
                               ? std::string(i18n::t(*m->second.if_string()))
                               : std::string(i18n::t("This layer must be rasterized before proceeding."));
  // The question at 13 points, wrapped to the rest of the row.
  ImFont* font = ImGui::GetFont();
  // A floor of 200 keeps the text readable in a narrow row: with 120 left the text wraps at 200,
  // with 300 left it wraps at 300.
  const float wrap = std::max(ImGui::GetContentRegionAvail().x, 200.0f);
  const ImVec2 text_at = ImGui::GetCursorScreenPos();
  const ImVec2 size = font->CalcTextSizeA(13.0f, 1.0e9f, wrap, text.c_str());
  ImGui::GetWindowDrawList()->AddText(font, 13.0f, text_at, ui::to_toolkit_color(tk.text), text.c_str(), nullptr, wrap);
  // AddText on the draw list does not move the cursor, so the measured size is reserved here to
  // keep later items below the text.
  ImGui::Dummy(size);
}

// A bad kind or layer id fails before anything is changed. A missing tool, position or replay
// function is no error: the layer is still rasterized and "painted" is false.
CommandResult confirm(BrevantoApp& app, const json::Object& record, Replay replay) {
  // 1.
  const auto kind = record.find("__rasterize");
  const PromptKind* k =
      kind != record.end() && kind->second.if_string() != nullptr ? kind_named(*kind->second.if_string()) : nullptr;
  if (k == nullptr) return std::unexpected(std::string("not a rasterize prompt"));
  // 2.
  const auto layer = record.find("layer");
  const json::Number* ln = layer != record.end() ? layer->second.if_number() : nullptr;
  if (ln == nullptr || ln->kind() != json::Number::Kind::PosInt || !ln->as_u64())
    return std::unexpected(std::string("the prompt has no layer"));
  const std::uint64_t id = *ln->as_u64();
  // 3.
  CommandResult rasterized = app.run(k->command, json::Value(json::Object{{"layer", id}}));
  // The command's own error goes back unchanged, before the tool is switched or a click is
  // replayed.
  if (!rasterized) return rasterized;
  // 4. The stopped click, on the rasterized layer.
  bool painted = false;
  const auto tool_it = record.find("tool");
  const std::optional<Tool> tool = tool_it != record.end() && tool_it->second.if_string() != nullptr
                                       ? tool_from_name(*tool_it->second.if_string())
                                       : std::nullopt;
  std::vector<double> at;
  if (const auto a = record.find("at"); a != record.end() && a->second.if_array() != nullptr)
    for (const json::Value& v : *a->second.if_array())
      if (const json::Number* n = v.if_number()) at.push_back(n->as_f64());
  if (tool && at.size() >= 2 && replay != nullptr) {
    // The current tool may have changed since the press, so the recorded one is selected again; it
    // stays selected afterwards.
    app.ui.tool = *tool;
    const DocState* st = app.session->active_state();
    // The click is replayed only if the rasterized layer kept its id and is still the active one;
    // otherwise it could land on another layer.
    if (st != nullptr && st->active_layer && st->active_layer->value == id && std::isfinite(at[0]) &&
        std::isfinite(at[1])) {
      // The revision counter moves with every recorded change, also when the history is at
      // its state limit and the number of undo states stays.
      const DocId doc = st->doc->id;
      // Copied out before the replay, which may change the state behind st. A revision of 41 here
      // and 42 afterwards gives "painted" true.
      const std::uint64_t before = st->revision;
      const double p = at.size() >= 3 ? at[2] : 1.0;
      // NaN is tested first because std::clamp would pass it through. A pressure of 1.7 becomes 1,
      // -0.2 becomes 0, and a missing one was set to 1 above.
      const float pressure = std::isnan(p) ? 0.0f : static_cast<float>(std::clamp(p, 0.0, 1.0));
      using canvas::Mods;
      using canvas::ToolEvent;
      using Kind = ToolEvent::Kind;
      replay(app, ToolEvent{Kind::Press, at[0], at[1], pressure}, Mods{});
      replay(app, ToolEvent{Kind::Release, at[0], at[1], pressure}, Mods{});
      const DocState* after = app.session->active_state();
      // The document id is compared too, since revisions of two different documents say nothing
      // about each other.
      painted = after != nullptr && after->doc->id == doc && after->revision != before;
    }
  }
  return json::Value(json::Object{{"rasterized", std::move(*rasterized)}, {"painted", painted}});
}

dialogs::Owner owner() {
  // The drawing callback returns no outcome, so nothing drawn in the body closes the prompt.
  return {"rasterize", owns, [](BrevantoApp&, ui::Ui& u, json::Object& record, bool) {
            body(u, record);
            return std::optional<dialogs::Outcome>();
          }};
}

}  // namespace brevanto::interface::rasterize_prompt
