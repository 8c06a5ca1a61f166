// The pure half of the X11 tablet input: which kind a device is, and XInput2 events
// decoded into the tablet's event records (x11_tablet.hpp). No X headers here: their
// macros (ButtonPress, …) would clash with the record's names.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "shell/tablet/x11_tablet.hpp"

namespace brevanto::tablet::x11 {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The cast matters: tolower is undefined for negative values, which a plain char holds for
  // non-ASCII bytes.
  for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The result points into d.valuators, so it is valid only while d lives unchanged. With several
// labels, the device's own valuator order decides which match wins, not the order of the labels.
const ValuatorInfo* labelled(const DeviceInfo& d, const std::vector<std::string_view>& labels) {
  for (const ValuatorInfo& v : d.valuators)
    for (std::string_view l : labels)
      if (v.label == l) return &v;
  return nullptr;
}

// The valuator labels the tablet drivers give (xf86-input-wacom, xf86-input-libinput).
const std::vector<std::string_view> kPressure = {"Abs Pressure"};
const std::vector<std::string_view> kTiltX = {"Abs Tilt X"};
const std::vector<std::string_view> kTiltY = {"Abs Tilt Y"};
const std::vector<std::string_view> kRotation = {"Abs Rotation Z", "Abs Rotation"};

// XInput2's device event types (XI2.h).
constexpr int kXiButtonPress = 4, kXiButtonRelease = 5, kXiMotion = 6;

bool is_tool(DeviceKind k) { return k == DeviceKind::Pen || k == DeviceKind::Eraser || k == DeviceKind::Cursor; }

}  // namespace

// The name is tested before the valuators because an eraser can report pressure too and would
// otherwise be taken for a pen.
DeviceKind kind_of(const DeviceInfo& device) {
  const std::string name = lower(device.name);
  if (name.find("eraser") != std::string::npos) return DeviceKind::Eraser;
  if (name.find("cursor") != std::string::npos || name.find("puck") != std::string::npos) return DeviceKind::Cursor;
  if (labelled(device, kPressure) != nullptr) return DeviceKind::Pen;
  return DeviceKind::Mouse;
}

// Builds a new table and swaps it in, so devices absent from the list are dropped together with
// their remembered values.
void Decoder::set_devices(const std::vector<DeviceInfo>& devices) {
  std::map<int, Device> next;
  for (const DeviceInfo& info : devices) {
    Device d;
    d.kind = kind_of(info);
    const auto axis = [&](const std::vector<std::string_view>& labels) {
      const ValuatorInfo* v = labelled(info, labels);
      return v == nullptr ? Axis{} : Axis{v->number, v->min, v->max};
    };
    d.pressure = axis(kPressure);
    d.tilt_x = axis(kTiltX);
    d.tilt_y = axis(kTiltY);
    d.rotation = axis(kRotation);
    // A device that stays keeps its last values.
    if (auto it = devices_.find(info.id); it != devices_.end()) d.last = std::move(it->second.last);
    next.emplace(info.id, std::move(d));
  }
  devices_ = std::move(next);
  // When the tool in proximity has gone, forgetting it makes the next tool event announce a
  // proximity again, even if the server reuses the id.
  if (!devices_.contains(in_proximity_)) in_proximity_ = 0;
}

std::vector<EventRecord> Decoder::decode(const XiEvent& event) {
  using K = EventRecord::Kind;
  K kind = K::Other;
  switch (event.type) {
    case kXiMotion:
      kind = K::Motion;
      break;
    case kXiButtonPress:
      kind = K::ButtonPress;
      break;
    case kXiButtonRelease:
      kind = K::ButtonRelease;
      break;
    default:
      // Leaves before any state changes, so an unread event type affects neither the stored values
      // nor the proximity.
      return {};
  }
  const auto it = devices_.find(event.device);
  if (it == devices_.end()) return {};
  Device& d = it->second;
  // Merges the reported values into the remembered ones. If an event carries only a new pressure,
  // its record still has the tilt last seen.
  for (const auto& [number, value] : event.valuators) d.last[number] = value;
  std::vector<EventRecord> out;
  // Going straight from pen 11 to eraser 12 yields one ProximityIn for 12 and no ProximityOut
  // between them; State::handle simply overwrites its eraser flag.
  if (is_tool(d.kind) && in_proximity_ != event.device) {
    in_proximity_ = event.device;
    EventRecord in;
    in.kind = K::ProximityIn;
    in.device = d.kind;
    out.push_back(in);
  } else if (d.kind == DeviceKind::Mouse && in_proximity_ != 0) {
    // Clearing this first means that only the first mouse event after a tool reports the
    // departure; later ones yield just their own record.
    in_proximity_ = 0;
    EventRecord gone;
    gone.kind = K::ProximityOut;
    gone.device = DeviceKind::Mouse;
    out.push_back(gone);
  }
  EventRecord r;
  r.kind = kind;
  r.device = d.kind;
  const auto valuator = [&](const Axis& a) -> std::optional<Valuator> {
    // A number of -1 marks an axis the device lacks. An axis that exists but has not reported yet
    // is also left empty, and the fallback is then chosen in State::handle.
    if (a.number < 0) return std::nullopt;
    const auto v = d.last.find(a.number);
    if (v == d.last.end()) return std::nullopt;
    return Valuator{v->second, a.min, a.max};
  };
  r.pressure = valuator(d.pressure);
  r.tilt_x = valuator(d.tilt_x);
  r.tilt_y = valuator(d.tilt_y);
  r.rotation = valuator(d.rotation);
  out.push_back(r);
  return out;
}

}  // namespace brevanto::tablet::x11
