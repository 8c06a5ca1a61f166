// The join of the open handlers: every folder whose files are imported rather than opened
// as documents gives its handler (core/registry/open_handlers.hpp) and this file, which sits above
// them all, lists them. A folder that lands with a file kind of its own adds it here.
#include <array>

#include "interface/panels/preset_files/preset_files_ui.hpp"
#include "interface/core/registry/open_handlers.hpp"

namespace brevanto::interface::ui_open {

std::span<const OpenHandler> open_handlers() {
  static const std::array<OpenHandler, 1> kHandlers{
      preset_files::open_handler(),
  };
  return kHandlers;
}

const OpenHandler* handler_for(std::string_view path) {
  for (const OpenHandler& h : open_handlers())
    if (h.claims != nullptr && h.claims(path)) return &h;
  return nullptr;
}

}  // namespace brevanto::interface::ui_open
