/*
 * Keeps the latest reading of the platform's displays and decides which profile stands for a given
 * monitor. ColorState::set_displays stores the reading and its detection state; resolved_monitor
 * combines these with the monitor setting and returns a profile with a status explaining the
 * choice. A profile that fails a check is replaced by built-in sRGB and the reason is kept, so
 * callers get a profile rather than an error. Results are memoised per requested id and checked
 * against their inputs on each lookup, so a new reading or setting needs no explicit reset.
 */
#include "engine/display_color/monitor.hpp"

#include <cmath>
#include <cstdio>

#include "cms/builtin/builtin.hpp"
#include "cms/icc/profile.hpp"
#include "cms/transform/transform.hpp"
#include "engine/model/color_state.hpp"

namespace brevanto {

namespace display_color {

namespace monitor_impl {

// Indexed by the numeric value of MonitorDetection::State, so the order must follow the enum.
constexpr std::string_view kStates[] = {"unsupported", "pending", "failed", "found", "retained"};

json::Value opt_text(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

std::string hex16(std::uint64_t v) {
  // Sixteen digits and the terminator; 255 comes out as 00000000000000ff.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
  return buf;
}

// min and max that ignore a NaN operand.
double min_of(double a, double b) { return std::fmin(a, b); }
double max_of(double a, double b) { return std::fmax(a, b); }

}  // namespace monitor_impl

json::Value MonitorDetection::to_json() const {
  json::Object o;
  o["state"] = json::Value(monitor_impl::kStates[static_cast<std::size_t>(state)]);
  // The key is left out in the other states, whereas MonitorStatus writes its optional fields even
  // when they are unset.
  if (state == State::Failed || state == State::Retained) o["reason"] = json::Value(reason);
  return json::Value(std::move(o));
}

json::Value MonitorStatus::to_json() const {
  using monitor_impl::opt_text;
  json::Object o;
  o["requested"] = json::Value(requested);
  o["source"] = json::Value(source);
  o["display"] = opt_text(display);
  o["profile"] = json::Value(profile);
  o["profileName"] = opt_text(profile_name);
  o["fingerprint"] = json::Value(fingerprint);
  o["detection"] = detection.to_json();
  o["reason"] = opt_text(reason);
  return json::Value(std::move(o));
}

std::string MonitorStatus::summary() const {
  // The source is checked too, because profile_name can be set while the sRGB fallback is in use;
  // the name shown must then be the fallback's.
  const std::string& name = source == "auto" && profile_name ? *profile_name : profile;
  std::string out = name + " (" + std::string(source);
  if (reason) out += ": " + *reason;
  return out + ")";
}

// Intersects the rectangle with each frame and keeps the largest area. Example: a window at x
// 1800, 400 wide, over monitors covering 0 to 1920 and 1920 to 3840 overlaps them by 120 and 280,
// so the second is chosen.
std::optional<std::uint32_t> display_at(const std::vector<Display>& displays, const std::array<double, 4>& rect) {
  using monitor_impl::max_of;
  using monitor_impl::min_of;
  std::optional<std::uint32_t> best;
  double best_area = 0.0;
  for (const Display& d : displays) {
    const double w = min_of(rect[0] + rect[2], d.frame[0] + d.frame[2]) - max_of(rect[0], d.frame[0]);
    const double h = min_of(rect[1] + rect[3], d.frame[1] + d.frame[3]) - max_of(rect[1], d.frame[1]);
    // Monitors that merely touch the rectangle have zero width or height of overlap and are
    // skipped.
    if (!(w > 0.0 && h > 0.0)) continue;
    const double area = w * h;
    if (area >= best_area) {  // the later monitor wins a tie
      best_area = area;
      best = d.id;
    }
  }
  return best;
}

}  // namespace display_color

namespace color_cmds {

using display_color::Display;
using display_color::MonitorDetection;
using display_color::MonitorEntry;
using display_color::MonitorStatus;

// An empty list is treated like a failed reading. A failure never discards displays already known:
// they stay in use and the state becomes Retained. The reason is returned only in that case; with
// no earlier displays it is found in detection alone.
std::optional<std::string> ColorState::set_displays(std::expected<std::vector<Display>, std::string> reading) {
  if (reading && !reading->empty()) {
    displays = std::move(*reading);
    detection = MonitorDetection{MonitorDetection::State::Found, {}};
    return std::nullopt;
  }
  std::string reason = reading ? std::string("the platform reported no displays") : std::move(reading.error());
  if (displays.empty()) {
    detection = MonitorDetection{MonitorDetection::State::Failed, std::move(reason)};
    return std::nullopt;
  }
  detection = MonitorDetection{MonitorDetection::State::Retained, reason};
  return reason;
}

// Picks the monitor, tries the memo, then loads and checks a candidate profile. From there on, a
// set reason means the candidate is rejected, whatever was loaded.
std::pair<SharedProfile, MonitorStatus> ColorState::resolved_monitor(std::optional<std::uint32_t> id) const {
  const std::string& setting = settings.monitor_profile;
  const bool automatic = setting.empty() || setting == "auto";
  const Display* chosen = nullptr;
  if (id)
    for (const Display& d : displays)
      if (d.id == *id) chosen = &d;
  // A missing or unknown id falls back to the first display reported.
  if (chosen == nullptr && !displays.empty()) chosen = &displays.front();
  // Left null with a manual setting, so a changed display profile doesn't invalidate a memo that
  // never used it.
  const SharedBytes icc = automatic && chosen != nullptr ? chosen->icc : nullptr;
  const std::optional<std::uint32_t> used = chosen != nullptr ? std::optional(chosen->id) : std::nullopt;

  // Held until the return, so concurrent callers don't resolve the same monitor twice. The mutex
  // is not recursive: nothing called below may come back into this method.
  std::lock_guard lock(monitor_cache.lock);
  if (auto it = monitor_cache.entries.find(id); it != monitor_cache.entries.end()) {
    const MonitorEntry& e = it->second;
    // The ICC buffer is compared by pointer, so a new reading with a fresh buffer resolves again
    // even if the bytes are equal.
    if (e.requested == setting && e.display == used && e.detection == detection && e.icc == icc)
      return {e.profile, e.status};
  }

  SharedProfile candidate;
  std::optional<std::string> reason;
  if (automatic) {
    if (icc) {
      auto p = profile_from_bytes(icc);
      if (p)
        candidate = *p;
      else
        reason = "the display profile can't be read: " + p.error().message();
    } else if (chosen != nullptr) {
      reason = chosen->name + " has no ICC profile";
    } else if (detection.state == MonitorDetection::State::Pending) {
      reason = "the display profile hasn't been read yet";
    } else if (detection.state == MonitorDetection::State::Failed) {
      reason = detection.reason;
    } else {
      reason = "this platform doesn't report display profiles";
    }
  } else {
    auto p = resolve_profile(setting, nullptr, ColorMode::Rgb);
    if (p)
      candidate = *p;
    else
      reason = p.error().message();
  }
  if (candidate) {
    // The canvas code works with three-channel output, so a gray or CMYK profile is refused even
    // if it loads.
    if (candidate->color_space.kind != profile::ColorSpace::Kind::Rgb) {
      reason = "`" + candidate->description + "` is a " + candidate->color_space.name() + " profile, not RGB";
    } else {
      // A trial build from sRGB whose result is thrown away; it only shows whether the profile can
      // serve as a destination.
      auto t = transform::Transform::with_options(builtin::profile(builtin::Builtin::Srgb), *candidate,
                                                  transform::TransformOptions{Intent::RelativeColorimetric, true, true});
      if (!t) reason = "`" + candidate->description + "` can't be used as a display profile: " + t.error().message();
    }
  }
  MonitorStatus status;
  status.requested = setting.empty() ? std::string("auto") : setting;
  if (reason) {
    // Also fills a candidate that is still null after a failed load; the description and hash are
    // read from it below.
    candidate = builtin_profile("srgb");
    status.source = "fallback";
    status.reason = reason;
  } else {
    status.source = automatic ? "auto" : "manual";
  }
  if (chosen != nullptr) {
    status.display = chosen->name;
    // Filled in automatic mode even after a fallback, so the status can still name what the
    // platform reported.
    if (automatic) status.profile_name = chosen->profile_name;
  }
  status.profile = candidate->description;
  status.fingerprint = display_color::monitor_impl::hex16(candidate->content_hash());
  status.detection = detection;

  // Runs before the store, so the map never grows past the limit.
  if (monitor_cache.entries.size() >= display_color::kMonitorCacheEntries) monitor_cache.entries.clear();
  // A stale entry may still sit under this id, and a plain insert would leave it in place.
  monitor_cache.entries.insert_or_assign(id, MonitorEntry{detection, status, setting, used, candidate, icc});
  return {candidate, status};
}

// Resolves each display by its own id, so each status comes from the same memo the canvas uses;
// the lock is taken and released once per display.
json::Value ColorState::display_statuses() const {
  json::Array out;
  for (const Display& d : displays) {
    json::Object o;
    o["id"] = json::Value(d.id);
    o["name"] = json::Value(d.name);
    o["frame"] = json::Value(json::Array{json::Value(d.frame[0]), json::Value(d.frame[1]), json::Value(d.frame[2]),
                                         json::Value(d.frame[3])});
    o["profileName"] = display_color::monitor_impl::opt_text(d.profile_name);
    // False for each display until window_display has been set.
    o["main"] = json::Value(window_display && *window_display == d.id);
    o["status"] = resolved_monitor(d.id).second.to_json();
    out.push_back(json::Value(std::move(o)));
  }
  return json::Value(std::move(out));
}

}  // namespace color_cmds
}  // namespace brevanto
