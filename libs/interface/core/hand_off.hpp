// The record the title bar leaves in the toolkit's temporary memory when it hands a window
// move or resize to the operating system. The operating system's drag swallows the
// release of the pointer button; the raw-input callback reads the record and delivers the
// lost release once, so widgets are not left pressed.
#pragma once

#include <cstdint>

#include "ui/id.hpp"

namespace brevanto::interface::titlebar {

struct HandOff {
  bool delivered = false;
  std::uint64_t pass = 0;  // the toolkit pass at which it was stored
};

inline ui::Id hand_off_id() { return ui::Id::from_salt("titlebar-hand-off"); }

}  // namespace brevanto::interface::titlebar
