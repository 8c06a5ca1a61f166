/*
 * Asks the X server over XCB for a screen's monitors and for the profile bytes on its root window.
 * Each request waits for its reply at once and passes no place for an error, so a failed request
 * shows only as a null reply. Both readers first turn the screen number into a root window through
 * screen_of. Nothing is kept between calls, so the index of a profile is matched to a monitor by
 * the caller alone.
 */
#include "shell/monitor_profile/x11_monitors.hpp"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace brevanto::monitor_profile {

namespace {

// XCB's replies are malloc'd blocks the caller frees.
struct FreeReply {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

// The result points into the setup data the connection owns: it is not freed here and is valid
// only while the connection is open.
const xcb_screen_t* screen_of(xcb_connection_t* c, int screen) {
  if (screen < 0) return nullptr;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
    if (i == screen) return it.data;
  return nullptr;
}

std::string atom_name(xcb_connection_t* c, xcb_atom_t atom) {
  Reply<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
  if (!r) return {};
  // The name in the reply has no terminating zero, so its length has to be passed along.
  return std::string(xcb_get_atom_name_name(r.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get())));
}

}  // namespace

bool has_screen(xcb_connection_t* c, int screen) { return screen_of(c, screen) != nullptr; }

std::optional<std::vector<X11Monitor>> x11_monitors(xcb_connection_t* c, int screen) {
  const xcb_screen_t* s = screen_of(c, screen);
  if (s == nullptr) return std::nullopt;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
  if (ext == nullptr || !ext->present) return std::nullopt;
  Reply<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  // Monitors came with RandR 1.5: a server answering 1.4 ends here, 1.5 or a 2.x passes.
  if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
    return std::nullopt;
  // The last argument asks for active monitors only. A failed request leaves the list empty and
  // ends in the whole-screen entry below.
  Reply<xcb_randr_get_monitors_reply_t> listed(
      xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, s->root, 1), nullptr));
  std::vector<X11Monitor> out;
  if (listed) {
    int i = 0;
    for (xcb_randr_monitor_info_iterator_t it = xcb_randr_get_monitors_monitors_iterator(listed.get()); it.rem > 0;
         xcb_randr_monitor_info_next(&it), ++i) {
      const xcb_randr_monitor_info_t* info = it.data;
      X11Monitor m;
      // A monitor without outputs takes its place in the list: the third one gets id 3.
      m.id = info->nOutput > 0 ? static_cast<std::uint32_t>(xcb_randr_monitor_info_outputs(info)[0])
                               : static_cast<std::uint32_t>(i + 1);
      if (info->name != XCB_ATOM_NONE) m.name = atom_name(c, info->name);
      m.x = info->x;
      m.y = info->y;
      m.width = info->width;
      m.height = info->height;
      out.push_back(std::move(m));
      // Any client can add monitors: the list read is bounded.
      if (out.size() == kMostMonitors) break;
    }
  }
  if (out.empty()) out.push_back({1, "", 0, 0, s->width_in_pixels, s->height_in_pixels});
  return out;
}

std::string icc_property_name(std::size_t index) {
  return index == 0 ? std::string("_ICC_PROFILE") : "_ICC_PROFILE_" + std::to_string(index);
}

std::optional<std::vector<std::uint8_t>> root_icc_property(xcb_connection_t* c, int screen,
                                                           std::size_t index, std::size_t limit) {
  const xcb_screen_t* s = screen_of(c, screen);
  if (s == nullptr) return std::nullopt;
  const std::string name = icc_property_name(index);
  // The 1 means "only if it exists": looking for a profile then creates no new atom on the server,
  // and an unknown name comes back as XCB_ATOM_NONE.
  Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
  if (!atom || atom->atom == XCB_ATOM_NONE) return std::nullopt;
  // Lengths are in 32-bit units: enough for limit + 1 bytes.
  const auto units = static_cast<std::uint32_t>(limit / 4 + 1);
  Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
      c, xcb_get_property(c, 0, s->root, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr));
  // With 8-bit items the value's length is a count of bytes, which the copy below relies on.
  if (!p || p->type == XCB_ATOM_NONE || p->format != 8) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(p.get()));
  const auto items = static_cast<std::size_t>(xcb_get_property_value_length(p.get()));
  // Larger than the limit: the limit's bytes and one more show it.
  const bool larger = p->bytes_after > 0 || items > limit;
  // With a limit of 10, 3 units fetch up to 12 bytes. A 12-byte property is then cut to 10 bytes
  // plus a zero, and its size of 11 tells the caller that it was too large.
  std::vector<std::uint8_t> out(data, data + (larger ? limit : items));
  if (larger) out.push_back(0);
  return out;
}

}  // namespace brevanto::monitor_profile
