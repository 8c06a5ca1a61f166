// The modal dialog host: every modal dialog is one record on the interface state's dialog
// stack (openers only push records), and once per frame, in the drawing pass, show() draws
// the whole stack bottom to top as movable modal windows. Only the top dialog takes the
// keyboard (Escape, Enter, Tab) and the pointer; one backdrop (black at alpha 100) lies
// below the top dialog, over everything else, lower dialogs included, which are drawn
// disabled. The body's answer goes to dialogs::confirm or dialogs::cancel (routing.hpp);
// a refused confirmation keeps the dialog open and puts the error on the status line.
//
// Window places: each window keeps the offset of its top-left corner from the content
// area's (the whole window's) in temporary memory under its identity ("dialog", id); a
// drag also stores it as the remembered place under ("dialog-place", the command id or
// the kind's name) in persisted memory, so a dialog of the same command or kind opens
// there, also after a restart. Offsets are clamped so that the window stays inside the
// content area (at 0 on an axis where it is larger).
//
// Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Dialog;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::dialogs {

struct Owner;

// A remembered window place: the offset from the content area's top-left corner, in points.
struct DialogPlace {
  float x = 0.0f;
  float y = 0.0f;
  static constexpr std::string_view memory_name = "DialogPlace";
  bool operator==(const DialogPlace&) const = default;
  void serialize(Sink& s) const;
  static record::Result<DialogPlace> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Draws the stack for this frame and carries out the answers, with the bodies of
// body_owners().
void show(BrevantoApp& app, ui::Ui& ui);
// The same with the given owners' bodies.
void show_with(BrevantoApp& app, ui::Ui& ui, std::vector<Owner> owners);
// The bodies of the Command dialogs' owners that are built, for the dialog body.
std::vector<Owner> body_owners();
// Adds the host to the windows of the drawing pass (after the command palette).
void install(Seams& seams);

// The untranslated title: "New Document"; "System Info" or "About Brevanto"; the
// "__label" without trailing "…" (or "Command"); "Error"; "Layer Style".
std::string title(const Dialog& dialog);
// The title shown: the translation of the label (or of the label with one trailing "…"),
// trailing "…" removed; for other kinds the translation of title().
std::string shown_title(const Dialog& dialog);

// The window's identity, and the key of the remembered place it shares with the dialogs
// of the same command (or, without "__command", of the same kind).
ui::Id window_id(std::uint64_t dialog);
ui::Id place_key(const Dialog& dialog);

// The rectangles the dialogs covered in the last drawn frame, in stack order.
std::vector<ui::Rect> rects(ui::Context& ctx);
// Where this frame's newest primary press over `area` lands outside every dialog (or the
// held primary button's position, when its press did); none while a popup is open or
// Space is held. Edges count as inside.
std::optional<ui::Vec2> free_press(ui::Context& ctx, ui::Rect area);
// The pointer over `area` outside every dialog; none while a popup is open.
std::optional<ui::Vec2> free_pointer_over(ui::Context& ctx, ui::Rect area);
// This frame's pointer movement while a pan (middle button, or primary with
// `pan_with_primary` or Space held) that began over `area` outside every dialog is held.
std::optional<ui::Vec2> pan_delta(ui::Context& ctx, ui::Rect area, bool pan_with_primary);

// Opens the dialog a command needs before it runs and answers its id: the command's own
// dialog when it has one (the modal adjustment dialogs so far), else a Command dialog with
// just "__command" and "__label".
std::uint64_t open_command_dialog(BrevantoApp& app, std::string_view command, std::string_view label);

}  // namespace brevanto::interface::dialogs
