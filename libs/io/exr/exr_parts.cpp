/*
 * Lists what a multi-part EXR holds and turns a chosen set of its parts and channel groups into a
 * layered float document. Channels are sorted into sets by the prefix before their last dot, and
 * both the listing and the import build their names from those sets, so a listed part or group
 * name can be handed back as a selection. The import resolves the whole selection before it
 * decodes pixels, then makes one layer per pick and, if asked, a summed layer at the end. Two
 * helpers convert between the premultiplied colour of EXR files and straight colour in place.
 */
#include "io/exr/exr_parts.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "base/json.hpp"
#include "codecs/exr/exr_cryptomatte.hpp"
#include "cms/builtin/builtin.hpp"
#include "doc/model/layer.hpp"
#include "io/flat/flat_import.hpp"

namespace brevanto::io::exr_parts {

namespace {

IoError exr_parts_refusal(std::string text) { return IoError::text(IoError::Kind::Raw, std::move(text)); }

// Folds the ASCII letters alone; other bytes must match exactly, and so must the lengths.
bool exr_parts_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    const auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return low(x) == low(y);
  });
}

// An unnamed part with index 2 becomes "part 2". The listing shows this text and the import
// searches for it, so both must keep using this function.
std::string part_name(const codecs::ExrPartInfo& p) {
  return p.name ? *p.name : "part " + std::to_string(p.index);
}

// The Cryptomatte layers of a part: their names (the "…/name" attributes) with their
// manifests, in header order.
struct CryptoLayer {
  // The attribute's value, not the key it was stored under.
  std::string name;
  std::optional<std::string> manifest;
};

// Header lists are as long as the file allows (hundreds of thousands of channels or
// attributes in a few megabytes), so every lookup below goes through a hash index: a
// quadratic scan would hang the session on such a file.
std::vector<CryptoLayer> crypto_layers(const codecs::ExrPartInfo& p) {
  // Collected in a pass of its own, so a manifest is found even when it comes before or after its
  // name in the header. The views point into the part's attributes and are valid only while those
  // stay unchanged.
  std::unordered_map<std::string_view, std::string_view> manifests;  // layer key -> the last manifest
  for (const auto& [key, value] : p.cryptomatte)
    if (const std::size_t slash = key.find('/'); slash != std::string::npos && key.substr(slash + 1) == "manifest")
      manifests[std::string_view(key).substr(0, slash)] = value;
  std::vector<CryptoLayer> out;
  for (const auto& [key, value] : p.cryptomatte) {
    const std::size_t slash = key.find('/');
    // The key splits at its first slash: "k/name" belongs with "k/manifest". A layer with an empty
    // name is dropped, while one without a manifest is kept.
    if (slash == std::string::npos || key.substr(slash + 1) != "name" || value.empty()) continue;
    CryptoLayer layer{value, std::nullopt};
    if (const auto m = manifests.find(std::string_view(key).substr(0, slash)); m != manifests.end())
      layer.manifest = std::string(m->second);
    out.push_back(std::move(layer));
  }
  return out;
}

// Calls `found` with every Cryptomatte layer name the channel set's prefix belongs to: the
// name itself (its preview) or the name followed by digits ("CryptoObject00").
template <class Found>
void crypto_names_of(std::string_view prefix, const std::unordered_set<std::string_view>& names, Found&& found) {
  // "CryptoObject00" is looked up whole, then as "CryptoObject0", then as "CryptoObject", where
  // the trailing "t" ends the loop. The lookup comes before the digit test so that a name ending
  // in digits, or one with none, is still tried in full.
  std::size_t k = prefix.size();
  while (true) {
    if (const auto n = names.find(prefix.substr(0, k)); n != names.end()) found(*n);
    if (k == 0 || prefix[k - 1] < '0' || prefix[k - 1] > '9') return;
    --k;
  }
}

// The set holds views into the layers' strings, so the vector must outlive it and must not be
// changed meanwhile.
std::unordered_set<std::string_view> crypto_name_set(const std::vector<CryptoLayer>& layers) {
  std::unordered_set<std::string_view> names;
  for (const CryptoLayer& c : layers) names.insert(c.name);
  return names;
}

// A channel group: its part and its channel names.
struct Group {
  std::string name;
  // Points into the vector given to `groups_of`, which must stay alive and must not be resized
  // while groups are in use.
  const codecs::ExrPartInfo* part = nullptr;
  std::vector<std::string> channels;
};

// Group names are unique over the whole file: when two parts carry the same prefix, the first part
// in file order supplies the group and the later one is passed over. Deep parts are left out,
// since their channels cannot be decoded as a flat image here.
std::vector<Group> groups_of(const std::vector<codecs::ExrPartInfo>& parts) {
  std::vector<Group> out;
  std::unordered_set<std::string> seen;
  for (const codecs::ExrPartInfo& p : parts) {
    if (p.deep) continue;
    const std::vector<CryptoLayer> crypto = crypto_layers(p);
    const std::unordered_set<std::string_view> crypto_names = crypto_name_set(crypto);
    // Binding the loop to the member keeps the temporary result alive to the end of the loop,
    // which is why the names can be moved out of it below.
    for (ChannelSets::Set& set : channel_sets(p).sets) {
      // A set without a prefix is the part's own image and is reached through the part, not as a
      // group.
      if (set.prefix.empty() || seen.contains(set.prefix)) continue;
      bool cryptomatte = false;
      crypto_names_of(set.prefix, crypto_names, [&](std::string_view) { cryptomatte = true; });
      if (cryptomatte) continue;
      seen.insert(set.prefix);
      out.push_back(Group{set.prefix, &p, std::move(set.names)});
    }
  }
  return out;
}

std::expected<std::vector<codecs::ExrPartInfo>, IoError> read_parts(std::span<const std::uint8_t> bytes,
                                                                    const codecs::Limits& limits) {
  auto parts = codecs::exr_info(bytes, limits);
  if (!parts) return std::unexpected(IoError::codec(parts.error()));
  return std::move(*parts);
}

// A part that states no view passes whatever the filter. Callers rely on a refusal meaning that
// the view is set, because they read it for their message.
bool view_passes(const std::optional<std::string>& view, std::string_view filter) {
  return !view || exr_parts_iequal(filter, "both") || exr_parts_iequal(*view, filter);
}

// The image's samples as floats with `fix` applied to each pixel (n samples, alpha last),
// written back as 32-bit floats.
template <class Fix>
void with_f32_pixels(codecs::Image& image, Fix&& fix) {
  std::vector<float> samples = image.to_normalized();
  const std::size_t n = codecs::channels(image.layout);
  for (std::size_t i = 0; i + n <= samples.size(); i += n) fix(std::span<float>(samples.data() + i, n));
  auto out = codecs::Image::from_f32(image.width, image.height, image.layout, samples);
  if (!out) return;
  // The bytes and the sample type have to change together, as the buffer now holds 32-bit floats
  // whatever it held before.
  image.data = std::move(out->data);
  image.sample = codecs::SampleType::F32;
}

}  // namespace

// Divides colour by alpha in place for float images and returns what the user should be told.
// Integer images and images without alpha come back untouched. A file whose alpha is 0 throughout
// but which has colour loses its alpha channel instead.
std::vector<std::string> straight_colour(codecs::Image& image) {
  std::vector<std::string> warnings;
  if (!codecs::has_alpha(image.layout)) return warnings;
  if (image.sample != codecs::SampleType::F16 && image.sample != codecs::SampleType::F32) return warnings;
  const std::vector<float> samples = image.to_normalized();
  const std::size_t n = codecs::channels(image.layout);
  // The flags cover the whole image: one non-zero alpha clears `alpha_zero`, and `any_partial`
  // also catches alpha above 1, which has to be divided out too.
  bool alpha_zero = true, colour_zero = true, any_partial = false;
  for (std::size_t i = 0; i + n <= samples.size(); i += n) {
    const float a = samples[i + n - 1];
    alpha_zero = alpha_zero && a == 0.0f;
    any_partial = any_partial || (a > 0.0f && a != 1.0f);
    for (std::size_t c = 0; c + 1 < n; ++c) colour_zero = colour_zero && samples[i + c] == 0.0f;
  }
  // An image with both colour and alpha at 0 is simply empty and keeps its alpha.
  if (alpha_zero && !colour_zero) {
    const codecs::ChannelLayout opaque =
        image.layout == codecs::ChannelLayout::GrayA ? codecs::ChannelLayout::Gray : codecs::ChannelLayout::Rgb;
    codecs::Image converted = image.convert(opaque, image.sample);
    image.data = std::move(converted.data);
    image.layout = opaque;
    warnings.emplace_back("the file's alpha channel is 0 everywhere; it is ignored so that the colour shows");
    return warnings;
  }
  // With alpha at 0 or 1 everywhere there is nothing to divide, so 16-bit samples stay 16-bit and
  // no warning is due.
  if (!any_partial) return warnings;
  // `import` recognises this warning by its first words, "16-bit float", and filters it out;
  // rewording it here means changing that test as well.
  if (image.sample == codecs::SampleType::F16) warnings.emplace_back("16-bit float samples are stored as 32-bit float");
  with_f32_pixels(image, [](std::span<float> px) {
    const float a = px.back();
    // A stored colour of 0.25 at alpha 0.5 becomes 0.5. At alpha 0 the colour is kept as stored,
    // which avoids a division by zero and preserves light that has no coverage.
    if (a > 0.0f && std::isfinite(a))
      for (std::size_t c = 0; c + 1 < px.size(); ++c) px[c] /= a;
  });
  return warnings;
}

// Multiplies colour by alpha in place, leaving 32-bit floats: 0.5 at alpha 0.5 becomes 0.25, and
// colour at alpha 0 becomes 0, which cannot be undone by dividing later.
void premultiplied_colour(codecs::Image& image) {
  if (!codecs::has_alpha(image.layout)) return;
  // 8- and 16-bit samples come here too (a document already in linear light is not
  // converted first): the file is written in floats all the same, and its readers divide
  // by alpha whatever the samples were.
  with_f32_pixels(image, [](std::span<float> px) {
    const float a = px.back();
    if (a == 1.0f) return;
    for (std::size_t c = 0; c + 1 < px.size(); ++c) px[c] *= a;
  });
}

// Sorts a part's channels into colour sets, one at most per prefix, in the order the prefixes
// first appear; what no set uses goes to `rest`. The cut is at the last dot, so "a.b.R" has the
// prefix "a.b" and a plain "R" has an empty one.
ChannelSets channel_sets(const codecs::ExrPartInfo& part) {
  struct Prefixed {
    std::string prefix;
    std::vector<std::string> channels;
  };
  std::vector<Prefixed> groups;
  std::unordered_map<std::string, std::size_t> index;  // prefix -> its place in `groups`
  for (const auto& channel : part.channels) {
    const std::string& name = channel.first;
    const std::size_t dot = name.rfind('.');
    std::string prefix = dot == std::string::npos ? std::string() : name.substr(0, dot);
    // The size is taken before the push, so it is the slot the new group is about to fill. The map
    // makes its own copy of the prefix, which leaves the local one free to be moved into the
    // group.
    const auto [at, fresh] = index.try_emplace(prefix, groups.size());
    if (fresh) groups.push_back(Prefixed{std::move(prefix), {}});
    groups[at->second].channels.push_back(name);
  }
  ChannelSets out;
  for (const Prefixed& g : groups) {
    // When several channels share a role, the first in header order is taken and the others end up
    // in `rest`.
    auto first = [&](std::string_view role) -> std::optional<std::string> {
      for (const std::string& c : g.channels)
        if (codecs::exr::channel_role(c) == role) return c;
      return std::nullopt;
    };
    ChannelSets::Set set{g.prefix, {}};
    // Colour needs R, G and B together; a group with just R and G falls through to Y and, without
    // one, forms no set.
    if (auto r = first("R"), gr = first("G"), b = first("B"); r && gr && b) set.names = {*r, *gr, *b};
    else if (auto y = first("Y")) set.names = {*y};
    // Luminance and chroma without a prefix (Y, RY, BY) are one colour set, rebuilt into RGB
    // by the codec.
    if (g.prefix.empty() && set.names.size() == 1 && set.names[0] == "Y")
      if (auto ry = first("RY"), by = first("BY"); ry && by && *ry == "RY" && *by == "BY") set.names = {"Y", "RY", "BY"};
    // Alpha goes last, after the colour names, and only beside colour: a group holding nothing but
    // alpha yields no set.
    if (!set.names.empty())
      if (auto a = first("A")) set.names.push_back(*a);
    // A linear search is cheap here, as a set never has more than four names.
    for (const std::string& c : g.channels)
      if (std::ranges::find(set.names, c) == set.names.end()) out.rest.push_back(c);
    if (!set.names.empty()) out.sets.push_back(std::move(set));
  }
  return out;
}

// Lists the flat parts, then the channel groups, then the Cryptomatte layers. An unreadable header
// or Cryptomatte data that fails to parse makes the whole listing fail.
std::expected<std::vector<Entry>, IoError> entries(std::span<const std::uint8_t> bytes) {
  auto parts = read_parts(bytes, codecs::Limits{});
  if (!parts) return std::unexpected(std::move(parts.error()));
  // The test for an empty list is needed because `all_of` is true for one, which would report a
  // file without parts as deep.
  if (!parts->empty() && std::ranges::all_of(*parts, &codecs::ExrPartInfo::deep))
    return std::unexpected(
        IoError::text(IoError::Kind::Unsupported, "this EXR holds only deep parts; it opens through the deep decoder"));
  std::vector<Entry> out;
  for (const codecs::ExrPartInfo& p : *parts) {
    if (p.deep) continue;
    // Counts over all the part's channels, not just the set an import would decode.
    const auto colour = std::ranges::count_if(p.channels, [](const auto& c) {
      const std::string_view role = codecs::exr::channel_role(c.first);
      return role == "R" || role == "G" || role == "B" || role == "A" || role == "Y";
    });
    out.push_back(Entry{EntryKind::Part, part_name(p), p.view, p.width, p.height, static_cast<std::uint32_t>(colour),
                        std::nullopt});
  }
  for (const Group& g : groups_of(*parts)) {
    // Prefixed sets have one or three colour names, so an even count means alpha was added. A
    // group is listed by what it becomes as a layer, so a lone Y counts as 3 and Y with A as 4.
    const bool alpha = g.channels.size() == 2 || g.channels.size() == 4;
    out.push_back(Entry{EntryKind::Group, g.name, std::nullopt, 0, 0, alpha ? 4u : 3u, std::nullopt});
  }
  // Each Cryptomatte layer with the number of its rank streams and of its manifest's objects.
  auto crypto = codecs::exr_cryptomatte::layers(bytes, codecs::Limits{});
  if (!crypto) return std::unexpected(IoError::codec(crypto.error()));
  for (const codecs::CryptomatteLayer& c : *crypto)
    out.push_back(Entry{EntryKind::Cryptomatte, c.name, std::nullopt, 0, 0, static_cast<std::uint32_t>(c.streams.size()),
                        c.manifest.size()});
  return out;
}

// Makes a layer for each selected part, then for each selected group, in the order of the
// selection. The first name that is not found, view that does not pass or decode that fails ends
// the import with an error and no document.
std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const Selection& selection, const codecs::Limits& limits) {
  auto parts = read_parts(bytes, limits);
  if (!parts) return std::unexpected(std::move(parts.error()));
  std::vector<const codecs::ExrPartInfo*> flat;
  for (const codecs::ExrPartInfo& p : *parts)
    if (!p.deep) flat.push_back(&p);
  if (flat.empty()) return std::unexpected(exr_parts_refusal("the EXR has no parts"));
  if (selection.parts.empty() && selection.groups.empty())
    return std::unexpected(exr_parts_refusal("no parts or groups selected"));

  // What to decode, checked whole before any pixel is read.
  struct Pick {
    std::string name;
    // Points into `parts`, which therefore has to live until the last pick is decoded.
    const codecs::ExrPartInfo* part = nullptr;
    std::vector<std::string> channels;  // empty: the part's own image
  };
  std::vector<Pick> picks;
  for (const std::string& n : selection.parts) {
    // With two parts of the same name, the first flat one is taken.
    const auto p = std::ranges::find_if(flat, [&](const codecs::ExrPartInfo* f) { return part_name(*f) == n; });
    if (p == flat.end()) return std::unexpected(exr_parts_refusal("no flat part named " + n));
    if (!view_passes((*p)->view, selection.view))
      return std::unexpected(
          exr_parts_refusal("the part " + n + " is of the " + *(*p)->view + " view, the filter is " + selection.view));
    // The part's own image: its channels without a prefix, else its first channel set,
    // else what the codec makes of the whole part.
    const ChannelSets sets = channel_sets(**p);
    const auto own = std::ranges::find(sets.sets, std::string(), &ChannelSets::Set::prefix);
    std::vector<std::string> channels;
    if (own != sets.sets.end()) channels = own->names;
    else if (!sets.sets.empty()) channels = sets.sets.front().names;
    picks.push_back(Pick{n, *p, std::move(channels)});
  }
  const std::vector<Group> groups = groups_of(*parts);
  // Picks from this index on are groups; the precomp sums those and leaves out the parts, whose
  // own image may already be the combined picture.
  const std::size_t first_group = picks.size();
  for (const std::string& n : selection.groups) {
    const auto g = std::ranges::find(groups, n, &Group::name);
    if (g == groups.end()) return std::unexpected(exr_parts_refusal("no channel group named " + n));
    if (!view_passes(g->part->view, selection.view))
      return std::unexpected(exr_parts_refusal("the group " + n + " is of the " + *g->part->view +
                                               " view, the filter is " + selection.view));
    picks.push_back(Pick{n, g->part, g->channels});
  }

  std::uint32_t width = 0, height = 0;
  // The canvas takes the largest width and the largest height separately: picks of 100x50 and
  // 80x60 give 100x60.
  for (const Pick& p : picks) width = std::max(width, p.part->width), height = std::max(height, p.part->height);
  ImportResult result{Document::create(name, width, height, ColorMode::Rgb, SampleType::F32), {}, false, false};
  // The decoded values go into the layers without a colour conversion, so the profile is what
  // marks them as linear light.
  result.document.icc_profile = builtin::profile(builtin::Builtin::LinearSrgb).to_bytes();
  bool half = false;
  std::vector<float> beauty;  // the precomp's RGB sums, width x height
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const Pick& p = picks[i];
    auto image = p.channels.empty() ? codecs::decode_exr_part(bytes, p.part->index, limits)
                                    : codecs::decode_exr_channels(bytes, p.part->index, p.channels, limits);
    if (!image) return std::unexpected(IoError::codec(image.error()));
    for (const auto& w : image->warnings) result.warnings.push_back(p.name + ": " + w.message());
    // Read before `straight_colour`, which may turn the image into 32-bit floats and hide that it
    // was 16-bit.
    half = half || image->sample == codecs::SampleType::F16;
    // The precomp sums the colour as stored (premultiplied, as render passes add up);
    // the layer holds it straight.
    codecs::Image stored = image->convert(image->layout, codecs::SampleType::F32);
    // The 16-bit notice is left out for each layer because `half` adds it once for the whole
    // document at the end.
    for (const std::string& w : straight_colour(*image))
      if (!w.starts_with("16-bit float")) result.warnings.push_back(p.name + ": " + w);
    codecs::Image rgba = image->convert(codecs::ChannelLayout::Rgba, codecs::SampleType::F32);
    if (selection.precomp && i >= first_group) {
      // The first group allocates the sums at zero; for later groups the size is already right and
      // the call changes nothing. Without a group the vector stays empty, which is tested after
      // the loop.
      beauty.resize(std::size_t{width} * height * 3, 0.0f);
      const codecs::Image summed = stored.convert(codecs::ChannelLayout::Rgba, codecs::SampleType::F32);
      const auto samples = summed.to_f32_samples();
      // The two buffers have different row lengths, and both start at the top left. For a canvas
      // 100 wide and a pass 80 wide, pixel (5, 2) starts at (2*100+5)*3 = 615 in the sums and at
      // (2*80+5)*4 = 660 in the pass.
      for (std::uint32_t y = 0; samples && y < summed.height; ++y)
        for (std::uint32_t x = 0; x < summed.width; ++x)
          for (std::size_t c = 0; c < 3; ++c)
            beauty[(std::size_t{y} * width + x) * 3 + c] += (*samples)[(std::size_t{y} * summed.width + x) * 4 + c];
    }
    auto surface = image_surface(rgba, codecs::ChannelLayout::Rgba, codecs::SampleType::F32);
    if (!surface) return std::unexpected(std::move(surface.error()));
    surface->prune();
    result.document.layers.push_back(Layer::create(p.name, LayerContent(std::move(*surface))));
  }
  if (selection.precomp) {
    if (beauty.empty()) {
      result.warnings.emplace_back("no channel group was selected, so there is no beauty precomp");
    } else {
      // Filled with 1 so that alpha is already opaque once the three colour sums are copied over
      // each pixel.
      std::vector<float> px(std::size_t{width} * height * 4, 1.0f);
      for (std::size_t k = 0; k < std::size_t{width} * height; ++k)
        std::copy_n(beauty.begin() + static_cast<std::ptrdiff_t>(k * 3), 3, px.begin() + static_cast<std::ptrdiff_t>(k * 4));
      auto image = codecs::Image::from_f32(width, height, codecs::ChannelLayout::Rgba, px);
      if (!image) return std::unexpected(IoError::codec(image.error()));
      auto surface = image_surface(*image, codecs::ChannelLayout::Rgba, codecs::SampleType::F32);
      if (!surface) return std::unexpected(std::move(surface.error()));
      result.document.layers.push_back(Layer::create("Beauty precomp", LayerContent(std::move(*surface))));
    }
  }
  if (result.document.layers.empty()) return std::unexpected(exr_parts_refusal("nothing imported"));
  // Said once, however many of the picks were 16-bit.
  if (half) result.warnings.emplace_back("16-bit float samples are stored as 32-bit float");
  return result;
}

// Feeds each listed part and group back into the import with the precomp on, so listing, name
// lookup, decoding and summing all run on the same bytes. False means that either step refused the
// input.
bool fuzz_parts(std::span<const std::uint8_t> bytes) {
  const auto listed = entries(bytes);
  if (!listed) return false;
  Selection all;
  all.precomp = true;
  for (const Entry& e : *listed) {
    if (e.kind == EntryKind::Part) all.parts.push_back(e.name);
    if (e.kind == EntryKind::Group) all.groups.push_back(e.name);
  }
  codecs::Limits small;
  // Tighter limits for the decoding step: at most 4096 pixels a side and 64 << 20 = 67,108,864
  // bytes, so that a small input claiming a huge image is refused early.
  small.max_width = small.max_height = 4096;
  small.max_alloc = std::uint64_t{64} << 20;
  return import("fuzz", bytes, all, small).has_value();
}

}  // namespace brevanto::io::exr_parts
