// Applying the preferred interface language to a GUI context once per frame.
#pragma once

#include <functional>
#include <string_view>

#include "interface/kit/i18n/lang.hpp"
#include "interface/core/state/font_install.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::i18n {

// Sets the calling thread's `CURRENT` from the preference value; when that language is not
// the one the context's fonts were last installed for, records it, installs the fonts
// again through `install_fonts` and asks for a repaint.
void sync_context(ui::Context& ctx, std::string_view pref, const FontInstall& install_fonts);

}  // namespace brevanto::i18n
