/*
 * Answers queries about one pass's event list and takes events out of it. Consuming calls erase
 * from the shared events vector, so whoever asks first wins and later queries no longer see that
 * press; the plain queries leave the list untouched. Held buttons and text focus come from the
 * context instead, and read as false without one.
 */
#include "ui/input.hpp"

#include <algorithm>

#include "ui/context.hpp"

namespace brevanto::ui {
namespace {

// Modifiers must match exactly: Ctrl+Shift+Z is no press of Ctrl+Z.
bool is_press_of(const Event& e, Modifiers mods, Key key) {
  const auto* k = std::get_if<event::KeyEv>(&e);
  return k && k->pressed && k->key == key && k->modifiers == mods;
}

// The clipboard event a shortcut stands for, if any.
bool is_clipboard_event_of(const Event& e, const KeyboardShortcut& s) {
  if (s.modifiers != Modifiers::ctrl_only()) return false;
  switch (s.key) {
    case Key::C:
      return std::holds_alternative<event::Copy>(e);
    case Key::X:
      return std::holds_alternative<event::Cut>(e);
    case Key::V:
      return std::holds_alternative<event::Paste>(e);
    default:
      return false;
  }
}

}  // namespace

bool InputState::consume_key(Modifiers mods, Key key) {
  for (auto it = events.begin(); it != events.end(); ++it)
    if (is_press_of(*it, mods, key)) {
      // Erasing invalidates the iterator, so the loop has to end here; further presses of the key
      // stay for the next call.
      events.erase(it);
      return true;
    }
  return false;
}

std::size_t InputState::count_and_consume_key(Modifiers mods, Key key) {
  return std::erase_if(events, [&](const Event& e) { return is_press_of(e, mods, key); });
}

bool InputState::consume_shortcut(const KeyboardShortcut& s) {
  if (text_field_focused()) return false;
  for (auto it = events.begin(); it != events.end(); ++it)
    if (is_press_of(*it, s.modifiers, s.key) || is_clipboard_event_of(*it, s)) {
      events.erase(it);
      return true;
    }
  return false;
}

bool InputState::key_pressed(Key key) const {
  for (const Event& e : events)
    if (const auto* k = std::get_if<event::KeyEv>(&e); k && k->pressed && k->key == key)
      return true;
  return false;
}

bool InputState::pointer_pressed(PointerButton b) const {
  for (const Event& e : events)
    if (const auto* p = std::get_if<event::PointerButtonEv>(&e); p && p->pressed && p->button == b)
      return true;
  return false;
}

bool InputState::pointer_released(PointerButton b) const {
  for (const Event& e : events)
    if (const auto* p = std::get_if<event::PointerButtonEv>(&e); p && !p->pressed && p->button == b)
      return true;
  return false;
}

bool InputState::pointer_down(PointerButton b) const {
  return ctx_ && ctx_->toolkit_button_down(b);
}

bool InputState::text_field_focused() const {
  return ctx_ && ctx_->text_field_focused();
}

std::vector<AccessRequest> InputState::take_access_requests(Id target,
                                                           std::span<const AccessRequest::Kind> kinds) {
  std::vector<AccessRequest> taken;
  // The predicate copies each match out before it is erased, which keeps the taken requests in
  // order.
  std::erase_if(access_requests, [&](const AccessRequest& r) {
    if (r.target != target || std::find(kinds.begin(), kinds.end(), r.kind) == kinds.end()) return false;
    taken.push_back(r);
    return true;
  });
  return taken;
}

void InputState::claim_key(Key key, Id owner) {
  // There is one slot per key, so a later claim replaces the earlier owner's at once.
  claims_[static_cast<std::size_t>(key)] = Claim{owner, pass_};
}

std::optional<Id> InputState::key_owner(Key key) const {
  const auto& c = claims_[static_cast<std::size_t>(key)];
  // A claim made in pass 7 still holds in pass 8 and lapses in pass 9. Adding on the claim's side
  // avoids unsigned wrap-around when pass_ is 0.
  if (c && c->pass + 1 >= pass_) return c->owner;
  return std::nullopt;
}

std::size_t InputState::owned_presses(Id owner, Key key) const {
  // An unowned key gives an empty optional, which differs from every Id, so it returns 0 too.
  if (key_owner(key) != owner) return 0;
  std::size_t n = 0;
  for (const Event& e : events)
    if (const auto* k = std::get_if<event::KeyEv>(&e); k && k->pressed && k->key == key) ++n;
  return n;
}

}  // namespace brevanto::ui
