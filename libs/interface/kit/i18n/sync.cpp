#include "interface/kit/i18n/sync.hpp"

#include "ui/context.hpp"
#include "ui/id.hpp"

namespace brevanto::i18n {

void sync_context(ui::Context& ctx, std::string_view pref, const FontInstall& install_fonts) {
  const Lang lang = Lang::from_pref(pref);
  CURRENT = lang;
  // The language the fonts were last installed for, kept with the context (never saved).
  static const ui::Id kApplied = ui::Id::from_salt("brevanto-interface-language");
  if (const Lang* applied = ctx.memory().get_temp<Lang>(kApplied); applied && *applied == lang)
    return;
  ctx.memory().insert_temp(kApplied, lang);
  if (install_fonts) install_fonts(ctx, lang);
  ctx.request_repaint();
}

}  // namespace brevanto::i18n
