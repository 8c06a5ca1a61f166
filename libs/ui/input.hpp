// The frame's input as the logic pass and the widgets see it.
//
// Before the widgets run, the frame's events may be read, edited and consumed: a consumed
// event is removed from the list and never reaches a widget. Keys can also be owned: while
// a widget holds a key (it claims it every pass, for instance while it has focus), the
// key's events reach only that owner and not the toolkit's widgets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <optional>
#include <vector>

#include "ui/events.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {

class Context;

// The pass's raw input (its events in order, clock, screen, focus, modifiers and files, as
// the shell and the plug-ins left them) with the pass's views of it: consumption, key
// ownership and the pointer.
class InputState : public RawInput {
 public:
  // The latest pointer position known, from this or an earlier frame.
  std::optional<Vec2> pointer_pos() const { return pointer_pos_; }

  // Removes the first press of `key` made with exactly `mods` (repeats count as presses);
  // true when there was one.
  bool consume_key(Modifiers mods, Key key);
  // Removes every such press and returns how many there were.
  std::size_t count_and_consume_key(Modifiers mods, Key key);
  // consume_key for a shortcut, but only while no text field has keyboard focus (typing
  // belongs to the field). The copy, cut and paste shortcuts (Ctrl+C, Ctrl+X, Ctrl+V) also
  // match the copy, cut and paste events made from those presses.
  bool consume_shortcut(const KeyboardShortcut& s);

  bool key_pressed(Key key) const;
  // Whether the button is held, as the widgets of this pass see it.
  bool pointer_down(PointerButton b) const;
  bool pointer_pressed(PointerButton b) const;
  bool pointer_released(PointerButton b) const;
  // Whether a text field had keyboard focus when the pass began (or has it now, once the
  // widgets ran).
  bool text_field_focused() const;

  // Removes the requests of assistive technology addressed to `target` whose kind is in
  // `kinds` and returns them in the order they were made; the others stay.
  std::vector<AccessRequest> take_access_requests(Id target, std::span<const AccessRequest::Kind> kinds);

  // Claims `key` for `owner` for this pass and the next; renew it every pass to keep it.
  void claim_key(Key key, Id owner);
  std::optional<Id> key_owner(Key key) const;
  // Presses of `key` in this frame's events, when `owner` holds the key; else 0.
  std::size_t owned_presses(Id owner, Key key) const;

 private:
  friend class Context;
  struct Claim {
    Id owner;
    std::uint64_t pass = 0;
  };
  Context* ctx_ = nullptr;
  std::uint64_t pass_ = 0;
  std::optional<Vec2> pointer_pos_;
  std::array<std::optional<Claim>, key_count> claims_{};
};

}  // namespace brevanto::ui
