/*
 * Draws the list of a document's channels with their eyes, thumbnails, names and shortcuts, plus a
 * button bar, a context menu and in-place renaming. On each pass show() derives plain row records
 * from the document and the view state with shown_rows(), and draw_row() paints them and turns
 * clicks into queued entries. Drawing code does not change the document: it appends an id with
 * JSON parameters to a shared Pending list, which run_pending() executes once the panel has been
 * drawn. The open menu and the rename text live in the UI context's temporary memory between
 * passes, and their presence there is what keeps the menu or the field on screen.
 */
#include "interface/panels/channels_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/thumbnails.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::channels_panel {

namespace {
namespace channels_panel_impl {

using Kind = Row::Kind;

// One id serves three uses: the key of the stored Menu, the id of the menu's area, and the base
// from which the submenu's id is derived.
const ui::Id kMenuId = ui::Id::from_salt("channels-panel-menu");
// context_menu() computes the menu's height from these two numbers before drawing, so entries must
// be drawn at exactly these heights or the computed size no longer fits the content.
constexpr float kMenuRow = 22.0f, kMenuSeparator = 7.0f;

json::Value object(std::initializer_list<std::pair<const std::string, json::Value>> members) {
  return json::Value(json::Object(members));
}
// A null layer becomes a default-constructed JSON value, so callers can pass the active layer
// without testing it first.
json::Value layer_value(const Layer* l) {
  return l ? json::Value(static_cast<unsigned long long>(l->id.value)) : json::Value();
}

// The names a document's colour mode shows: the composite, then the colour channels.
struct ModeNames {
  std::string_view composite;
  std::vector<std::string_view> channels;
};
// The three gray-like modes have a single channel, and shown_rows() gives no separate colour rows
// below two channels, so they show the composite alone. Multichannel falls through to the RGB
// names, but shown_rows() skips composite and colour rows for that mode, so those names are not
// displayed.
ModeNames mode_names(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return {"Gray", {"Gray"}};
    case ColorMode::Cmyk: return {"CMYK", {"Cyan", "Magenta", "Yellow", "Black"}};
    case ColorMode::Lab: return {"Lab", {"Lightness", "a", "b"}};
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return {"RGB", {"Red", "Green", "Blue"}};
}

// The open context menu: its row, the document it belongs to, where it opened, and the
// open submenu (0 none, 1 colours, 2 opacities) with its anchor and last drawn rectangle.
struct Menu {
  Row row;
  DocId doc;
  ui::Vec2 pos;
  std::uint8_t sub = 0;
  ui::Rect sub_anchor;  // the submenu entry's row
  // Empty until the submenu has been drawn once. It then supplies the width for the next placement
  // and the region where a press does not close the menu.
  ui::Rect sub_rect;
};

// The document id is part of the key because alpha rows are identified by index alone: without it,
// channel 0 of two documents would share one rename buffer.
ui::Id rename_key(DocId doc, const Row& row) {
  return ui::Id::from_salt("chan-rename").with(doc.value).with(json::write_compact(row.reference()));
}

// Strips blanks at both ends, so "  Sky 1 " becomes "Sky 1", and text made only of blanks becomes
// empty. The last search cannot fail, because a non-blank character has already been found.
std::string trimmed(std::string_view s) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  const auto first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(kBlank) - first + 1));
}

// Starts the rename of an alpha row with its current name; the field starts afresh.
void start_rename(ui::Context& ctx, DocId doc, std::uint32_t index, const std::string& name) {
  panels::forget_idle_text_edit(ctx);
  // Storing the buffer is what opens the field: rename_field() draws nothing for a row whose key
  // has no text.
  ctx.memory().insert_temp(rename_key(doc, Row{Row::Kind::Alpha, index}), name);
}

// Removing the stored state is the whole of closing. A Menu pointer fetched earlier must not be
// used after this, which is why callers copy the state or fetch it again.
void close_menu(ui::Context& ctx) { ctx.memory().remove_temp<Menu>(kMenuId); }

void separator(ui::Ui& ui, float width) {
  const ui::Rect r = ui.allocate({width, kMenuSeparator}, ui::Sense::hover()).rect;
  // Rounding and then adding half a pixel puts the one-pixel line on a pixel's centre, so it is
  // not smeared over two rows.
  const float y = std::round(r.center().y) + 0.5f;
  ui.paint().line({r.min.x + 4, y}, {r.max.x - 4, y}, 1, Tokens::get(ui.ctx()).separator);
}

// The width menu rows are drawn at: the area's width, at least 210 points.
float menu_width(ui::Ui& ui) { return std::max(210.0f, ui.available_rect().width()); }

// A submenu entry: a row with a chevron that opens submenu `which` beside it while the
// pointer is over it or after a click.
void submenu_entry(ui::Ui& ui, std::string_view label, std::uint8_t which) {
  ui::Context& ctx = ui.ctx();
  const float w = menu_width(ui);
  // Taken before menu_row() draws, since the available rectangle moves on once the row has been
  // placed.
  const ui::Rect at = ui::Rect::from_min_size(ui.available_rect().min, {w, kMenuRow});
  const bool chosen = canvas_popup::menu_row(ui, label, w, kMenuRow, true, false);
  const Tokens tk = Tokens::get(ctx);
  ui::Painter p = ui.paint();
  icons::paint(p, {{at.max.x - 16, at.min.y + 4}, {at.max.x - 4, at.max.y - 4}}, "chevron-right", tk.text_secondary, 10);
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  // This can be null in the middle of a pass: an item drawn just above may have been chosen and
  // have closed the menu.
  Menu* m = ctx.memory().get_temp<Menu>(kMenuId);
  // The inequality keeps a hovered entry from resetting its own submenu on each pass. A switch
  // clears sub_rect, so the new submenu is not placed with the width of the previous one.
  if (m && (chosen || (pointer && at.contains(*pointer))) && m->sub != which) {
    m->sub = which;
    m->sub_rect = {};
  }
  if (m && m->sub == which) m->sub_anchor = at;  // the menu may have moved
}

// The open submenu's items in a foreground area at its anchor.
void submenu(ui::Ui& ui, Pending& pending, const json::Value& reference, std::uint8_t which) {
  ui::Context& ctx = ui.ctx();
  // Reads the anchor that submenu_entry() stored just before, so the entry has to be drawn ahead
  // of its submenu in the same pass.
  Menu* m = ctx.memory().get_temp<Menu>(kMenuId);
  if (!m || m->sub != which) return;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kColors{{
      {"Red", "#ff0000"}, {"Green", "#00c000"}, {"Blue", "#0050ff"},
      {"Cyan", "#00d0e0"}, {"Magenta", "#e000c0"}, {"Yellow", "#f0d000"}}};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  // Right of its entry, or left of it where the screen ends.
  // (An area's first pass measures it small: its rows are at least 210 points wide.)
  const float width = std::max(226.0f, m->sub_rect.width());
  const float right = m->sub_anchor.max.x + 2;
  // With an entry from x 1660 to 1890 on a screen 1920 wide, the right side would span 1892 to
  // 2118, so the submenu goes to 1660 - 2 - 226 = 1432 instead.
  options.fixed_pos = ui::Vec2{right + width > ImGui::GetIO().DisplaySize.x ? m->sub_anchor.min.x - 2 - width : right,
                               m->sub_anchor.min.y};
  options.frame = true;
  const ui::Response area = ui.area(kMenuId.with("sub"), options, [&](ui::Ui& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::Dummy(ImVec2(120.0f, 0.0f));
    // Builds the parameters of "channel.options": the channel plus the one property being changed.
    // if_object() can be dereferenced because object() has just made an object.
    auto with = [&](std::string_view key, json::Value v) {
      json::Value p = object({{"channel", reference}});
      p.if_object()->emplace(std::string(key), std::move(v));
      return p;
    };
    if (which == 1)
      for (const auto& [label, value] : kColors) item(body, pending, label, "channel.options", with("color", json::Value(value)));
    else
      for (const int pct : {25, 50, 75, 100})
        item(body, pending, std::to_string(pct) + "%", "channel.options", with("opacity", json::Value(pct)));
    ImGui::PopStyleVar();
  });
  // Fetched again instead of reusing m, because choosing an item inside the area removes the
  // stored menu and leaves m dangling.
  if (Menu* still = ctx.memory().get_temp<Menu>(kMenuId)) still->sub_rect = area.rect;
}

// The menu's entries for the row, in order.
void menu_entries(ui::Ui& ui, const Document& doc, const Layer* active, const Row& row, Pending& pending) {
  const json::Value ref = row.reference();
  const float w = menu_width(ui);
  const auto on_channel = [&](std::string_view key = "channel") { return object({{std::string(key), ref}}); };
  switch (row.kind) {
    case Kind::Composite:
    case Kind::Color: item(ui, pending, "Duplicate Channel", "channel.duplicate", on_channel()); break;
    case Kind::QuickMask:
      item(ui, pending, "Exit Quick Mask", "select.editInQuickMaskMode", object({{"on", json::Value(false)}}));
      indicates_items(ui, pending, ref, doc.quick_mask && doc.quick_mask->indicates == ColorIndicates::SelectedAreas);
      overlay_colors(ui, pending, ref);
      break;
    case Kind::Alpha: {
      // An index past the end skips the channel's own entries, while the general entries after the
      // switch are still drawn.
      if (row.index >= doc.channels.size()) break;
      const AlphaChannel& ch = doc.channels[row.index];
      item(ui, pending, "Duplicate Channel", "channel.duplicate", on_channel());
      item(ui, pending, "Delete Channel", "channel.delete", on_channel());
      // Passes the bare reference rather than an object: for an alpha row that is its index as a
      // number, the form rename_channel() reads.
      item(ui, pending, "Rename Channel…", "ui.renameChannel", ref);
      separator(ui, w);
      if (ch.spot) {
        item(ui, pending, "Merge Spot Channel", "channel.mergeSpot", on_channel());
        item(ui, pending, "Convert to Alpha Channel", "channel.options",
             object({{"channel", ref}, {"indicates", json::Value("masked")}}));
      } else {
        indicates_items(ui, pending, ref, ch.indicates == ColorIndicates::SelectedAreas);
        overlay_colors(ui, pending, ref);
      }
      break;
    }
    case Kind::LayerMask:
      // The label follows the mask's current state, but the command is sent with the same empty
      // parameters either way.
      item(ui, pending, active && active->mask && !active->mask->enabled ? "Enable Layer Mask" : "Disable Layer Mask",
           "layer.layerMask.enabled", json::Value(json::Object{}));
      item(ui, pending, "Delete Layer Mask", "layer.layerMask.delete", json::Value(json::Object{}));
      break;
  }
  // These four items and two separators follow for each kind of row, and context_menu() counts
  // them in its height. Adding or removing one here means changing the count there.
  separator(ui, w);
  item(ui, pending, "New Channel…", "channel.new", json::Value(json::Object{}));
  item(ui, pending, "New Spot Channel…", "channel.newSpot", json::Value(json::Object{}));
  separator(ui, w);
  item(ui, pending, "Split Channels", "channel.split", json::Value(json::Object{}));
  item(ui, pending, "Merge Channels…", "channel.merge", json::Value(json::Object{}));
}

// The open context menu, if its row still exists in the active document.
void context_menu(ui::Ui& ui, const Document& doc, const Layer* active, const std::vector<Shown>& rows,
                  Pending& pending) {
  ui::Context& ctx = ui.ctx();
  const Menu* open = ctx.memory().get_temp<Menu>(kMenuId);
  if (!open) return;
  // A copy, because choosing an item removes the stored menu while menu_entries() is still reading
  // the row.
  const Menu m = *open;
  // The menu refers to its row by kind and index, so it is dropped when another document becomes
  // active or no listed row matches any longer.
  if (m.doc != doc.id || std::ranges::none_of(rows, [&](const Shown& s) { return s.row == m.row; }) ||
      ctx.input().key_pressed(ui::Key::Escape)) {
    close_menu(ctx);
    return;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  const ui::Rect visible = work_area::visible_rect(ctx);
  // The tallest the content may be before it scrolls. With a visible height of 200 and a vertical
  // padding of 8 the limit is 200 - 16 - 10 = 174, and the floor of 120 keeps the menu usable in a
  // very low window.
  const float limit = std::max(120.0f, visible.height() - 2 * style.WindowPadding.y - 10);
  // Every entry is a row of kMenuRow or a separator of kMenuSeparator: the content's
  // height is known before it is drawn.
  const bool spot = m.row.kind == Kind::Alpha && m.row.index < doc.channels.size() && doc.channels[m.row.index].spot;
  // Counts the entries menu_entries() draws for the row itself. A plain alpha row has duplicate,
  // delete, rename, two "indicates" items and two submenu entries, which makes 7; a spot channel
  // replaces the last four with two, which makes 5. Both functions must change together.
  const int own = m.row.kind == Kind::Alpha       ? (spot ? 5 : 7)
                  : m.row.kind == Kind::QuickMask ? 5
                  : m.row.kind == Kind::LayerMask ? 2
                                                  : 1;
  // For a plain alpha row this gives (7 + 4) * 22 + 3 * 7 = 263 points. Alpha rows have a third
  // separator, between their channel commands and their options.
  const float height = static_cast<float>(own + 4) * kMenuRow +
                       static_cast<float>(m.row.kind == Kind::Alpha ? 3 : 2) * kMenuSeparator;
  // Its size is known too, so it is placed inside the screen from its first pass.
  const ui::Vec2 size{230 + 2 * style.WindowPadding.x, std::min(height, limit) + 2 * style.WindowPadding.y};
  ui::AreaOptions options;
  options.order = ui::Order::Foreground;
  options.fixed_pos = canvas_popup::place({m.pos.x, m.pos.y}, size, visible);
  options.frame = true;
  options.constrain = false;
  (void)ui.area(kMenuId, options, [&](ui::Ui& body) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild("channels-menu-scroll", ImVec2(230.0f, std::min(height, limit)), false, ImGuiWindowFlags_NoBackground);
    {
      // Wraps the child window that BeginChild() has just made current. Drawing through body
      // instead would address the outer window, which does not scroll.
      ui::Ui inner(body.ctx(), ImGui::GetCurrentWindow());
      menu_entries(inner, doc, active, m.row, pending);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
  });
  const Menu* now = ctx.memory().get_temp<Menu>(kMenuId);
  if (!now) return;  // an item was chosen
  // The submenu lies outside the menu's rectangle, so a press has to miss both before the menu
  // closes. With no submenu open, the menu's rectangle alone decides.
  const bool outside_sub = now->sub == 0 || canvas_popup::outside_pressed(ctx, kMenuId, now->sub_rect);
  if (outside_sub && canvas_popup::outside_pressed(ctx, kMenuId, ui::Rect::from_min_size(*options.fixed_pos, size)))
    close_menu(ctx);
}

// The rename field of an alpha row while its buffer exists; a commit queues
// "channel.rename".
void rename_field(ui::Ui& ui, const Document& doc, const Shown& s, ui::Rect row, float name_x, Pending& pending) {
  ui::Context& ctx = ui.ctx();
  const ui::Id key = rename_key(doc.id, s.row);
  const std::string* buffer = ctx.memory().get_temp<std::string>(key);
  if (!buffer || s.row.kind != Kind::Alpha || s.row.index >= doc.channels.size()) return;
  // The widget edits this local copy. The stored buffer is replaced or removed further down,
  // depending on how the pass ends.
  std::string text = *buffer;
  const float cy = row.center().y;
  // Stops 36 points short of the row's end, leaving the shortcut text visible, and stays at least
  // 23 points wide in a narrow panel.
  const ui::Rect rect{{name_x - 3, cy - 11}, {std::max(row.max.x - 36, name_x + 20), cy + 11}};
  // The row has already reserved its space, and the field is laid over it. Restoring the cursor
  // afterwards keeps the field from pushing the following rows down.
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
  ImGui::SetNextItemWidth(rect.width());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4.0f, std::max(0.0f, (rect.height() - ImGui::GetFontSize()) / 2)));
  const ui::Response f = ui.text_edit("##chan-rename-" + json::write_compact(s.row.reference()), text);
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(keep);
  // Asks for focus until the field has it, but not in the pass that loses it, so that clicking
  // elsewhere ends the edit instead of being undone.
  if (!f.has_focus && !f.lost_focus) ctx.request_focus(f.id);
  const ui::InputState& in = ctx.input();
  const std::string& old = doc.channels[s.row.index].name;
  // Tested before lost_focus, so a pass that reports both discards the text instead of committing
  // it.
  if (in.key_pressed(ui::Key::Escape)) {
    ctx.memory().remove_temp<std::string>(key);
  } else if (in.key_pressed(ui::Key::Enter) || f.lost_focus) {
    ctx.memory().remove_temp<std::string>(key);
    // Blank text ends the edit without a command, and so does unchanged text. Otherwise the
    // trimmed form is what gets sent.
    const std::string t = trimmed(text);
    if (!t.empty() && text != old)
      pending.emplace_back("channel.rename", object({{"channel", s.row.reference()}, {"name", json::Value(t)}}));
  } else {
    // Keeps what was typed for the next pass, which starts again from the stored buffer.
    ctx.memory().insert_temp(key, std::move(text));
  }
}

// What a row needs while it is drawn, passed as one argument. It holds references to locals of
// show(), so it must not outlive that call. Rows write their results through pending and
// mask_update.
struct Frame {
  BrevantoApp& app;
  const Document& doc;
  const ChannelView& view;
  const Layer* active;
  const std::vector<std::uint64_t>& thumbs;
  const Tokens& tk;
  Pending& pending;
  // Stays empty when no click decides the matter, in which case run_pending() leaves the
  // application's mask flag as it is.
  std::optional<bool>& mask_update;
};

// Step 6 of an eye click.
void eye_clicked(const Frame& f, const Shown& s) {
  // True when the active layer's mask is displayed by itself and not as an overlay, the same
  // condition under which shown_rows() turns off the eyes of the composite and colour rows.
  const bool gray = f.view.shown_mask && f.active && f.active->mask && *f.view.shown_mask == f.active->id &&
                    !f.view.mask_overlay;
  if (s.row.kind == Kind::LayerMask || (s.row.kind == Kind::Composite && gray)) {
    // Only the mask row with its eye on sends "off". The mask row with its eye off sends
    // "overlay", and so does the composite row while the mask is shown alone, which brings the
    // image back beneath it.
    const bool off = s.row.kind == Kind::LayerMask && s.eye;
    f.pending.emplace_back("view.layerMask", object({{"layer", layer_value(f.active)},
                                                     {"mode", json::Value(off ? "off" : "overlay")}}));
  } else {
    f.pending.emplace_back("channel.setVisible", object({{"channel", s.row.reference()}, {"visible", json::Value(!s.eye)}}));
  }
}

// Step 7 of a row click.
void row_clicked(const Frame& f, const Shown& s, ui::Modifiers mods) {
  // With the command modifier held, a click loads the channel as a selection and returns early, so
  // the targeted channel stays the same.
  if (mods.command()) {
    // Both modifiers are tested first, because the single tests would also match when shift and
    // alt are held together.
    const std::string_view op = mods.shift && mods.alt ? "intersect" : mods.shift ? "add" : mods.alt ? "subtract" : "new";
    json::Value p = object({{"channel", s.row.reference()}, {"operation", json::Value(op)}});
    // The reference "mask" does not say whose mask is meant, so the layer goes along with it.
    if (s.row.kind == Kind::LayerMask) p.if_object()->emplace("layer", layer_value(f.active));
    f.pending.emplace_back("select.loadSelection", std::move(p));
    return;
  }
  // Records whether edits are to go to the mask. Alpha and quick mask rows leave the flag alone;
  // run_pending() applies it after the queued commands.
  switch (s.row.kind) {
    case Kind::LayerMask: f.mask_update = true; break;
    case Kind::Composite:
    case Kind::Color: f.mask_update = false; break;
    case Kind::QuickMask:
    case Kind::Alpha: break;
  }
  // The quick mask has no target of its own: it counts as selected while the composite is
  // targeted, as shown_rows() computes it.
  f.pending.emplace_back("channel.target", object({{"channel", s.row.kind == Kind::QuickMask ? json::Value("composite")
                                                                                             : s.row.reference()}}));
}

// Reserves the row's height with a single dummy item and paints the rest at absolute positions, so
// parts can be added without shifting the layout. The order of the widgets matters: the eye is
// registered first, the rename field next, and the whole row last.
void draw_row(ui::Ui& ui, const Frame& f, const Shown& s) {
  ui::Context& ctx = ui.ctx();
  const bool pro = f.tk.pro != 0;
  const ui::Rect avail = ui.available_rect();
  // show() uses the same heights of 36 and 40 to estimate the list's content, so the two places
  // must agree.
  const ui::Rect row = ui::Rect::from_min_size(avail.min, {std::max(avail.width(), 1.0f), pro ? 36.0f : 40.0f});
  ImGui::Dummy(ImVec2(row.width(), row.height()));
  // The reference as text tells the widgets of different rows apart: the second colour channel
  // gives {"color":1}, while the second alpha channel gives 1.
  const std::string key = json::write_compact(s.row.reference());
  const float cy = row.center().y;
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  ui::Painter p = ui.paint();

  // Background and the compact look's grid lines.
  const float radius = pro ? 0.0f : std::min(std::round(f.tk.radius_menu), 255.0f);
  // The extra flag keeps the highlight while a mouse button is held on an item, when ImGui would
  // otherwise report the window as not hovered.
  const bool hovered = pointer && row.contains(*pointer) && ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
  const ui::Color32 fill = pro ? f.tk.row_selected : f.tk.control_hover;
  if (s.selected)
    p.rect_filled(row, radius, fill);
  else if (hovered)
    p.rect_filled(row, radius, widgets::scale_color(fill, 0.5f));
  if (pro) {
    p.line({row.min.x + 30, row.min.y}, {row.min.x + 30, row.max.y}, 1, f.tk.separator);
    p.line({row.min.x, row.max.y}, {row.max.x, row.max.y}, 1, f.tk.separator);
  }

  // The eye.
  const ui::Rect eye_rect = ui::Rect::from_min_size({row.min.x + 6, cy - 11}, {22, 22});
  const ui::Response eye = ui.interact(eye_rect, ui.make_id("chan-eye").with(key), ui::Sense::click_only());
  // A layer mask that is not shown has no eye icon until the pointer is over its place; other rows
  // show a faint closed eye.
  if (s.eye || s.row.kind != Kind::LayerMask || eye.hovered)
    icons::paint(p, eye_rect, s.eye ? "eye" : "eye-off", s.eye ? f.tk.icon : f.tk.text_faint, 14);
  if (eye.hovered)
    ImGui::SetTooltip("%s", std::string(i18n::t(s.row.kind == Kind::LayerMask ? "Show the layer mask as an overlay"
                                                                              : "Toggle visibility")).c_str());
  ui.report(eye, ui::Role::Button, i18n::fmt(i18n::t("Visibility {name}"), {{"name", s.name}}));
  if (eye.clicked) eye_clicked(f, s);

  // The thumbnail, fitted to the document's aspect ratio, with a spot channel's ink swatch.
  const float slot = pro ? 28.0f : 30.0f;
  const ui::Rect sq = ui::Rect::from_min_size({row.min.x + 36, cy - slot / 2}, {slot, slot});
  // Zero means there is no picture, and then only the frame is drawn. The layer mask row has no
  // index into the shared list and gets its thumbnail from the mask's own surface.
  std::uint64_t tex = 0;
  if (s.thumb && *s.thumb < f.thumbs.size())
    tex = f.thumbs[*s.thumb];
  else if (s.row.kind == Kind::LayerMask && f.active && f.active->mask)
    tex = mask_thumb(f.app, ctx, f.doc, f.active->id, f.active->mask->surface);
  const layer_row_ui::Fit fit = layer_row_ui::fitted(sq, f.doc.width, f.doc.height);
  const ui::Rect img = fit.rect;
  if (tex != 0) p.image_rounded(tex, img, fit.uv0, fit.uv1, ui::Color32::opaque(255, 255, 255), 0.0f);
  if (s.spot && s.row.index < f.doc.channels.size()) {
    const auto rgb = f.doc.channels[s.row.index].spot->first.to_rgb();
    // Clamping comes first so that a component outside 0 to 1 cannot wrap when narrowed to a byte;
    // 0.5 becomes 127.5 and rounds to 128.
    const auto u8 = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    p.rect_filled({img.max - ui::Vec2{9, 9}, img.max}, 0, ui::Color32::opaque(u8(rgb[0]), u8(rgb[1]), u8(rgb[2])));
  }
  p.rect_stroke(img, 0, 1, pro ? ui::Color32::opaque(0x14, 0x14, 0x14) : f.tk.control_border);

  // The name and the shortcut.
  const float name_x = sq.max.x + 10;
  {
    const bool medium = s.selected && !pro;
    // A font that is not found leaves the current one in use, and the pop below is tied to the
    // same test so that pushes and pops stay balanced.
    ImFont* font = medium ? ctx.fonts().font_named("Inter-Medium") : nullptr;
    if (font) ImGui::PushFont(font);
    const float size = medium ? 12.5f : 12.0f;
    p.text({name_x, cy - ui::Painter::text_size(s.name, size).y / 2}, s.name, size, f.tk.text);
    if (font) ImGui::PopFont();
  }
  if (s.shortcut) {
    const std::string text = shortcuts::pretty("Cmd+" + std::to_string(*s.shortcut));
    ImFont* mono = ctx.fonts().font_named("JetBrainsMono");
    if (mono) ImGui::PushFont(mono);
    const ui::Vec2 sz = ui::Painter::text_size(text, 11);
    p.text({row.max.x - 8 - sz.x, cy - sz.y / 2}, text, 11, f.tk.text_faint);
    if (mono) ImGui::PopFont();
  }

  // The rename field, drawn from the pass after the double-click so that the click does not
  // land in it.
  rename_field(ui, f.doc, s, row, name_x, f.pending);

  // The row's own widget, after the eye so that the eye keeps its clicks.
  const ui::Response r = ui.interact(row, ui.make_id("chan-row").with(key), ui::Sense::click_only());
  ImGui::SetItemAllowOverlap();
  ui.report(r, ui::Role::Label, s.name, s.selected ? "selected" : "");
  // The row's rectangle includes the eye, so a click that the eye has taken must not also retarget
  // the channel.
  if (r.clicked && !eye.clicked) row_clicked(f, s, ctx.input().modifiers);
  if (r.double_clicked && !eye.hovered && s.row.kind == Kind::Alpha && s.row.index < f.doc.channels.size())
    start_rename(ctx, f.doc.id, s.row.index, f.doc.channels[s.row.index].name);
  if (r.secondary_clicked && pointer) {
    // Replaces a menu that is already open, with no submenu chosen. context_menu() runs after the
    // rows, so it finds this state in the same pass.
    ctx.memory().insert_temp(kMenuId, Menu{s.row, f.doc.id, *pointer, 0, {}, {}});
    canvas_popup::mark_open(ctx, kMenuId);
  }
}

// The bar under the list: a separator line and four buttons right to left.
void button_bar(ui::Ui& ui, const ChannelView& view, const Tokens& tk, Pending& pending) {
  const ui::Rect avail = ui.available_rect();
  const ui::Rect bar = ui::Rect::from_min_size(avail.min, {avail.width(), tk.pro != 0 ? 23.0f : 21.0f});
  ImGui::Dummy(ImVec2(bar.width(), bar.height()));
  ui.paint().line({bar.min.x - 8, bar.min.y + 0.5f}, {bar.max.x + 8, bar.min.y + 0.5f}, 1, tk.separator);
  const ImVec2 keep = ImGui::GetCursorScreenPos();
  float right = bar.max.x;
  const float top = bar.min.y + 1 + (30.0f - 26.0f) / 2;
  struct Button {
    std::string_view icon, tip, id;
    bool names_channel = false;  // the command is given the channel in view ({"channel": ...})
  };
  static constexpr std::array<Button, 4> kButtons{{{"trash", "Delete current channel", "channel.delete"},
                                                   {"plus", "Create new channel", "channel.new"},
                                                   {"square-dashed", "Save selection as channel", "select.saveSelection"},
                                                   {"circle-dashed", "Load channel as selection", "select.loadSelection", true}}};
  for (const Button& b : kButtons) {
    // Moves left by a button's width before placing it and by a gap of 2 afterwards: with the bar
    // ending at 300, the buttons start at 274, 246, 218 and 190.
    right -= 26;
    ImGui::SetCursorScreenPos(ImVec2(right, top));
    right -= 2;
    if (!icons::button_with_icon_size(ui, b.icon, false, b.tip, 26, 14).clicked) continue;
    // Only the load button names the channel in view; the other commands are sent with an empty
    // object.
    pending.emplace_back(std::string(b.id), b.names_channel ? object({{"channel", target_reference(view)}})
                                                            : json::Value(json::Object{}));
  }
  ImGui::SetCursorScreenPos(keep);
}

// "ui.renameChannel": the channel numbered by the parameters starts its in-place rename.
void rename_channel(BrevantoApp& app, ui::Context& ctx, const json::Value& params) {
  const Session& s = *app.session;
  if (!s.active || *s.active >= s.docs.size()) return;
  const Document& doc = *s.docs[*s.active].doc;
  // A reference that is not a number, such as the string "composite", is ignored, as is an index
  // beyond the document's channels.
  const json::Number* n = params.if_number();
  const std::optional<std::uint64_t> i = n && n->is_integer() ? n->as_u64() : std::nullopt;
  if (i && *i < doc.channels.size())
    start_rename(ctx, doc.id, static_cast<std::uint32_t>(*i), doc.channels[*i].name);
}

// The panel's own actions among its pending ids (the "ui." ids its menus queue); every other
// id is a command for the road.
struct PanelAction {
  std::string_view id;
  void (*run)(BrevantoApp&, ui::Context&, const json::Value& params);
};
constexpr std::array<PanelAction, 1> kPanelActions{{{"ui.renameChannel", rename_channel}}};

// Runs the entries in the order they were queued. An id found in kPanelActions is handled here,
// with access to the UI context, and the rest go to the application.
void run_pending(BrevantoApp& app, ui::Context& ctx, Pending pending, std::optional<bool> mask_update) {
  for (auto& [id, params] : pending) {
    const auto action = std::ranges::find(kPanelActions, std::string_view(id), &PanelAction::id);
    if (action == kPanelActions.end()) {
      (void)app.run(id, std::move(params));
      continue;
    }
    action->run(app, ctx, params);
  }
  // Applied after the commands, so the row click's choice is the last value written before the
  // targets are synchronised.
  if (mask_update) {
    app.ui.mask_targeted = *mask_update;
    app.sync_mask_targets();
  }
}

}  // namespace channels_panel_impl
}  // namespace

using namespace channels_panel_impl;

// The JSON form by which commands address a channel: a name for the single rows, {"color": 1} for
// the second colour channel and a bare number for an alpha channel. Widget ids and rename keys are
// built from this form as well, so two rows must not share one.
json::Value Row::reference() const {
  switch (kind) {
    case Kind::Composite: return json::Value("composite");
    case Kind::Color: return object({{"color", json::Value(index)}});
    case Kind::Alpha: return json::Value(index);
    case Kind::QuickMask: return json::Value("quickMask");
    case Kind::LayerMask: break;
  }
  return json::Value("mask");
}

// Maps the view's target to the reference form the rows use. A vector mask can be targeted
// although it has no row in the list, so its name is written out here.
json::Value target_reference(const ChannelView& view) {
  using T = ChannelView::Target;
  switch (view.target) {
    case T::Composite: return Row{}.reference();
    case T::Color: return Row{Kind::Color, view.index}.reference();
    case T::Alpha: return Row{Kind::Alpha, view.index}.reference();
    case T::LayerMask: return json::Value("mask");
    case T::VectorMask: break;
  }
  return json::Value("vectorMask");
}

// Builds the rows from top to bottom: the composite, the colour channels, the active layer's mask,
// the alpha channels and the quick mask. It works only from its arguments and draws nothing, so
// the eyes, selections and shortcuts it decides stay fixed for the pass.
std::vector<Shown> shown_rows(const Document& doc, const ChannelView& view, const Layer* active, bool mask_flag) {
  using T = ChannelView::Target;
  const bool multi = doc.mode == ColorMode::Multichannel;
  const ModeNames names = mode_names(doc.mode);
  const auto n = static_cast<std::uint32_t>(names.channels.size());
  // How many places the colour channels take up ahead of the alpha channels, in both shortcuts and
  // thumbnails: 3 for RGB, 4 for CMYK and 0 for a single gray channel. Multichannel counts 3
  // although it lists no colour rows.
  const std::uint32_t base = multi ? 3 : n >= 2 ? n : 0;
  const bool quick = doc.quick_mask.has_value();
  const bool has_mask = active && active->mask;
  const bool shown_mask = has_mask && view.shown_mask == active->id;
  const bool gray = shown_mask && !view.mask_overlay;
  // The mask row also counts as selected when the composite is targeted and the application's mask
  // flag is set. The composite then gives up its highlight, and an active quick mask takes it from
  // both.
  const bool mask_selected = (view.target == T::LayerMask || (mask_flag && view.target == T::Composite)) && !quick;
  const bool composite_selected = view.target == T::Composite && !quick && !mask_selected;
  // A colour channel without an entry in the view's list counts as visible, whereas an alpha
  // channel without one, further down, counts as hidden.
  const auto color_visible = [&](std::uint32_t i) { return i >= view.color_visible.size() || view.color_visible[i]; };
  std::vector<Shown> out;
  if (!multi) {
    // The composite's eye is on only while each colour channel is visible and the mask is not
    // being shown alone.
    bool all = true;
    for (std::uint32_t i = 0; i < n; ++i) all = all && color_visible(i);
    out.push_back({Row{}, std::string(names.composite), 2, all && !gray, composite_selected, 0, false, false});
    // Colour rows are highlighted together with the composite, since targeting it means working on
    // all of them.
    if (n >= 2)
      for (std::uint32_t i = 0; i < n; ++i)
        out.push_back({Row{Kind::Color, i}, std::string(names.channels[i]), static_cast<int>(i + 3), color_visible(i) && !gray,
                       (view.target == T::Color && view.index == i) || composite_selected, i + 1, false, false});
  }
  if (has_mask)
    out.push_back({Row{Kind::LayerMask, 0}, i18n::fmt(i18n::t("{name} Mask"), {{"name", active->name}}), std::nullopt,
                   shown_mask, mask_selected, std::nullopt, false, true});
  for (std::uint32_t i = 0; i < doc.channels.size(); ++i) {
    // Numbers go on after the composite's 2 and the colour channels. In RGB the first alpha
    // channel gets 0 + 3 + 3 = 6 and the fourth gets 9; a fifth would need 10, which is not a
    // single digit, so it has no shortcut.
    const int key = static_cast<int>(i + base + 3);
    const bool spot = doc.channels[i].spot.has_value();
    out.push_back({Row{Kind::Alpha, i}, doc.channels[i].name, key <= 9 ? std::optional<int>(key) : std::nullopt,
                   i < view.alpha_visible.size() && view.alpha_visible[i], view.target == T::Alpha && view.index == i,
                   i + base + 1, spot, spot});
  }
  if (quick)
    out.push_back({Row{Kind::QuickMask, 0}, "Quick Mask", std::nullopt, !view.quick_mask_hidden,
                   view.target == T::Composite, base + doc.channels.size() + 1, false, true});
  return out;
}

// Draws one entry and, when it is chosen, queues its command and closes the menu. The stored Menu
// is gone after a true result, so callers that go on drawing must fetch it again.
bool item(ui::Ui& ui, Pending& pending, std::string_view label, std::string_view id, json::Value params) {
  const float w = menu_width(ui);
  if (!canvas_popup::menu_row(ui, i18n::t(label), w, kMenuRow, true, false)) return false;
  pending.emplace_back(std::string(id), std::move(params));
  close_menu(ui.ctx());
  return true;
}

bool indicates_items(ui::Ui& ui, Pending& pending, const json::Value& reference, bool selected_areas) {
  bool queued = false;
  for (const bool selected : {false, true}) {
    std::string label = selected ? "Color Indicates Selected Areas" : "Color Indicates Masked Areas";
    if (selected == selected_areas) label = "✓ " + label;
    // item() stands on the left of the || so that the second entry is drawn even when the first
    // was chosen; the other way round it would be skipped.
    queued = item(ui, pending, label, "channel.options",
                  object({{"channel", reference}, {"indicates", json::Value(selected ? "selected" : "masked")}})) ||
             queued;
  }
  return queued;
}

bool overlay_colors(ui::Ui& ui, Pending& pending, const json::Value& reference) {
  // submenu() returns nothing, so a choice is detected by the growth of the queue.
  const std::size_t before = pending.size();
  submenu_entry(ui, i18n::t("Overlay Color"), 1);
  submenu(ui, pending, reference, 1);
  submenu_entry(ui, i18n::t("Overlay Opacity"), 2);
  submenu(ui, pending, reference, 2);
  return pending.size() != before;
}

// Runs one pass of the panel: read the state, draw the rows, the bar and the menu, then execute
// what was queued. Commands wait until the end because they may change the documents that the rows
// still refer to.
void show(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ui::Context& ctx = outer.ctx();
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  Pending pending;
  std::optional<bool> mask_update;
  if (ImGui::BeginChild("channels-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    const Tokens tk = Tokens::get(ctx);
    Session& s = *app.session;
    if (!s.active || *s.active >= s.docs.size()) {
      panels::empty(ui, "No document");
      close_menu(ctx);
    } else {
      // Copies, so that nothing run below can pull them from under the rows.
      const std::shared_ptr<const Document> doc = s.docs[*s.active].doc;
      const ChannelView view = s.docs[*s.active].channel_view;
      const std::optional<LayerId> active_id = s.docs[*s.active].active_layer;
      // Points into the document, which the shared pointer above keeps alive until drawing has
      // finished.
      const Layer* active = active_id ? doc->layer(*active_id) : nullptr;
      const std::vector<Shown> rows = shown_rows(*doc, view, active, app.ui.mask_targeted);
      const std::vector<std::uint64_t> thumbs = channel_thumbs(app, ctx);
      const Frame f{app, *doc, view, active, thumbs, tk, pending, mask_update};
      const float bar = tk.pro != 0 ? 23.0f : 21.0f, gap = ImGui::GetStyle().ItemSpacing.y;
      const float avail = ui.available_rect().height();
      const float content = static_cast<float>(rows.size()) * ((tk.pro != 0 ? 36.0f : 40.0f) + gap);
      // The list takes what the bar leaves: at a height of 400 with a bar of 23 and a gap of 4 it
      // gets 373. In a panel too low for that it shrinks to its content, but to no less than 1,
      // since ImGui takes a height of 0 to mean the remaining space.
      ImGui::BeginChild("channel-list", ImVec2(0.0f, avail > bar + gap + 60 ? avail - bar - gap : std::max(1.0f, std::min(avail, content))),
                        false, ImGuiWindowFlags_NoBackground);
      {
        ui::Ui list(ctx, ImGui::GetCurrentWindow());
        for (const Shown& row : rows) draw_row(list, f, row);
      }
      ImGui::EndChild();
      button_bar(ui, view, tk, pending);
      context_menu(ui, *doc, active, rows, pending);
    }
  }
  // ImGui requires this call even when BeginChild() returned false, so it stands outside the
  // condition.
  ImGui::EndChild();
  run_pending(app, ctx, std::move(pending), mask_update);
}

}  // namespace brevanto::interface::channels_panel
