/*
 * Builds the tables behind the file dialogs. file_kinds(rows) merges the offers of the document
 * rows, the flat format rows and the interface's own kinds into one list by position, and the
 * listed extensions and the open and save filters are read from that list. The preset extensions
 * and the Export As entries skip the merge and come straight from their own tables. Each public
 * function that takes rows has a twin without arguments that passes document_rows().
 */
#include "io/file_kinds.hpp"

#include <algorithm>

#include "codecs/registry.hpp"
#include "io/document_format.hpp"
#include "io/export.hpp"

namespace brevanto::io {

namespace {

using Ext = std::string_view;
using codecs::DialogOffer;

// The tables below refer to these arrays through spans, so the arrays need static storage.
constexpr Ext kBrushes[] = {"abr"};
constexpr Ext kGradients[] = {"grd"};
constexpr Ext kPatterns[] = {"pat"};
constexpr Ext kAco[] = {"aco"};
constexpr Ext kAse[] = {"ase"};
constexpr Ext kShortcuts[] = {"kys"};
// Another editor's "Keyboard Shortcuts.psp": opened as a shortcut set, never offered.
constexpr Ext kOtherShortcuts[] = {"psp"};

// The kinds the interface opens itself, not through the import door: each one's dialog
// offer (its place in the "All Formats" list among the format rows' kinds) and the
// extensions it opens beyond the offered ones.
struct InterfaceKind {
  DialogOffer offer;
  // Read by preset_extensions() alone; kind_of gets only the offer, so these extensions reach no
  // FileKind and no filter.
  std::span<const Ext> also_opened{};
};
// The number shares one scale with the format rows' listed_at: a row at 220 would land between
// Gradients (210) and Patterns (225).
constexpr InterfaceKind kInterfaceKinds[] = {
    {{"Brushes", kBrushes, 200}},
    {{"Gradients", kGradients, 210}},
    {{"Patterns", kPatterns, 225}},
    {{"Color Swatches", kAco, 230}},
    {{"Swatch Exchange", kAse, 240}},
    {{"Keyboard Shortcuts", kShortcuts, 250}, kOtherShortcuts},
};

// Keeps the sort key beside the kind, since FileKind has no field for its place in the list.
struct Placed {
  std::uint16_t at;
  FileKind kind;
};

FileKind kind_of(const DialogOffer& d, std::optional<codecs::Format> flat) {
  return FileKind{d.label, d.listed, d.open_filter, d.save_filter, d.saved, flat};
}

// The kinds with a non-zero position, ordered by it, as filters with their extensions.
template <class Position, class Extensions>
std::vector<KindFilter> filters_by(std::span<const FileKind> kinds, Position position, Extensions extensions) {
  // Pointers into `kinds`, which may be a caller's temporary: it lives until the call's full
  // expression ends, and the result copies what it needs.
  std::vector<const FileKind*> chosen;
  for (const FileKind& k : kinds)
    if (position(k) != 0) chosen.push_back(&k);
  // Not a stable sort, so kinds that share a non-zero position come out in no defined order;
  // positions should be distinct.
  std::sort(chosen.begin(), chosen.end(),
            [&](const FileKind* a, const FileKind* b) { return position(*a) < position(*b); });
  std::vector<KindFilter> out;
  for (const FileKind* k : chosen) {
    const auto exts = extensions(*k);
    out.push_back({k->label, {exts.begin(), exts.end()}});
  }
  return out;
}

}  // namespace

std::vector<FileKind> file_kinds(DocumentRows rows) {
  std::vector<Placed> placed;
  // An empty label marks a row without a dialog offer.
  for (const DocumentFormatRow* row : rows)
    if (!row->dialog.label.empty()) placed.push_back({row->dialog.listed_at, kind_of(row->dialog, std::nullopt)});
  for (const codecs::FormatRow* row : codecs::format_rows())
    if (!row->dialog.label.empty()) placed.push_back({row->dialog.listed_at, kind_of(row->dialog, row->id)});
  for (const InterfaceKind& k : kInterfaceKinds) placed.push_back({k.offer.listed_at, kind_of(k.offer, std::nullopt)});
  // Stable, so at equal positions document rows come before flat rows, and those before the
  // interface's kinds.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
  std::vector<FileKind> out;
  for (Placed& p : placed) out.push_back(p.kind);
  return out;
}

std::span<const std::string_view> preset_extensions() {
  // Built on the first call and not changed afterwards, so the returned span stays valid.
  static const std::vector<std::string_view> exts = [] {
    std::vector<std::string_view> out;
    for (const InterfaceKind& k : kInterfaceKinds) {
      out.insert(out.end(), k.offer.listed.begin(), k.offer.listed.end());
      out.insert(out.end(), k.also_opened.begin(), k.also_opened.end());
    }
    return out;
  }();
  return exts;
}

std::span<const FileKind> file_kinds() {
  static const std::vector<FileKind> kinds = file_kinds(document_rows());
  return kinds;
}

std::vector<std::string_view> all_listed_extensions(DocumentRows rows) {
  std::vector<std::string_view> out;
  // Duplicates are kept: an extension listed by two kinds appears twice.
  for (const FileKind& k : file_kinds(rows)) out.insert(out.end(), k.listed.begin(), k.listed.end());
  return out;
}
std::vector<std::string_view> all_listed_extensions() { return all_listed_extensions(document_rows()); }

std::vector<KindFilter> open_kind_filters(DocumentRows rows) {
  return filters_by(file_kinds(rows), [](const FileKind& k) { return k.open_filter; },
                    [](const FileKind& k) { return k.listed; });
}
std::vector<KindFilter> open_kind_filters() { return open_kind_filters(document_rows()); }

// Only the extensions the export door writes in this build, so a kind whose writer is
// not built is not offered.
std::vector<KindFilter> save_kind_filters(DocumentRows rows) {
  std::vector<KindFilter> out = filters_by(file_kinds(rows), [](const FileKind& k) { return k.save_filter; },
                                           [](const FileKind& k) { return k.saved; });
  // Extensions go first, because only then does a filter left with none show up as empty for the
  // next step.
  for (KindFilter& f : out) std::erase_if(f.extensions, [&](std::string_view ext) { return !writes(rows, ext); });
  std::erase_if(out, [](const KindFilter& f) { return f.extensions.empty(); });
  return out;
}
std::vector<KindFilter> save_kind_filters() { return save_kind_filters(document_rows()); }

std::vector<std::pair<std::string_view, std::string_view>> export_as_choices() {
  std::vector<const codecs::FormatRow*> offered;
  for (const codecs::FormatRow* row : codecs::format_rows())
    if (row->dialog.export_as != 0 && row->caps.encode) offered.push_back(row);
  std::ranges::sort(offered, {}, [](const codecs::FormatRow* r) { return r->dialog.export_as; });
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const codecs::FormatRow* row : offered) out.emplace_back(row->dialog.export_as_value, row->dialog.export_as_label);
  return out;
}

}  // namespace brevanto::io
