/*
 * Watches SDL's X11 connection for XInput2 pointer events and turns them into pen samples.
 * Monitor::install checks the thread, the window and the server, selects the events and adds a
 * hook. From then on a motion, press or release on the window passes through read_event, the
 * decoder, the state and deliver to the sink, all inside that hook. A hierarchy notice instead
 * runs select_devices again, which refreshes the decoder's devices and the list of selected ids
 * that the destructor later uses to undo the selection.
 */
#include "shell/tablet/x11_tablet.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "gpu/context/x11_error_trap.hpp"
#include "shell/logging/logging.hpp"
#include "shell/x11_events/x11_events.hpp"

namespace brevanto::tablet {

std::string Error::message() const {
  return not_main_thread ? std::string("tablet input must be started on the main thread") : "tablet input failed: " + text;
}

namespace x11 {

namespace {

using gpu::X11ErrorTrap;

// The slave pointers with their valuators.
std::vector<DeviceInfo> list_devices(::Display* display) {
  std::vector<DeviceInfo> out;
  int n = 0;
  XIDeviceInfo* all = XIQueryDevice(display, XIAllDevices, &n);
  if (all == nullptr) return out;
  for (int i = 0; i < n; ++i) {
    const XIDeviceInfo& info = all[i];
    // Master devices and keyboards are left out here, as are disabled devices.
    if (info.use != XISlavePointer || !info.enabled) continue;
    DeviceInfo d;
    d.id = info.deviceid;
    d.name = info.name != nullptr ? info.name : "";
    for (int c = 0; c < info.num_classes; ++c) {
      // The class entries share only a common header; the cast below is valid only once the type
      // says valuator.
      if (info.classes[c]->type != XIValuatorClass) continue;
      const auto* v = reinterpret_cast<const XIValuatorClassInfo*>(info.classes[c]);
      ValuatorInfo vi;
      vi.number = v->number;
      vi.min = v->min;
      vi.max = v->max;
      // Atom 0 means no label. Such a valuator keeps an empty label and so matches none of the
      // axes the decoder looks for.
      if (v->label != 0) {
        if (char* name = XGetAtomName(display, v->label)) {
          vi.label = name;
          XFree(name);
        }
      }
      d.valuators.push_back(std::move(vi));
    }
    out.push_back(std::move(d));
  }
  // Names and ranges have been copied by now; the server's list and the strings in it end here.
  XIFreeDeviceInfo(all);
  return out;
}

XiEvent read_event(const XIDeviceEvent& ev) {
  XiEvent out;
  out.type = ev.evtype;
  out.device = ev.deviceid;
  const double* values = ev.valuators.values;
  // The values are packed, one for each set bit. With bits 0, 1 and 3 set, the third value belongs
  // to valuator 3, so the pointer advances only on a set bit. mask_len counts bytes.
  for (int bit = 0; bit < ev.valuators.mask_len * 8; ++bit)
    if (XIMaskIsSet(ev.valuators.mask, bit)) out.valuators.emplace_back(bit, *values++);
  return out;
}

}  // namespace

void Monitor::select_devices() {
  // A device can vanish between the query and the selection, and the server then answers with an X
  // error, which Xlib's default handler turns into the end of the process.
  X11ErrorTrap trap(display_);
  const std::vector<DeviceInfo> devices = list_devices(display_);
  decoder_.set_devices(devices);
  unsigned char on[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(on, XI_ButtonPress);
  XISetMask(on, XI_ButtonRelease);
  XISetMask(on, XI_Motion);
  // An all-zero mask selects nothing, which is how a selection is withdrawn. The XIEventMask
  // entries only point at these two arrays, so both must outlive the XISelectEvents call.
  unsigned char off[XIMaskLen(XI_LASTEVENT)] = {};
  std::vector<XIEventMask> masks;
  // Devices that went away lose their selection; every slave pointer gets it, so that a
  // mouse's motion tells the pen has left.
  for (int id : selected_)
    if (std::none_of(devices.begin(), devices.end(), [id](const DeviceInfo& d) { return d.id == id; }))
      masks.push_back({id, int(sizeof off), off});
  // Rebuilt from the current devices, so that the next run can tell which ones left.
  selected_.clear();
  tablets_ = 0;
  for (const DeviceInfo& d : devices) {
    masks.push_back({d.id, int(sizeof on), on});
    selected_.push_back(d.id);
    if (const DeviceKind k = kind_of(d); k != DeviceKind::Mouse && k != DeviceKind::Unknown) ++tablets_;
  }
  if (!masks.empty()) XISelectEvents(display_, ::Window(window_), masks.data(), int(masks.size()));
  XFlush(display_);
}

std::expected<std::unique_ptr<Monitor>, Error> Monitor::install(SDL_Window* window, std::thread::id main_thread,
                                                                Sink sink) {
  // Checked before any SDL or Xlib call is made.
  if (std::this_thread::get_id() != main_thread) return std::unexpected(Error{true, {}});
  SDL_SysWMinfo info;
  // SDL reads this version to decide which layout of the struct to fill, so it must be set before
  // the query.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11)
    return std::unexpected(Error{false, "the window is not on an X11 display"});
  ::Display* display = info.info.x11.display;
  // Only the opcode is kept: the hook uses it to recognise XInput2's generic events. The other two
  // are outputs the call requires.
  int opcode = 0, event = 0, error = 0;
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error))
    return std::unexpected(Error{false, "the X server has no XInput extension"});
  // 2.2, as SDL asks on the same connection: the server refuses a lower version than one
  // asked before.
  int major = 2, minor = 2;
  bool refused = false;
  {
    X11ErrorTrap trap(display);
    refused = XIQueryVersion(display, &major, &minor) != Success || trap.failed();
  }
  if (refused) return std::unexpected(Error{false, "the X server does not offer XInput 2"});
  // The constructor is private, which rules out std::make_unique.
  std::unique_ptr<Monitor> m(new Monitor());
  m->display_ = display;
  m->window_ = info.info.x11.window;
  m->opcode_ = opcode;
  m->sink_ = std::move(sink);
  // Needs display_ and window_, so it follows their assignment.
  m->select_devices();
  // Devices that come and go: the hierarchy notices of the root window.
  unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchy, XI_HierarchyChanged);
  XIEventMask root_mask{XIAllDevices, int(sizeof hierarchy), hierarchy};
  {
    X11ErrorTrap trap(display);
    XISelectEvents(display, DefaultRootWindow(display), &root_mask, 1);
  }
  // The hook keeps a raw pointer. Returning the unique_ptr moves ownership but not the object, so
  // the address stays valid until the destructor removes the hook.
  Monitor* self = m.get();
  m->hook_ = x11_events::add([self](XEvent& e) {
    // Other extensions send GenericEvent too, hence the opcode test. The cookie's data is null
    // unless the event's data has been fetched.
    if (e.type != GenericEvent || e.xcookie.extension != self->opcode_ || e.xcookie.data == nullptr) return;
    if (e.xcookie.evtype == XI_HierarchyChanged) {
      self->select_devices();
      return;
    }
    if (e.xcookie.evtype != XI_Motion && e.xcookie.evtype != XI_ButtonPress && e.xcookie.evtype != XI_ButtonRelease)
      return;
    const auto& ev = *static_cast<const XIDeviceEvent*>(e.xcookie.data);
    // Events of other windows are dropped, and so are those the server emulates from other input.
    if (ev.event != ::Window(self->window_) || (ev.flags & XIPointerEmulated) != 0) return;
    // If the sink causes X events to be read, this hook can be entered again; the nested event is
    // dropped, so the decoder and the state are not changed halfway through a record.
    if (self->handling_) return;
    self->handling_ = true;
    for (const EventRecord& r : self->decoder_.decode(read_event(ev))) {
      const Handled h = self->state_.handle(r);
      deliver(self->sink_, h);
      // What a hand check with a real tablet looks for (BREVANTO_LOG=brevanto::tablet=debug):
      // the samples of proximity and presses, the ones that are no motion. (Xlib's
      // ButtonPress macro hides the record's name of that kind here.)
      if (const Sample* s = std::get_if<Sample>(&h); s != nullptr && r.kind != EventRecord::Kind::Motion) {
        // Logs the limited values, the same ones deliver gave to the sink.
        const Sample n = normalise(*s);
        logging::log(logging::Level::Debug, "brevanto::tablet",
                     std::string(r.kind == EventRecord::Kind::ProximityIn ? "in proximity" : "pressed") +
                         ": device " + std::to_string(ev.deviceid) + ", pressure " + std::to_string(n.pressure) +
                         ", tilt " + std::to_string(n.tilt_x) + " " + std::to_string(n.tilt_y) + ", rotation " +
                         std::to_string(n.rotation) + (n.eraser ? ", eraser" : ""));
      }
    }
    self->handling_ = false;
  });
  return m;
}

Monitor::~Monitor() {
  // The hook goes first, so that no event can reach this object while the rest is taken down.
  x11_events::remove(hook_);
  X11ErrorTrap trap(display_);
  unsigned char off[XIMaskLen(XI_LASTEVENT)] = {};
  std::vector<XIEventMask> masks;
  for (int id : selected_) masks.push_back({id, int(sizeof off), off});
  if (!masks.empty()) XISelectEvents(display_, ::Window(window_), masks.data(), int(masks.size()));
  XIEventMask root_mask{XIAllDevices, int(sizeof off), off};
  XISelectEvents(display_, DefaultRootWindow(display_), &root_mask, 1);
  XFlush(display_);
}

}  // namespace x11
}  // namespace brevanto::tablet
