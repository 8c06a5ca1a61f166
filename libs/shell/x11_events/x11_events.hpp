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

// Adds a handler (after `install`: without it the handler never runs); its
// number removes it again. The first handler turns SDL's window-manager events on, the
// last one removed turns them off. Main thread.
std::size_t add(Handler handler);
void remove(std::size_t id);

}  // namespace brevanto::x11_events
