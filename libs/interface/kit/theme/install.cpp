#include "interface/kit/theme/install.hpp"

#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/cjk_fonts/cjk_fonts.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/kit/theme/fonts.hpp"
#include "interface/kit/theme/theme.hpp"

namespace brevanto::interface::theme {

namespace {

void apply_index(ui::Context& ctx, std::uint8_t theme) {
  if (theme < kThemeCount) apply(ctx, static_cast<ThemeKind>(theme));
}

}  // namespace

void install(Seams& seams) {
  seams.setup_context = [](BrevantoApp& app, ui::Context& ctx) {
    // The fonts of the first frame are already at the preferences' interface font size.
    set_ui_font_size(ctx, app.session->prefs->interface.ui_font_size);
    install_fonts_with(ctx);
    cjk_fonts::install_with(ctx, cjk_fonts::Sources::system());
    apply_index(ctx, app.ui.theme);
  };
  seams.apply_visuals = apply_index;
  // A language change starts the CJK fallback over, in the new language's order.
  seams.install_fonts = [](ui::Context& ctx, i18n::Lang) {
    install_fonts_with(ctx);
    cjk_fonts::install_with(ctx, cjk_fonts::Sources::system());
  };
}

}  // namespace brevanto::interface::theme
