// The raw X events of SDL's own display connection, seen on the main thread while SDL
// reads them: the pen tablet's XInput2 events and the root window's property and RandR
// notices. SDL hands them over only as window-manager events; the hook takes those out
// of SDL's queue (they would wake the frame loop for every X event) and passes each to
// the handlers added, in the order they were added.
#pragma once

#include <cstddef>
#include <functional>

union _XEvent;

namespace brevanto::x11_events {

// Called with each X event while SDL reads it; an XInput2 event's cookie data is valid
// for the call only.
using Handler = std::function<void(_XEvent& event)>;

// Puts the hook's event filter in place. SDL drops every queued event when a filter is
// set, so this runs before the window exists (the queue is still empty then); later calls
// do nothing. Main thread.
void install();

// Makes SDL's pointer button events carry the position of the X event they come from.
// SDL gives a button event the last position it saw in a motion event; a press sent to
// the window by another client (an input tool, an automation script) can arrive before
// the motion of the pointer's move to it, and would land where the pointer was before.
// Call once SDL's video is running (after `install`); later calls do nothing. Main thread.
void take_button_positions();

// Adds a handler (after `install`: without it the handler never runs); its
// number removes it again. The first handler (or `take_button_positions`) turns SDL's
// window-manager events on; once neither is left they are turned off. Main thread.
std::size_t add(Handler handler);
void remove(std::size_t id);

}  // namespace brevanto::x11_events
