// The .af* reader's model of a document: spreads with pages and layer trees, each layer
// a Node with its kind and content, and the plain-language warnings of what could not be
// read. model::read is the entry point; the Reader is the state every node reader shares.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "affinity/container.hpp"
#include "affinity/geometry.hpp"
#include "affinity/paint.hpp"
#include "affinity/raster.hpp"
#include "affinity/stream.hpp"
#include "affinity/text.hpp"

namespace brevanto::affinity {

struct Node;

namespace kind {
struct Scope {};
struct Group {};
struct Artboard {
  std::vector<Paint> fills;
  std::array<double, 4> bounds{};
};
struct Shape {
  Path path;
  std::vector<Paint> fills;
  std::vector<Stroke> strokes;
  bool even_odd = false;
};
struct Pixels {
  Raster raster;
};
// A recolouring adjustment: every pixel below it (in its group) takes the hue and the
// saturation given, keeping its lightness moved by `lightness`. Hue 0..1 of a turn,
// saturation 0..1, lightness -1..1. The adjustment's own bitmap is its mask (white: the
// whole effect).
struct Recolour {
  double hue = 0;
  double saturation = 0;
  double lightness = 0;
  std::optional<Raster> mask;
};
struct Unsupported {};
}  // namespace kind

using Kind = std::variant<kind::Scope, kind::Group, kind::Artboard, kind::Shape, kind::Text, kind::Pixels,
                          kind::Recolour, kind::Unsupported>;

struct Node {
  Kind kind;
  std::string name;
  Tag class_ = 0;
  Affine transform;
  double opacity = 1;
  bool visible = true;
  bool locked = false;
  std::uint8_t blend = 0;
  std::optional<Raster> mask;
  std::optional<Path> clip;
  std::vector<Node> children;
};

// The layers below an object and the pixel mask found among them.
struct Children {
  std::vector<Node> nodes;
  std::optional<Raster> mask;
};

struct Reader {
  const Stream& stream;
  container::Archive& archive;
  std::map<std::string, std::uint64_t, std::less<>> warnings;
  std::uint64_t layers = 0;
  std::set<std::size_t> ancestors;
  double resolution = 72;
  // Decoded RGBA bytes of the rasters kept in the model, and their bound (the per-document
  // limit): a small file cannot make the model hold more decoded pixels than that.
  std::uint64_t pixel_bytes = 0;
  std::uint64_t pixel_limit = 1073741824;

  // A layer left unread as a warning lists it: its name, or (unnamed) the name of the
  // nearest named layer it lies in, or whether it lies in unnamed ones only; how many
  // such layers there were.
  struct UnreadLayer {
    std::string name;
    std::string within;
    bool nested = false;
    std::uint64_t count = 0;
  };
  // The layers each warning about a layer left unread was recorded for, in file order,
  // the same layer name (or place) once.
  std::map<std::string, std::vector<UnreadLayer>, std::less<>> unread_names = {};
  // The name of the layer whose kind is being read, and the names of the groups (and
  // other layers with children) being walked, outermost first: for the warnings of layers
  // left unread.
  std::string reading = {};
  std::vector<std::string> enclosing = {};

  // Counts one more recording of the text.
  void warn(std::string_view text);
  // The same for a layer that is left unread, named `name`: an unnamed one is named by
  // the nearest named layer it lies in (`enclosing`, or `within` when given).
  void warn_unread(std::string_view text, std::string_view name, std::string_view within = {});
  // The recorded warnings in ascending byte order, repeats counted, then the unread layers
  // they were recorded for (at most kListedNames names or places, then how many more):
  // "text (4×): \"A\", an unnamed layer in \"B\", 2 unnamed layers at the top level".
  std::vector<std::string> warning_list() const;
  static constexpr std::size_t kListedNames = 8;

  Result<Children> children(std::size_t index, const Affine& parent, int depth);
  Result<Kind> kind(std::size_t index, Tag class_, const Affine& world, const Affine& parent);
};

namespace model {

constexpr int kMaxDepth = 128;
constexpr std::uint64_t kMaxLayers = 500000;

struct Spread {
  std::vector<std::array<double, 4>> pages;
  std::vector<Node> children;
  std::array<double, 4> bounds{};
  bool transparent = false;
};

struct Document {
  std::vector<Spread> spreads;
  std::vector<std::string> warnings;
  std::optional<std::string> producer;
  double dpi = 72;
  // The ICC profile of the document's RGB colours and pixels (its "RGBP" object), as
  // stored; absent when the document names none.
  std::optional<std::vector<std::uint8_t>> rgb_profile;
};

// A class tag in plain words for warning texts.
std::string_view describe(Tag class_);

Result<Document> read(std::span<const std::uint8_t> bytes, std::uint64_t file_limit, std::uint64_t document_limit);

// The stored transform "Xfrm" (or the named field) of an object: six finite numbers, stored
// row by row (a, c, e, then b, d, f), else the identity.
Affine xfrm_of(const Stream& s, std::size_t index, std::string_view field);
inline Affine xfrm(const Stream& s, std::size_t index) { return xfrm_of(s, index, "Xfrm"); }

}  // namespace model
}  // namespace brevanto::affinity
