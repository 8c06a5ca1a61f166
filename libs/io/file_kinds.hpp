// The kinds of file the program's file dialogs offer, one each: the label the dialogs
// show, the extensions offered under "All Formats", and where the kind stands in the open
// dialog's own filters and in the save dialog's table. They are the dialog offers of the
// flat image format rows (codecs/registry.hpp) and of the document format rows
// (io/document_format.hpp), and of the few kinds the interface opens itself (brushes,
// gradients, swatches, shortcuts), ordered by their place in the "All Formats" list; so a
// row added there is offered everywhere. This header includes nothing of the document
// model: the shell's file dialog reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "codecs/format.hpp"

namespace brevanto::io {

struct DocumentFormatRow;

struct FileKind {
  std::string_view label;
  // Offered under "All Formats", in this order (rows in the order of that list).
  std::span<const std::string_view> listed;
  // Position among the open dialog's own filters after "All Formats" (1 first); 0: none.
  // Such a filter holds the `listed` extensions.
  std::uint8_t open_filter = 0;
  // Position in the save dialog's table (1 first); 0: not offered for saving.
  std::uint8_t save_filter = 0;
  // The save filter's extensions; each one is written by the export door.
  std::span<const std::string_view> saved;
  // The codec format of a flat image kind.
  std::optional<codecs::Format> flat;
};

// The lower-case extensions of the kinds the interface opens itself (brushes, gradients,
// swatches, shortcut sets): the ones its dialog offers, then those opened though never
// offered ("psp", another editor's shortcut file).
std::span<const std::string_view> preset_extensions();

// The program's kinds, in the order of the "All Formats" list.
std::span<const FileKind> file_kinds();
// The kinds of the given document format rows with those of the flat formats and the
// interface's own, in that order.
std::vector<FileKind> file_kinds(std::span<const DocumentFormatRow* const> rows);

struct KindFilter {
  std::string_view label;
  std::vector<std::string_view> extensions;
  friend bool operator==(const KindFilter&, const KindFilter&) = default;
};

// Every kind's `listed` extensions, in row order: the "All Formats" list.
std::vector<std::string_view> all_listed_extensions();
std::vector<std::string_view> all_listed_extensions(std::span<const DocumentFormatRow* const> rows);
// The open dialog's own filters (after "All Formats") and the save dialog's table, each
// in the positions the rows give; the save table holds only what the export door writes
// in this build (`writes`, io/export.hpp).
std::vector<KindFilter> open_kind_filters();
std::vector<KindFilter> save_kind_filters();
// The same over the given document format rows instead of the program's.
std::vector<KindFilter> open_kind_filters(std::span<const DocumentFormatRow* const> rows);

// The Export As dialog's Format entries, (value, label), in the positions the flat format
// rows give, each only when its format can be written.
std::vector<std::pair<std::string_view, std::string_view>> export_as_choices();
std::vector<KindFilter> save_kind_filters(std::span<const DocumentFormatRow* const> rows);

}  // namespace brevanto::io
