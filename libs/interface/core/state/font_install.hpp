// The slot through which the interface fonts are installed again when the language
// changes: the theme's font installation with the CJK and script fallback sources, whose
// fallback order follows the language (the composition root fills it; kit/i18n/sync.hpp
// calls it).
#pragma once

#include <functional>

namespace brevanto::ui {
class Context;
}

namespace brevanto::i18n {

class Lang;
using FontInstall = std::function<void(ui::Context& ctx, Lang lang)>;

}  // namespace brevanto::i18n
