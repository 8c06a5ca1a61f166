// Stored forms of the menu and toolbar customisation.
#include "engine/prefs/customization.hpp"

#include "engine/prefs/section_forms.hpp"

namespace brevanto::prefs {

template <class Self, class V>
void MenuCustomization::fields(Self& self, V& v) {
  constexpr PrefsMapForm kMap;
  v.opt("hidden", self.hidden);
  // colors is a map, not a list, so it needs kMap passed along as its form, where hidden above
  // gets by with plain opt.
  v.opt_with("colors", self.colors, kMap);
}

template <class Self, class V>
void ToolbarCustomization::fields(Self& self, V& v) {
  // The quoted keys are the saved names, so changing one cuts it off from stored values.
  v.opt("hidden", self.hidden);
  v.opt("order", self.order);
}

BREVANTO_PREFS_SECTION_FORMS(MenuCustomization)
BREVANTO_PREFS_SECTION_FORMS(ToolbarCustomization)

}  // namespace brevanto::prefs
