/*
 * Converts the small interface records to and from JSON and maintains the live UiState: the tool
 * hint on the status line, the dialog stack and the remembered tool of each shortcut letter. A
 * record lists its members once in a fields template, which serves writing and, where there is a
 * deserialize, reading. A hint is held twice, as the status text and as tool_hint, and its end
 * clears the status only while the two still agree.
 */
#include "interface/core/ui_state.hpp"

#include <algorithm>

#include "base/fields.hpp"
#include "base/record.hpp"
#include "interface/core/state/keyed.hpp"
#include "interface/core/state/ui_state_records.hpp"

namespace brevanto::interface {

using state::Keyed;

// ---- View ---------------------------------------------------------------------------------

template <class Self, class V>
void View::fields(Self& self, V& v) {
  // The order of these calls is the order of the stored fields, and it differs from the struct,
  // which declares center and doc_size before zoom. A renamed key has to change in both strings of
  // its call.
  v.opt_with("zoom", self.zoom, Keyed{"zoom"});
  v.opt_with("center", self.center, Keyed{"center"});
  v.opt_with("fit_pending", self.fit_pending, Keyed{"fit_pending"});
  v.opt_with("fill_pending", self.fill_pending, Keyed{"fill_pending"});
  v.opt_with("doc_size", self.doc_size, Keyed{"doc_size"});
  v.opt_with("rotation", self.rotation, Keyed{"rotation"});
}
void View::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<View> View::deserialize(const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<View>(v, "View", o);
}

// ---- Panels -------------------------------------------------------------------------------

template <class Self, class V>
void Panels::fields(Self& self, V& v) {
  // The first eight have no default when read.
  v.with("layers", self.layers, Keyed{"layers"});
  v.with("history", self.history, Keyed{"history"});
  v.with("properties", self.properties, Keyed{"properties"});
  v.with("color", self.color, Keyed{"color"});
  v.with("navigator", self.navigator, Keyed{"navigator"});
  v.with("toolbar", self.toolbar, Keyed{"toolbar"});
  v.with("options_bar", self.options_bar, Keyed{"options_bar"});
  v.with("status_bar", self.status_bar, Keyed{"status_bar"});
  // From here on a key may be missing when read. A new field added through with instead would make
  // panels stored before it unreadable.
  v.opt_with("brush_settings", self.brush_settings, Keyed{"brush_settings"});
  v.opt_with("character", self.character, Keyed{"character"});
  v.opt_with("toolbar_double", self.toolbar_double, Keyed{"toolbar_double"});
  v.opt_with("dock", self.dock, Keyed{"dock"});
  v.omit_empty("hidden_by_tab", self.hidden_by_tab);
  v.opt_with("rail", self.rail, Keyed{"rail"});
  v.opt_with("menu_bar", self.menu_bar, Keyed{"menu_bar"});
  v.opt_with("gradient_editor", self.gradient_editor, Keyed{"gradient_editor"});
}
void Panels::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<Panels> Panels::deserialize(const json::Value& v, const record::ReadOptions& o) {
  // Missing optional members take the reading defaults, which are those of the record.
  return record::read_fields<Panels>(v, "Panels", o);
}

// ---- DockTabs -----------------------------------------------------------------------------

template <class Self, class V>
void DockTabs::fields(Self& self, V& v) {
  v.opt_with("properties", self.properties, Keyed{"properties"});
  v.opt_with("color", self.color, Keyed{"color"});
  v.opt_with("layers", self.layers, Keyed{"layers"});
  v.opt_with("navigator", self.navigator, Keyed{"navigator"});
  v.opt_with("history", self.history, Keyed{"history"});
  v.opt_with("character", self.character, Keyed{"character"});
}
void DockTabs::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<DockTabs> DockTabs::deserialize(const json::Value& v,
                                               const record::ReadOptions& o) {
  return record::read_fields<DockTabs>(v, "DockTabs", o);
}

// ---- DocWindow ----------------------------------------------------------------------------

template <class Self, class V>
void DocWindow::fields(Self& self, V& v) {
  v("id", self.id);
  v("document", self.document);
  v("view", self.view);
  v("open", self.open);
}
void DocWindow::serialize(Sink& s) const { record::write_fields(s, *this); }

// ---- TransformSession ---------------------------------------------------------------------

TransformMode transform_mode_for_command(std::string_view id) {
  // The menu commands that name a mode; every other one starts the free mode.
  using ModeCommand = std::pair<std::string_view, TransformMode>;
  static constexpr ModeCommand kModes[] = {
      {"edit.transform.skew", TransformMode::Skew},
      {"edit.transform.distort", TransformMode::Distort},
      {"edit.transform.perspective", TransformMode::Perspective},
  };
  // The search compares only the first member of each pair. An id without a match, such as
  // "edit.transform.rotate", yields the end pointer, which must not be dereferenced.
  const auto* at = std::ranges::find(kModes, id, &ModeCommand::first);
  return at != std::end(kModes) ? at->second : TransformMode::Free;
}

template <class Self, class V>
void TransformSession::fields(Self& self, V& v) {
  v.with("session", self.session, Keyed{"session"});
  v.with("layer", self.layer, Keyed{"layer"});
  v.with("rect", self.rect, Keyed{"rect"});
  v.with("quad", self.quad, Keyed{"quad"});
  v.with("pivot", self.pivot, Keyed{"pivot"});
  v.with("interpolation", self.interpolation, Keyed{"interpolation"});
  v.opt_with("warp", self.warp, Keyed{"warp"});
  v.with("selection", self.selection, Keyed{"selection"});
  v.opt_with("target", self.target, Keyed{"target"});
  v.opt_with("path", self.path, Keyed{"path"});
  v.opt_with("made", self.made, Keyed{"made"});
  // Required although it follows optional keys: a session without it is refused, not given the
  // struct's default of Free.
  v.with("mode", self.mode, Keyed{"mode"});
}
void TransformSession::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<TransformSession> TransformSession::deserialize(const json::Value& v,
                                                               const record::ReadOptions& o) {
  return record::read_fields<TransformSession>(v, "TransformSession", o);
}

// ---- CameraRawScopeState ------------------------------------------------------------------

template <class Self, class V>
void CameraRawScopeState::fields(Self& self, V& v) {
  // Keys of several words are camelCase while the members are snake_case, as in samplerTool for
  // sampler_tool. All calls are opt_with, so an empty object reads as the default record.
  v.opt_with("shadows", self.shadows, Keyed{"shadows"});
  v.opt_with("highlights", self.highlights, Keyed{"highlights"});
  v.opt_with("lab", self.lab, Keyed{"lab"});
  v.opt_with("samplerTool", self.sampler_tool, Keyed{"samplerTool"});
  v.opt_with("samplers", self.samplers, Keyed{"samplers"});
  v.opt_with("vectorscope", self.vectorscope, Keyed{"vectorscope"});
  v.opt_with("selectedRegion", self.selected_region, Keyed{"selectedRegion"});
  v.opt_with("redRight", self.red_right, Keyed{"redRight"});
  v.opt_with("hideSkinLine", self.hide_skin_line, Keyed{"hideSkinLine"});
  v.opt_with("floating", self.floating, Keyed{"floating"});
  v.opt_with("floatingRect", self.floating_rect, Keyed{"floatingRect"});
}
void CameraRawScopeState::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<CameraRawScopeState> CameraRawScopeState::deserialize(
    const json::Value& v, const record::ReadOptions& o) {
  return record::read_fields<CameraRawScopeState>(v, "CameraRawScopeState", o);
}

// ---- ColorPanelState ----------------------------------------------------------------------

template <class Self, class V>
void ColorPanelState::fields(Self& self, V& v) {
  v.with("background", self.background, Keyed{"background"});
}
void ColorPanelState::serialize(Sink& s) const { record::write_fields(s, *this); }
record::Result<ColorPanelState> ColorPanelState::deserialize(const json::Value& v,
                                                             const record::ReadOptions& o) {
  return record::read_fields<ColorPanelState>(v, "ColorPanelState", o);
}

// ---- UiState ------------------------------------------------------------------------------

void UiState::post_tool_hint(Tool hinting, std::string text) {
  // The copy into status has to come before the move below, which may leave text empty; shows_hint
  // relies on the two being equal.
  status = text;
  status_is_error = false;
  tool_hint = ToolHint{hinting, std::move(text), false, false};
}

namespace {

// Whether the status line shows the tool's hint, as it was written.
bool shows_hint(const UiState& ui) {
  // The hint's presence is tested first because the rest dereferences it. Its tool is not
  // compared, and the same words written by other code still count as the hint.
  return ui.tool_hint && ui.status == ui.tool_hint->text && ui.status_is_error == ui.tool_hint->error;
}

// The hint leaves the status line, unless something else has been said there since.
void end_hint(UiState& ui) {
  if (shows_hint(ui)) {
    ui.status.clear();
    ui.status_is_error = false;
  }
  // The record goes even when another text has taken the line, so a "Saved" written over the hint
  // stays and no later gesture clears it.
  ui.tool_hint.reset();
}

}  // namespace

// The status is copied because ui_ is a reference whose content changes during the scope; the
// UiState has to outlive this object. before_hint_ is taken now, as the hint may be gone by the
// end.
ToolStatus::ToolStatus(UiState& ui, Tool tool)
    : ui_(ui), tool_(tool), before_(ui.status), before_error_(ui.status_is_error), before_hint_(shows_hint(ui)) {}

ToolStatus::~ToolStatus() {
  // A hint posted within the scope already matches the line, so it keeps its own tool and
  // gesture_began.
  if (ui_.status.empty() || shows_hint(ui_)) return;
  // A hint that ended in the scope and was written again, word for word, is the tool's text
  // again.
  const bool written = ui_.status != before_ || ui_.status_is_error != before_error_ || before_hint_;
  // If the scope began with the hint "Click", and the code ended it and wrote "Click" again, text
  // and flag equal the saved ones and only before_hint_ makes written true. A plain "Saved" left
  // alone gives false and does not become a hint. The new record replaces any earlier one and
  // waits for a fresh press.
  if (written) ui_.tool_hint = UiState::ToolHint{tool_, ui_.status, false, ui_.status_is_error};
}

// For a hint posted in mid-drag, that drag's release finds gesture_began false and does nothing;
// the next press sets it, and the release after that ends the hint.
void UiState::tool_hint_gesture(bool press) {
  if (!tool_hint) return;
  if (press) {
    tool_hint->gesture_began = true;
  } else if (tool_hint->gesture_began) {
    end_hint(*this);
  }
}

void UiState::end_tool_hint_of_other_tool() {
  if (tool_hint && tool_hint->tool != tool) end_hint(*this);
}

std::uint64_t UiState::open_dialog(DialogKind kind, json::Object fields) {
  // Ids start at 1 and are not reused when a dialog closes. Keep the id rather than the entry's
  // address, since a later push_back may move the entries.
  const std::uint64_t id = next_dialog_id++;
  dialogs.push_back(Dialog{id, kind, std::move(fields)});
  return id;
}

void UiState::remember_group_tool() {
  // A tool already listed keeps its place, so the order tells when it became its group's choice,
  // not when it was last used.
  if (std::find(group_tools.begin(), group_tools.end(), tool) != group_tools.end()) return;
  const char letter = key(tool);
  // Erasing before appending keeps one entry per letter. If A and B share a letter and C has
  // another, [A, C] with B current becomes [C, B].
  std::erase_if(group_tools, [&](Tool t) { return key(t) == letter; });
  group_tools.push_back(tool);
}

json::Object UiState::new_document_fields() {
  // Each call builds a new object, so edits in one dialog do not reach the next. The name is fixed
  // and does not count up.
  return json::Object{{"name", "Untitled-1"}, {"width", 1920}, {"height", 1080},
                      {"mode", "rgb"},        {"depth", 8},     {"background", "white"}};
}

}  // namespace brevanto::interface
