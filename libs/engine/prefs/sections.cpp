// Stored forms of the preference sections, each from its field list (every field optional:
// an absent key keeps the default).
#include "engine/prefs/sections.hpp"

#include "base/fields.hpp"

namespace brevanto::prefs {

// The sections have no fields yet.
template <class Self, class V>
void General::fields(Self&, V&) {}
// Self is a template parameter so that one list serves both directions: serialize passes a const
// record to be written, deserialize a mutable one to be filled. V is the visitor that is handed
// each field.
template <class Self, class V>
void Interface::fields(Self&, V&) {}
template <class Self, class V>
void Workspace::fields(Self&, V&) {}
template <class Self, class V>
void Tools::fields(Self&, V&) {}
template <class Self, class V>
void HistoryLog::fields(Self&, V&) {}
template <class Self, class V>
void FileHandling::fields(Self&, V&) {}
template <class Self, class V>
void Export::fields(Self&, V&) {}
template <class Self, class V>
void Performance::fields(Self&, V&) {}
template <class Self, class V>
void ScratchDisks::fields(Self&, V&) {}
template <class Self, class V>
void Cursors::fields(Self&, V&) {}
template <class Self, class V>
void TransparencyAndGamut::fields(Self&, V&) {}
template <class Self, class V>
void UnitsAndRulers::fields(Self&, V&) {}
template <class Self, class V>
void GuidesGridAndSlices::fields(Self&, V&) {}
template <class Self, class V>
void PlugIns::fields(Self&, V&) {}
// The reader is given the C++ type name as its label, so a message about this section says
// TypePrefs and not the key it is stored under.
template <class Self, class V>
void TypePrefs::fields(Self&, V&) {}
template <class Self, class V>
void EnhancedControls::fields(Self&, V&) {}
template <class Self, class V>
void RawDefaults::fields(Self&, V&) {}
template <class Self, class V>
void Integrations::fields(Self&, V&) {}
template <class Self, class V>
void MenuCustomization::fields(Self&, V&) {}
template <class Self, class V>
void ToolbarCustomization::fields(Self&, V&) {}

// The argument is also turned into text by #T, so General passes "General" to the reader; pass the
// bare type name, since a qualified one would change the messages. The expansion defines members,
// so it has to stay inside this namespace.
#define BREVANTO_PREFS_SECTION_FORMS(T)                                                   \
  void T::serialize(Sink& s) const { record::write_fields(s, *this); }                   \
  record::Result<T> T::deserialize(const json::Value& v, const record::ReadOptions& o) { \
    return record::read_fields<T>(v, #T, o);                                              \
  }

// Each use relies on that type's fields template being defined in this file, because the two
// members instantiate it here. A new section therefore needs both a field list above and a line
// here; the order of these lines has no effect.
BREVANTO_PREFS_SECTION_FORMS(General)
BREVANTO_PREFS_SECTION_FORMS(Interface)
BREVANTO_PREFS_SECTION_FORMS(Workspace)
BREVANTO_PREFS_SECTION_FORMS(Tools)
BREVANTO_PREFS_SECTION_FORMS(HistoryLog)
BREVANTO_PREFS_SECTION_FORMS(FileHandling)
BREVANTO_PREFS_SECTION_FORMS(Export)
BREVANTO_PREFS_SECTION_FORMS(Performance)
BREVANTO_PREFS_SECTION_FORMS(ScratchDisks)
BREVANTO_PREFS_SECTION_FORMS(Cursors)
BREVANTO_PREFS_SECTION_FORMS(TransparencyAndGamut)
BREVANTO_PREFS_SECTION_FORMS(UnitsAndRulers)
BREVANTO_PREFS_SECTION_FORMS(GuidesGridAndSlices)
BREVANTO_PREFS_SECTION_FORMS(PlugIns)
BREVANTO_PREFS_SECTION_FORMS(TypePrefs)
BREVANTO_PREFS_SECTION_FORMS(EnhancedControls)
BREVANTO_PREFS_SECTION_FORMS(RawDefaults)
BREVANTO_PREFS_SECTION_FORMS(Integrations)
BREVANTO_PREFS_SECTION_FORMS(MenuCustomization)
BREVANTO_PREFS_SECTION_FORMS(ToolbarCustomization)

#undef BREVANTO_PREFS_SECTION_FORMS

}  // namespace brevanto::prefs
