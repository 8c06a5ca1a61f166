// ABR brush files as brush presets: the walk over a parsed file (legacy brushes, else the
// brush-preset descriptors with the sampled tips they name, else the bare sampled tips),
// sampled tips and embedded texture patterns as grey tiles (box-filtered down to 2500 and
// 1024 pixels), and the translation of one brush-preset descriptor into brush settings.
// Every imported brush starts from the import defaults (import_defaults), not from the
// brush engine's own defaults. Nothing fails after a successful parse except a cancel;
// everything else becomes a warning.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "paint/brush/preset.hpp"
#include "psd/abr.hpp"

namespace brevanto::io::abr_map {

struct AbrImport {
  std::vector<brush::BrushPreset> presets;
  std::vector<std::string> warnings;
  std::uint16_t version = 0;
};

struct Callbacks {
  std::function<bool()> cancelled;        // true to stop
  std::function<void(float)> progress;    // 0..1
};

// "not a readable brush file (.abr): {error}" for a file whose first bytes (at least 16
// when it has them) already show that it cannot be read (psd::abr::check_header), so
// that an import can refuse it before it starts; none when they do not.
std::optional<std::string> header_refusal(std::span<const std::uint8_t> head);
// The file's presets, all in `group`; "not a readable brush file (.abr): {error}" or
// "cancelled" on failure.
std::expected<AbrImport, std::string> read_abr_with(std::span<const std::uint8_t> bytes, const std::string& group,
                                                    const Callbacks& cb);
// The walk over a parsed file; nothing when cancelled. Progress runs 0 to 1.
std::optional<AbrImport> map_file_with(const psd::abr::AbrFile& file, const std::string& group, const Callbacks& cb);

// The settings every imported brush starts from.
brush::BrushSettings import_defaults();

struct Fitted {
  std::uint32_t width = 0, height = 0;
  std::vector<float> values;
};
// A box-filter reduction to at most `limit` on either side (unchanged when within it).
Fitted fit(std::uint32_t width, std::uint32_t height, std::vector<float> values, std::uint32_t limit);

// Channel `c` of an embedded pattern as unit values, or nothing.
std::optional<std::vector<float>> pattern_tile(const psd::patterns::PsdPattern& p, std::size_t count, std::size_t c);
// An embedded pattern as a grey texture tile (at most 1024 on a side), or nothing.
std::optional<tile::GrayTile> pattern_gray(const psd::patterns::PsdPattern& p);

// The texture blend mode of a descriptor enum text, or nothing.
std::optional<brush::MaskMode> mask_mode(const std::optional<std::string>& text);

// One import's state: the parsed file, the notes (each once) and the descriptor keys that
// have no counterpart.
class Mapper {
 public:
  explicit Mapper(const psd::abr::AbrFile& file) : file_(file) {}

  struct Tip {
    brush::TipShape shape;
    float natural = 0;
  };
  enum class Lookup { Round, Sampled, Missing };
  struct Found {
    Lookup kind = Lookup::Round;
    Tip tip;
  };

  Tip tip(const psd::abr::AbrSample& s);
  Found tip_shape(const psd::Descriptor& brush);
  brush::Dynamic dynamic(const psd::Descriptor* d);
  // Nothing when the main tip is missing from the file.
  std::optional<brush::BrushSettings> preset(const psd::Descriptor& d);

  std::set<std::string> notes;
  std::set<std::string> ignored;

 private:
  const psd::abr::AbrFile& file_;
};

}  // namespace brevanto::io::abr_map
