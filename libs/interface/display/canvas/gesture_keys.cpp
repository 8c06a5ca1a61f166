/*
 * Removes matching key presses from the frame's event list and counts them, so that later readers
 * of the list do not act on them again.
 */
#include "interface/display/canvas/gesture_keys.hpp"

#include <variant>
#include <vector>

#include "ui/context.hpp"

namespace brevanto::interface::canvas {

std::size_t take_plain_presses(ui::Context& ctx, ui::Key key) {
  return std::erase_if(ctx.input().events, [&](const ui::Event& e) {
    const auto* k = std::get_if<ui::event::KeyEv>(&e);
    // Key releases stay in the list.
    return k != nullptr && k->pressed && k->key == key && !k->modifiers.ctrl && !k->modifiers.super_;
  });
}

std::size_t take_back_presses(ui::Context& ctx) {
  return take_plain_presses(ctx, ui::Key::Backspace) + take_plain_presses(ctx, ui::Key::Delete);
}

}  // namespace brevanto::interface::canvas
