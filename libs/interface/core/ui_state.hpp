// The interface state the application core reads and writes: the current tool and the
// options of every tool, the status line, layer-mask targeting, the Paths panel entry, the
// per-document views, the screen mode, panel visibility and dock tabs, the Timeline window,
// the transform in progress and the dialog stack. The panels, tools and dialogs that own
// the rest of the interface state add their fields here as they arrive.
//
// The small records other parts exchange as JSON (Panels, DockTabs, View, DocWindow,
// TransformSession, CameraRawScopeState, ColorPanelState) write objects and read objects
// or lists of their fields in declaration order; a reading failure names the record and
// the key, and produces no partial record.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record_fwd.hpp"
#include "doc/model/ids.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/core/state/preset_ui.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ui/docking/model.hpp"

namespace brevanto::interface {

// The view of one open document.
struct View {
  std::array<float, 2> center{0.0f, 0.0f};  // document pixels
  std::array<std::uint32_t, 2> doc_size{0, 0};
  float zoom = 1.0f;
  float rotation = 0.0f;  // degrees
  bool fit_pending = true;   // fit the document to the view on the next draw
  bool fill_pending = false;
  std::array<std::uint8_t, 2> extra{0, 0};  // carried along unchanged, never stored

  bool operator==(const View&) const = default;
  // "zoom", "center", "fit_pending", "fill_pending", "doc_size", "rotation"; every key
  // optional when read.
  void serialize(Sink& s) const;
  static record::Result<View> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Which panels and bars are shown. The first eight are required when read; the others
// default as below when missing. `hidden_by_tab` holds the toolbar, options bar and dock
// visibility that "Show/Hide All Panels" saved, and is written only when present.
struct Panels {
  bool layers = true;
  bool history = false;
  bool properties = true;
  bool color = true;
  bool navigator = false;
  bool toolbar = true;
  bool options_bar = true;
  bool status_bar = true;
  bool brush_settings = false;
  bool character = false;
  bool toolbar_double = false;
  bool dock = true;
  std::optional<std::array<bool, 3>> hidden_by_tab;
  bool rail = true;
  bool menu_bar = true;
  bool gradient_editor = false;

  bool operator==(const Panels&) const = default;
  void serialize(Sink& s) const;
  static record::Result<Panels> deserialize(const json::Value& v,
                                            const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The selected tab of each dock group; every key defaults to 0.
struct DockTabs {
  std::uint32_t properties = 0;
  std::uint32_t color = 0;
  std::uint32_t layers = 0;
  std::uint32_t navigator = 0;
  std::uint32_t history = 0;
  std::uint32_t character = 0;

  bool operator==(const DockTabs&) const = default;
  void serialize(Sink& s) const;
  static record::Result<DockTabs> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// An extra document window.
struct DocWindow {
  std::uint64_t id = 0;
  std::uint64_t document = 0;
  View view;
  bool open = true;

  bool operator==(const DocWindow&) const = default;
  void serialize(Sink& s) const;
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// How the layer of a transform session came into being when it was made for the session.
enum class MadeLayer : std::uint8_t { Copy, Place };
// The handle behaviour of a transform session.
enum class TransformMode : std::uint8_t { Free, Skew, Distort, Perspective };
// The mode a transform command starts in: "edit.transform.skew", ".distort" and
// ".perspective" their own (exact, case-sensitive), every other command Free.
TransformMode transform_mode_for_command(std::string_view id);

// A Free Transform or Warp in progress. Every key is always written; the optional ones as
// null when absent. The warp settings and mesh are carried in their stored form until the
// warp tool's own record arrives.
struct TransformSession {
  std::uint64_t session = 0;
  std::uint64_t layer = 0;
  std::array<double, 4> rect{0.0, 0.0, 0.0, 0.0};
  std::array<std::array<double, 2>, 4> quad{};
  std::array<double, 2> pivot{0.0, 0.0};
  std::string interpolation;
  std::optional<json::Value> warp;
  bool selection = false;
  std::optional<json::Value> target;
  std::optional<json::Value> path;
  std::optional<MadeLayer> made;
  TransformMode mode = TransformMode::Free;

  bool operator==(const TransformSession&) const = default;
  void serialize(Sink& s) const;
  static record::Result<TransformSession> deserialize(const json::Value& v,
                                                      const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The scopes of the raw development dialog; every field defaults when missing.
// The Artboard tool's drag from its press to its release: a new board drawn (Create), a
// board moved (Move) or the current board resized by a handle (Resize). Points in document
// pixels; rectangles x0, y0, x1, y1 half-open.
struct ArtboardDrag {
  enum class Kind : std::uint8_t { Create = 0, Move = 1, Resize = 2 };
  Kind kind = Kind::Create;
  std::int8_t h = 0, v = 0;  // the handle's sides: -1 left or top, 1 right or bottom, 0 neither
  std::array<double, 2> start{0.0, 0.0};
  LayerId artboard{};
  std::array<double, 2> press{0.0, 0.0};
  std::array<double, 2> current{0.0, 0.0};
  std::array<std::int64_t, 4> initial{0, 0, 0, 0};
};

struct CameraRawScopeState {
  bool shadows = false;
  bool highlights = false;
  bool lab = false;
  bool sampler_tool = false;
  std::vector<std::array<float, 2>> samplers;
  bool vectorscope = false;
  bool selected_region = false;
  bool red_right = false;
  bool hide_skin_line = false;
  bool floating = false;
  std::optional<std::array<float, 4>> floating_rect;

  bool operator==(const CameraRawScopeState&) const = default;
  void serialize(Sink& s) const;
  static record::Result<CameraRawScopeState> deserialize(const json::Value& v,
                                                         const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The Color panel edits the background colour instead of the foreground; required when read.
struct ColorPanelState {
  bool background = false;

  bool operator==(const ColorPanelState&) const = default;
  void serialize(Sink& s) const;
  static record::Result<ColorPanelState> deserialize(const json::Value& v,
                                                     const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Which host draws a dialog of the stack.
enum class DialogKind : std::uint8_t { NewDocument, About, Command, Error, LayerStyle };

// One modal dialog. Keys of `fields` that begin with two underscores belong to the
// interface (owner, title, flags); the rest are the parameters of the command it runs.
struct Dialog {
  std::uint64_t id = 0;
  DialogKind kind = DialogKind::Command;
  json::Object fields;
  bool operator==(const Dialog&) const = default;
};

// What the menus read of the view, the tools and the panels beside the flags above and
// the current tool and transform session of the interface state. Each
// owner (the view commands, the tools, the workspaces, the type panels) keeps its field.
// View > Snap To: what canvas drags may snap to (Slices is kept for the menu; the canvas
// does not consult it).
struct SnapTo {
  bool guides = true, grid = true, layers = true, slices = true, document_bounds = true;
  bool operator==(const SnapTo&) const = default;
};

// View > Extras and the View > Show items beside the grid, the guides, the pixel grid and
// the smart guides (their own flags below), and the Type menu's font preview size and
// language options (window/menus/view_menu.hpp). Extras off hides every Show item the canvas
// draws.
struct ViewSettings {
  bool extras = true;
  bool layer_edges = false, selection_edges = true, target_path = true, brush_preview = true, slices = true,
       notes = true, mesh = false, edit_pins = true, count = true, canvas_guides = true, artboard_guides = true;
  bool middle_eastern_composer = false;
  bool pixel_art_preview = false;  // View › Pixel Art Preview
  std::string font_preview_size = "medium";
  std::string language_features = "defaultFeatures";
};

struct MenuFacts {
  bool snap = true;
  ViewSettings view;
  SnapTo snap_to;
  // View > Extras and View > Show > Smart Guides together show the moved bounds' smart
  // guides (both are on by default).
  bool smart_guides = true;
  bool rulers = false;
  bool grid = false;
  bool guides = true;
  bool pixel_grid = true;  // View > Show > Pixel Grid
  bool lock_guides = false;
  bool lock_slices = false;
  bool modifier_keys_panel = false;
  bool glyphs_panel = false;
  // The type-styles window: none when hidden, else its tab ("character" or "paragraph").
  std::optional<std::string> type_styles_tab;
  std::string workspace = "Essentials";  // the current workspace's name
  std::string pixel_aspect = "square";   // "custom:…" for a custom ratio
  std::vector<DocId> image_assets;       // documents generating image assets
  // The type tool's editing session on the canvas, and whether its selected range is
  // not empty.
  bool editing_text = false;
  bool text_selected = false;
  std::uint32_t pen_points = 0;  // points of the pen path being drawn
};

// The tab the Brush Settings window shows.
enum class BrushSettingsTab : std::uint8_t { Brushes, Settings };

// The themes; the theme value is an index into this list, the preference stores the name.
inline constexpr std::array<std::string_view, 12> kThemes{
    "pro",     "proMedium",   "proLightGray", "proLight",      "studio",     "studioLight",
    "classic", "adwaita",     "adwaitaDark",  "solarizedDark", "breezeLight", "breezeDark"};

// A transient notice waiting or showing; `shown_at` is the toolkit time of the first frame
// that drew it (negative before).
// The title and lines are looked up in the translation catalogue when drawn and their
// "{name}" placeholders filled from `placeholders`; texts already translated or assembled
// have no entry and show as they are. A notice with a dismiss key records the key in the
// preferences' "dialogs" map when the user dismisses it, and is kept before others when
// the queue is full.
struct Notice {
  std::string title;
  std::string body;  // the lines, separated by line breaks
  int level = 0;     // 1: a failure
  double shown_at = -1.0;
  std::uint64_t id = 0;
  std::vector<std::pair<std::string, std::string>> placeholders;
  std::optional<std::string> dismiss_key;
};

// One saved custom pixel aspect ratio (0.1 to 10 as a 32-bit value); names are unique.
struct CustomPar {
  std::string name;
  float ratio = 1.0f;
  bool operator==(const CustomPar&) const = default;
};

// The shell dialogs' state: the custom pixel aspect ratios of this run (never written to a
// file) and the one small dialog open at a time, as its kind ("newWorkspace",
// "deleteWorkspace", "customPar", "preview32", "extrasOptions") and the JSON state it edits.
// The Modifier Keys window's visibility is MenuFacts::modifier_keys_panel, its latched keys
// the canvas tools' own (display/canvas_state/tool_state.hpp).
struct ShellUi {
  std::vector<CustomPar> custom_pars;
  std::optional<std::pair<std::string, json::Object>> dialog;
};

// The screen modes in the order "view.screenMode.cycle" goes through them.
inline constexpr std::array<std::string_view, 3> kScreenModes{"standard", "fullScreenWithMenuBar", "fullScreen"};

// The open Stroke Options popup (at most one in the interface): the shape layer whose
// stroke it edits (none for the tool options), the key of the button that shows it, the
// working copy it edits and the options the host showed, replaced by the draft whenever a
// change is handed back.
struct StrokeEditor {
  std::optional<std::pair<DocId, LayerId>> target;
  std::string key;
  StrokeOptions draft;
  StrokeOptions original;
  bool operator==(const StrokeEditor&) const = default;
};

struct UiState {
  // The current tool, and the brush-type tool the session's brush was last set for.
  Tool tool = Tool::Brush;
  Tool brush_tool = Tool::Brush;
  // How the selection tools combine: 0 new, 1 add, 2 subtract, 3 intersect.
  std::uint8_t selection_mode = 0;
  // The brush remembered per brush-type tool (in its stored form until the brush engine).
  std::vector<std::pair<Tool, json::Value>> tool_brushes;
  // The last-chosen tool of each shortcut-letter group, oldest first.
  std::vector<Tool> group_tools;
  ToolOptions tool_options;
  std::uint64_t next_dialog_id = 1;
  DockTabs dock_tabs;
  // The fixed dock's layout: group order, tab order, hidden tabs, collapsed groups, heights.
  dock::DockLayout dock_layout;
  // The heights the fixed dock drew its shown groups at in its last frame (never stored): the
  // docking layout made from the fixed dock keeps them, so that no group moves when the dock
  // changes over to it.
  std::map<dock::Group, float> dock_drawn_heights;
  // The docking layout of the dock panels, which replaces the fixed dock once the first
  // docking change made it (absent: the fixed dock is drawn); the remembered places of its
  // hidden panels; the panels of its collapsed groups (no order, no repeats); the panel the
  // dock brings into view on its next frame; a stored layout that was refused, kept as it
  // was stored so that the next save does not lose it; likewise the remembered places that
  // did not read (an object of them by panel key, or the whole stored value when it is no map).
  std::optional<ui::docking::Layout> docking;
  ui::docking::Locations docking_hidden;
  std::vector<std::string> docking_collapsed;
  std::optional<std::string> docking_focus;
  json::Value docking_rejected;
  json::Value docking_hidden_rejected;
  // Raised by one whenever a workspace or a stored dock arrangement is applied.
  std::uint64_t workspace_generation = 0;
  std::vector<DocWindow> windows;
  std::optional<TransformSession> transform;
  std::optional<ArtboardDrag> artboard_drag;
  ColorPanelState color_panel;
  std::uint8_t crop_overlay_orientation = 0;  // 0 to 3
  // The last aligned pattern stamp's phase, carried to the next stroke; empty at start and
  // never stored. (The clone tools' source lives in the session's clone source slots.)
  std::optional<std::array<float, 2>> pattern_phase;

  std::string status;  // the status line
  // The Pro status bar's chosen readout (window/bars/status_readouts.hpp), "dimensions" at
  // every start; never stored.
  std::string status_readout = "dimensions";
  bool status_is_error = false;
  // A tool's text on the status line (what to do next with it, why its gesture did nothing,
  // or the error of the command it ran): it ends with the next gesture on the canvas or when
  // another tool is chosen (`post_tool_hint`, `ToolStatus`, `tool_hint_gesture`,
  // `end_tool_hint_of_other_tool`).
  struct ToolHint {
    Tool tool = Tool::Brush;
    std::string text;
    bool gesture_began = false;  // a press on the canvas came after the hint
    bool error = false;          // the text was written as an error
  };
  std::optional<ToolHint> tool_hint;
  bool mask_targeted = false;
  bool vector_mask_targeted = false;
  std::optional<LayerId> mask_target_layer;
  std::optional<StrokeEditor> stroke_editor;
  // The Layers panel's kind filter: kind keys ("pixel", "adjustment", "type", "shape",
  // "smart"); the list shows only layers of these kinds while it is not empty.
  std::vector<std::string> layer_kind_filter;
  std::string paths_selection;  // "work", "layer" or empty
  // One view per open document, in session order.
  std::vector<View> views;
  // The recent-files list as shown: the first stored entries, at most the effective limit
  // (files/recent_files/recent_files.hpp).
  std::vector<std::string> recent_files;
  // The Home request: the start screen shows while the number of open documents still
  // equals the count stored with it, so opening or closing a document ends it.
  bool home_shown = false;
  std::size_t home_doc_count = 0;
  // Files cannot be dropped on the window (the start screen names paste instead).
  bool file_drop_unavailable = false;
  // The cached painting-symmetry guide, owned by the painting tools; dropped when the
  // symmetry changes.
  std::shared_ptr<const void> symmetry_guide;
  std::uint8_t theme = 1;  // index into kThemes ("proMedium")
  // The selected tab of the dock group of the Color, Swatches, Gradients and Patterns
  // panels (its order depends on the theme; 4 and above: another tab of the group).
  std::uint32_t color_group_tab = 0;
  std::string screen_mode = "standard";  // "standard", "fullScreenWithMenuBar", "fullScreen"
  Panels panels;
  MenuFacts menu_facts;
  bool timeline_open = false;
  BrushSettingsTab brush_settings_tab = BrushSettingsTab::Settings;
  // The section the Brush Settings window shows (0..12; more shows 12).
  std::uint32_t brush_section = 0;
  bool palette_open = false;  // the command palette
  bool timeline_playing = false;
  double timeline_last_advance = 0.0;  // input time in seconds
  // The dialog stack, bottom first; the last entry is on top.
  std::vector<Dialog> dialogs;
  // Transient notices, oldest first.
  std::vector<Notice> notices;
  ShellUi shell;
  // The documents already told that their canvas redraw was slow on the CPU.
  std::vector<std::uint64_t> slow_refresh_docs;
  // The id the next notice gets, and whether the pointer was over the notice stack in the
  // previous frame.
  std::uint64_t notice_counter = 0;
  bool notice_hovered = false;
  // The displays already told that their profile is not used, with the reason they were
  // told; each pair is told once per run.
  std::vector<std::pair<std::uint32_t, std::string>> monitor_noticed;
  // The preset panels' shared record (thumbnail sizes, open groups, selections, rename).
  PresetUi presets;
  // What the New Guide Layout dialog opens with: the initial layout until an OK replaces it
  // with the confirmed record (never stored on disk).
  json::Value guide_layout_defaults = json::Value(json::Object{{"columns", 8}, {"gutter", 20}, {"rows", 0},
                                                                 {"rowGutter", 0}, {"margin", 0},
                                                                 {"centerColumns", false}, {"clearExisting", false}});

  // Pushes a dialog with the next id on top of the stack and answers the id.
  std::uint64_t open_dialog(DialogKind kind, json::Object fields);
  // Puts a tool's hint on the status line (not as an error); it stands until the end of the
  // next gesture that begins on the canvas, or until another tool is chosen, whichever
  // comes first. A status written over it meanwhile is left alone when the hint ends.
  void post_tool_hint(Tool tool, std::string text);
  // The canvas's pointer events: a press begins a gesture, its release ends the hint
  // posted before the press.
  void tool_hint_gesture(bool press);
  // Once per frame: the hint of a tool that is no longer the current one ends.
  void end_tool_hint_of_other_tool();
  // Records the current tool as its letter group's last choice (the tools without a letter
  // being one group): nothing when it is already there, else the group's entry is dropped
  // and the tool appended.
  void remember_group_tool();
  // The New Document dialog's starting values.
  static json::Object new_document_fields();
};

// While it lives, what a tool's own code writes on the status line is that tool's text (the
// canvas's tool input, the current tool's options row): a text written then, a command's
// error as well as a message, is kept as the tool's hint when the scope ends, so that it goes
// as a hint does, with the next gesture or when another tool is chosen. A text the code posted
// as a hint itself stays as posted; a status left as it was stays what it was.
class ToolStatus {
 public:
  ToolStatus(UiState& ui, Tool tool);
  ~ToolStatus();
  ToolStatus(const ToolStatus&) = delete;
  ToolStatus& operator=(const ToolStatus&) = delete;

 private:
  UiState& ui_;
  Tool tool_;
  std::string before_;
  bool before_error_;
  bool before_hint_;  // the status was a tool's hint when the scope began
};

}  // namespace brevanto::interface
