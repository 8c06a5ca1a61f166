// The parts, channel groups and Cryptomatte layers of an OpenEXR file: listed without
// decoding pixels, and the chosen parts and groups opened as the layers of one document.
//
// A part's channels form channel sets by the prefix before their last dot ("diffuse.R",
// "diffuse.G", "diffuse.B"): a set whose roles give R, G and B, or Y, with an optional A,
// is an image; the other channels (a depth "depth.Z") are not. A set with a prefix is a
// channel group; Cryptomatte layers (named by the part's "cryptomatte/…/name" attributes)
// own the channels "{name}NN.*" and are never groups.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codecs/exr/exr.hpp"
#include "codecs/options.hpp"
#include "io/records.hpp"

namespace brevanto::io::exr_parts {

// The channel sets of one part, in the order of its channel list.
struct ChannelSets {
  struct Set {
    std::string prefix;              // empty for channels without a dot
    std::vector<std::string> names;  // R, G, B (or Y, or Y, RY, BY), then A when present
  };
  std::vector<Set> sets;
  std::vector<std::string> rest;  // channels in no set
};
ChannelSets channel_sets(const codecs::ExrPartInfo& part);

enum class EntryKind : std::uint8_t { Part, Group, Cryptomatte };

struct Entry {
  EntryKind kind = EntryKind::Part;
  std::string name;
  std::optional<std::string> view;  // parts only
  std::uint32_t width = 0, height = 0;  // parts only
  std::uint32_t channels = 0;
  std::optional<std::uint64_t> objects;  // Cryptomatte layers only
  friend bool operator==(const Entry&, const Entry&) = default;
};

// The flat parts (an unnamed one is "part {index}"), then the channel groups (the first
// of a name kept), then the Cryptomatte layers. A file whose every part is deep fails
// with the unsupported error "this EXR holds only deep parts; it opens through the deep
// decoder"; headers the codec refuses fail with its error.
std::expected<std::vector<Entry>, IoError> entries(std::span<const std::uint8_t> bytes);

struct Selection {
  std::vector<std::string> parts;
  std::vector<std::string> groups;
  std::string view = "both";
  bool precomp = false;
};

// One RGB 32-bit float document named `name`, as large as the largest chosen part or
// group: a layer per chosen part, then per chosen group, then with `precomp` the
// additive beauty composite of the chosen groups ("Beauty precomp": the per-pixel sum
// of their colour, opaque). The view filter "both" (any case) takes every view, another
// one a part or group whose part's view equals it ignoring ASCII case; entries without a
// view always pass. Refusals: "the EXR has no parts", "no parts or groups selected",
// "no flat part named {name}", "no channel group named {name}", "the part {name} is of
// the {view} view, the filter is {filter}" (the same for a group), "nothing imported".
// Decoding stays within `limits` (the codecs' defaults unless a caller asks for less).
std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const Selection& selection, const codecs::Limits& limits = {});

// OpenEXR stores colour premultiplied by alpha; a document's colour is straight. The
// image's colour is divided by its alpha wherever that is above 0 (the samples become
// 32-bit floats); an alpha of 0 everywhere over colour that is not 0 somewhere is dropped
// instead, so that the colour shows, with the warning "the file's alpha channel is 0
// everywhere; it is ignored so that the colour shows". Returns the warnings.
std::vector<std::string> straight_colour(codecs::Image& image);
// Colour multiplied by alpha, as the file form wants, whatever the samples (they become
// 32-bit floats).
void premultiplied_colour(codecs::Image& image);

// Fuzz entry point: lists the entries and imports every part and group with the precomp
// under small limits. Never crashes, whatever the bytes; true when something imported.
bool fuzz_parts(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::io::exr_parts
