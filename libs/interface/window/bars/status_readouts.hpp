// The facts the status bar shows about a document, toolkit-free: the readout table of the
// Pro status bar and its texts (document sizes, the profile label, dimensions in the
// rulers' unit), the compact sizes they print, and the zoom field's limits.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brevanto {
struct Document;
namespace prefs {
struct UnitsAndRulers;
}
}  // namespace brevanto

namespace brevanto::interface::chrome_ui {

// One readout: its key, the menu label (shown as written) and nothing else.
struct Readout {
  std::string_view key;
  std::string_view label;
};
inline constexpr std::array<Readout, 8> kReadouts{{{"sizes", "Document Sizes"},
                                                   {"profile", "Document Profile"},
                                                   {"dimensions", "Document Dimensions"},
                                                   {"measurementScale", "Measurement Scale"},
                                                   {"scratch", "Scratch Sizes"},
                                                   {"efficiency", "Efficiency"},
                                                   {"tool", "Current Tool"},
                                                   {"layers", "Layer Count"}}};

// Flat: bytes per sample x channels x width x height. Layered: over the tree's pixel
// layers, bytes per sample x (channels + 1) x their tile bounds inside the canvas; never
// below flat.
std::pair<std::uint64_t, std::uint64_t> document_sizes(const Document& doc);
// document_sizes of the document last asked for, kept while that very document lives (a
// document is never changed in place: an edit makes a new one). Main thread only.
std::pair<std::uint64_t, std::uint64_t> document_sizes(const std::shared_ptr<const Document>& doc);
// "0.0K", "1.5K", "1024.0K", "3.0M", "1.0G".
std::string compact_size(std::uint64_t bytes);
// "Untagged RGB", "Invalid RGB profile", "Unnamed RGB profile" or the profile's cleaned
// description (mode names translated).
std::string profile_label(const Document& doc);
// "{w} px x {h} px ({ppi} ppi)" or the same in the rulers' unit.
std::string dimensions_text(const Document& doc, const prefs::UnitsAndRulers& units);
// The mode's short name ("Gray", "RGB", ...), untranslated.
std::string_view mode_name(const Document& doc);
// 8, 16 or 32.
int bits_per_channel(const Document& doc);

// The zoom field: its lowest zoom for a document of `w` x `h` (2 / the shorter side, at
// most 128; 0.001 for an empty side), and the zoom a typed percentage gives (at most 128,
// at least the lowest; 1 for a value that is not finite).
double lowest_zoom(std::uint32_t w, std::uint32_t h);
double zoom_from_percent(double percent, double lowest);

}  // namespace brevanto::interface::chrome_ui
