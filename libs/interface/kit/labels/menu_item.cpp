/*
 * Writes a menu item's fields to a sink and picks the label to show in a given language.
 */
#include "interface/kit/labels/menu_item.hpp"

#include "base/fields.hpp"
#include "base/sink.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/menu_display.hpp"

namespace brevanto::interface::menus {

// The one list of field names, which serialize runs through write_fields; an empty color is left
// out.
template <class Self, class V>
void MenuItem::fields(Self& self, V& v) {
  v("id", self.id);
  v("label", self.label);
  v("path", self.path);
  v("shortcut", self.shortcut);
  v.omit_empty("color", self.color);
  v("enabled", self.enabled);
  v("checked", self.checked);
}

void MenuItem::serialize(Sink& s) const { record::write_fields(s, *this); }

std::string translated_menu_label(i18n::Lang lang, const MenuItem& item) {
  constexpr std::string_view kDocument = "window.document.";
  constexpr std::string_view kQuickExport = "Quick Export as ";
  // A document's name and a saved workspace's name are the user's own texts.
  if (item.id.starts_with(kDocument) || item.id.starts_with(workspace_ui::kSavedPrefix)) return item.label;
  // The translation is looked up with PNG as its format, then each "PNG" is replaced by the item's
  // own: "Quick Export as JPG" puts in "JPG".
  if (shows_as(item.id, MenuDisplay::FormatInLabel) && item.label.starts_with(kQuickExport)) {
    const std::string_view format = std::string_view(item.label).substr(kQuickExport.size());
    std::string out(i18n::tr_id(lang, item.id, "Quick Export as PNG"));
    // The search resumes after the inserted text; otherwise the format "PNG" would be found again
    // forever.
    for (std::size_t at = out.find("PNG"); at != std::string::npos; at = out.find("PNG", at + format.size()))
      out.replace(at, 3, format);
    return out;
  }
  return std::string(i18n::tr_id(lang, item.id, item.label));
}

}  // namespace brevanto::interface::menus
