// Drives an interface context with synthetic input, frame by frame, without a window.
#pragma once

#include <functional>
#include <vector>

#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui::driver {

class Driver {
 public:
  // `draw` runs in every pass; `logic`, when given, runs between the pass's start and the
  // widgets (where events can be consumed).
  explicit Driver(std::function<void(Ui&)> draw) : draw_(std::move(draw)) {
    (void)ctx.fonts().add_font(std::string(default_font_path), 15.0f);
  }

  // One pass with the given events.
  FullOutput frame(std::vector<Event> events = {}) {
    RawInput raw;
    raw.events = std::move(events);
    raw.screen_size = {640, 480};
    time_ += 1.0 / 60.0;
    raw.time = time_;
    raw.modifiers = modifiers;
    raw.close_requested = close_requested;
    raw.access_requests = std::move(access_requests);
    access_requests.clear();
    ctx.begin_pass(std::move(raw));
    if (logic) logic(ctx.input());
    draw_(ctx.begin_widgets());
    FullOutput out = ctx.end_pass();
    ++frames;
    return out;
  }

  // Passes with the events, then empty passes until the context holds no more input back
  // (at most 16 passes in all); returns every pass's output.
  std::vector<FullOutput> settle(std::vector<Event> events) {
    std::vector<FullOutput> outs;
    outs.push_back(frame(std::move(events)));
    while (outs.back().repaint_after == 0.0 && outs.size() < 16) outs.push_back(frame());
    return outs;
  }
  // Waits out the toolkit's double-click time so that the next click counts as a new one.
  void pause(double seconds = 1.0) { time_ += seconds; }

  Context ctx;
  std::function<void(InputState&)> logic;
  Modifiers modifiers;
  bool close_requested = false;
  // Requests of assistive technology for the next pass (then cleared).
  std::vector<AccessRequest> access_requests;
  int frames = 0;

 private:
  std::function<void(Ui&)> draw_;
  double time_ = 1.0;
};

inline Event move_to(Vec2 p) {
  return event::PointerMoved{p};
}
inline Event press(Vec2 p, PointerButton b = PointerButton::Primary) {
  return event::PointerButtonEv{p, b, true, {}};
}
inline Event release(Vec2 p, PointerButton b = PointerButton::Primary) {
  return event::PointerButtonEv{p, b, false, {}};
}
inline Event key_down(Key k, Modifiers m = {}) {
  return event::KeyEv{k, true, false, m};
}
inline Event key_up(Key k, Modifiers m = {}) {
  return event::KeyEv{k, false, false, m};
}
inline Event text(std::string s) {
  return event::Text{std::move(s)};
}
// A click as the window system reports it: move there, press, release.
inline std::vector<Event> click_at(Vec2 p) {
  return {move_to(p), press(p), release(p)};
}

}  // namespace brevanto::ui::driver
