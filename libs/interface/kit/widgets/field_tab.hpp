// Tab and Shift+Tab among the text fields of the top modal dialog, in the order the dialog
// draws them, wrapping at both ends; the field reached has its whole text selected so that
// typing replaces it. The toolkit's own Tab navigation is not used in dialogs (it would
// visit buttons and lists too and follow screen geometry).
//
// It works one frame behind: the dialog host takes the frame's step before the top
// dialog's body is drawn (take_step, which also applies the focus decided in the previous
// frame); the body calls begin after its title bar, every enabled single-line field calls
// register_ after drawing itself (and select_all in the frame it gained the focus), and the
// body calls end with the host's step once its fields are drawn. Lower dialogs are drawn
// disabled, so their fields never register; their begin/end pairs run before the top
// dialog's, so the order end sees is the top dialog's alone.
//
// The four values (recording flag, order, pending focus, field given back) live in the
// context's temporary memory. Interface thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::field_tab {

// Applies the pending focus, then answers this frame's step: -1 for a Tab press with Shift
// (consumed), else +1 for a plain Tab press (consumed), else 0. A non-zero step cancels the
// toolkit's own focus movement of this frame. Several presses in one frame still step by
// one.
std::int32_t take_step(ui::Context& ctx);
// Starts recording a new order.
void begin(ui::Context& ctx);
// Appends the field to the order while recording; does nothing otherwise.
void register_(ui::Context& ctx, ui::Id field);
// Stops recording and, for a non-zero step with fields recorded, makes the field `step`
// places from the focused one (the first for +1 and the last for -1 when the focus is on
// none of them) the pending focus and answers it.
std::optional<ui::Id> end(ui::Context& ctx, std::int32_t step);
// Selects the whole text of the field being edited when it is `field`: the anchor before
// the first character and the caret after the last, counted in characters; nothing for a
// field given the keyboard back (give_back), which keeps its caret, and which is then
// editing again.
void select_all(ui::Context& ctx, ui::Id field, std::string_view text);

// A press elsewhere that must not move the keyboard focus (a dialog's title held) still
// takes the toolkit's keyboard from the field being edited. hold_away marks that field at
// the press, still_away keeps the mark in each later pass of the press (a mark not kept
// lapses after a few passes), and give_back at the release focuses the field again in the
// next pass, with its caret and selection as they were rather than its whole text selected
// as a Tab selects it; keys typed meanwhile wait for it.
void hold_away(ui::Context& ctx, ui::Id field);
void still_away(ui::Context& ctx);
void give_back(ui::Context& ctx);
// Whether `field` is held away or given back and not yet editing again: a field that shows
// other text once it is left (the colour picker's hex field) keeps its unfinished text
// meanwhile.
bool away(ui::Context& ctx, ui::Id field);

// A single-line field drawn straight through the toolkit (its own text input with `label`
// in the current id scope) takes part with these two calls around it. before_toolkit_field
// asks the toolkit to focus the field when Tab chose it and answers the field's id;
// after_toolkit_field registers it while drawn enabled and selects its whole text in the
// frame it became active.
ui::Id before_toolkit_field(ui::Context& ctx, const char* label);
void after_toolkit_field(ui::Context& ctx, ui::Id field, std::string_view text);

}  // namespace brevanto::interface::field_tab
