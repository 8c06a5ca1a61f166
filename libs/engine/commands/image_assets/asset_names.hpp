// The asset-name grammar of layer names: "foo.png", "200% foo@2x.png", "48x48 icons/a.png8",
// "photo.jpg80%", lists joined by "," or "+", and the "default" line that multiplies every
// asset into further sizes, folders and name suffixes. Pure functions, no state.
//
// Sizes may be pixels or physical units ("in", "cm", "mm", lower case, as the last two
// characters of a dimension), converted with the resolution the caller passes (ppi).
// White space means Unicode White_Space everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto::web_cmds {

// The size part of an asset or of a default item: a factor (1.0 = 100 %), or pixels with
// either side optional (an absent side follows the other, or the layer when both are
// absent; no size prefix at all is Pixels with both absent).
struct AssetSize {
  enum class Kind : std::uint8_t { Scale, Pixels };
  Kind kind = Kind::Pixels;
  double scale = 1.0;  // Scale
  std::optional<double> width, height;  // Pixels
  bool operator==(const AssetSize&) const = default;
  static AssetSize factor(double s) { return AssetSize{Kind::Scale, s, std::nullopt, std::nullopt}; }
  static AssetSize pixels(std::optional<double> w, std::optional<double> h) {
    return AssetSize{Kind::Pixels, 1.0, w, h};
  }
};

enum class AssetFormat : std::uint8_t { Png, Png8, Png24, Gif, Webp, Jpeg };

// One asset a layer name asks for. `file` is relative and may hold folders; its extension
// is the one written ("png", "gif", "webp", "jpg" or "jpeg").
struct AssetSpec {
  AssetSize size;
  std::string file;
  AssetFormat format = AssetFormat::Png;
  std::optional<std::uint32_t> quality;  // JPEG only, 1..100
  bool operator==(const AssetSpec&) const = default;
};

// One item of a default line: `folder` is empty or ends with "/".
struct AssetDefault {
  AssetSize size;
  std::string folder;
  std::string suffix;
  bool operator==(const AssetDefault&) const = default;
};

// One dimension: "?" (any), pixels above 0, or invalid.
struct AssetDim {
  enum class Kind : std::uint8_t { Any, Pixels, Invalid };
  Kind kind = Kind::Invalid;
  double px = 0.0;
  bool operator==(const AssetDim&) const = default;
};

AssetDim unit_px(std::string_view text, double ppi);
// The size prefix of a piece and the rest after it (trimmed). A prefix that does not read
// as a size stays part of the rest.
std::pair<AssetSize, std::string> parse_size(std::string_view piece, double ppi);
// Every asset of a layer name, in order; empty when the layer is no asset.
std::vector<AssetSpec> parse_asset_name(std::string_view name, double ppi);
// None when the name is no default line, else its items (possibly none).
std::optional<std::vector<AssetDefault>> parse_defaults(std::string_view name, double ppi);

// A layer name that parse_asset_name reads back as exactly this asset (sizes in pixels,
// written with the shortest round-trip form of their numbers).
std::string asset_name_text(const AssetSpec& spec);
// A layer name that parse_defaults reads back as exactly these items.
std::string defaults_text(const std::vector<AssetDefault>& items);

// The asset error of a relative output name that could leave the assets folder: an
// absolute path, an empty, "." or ".." component, a backslash, NUL or another control
// character. Nothing when the name is safe.
inline constexpr std::string_view kAssetOutsideFolder = "asset name must stay inside the assets folder";
std::optional<std::string> unsafe_asset_name(std::string_view name);

}  // namespace brevanto::web_cmds
