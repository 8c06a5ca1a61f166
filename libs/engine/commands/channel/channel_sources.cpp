/*
 * Reads channels of an open document as planes of floats over the whole canvas, and turns planes
 * back into surfaces or documents. source_spec gathers a description from the parameters,
 * resolve_source checks it against the session and makes a SourceRead, and read_source fetches the
 * planes through ref_planes or gray_plane. Resolving needs the session; reading works from the
 * document the SourceRead holds. Masks take the same two steps but may be absent.
 */
#include "engine/commands/channel/channel_sources.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "algo/selection/mask.hpp"
#include "color/pixel.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/masks/mask.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/nested_forms.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_cmds {

namespace {

constexpr std::string_view kReading = "reading a channel";

namespace forms = commands::forms;
using forms::Member;
using forms::member;

// A channel source description: which document, layer and channel, and whether inverted.
struct SourceForm {
  // These point into the JSON the form is read from and stay null for an absent key, so that JSON
  // has to outlive their use.
  Member document = nullptr, layer = nullptr, channel = nullptr, invert = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("document", self.document, member);
    v.opt_with("layer", self.layer, member);
    v.opt_with("channel", self.channel, member);
    v.opt_with("invert", self.invert, member);
  }
};

// A channel named by its index among the colour or the alpha channels.
struct ChannelIndexForm {
  Member color = nullptr, alpha = nullptr;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt_with("color", self.color, member);
    v.opt_with("alpha", self.alpha, member);
  }
};

// The sides are widened to 64 bits before the subtraction: x0 = -2000000000 with x1 = 2000000000
// gives a width of 4000000000, more than a signed 32-bit integer holds. An empty rectangle is
// answered first, because a negative side cast to unsigned would become a huge count.
std::uint64_t pixels_of(const Rect& r) {
  return r.is_empty() ? 0
                      : std::uint64_t(std::int64_t{r.x1} - r.x0) * std::uint64_t(std::int64_t{r.y1} - r.y0);
}

// n planes of `count` floats each, with the 64-bit size checked before anything is
// allocated.
std::expected<Planes, EngineError> planes_of(std::size_t n, std::uint64_t count) {
  std::uint64_t total = 0;
  // Wrapping is tested as well as the limit: a count of 2^62 with four planes would wrap to 0 and
  // pass the limit on its own.
  if (__builtin_mul_overflow(count, std::uint64_t{n}, &total) || total > allocation::kMaxFloats)
    return std::unexpected(allocation::error(kReading));
  Planes out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto p = allocation::filled(count, kReading, 0.0f);
    if (!p) return std::unexpected(std::move(p.error()));
    out.push_back(std::move(*p));
  }
  return out;
}

EngineError no_channel(std::string_view what, std::uint64_t i) {
  return EngineError::failed("no " + std::string(what) + " channel " + std::to_string(i));
}

// Folds ASCII letters alone; other bytes, such as those of accented letters in UTF-8, pass through
// unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string quoted_name(const Layer& l) { return "layer \"" + l.name + "\""; }

// The keys of one source among the parameters: the description under its own key, and its
// flat members, prefix + "Document", "Layer", "Channel", "Invert". The names are made when
// the source is read, so the record keeps them.
struct SourceKeys {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFlat{
      {{"document", "Document"}, {"layer", "Layer"}, {"channel", "Channel"}, {"invert", "Invert"}}};
  // names[0] belongs to `nested` and names[1 + i] to flat[i]. With the prefix "mask" the flat keys
  // are "maskDocument", "maskLayer", "maskChannel" and "maskInvert". The constructor and fields
  // both rely on this pairing, so they have to keep the same offsets.
  std::array<std::string, 1 + kFlat.size()> names;
  commands::SettingKey nested;
  std::array<commands::SettingKey, kFlat.size()> flat;
  SourceKeys(std::string_view key, std::string_view prefix) {
    names[0] = key;
    for (std::size_t i = 0; i < kFlat.size(); ++i) names[1 + i] = std::string(prefix) + std::string(kFlat[i].second);
  }
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(self.names[0], self.nested);
    for (std::size_t i = 0; i < kFlat.size(); ++i) v.opt(self.names[1 + i], self.flat[i]);
  }
};

}  // namespace

// Switches on the storage mode, so a mode stored in another one's form takes that one's name.
// parse_ref accepts this name, in any letter case, for the composite.
std::string_view composite_name(ColorMode mode) {
  switch (storage_mode(mode)) {
    case ColorMode::Grayscale:
      return "Gray";
    case ColorMode::Cmyk:
      return "CMYK";
    case ColorMode::Lab:
      return "Lab";
    default:
      return "RGB";
  }
}

// The order is that of the colour samples in a pixel: ref_planes uses an index into this list as
// the sample offset, so reordering a list would read the wrong channel. The arrays are static
// because the span given back refers to them after the return.
std::span<const std::string_view> color_channel_names(ColorMode mode) {
  static constexpr std::array<std::string_view, 1> kGray{"Gray"};
  static constexpr std::array<std::string_view, 3> kRgb{"Red", "Green", "Blue"};
  static constexpr std::array<std::string_view, 4> kCmyk{"Cyan", "Magenta", "Yellow", "Black"};
  static constexpr std::array<std::string_view, 3> kLab{"Lightness", "a", "b"};
  switch (storage_mode(mode)) {
    case ColorMode::Grayscale:
      return kGray;
    case ColorMode::Cmyk:
      return kCmyk;
    case ColorMode::Lab:
      return kLab;
    default:
      return kRgb;
  }
}

std::optional<json::Value> source_spec(const json::Value& params, std::string_view key,
                                       std::string_view prefix) {
  SourceKeys keys(key, prefix);
  commands::ParamReader reader(params, {});
  SourceKeys::fields(keys, reader);
  // A nested description wins outright: flat members given beside it are not merged in. It is
  // returned as found, whatever its JSON type, so callers have to cope with a value that is not an
  // object.
  if (keys.nested.given) return *keys.nested.found;
  json::Object out;
  for (std::size_t i = 0; i < SourceKeys::kFlat.size(); ++i) {
    const std::string_view word = SourceKeys::kFlat[i].first;
    const json::Value* v = keys.flat[i].value;
    if (v == nullptr) continue;
    // An empty text counts as not given, and a layer of "merged" is what leaving the layer out
    // means anyway. So {"maskChannel": "red", "maskLayer": "merged"} becomes {"channel": "red"},
    // and flat members that all drop out give no source.
    if (const auto* text = v->if_string(); text && (text->empty() || (word == "layer" && *text == "merged")))
      continue;
    out[std::string(word)] = *v;
  }
  if (out.empty()) return std::nullopt;
  return json::Value(std::move(out));
}

std::expected<std::size_t, EngineError> doc_index(const Session& s, const json::Value& spec) {
  if (const json::Value* d = forms::read<SourceForm>(spec, "source").document) {
    if (const json::Number* n = d->if_number()) {
      std::optional<std::uint64_t> index;
      if (n->kind() == json::Number::Kind::PosInt) {
        index = n->as_u64();
      } else if (n->is_float()) {
        const double r = std::round(n->as_f64());  // halves away from zero
        // A fractional index is rounded: 2.5 gives document 3, and -0.4 rounds to zero and gives
        // document 0. Values from 1.8e19 up are replaced by the largest index before the cast,
        // since converting a double of 2^64 or more to 64 bits is undefined; that index then fails
        // the size check below.
        if (std::isfinite(r) && r >= 0) index = r >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(r);
      }
      if (index) {
        if (*index < s.docs.size()) return static_cast<std::size_t>(*index);
        return std::unexpected(EngineError::failed("no open document " + std::to_string(*index)));
      }
    }
    // A document given in another form (a text, a negative number) names no open document:
    // refused, never read as the active one.
    if (!d->is_null()) return std::unexpected(EngineError::failed("no open document " + json::write_compact(*d)));
  }
  // Reached when "document" is absent or null, the two cases that mean the active document.
  if (!s.active) return std::unexpected(EngineError::no_active_document());
  return *s.active;
}

// Turns a channel's JSON form into a kind and an index. Indices given as numbers are not checked
// against the document here; ref_planes refuses those out of range. Nothing is returned for a form
// or name that is not recognised, which resolve_source reports as an unknown channel.
std::optional<ChannelRef> parse_ref(const json::Value& value, const Document& doc) {
  using K = ChannelRef::Kind;
  auto unsigned_of = [](const json::Value* v) -> std::optional<std::uint64_t> {
    const json::Number* n = v ? v->if_number() : nullptr;
    if (n == nullptr || n->kind() != json::Number::Kind::PosInt) return std::nullopt;
    return n->as_u64();
  };
  if (value.is_object()) {
    const ChannelIndexForm form = forms::read<ChannelIndexForm>(value, "channel");
    // The colour index is tried first, so it wins when both keys hold usable numbers.
    if (auto n = unsigned_of(form.color)) return ChannelRef{K::Color, *n};
    if (auto n = unsigned_of(form.alpha)) return ChannelRef{K::Alpha, *n};
    return std::nullopt;
  }
  if (value.if_number()) {
    // A bare number counts alpha channels from zero: 0 is the first alpha channel, not the first
    // colour.
    if (auto n = unsigned_of(&value)) return ChannelRef{K::Alpha, *n};
    return std::nullopt;
  }
  const std::string* text = value.if_string();
  if (text == nullptr) return std::nullopt;
  const std::string word = lower(*text);
  static constexpr std::array<std::pair<std::string_view, K>, 10> kWords{{
      {"mask", K::LayerMask}, {"layermask", K::LayerMask}, {"merged", K::Composite},
      {"composite", K::Composite}, {"quickmask", K::QuickMask}, {"quick mask", K::QuickMask},
      {"selection", K::Selection}, {"vectormask", K::VectorMask}, {"vector mask", K::VectorMask},
      {"transparency", K::Transparency}}};
  // Names are tried in a fixed order: these words, the composite's name, the colour names of the
  // document's mode, then the alpha channels. An alpha channel named "Mask" or, in an RGB
  // document, "Red" is therefore hidden by the earlier meaning and has to be given by index, as in
  // {"alpha": 0}.
  for (const auto& [w, kind] : kWords)
    if (word == w) return ChannelRef{kind, 0};
  if (word == lower(composite_name(doc.mode))) return ChannelRef{K::Composite, 0};
  const auto names = color_channel_names(doc.mode);
  for (std::size_t i = 0; i < names.size(); ++i)
    if (word == lower(names[i]))
      return names.size() == 1 ? ChannelRef{K::Composite, 0} : ChannelRef{K::Color, i};
  // Alpha names are compared with the text as given, letter case included, and the first of
  // several equal names is taken.
  for (std::size_t i = 0; i < doc.channels.size(); ++i)
    if (doc.channels[i].name == *text) return ChannelRef{K::Alpha, i};
  return std::nullopt;
}

// Gives interleaved samples in the document's layer format over the canvas: from one layer's own
// pixels when `layer` is set, else from the rendered composite. The pixel at position i starts at
// data[i * samples].
std::expected<NativePixels, EngineError> native_pixels(const std::shared_ptr<const Document>& doc,
                                                       std::optional<LayerId> layer) {
  const PixelFormat target = layer_pixel_format(*doc);
  const std::size_t n = target.channels();
  const Rect canvas = image_cmds::canvas_rect(*doc);
  const std::uint64_t count = pixels_of(canvas);
  std::uint64_t floats = 0;
  if (__builtin_mul_overflow(count, std::uint64_t{n}, &floats))
    return std::unexpected(allocation::error(kReading));
  NativePixels out{{}, n};
  if (layer) {
    const Layer* l = doc->layer(*layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
    const Surface* px = l->surface();
    if (px == nullptr) return std::unexpected(EngineError::failed(quoted_name(*l) + " has no pixels"));
    auto read = allocation::read_region(*px, canvas, kReading);
    if (!read) return std::unexpected(std::move(read.error()));
    // A layer already in the target format needs no conversion, so its buffer is handed on and the
    // second allocation is avoided.
    if (px->format == target) {
      out.data = std::move(*read);
      return out;
    }
    auto conv = allocation::filled(floats, kReading, 0.0f);
    if (!conv) return std::unexpected(std::move(conv.error()));
    // The layer's sample count m can differ from the target's n, so the two buffers are stepped
    // separately. With m = 2 and n = 4, pixel 3 is read from offset 6 and written at offset 12.
    const std::size_t m = px->format.channels();
    for (std::uint64_t i = 0; i < count; ++i)
      from_rgba_into(target, to_rgba(px->format, std::span<const float>(read->data() + i * m, m)),
                     std::span<float>(conv->data() + i * n, n));
    out.data = std::move(*conv);
    return out;
  }
  auto conv = allocation::filled(floats, kReading, 0.0f);
  if (!conv) return std::unexpected(std::move(conv.error()));
  // An empty canvas returns without data here, before the renderer is asked for anything.
  if (count == 0) return out;
  auto rendered = render_tiled(doc, canvas, 256);
  if (!rendered)
    return std::unexpected(EngineError::failed("could not read the composite: " + rendered.error().message()));
  for (std::uint64_t i = 0; i < count; ++i)
    from_rgba_into(target, rendered->pixels[i], std::span<float>(conv->data() + i * n, n));
  out.data = std::move(*conv);
  return out;
}

// Keeps the first sample of each pixel and drops the rest, so a surface with several samples per
// pixel still yields one value per pixel.
std::expected<Plane, EngineError> read_plane(const Surface& surface, const Rect& rect) {
  auto read = allocation::read_region(surface, rect, kReading);
  if (!read) return std::unexpected(std::move(read.error()));
  const std::size_t n = surface.channels();
  if (n == 1) return std::move(*read);
  const std::size_t count = read->size() / n;
  // Packing in place works because the read position i * n is at or ahead of the write position i:
  // with n = 2, values 0, 2 and 4 move to 0, 1 and 2, and nothing is overwritten before it is
  // read.
  for (std::size_t i = 0; i < count; ++i) (*read)[i] = (*read)[i * n];
  read->resize(count);
  read->shrink_to_fit();
  return std::move(*read);
}

// `layer` and `active` play different parts. Colour and composite reads look at `layer` alone, and
// without one they read the merged image; transparency and the two masks fall back to `active`, as
// they have no meaning without a layer. Alpha, Quick Mask and selection reads ignore both.
std::expected<Planes, EngineError> ref_planes(const std::shared_ptr<const Document>& doc,
                                              std::optional<LayerId> layer,
                                              std::optional<LayerId> active, const ChannelRef& ref) {
  using K = ChannelRef::Kind;
  const Document& d = *doc;
  const Rect canvas = image_cmds::canvas_rect(d);
  const std::uint64_t count = pixels_of(canvas);
  auto one = [](std::expected<Plane, EngineError> p) -> std::expected<Planes, EngineError> {
    if (!p) return std::unexpected(std::move(p.error()));
    Planes out;
    out.push_back(std::move(*p));
    return out;
  };
  switch (ref.kind) {
    case K::Composite:
    case K::Color: {
      const std::size_t colors = color_channel_names(d.mode).size();
      if (ref.kind == K::Color && ref.index >= colors) return std::unexpected(no_channel("colour", ref.index));
      auto px = native_pixels(doc, layer);
      if (!px) return std::unexpected(std::move(px.error()));
      const std::size_t first = ref.kind == K::Color ? ref.index : 0;
      const std::size_t n = ref.kind == K::Color ? 1 : colors;
      auto out = planes_of(n, count);
      if (!out) return out;
      // Splits the interleaved pixels into planes. For Green, index 1, in pixels of four samples,
      // pixel 2 comes from data[2 * 4 + 1], which is data[9]. A composite takes the leading colour
      // samples, so an alpha sample after them is not among its planes.
      for (std::size_t c = 0; c < n; ++c)
        for (std::uint64_t i = 0; i < count; ++i) (*out)[c][i] = px->data[i * px->samples + first + c];
      return out;
    }
    case K::Alpha:
      if (ref.index >= d.channels.size()) return std::unexpected(no_channel("alpha", ref.index));
      return one(read_plane(d.channels[ref.index].surface, canvas));
    case K::QuickMask:
      if (!d.quick_mask) return std::unexpected(EngineError::failed("not in Quick Mask mode"));
      return one(read_plane(d.quick_mask->surface, canvas));
    case K::Selection: {
      // Without a selection the plane is all zeros, so it reads as nothing selected and not as the
      // whole canvas.
      if (!d.selection) return planes_of(1, count);
      // The mask call reports lack of memory by throwing, so the size is checked first and
      // bad_alloc is turned into the same error that the other reads give. The vector mask below
      // is handled alike.
      if (count > allocation::kMaxFloats) return std::unexpected(allocation::error(kReading));
      try {
        return one(selection::mask_from_surface(&*d.selection, canvas));
      } catch (const std::bad_alloc&) {
        return std::unexpected(allocation::error(kReading));
      }
    }
    case K::Transparency:
    case K::LayerMask:
    case K::VectorMask: {
      const std::optional<LayerId> id = layer ? layer : active;
      if (!id)
        return std::unexpected(EngineError::failed(ref.kind == K::Transparency ? "transparency needs a layer"
                                                   : ref.kind == K::LayerMask  ? "layer mask needs a layer"
                                                                               : "vector mask needs a layer"));
      const Layer* l = d.layer(*id);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
      if (ref.kind == K::LayerMask) {
        if (!l->mask) return std::unexpected(EngineError::failed(quoted_name(*l) + " has no mask"));
        return one(read_plane(l->mask->surface, canvas));
      }
      if (ref.kind == K::VectorMask) {
        if (!l->vector_mask) return std::unexpected(EngineError::failed(quoted_name(*l) + " has no vector mask"));
        if (count > allocation::kMaxFloats) return std::unexpected(allocation::error(kReading));
        try {
          const auto ctx = Ctx::for_doc(doc, nullptr);
          return one(masks::render_vector_mask_values(*ctx, *l->vector_mask, canvas));
        } catch (const std::bad_alloc&) {
          return std::unexpected(allocation::error(kReading));
        }
      }
      const Surface* px = l->surface();
      // A layer without a pixel surface counts as fully opaque, with 1 everywhere. Asking for the
      // colours of the same layer is refused in native_pixels.
      if (px == nullptr) {
        auto out = planes_of(1, count);
        if (out) std::fill(out->front().begin(), out->front().end(), 1.0f);
        return out;
      }
      auto read = allocation::read_region(*px, canvas, kReading);
      if (!read) return std::unexpected(std::move(read.error()));
      auto out = planes_of(1, count);
      if (!out) return out;
      const std::size_t m = px->format.channels();
      // The conversion to RGBA puts alpha at position 3 whatever the layer's own format, so the
      // sample order of that format need not be known here.
      for (std::uint64_t i = 0; i < count; ++i)
        out->front()[i] = to_rgba(px->format, std::span<const float>(read->data() + i * m, m))[3];
      return out;
    }
  }
  return std::unexpected(EngineError::failed("unknown channel"));
}

// Reduces the reference to one plane. A single plane is returned as it is; several colour planes
// are converted to RGB and weighted into one brightness value.
std::expected<Plane, EngineError> gray_plane(const std::shared_ptr<const Document>& doc,
                                             std::optional<LayerId> layer,
                                             std::optional<LayerId> active, const ChannelRef& ref) {
  auto planes = ref_planes(doc, layer, active, ref);
  if (!planes) return std::unexpected(std::move(planes.error()));
  if (planes->size() == 1) return std::move(planes->front());
  PixelFormat format = layer_pixel_format(*doc);
  const std::size_t n = planes->size();
  // One sample more than the colours, held at 1 for an opaque pixel, so the layer's transparency
  // has no part in the result.
  std::vector<float> px(n + 1, 1.0f);
  Plane& out = planes->front();
  for (std::size_t i = 0; i < out.size(); ++i) {
    // `out` is the first input plane as well as the result, so the samples of pixel i have to be
    // gathered before out[i] is written.
    for (std::size_t c = 0; c < n; ++c) px[c] = (*planes)[c][i];
    px[n] = 1.0f;
    const auto rgba = to_rgba(format, px);
    // The weights sum to 1, so white stays 1 and black stays 0; pure red (1, 0, 0) gives 0.299.
    out[i] = 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
  }
  return std::move(out);
}

// Decides what to read without touching a pixel. `id` is passed to the parameter errors. The
// result holds the source document itself, so read_source can run later without the session.
std::expected<SourceRead, EngineError> resolve_source(const Session& s, const json::Value& spec,
                                                      std::string_view id) {
  auto index = doc_index(s, spec);
  if (!index) return std::unexpected(std::move(index.error()));
  const DocState* target = s.active_state();
  if (target == nullptr) return std::unexpected(EngineError::no_active_document());
  const DocState& src = s.docs[*index];
  const Document& d = *src.doc;
  // Planes cover the source's own canvas and are not scaled or shifted, so both sides have to
  // equal those of the active document.
  if (d.width != target->doc->width || d.height != target->doc->height)
    return std::unexpected(EngineError::invalid_params(
        id, "source document \"" + d.name + "\" is " + std::to_string(d.width) + "×" +
                std::to_string(d.height) + "; it must match the target size"));
  const SourceForm form = forms::read<SourceForm>(spec, "source");
  SourceRead out{src.doc, std::nullopt, src.active_layer, ChannelRef{}, false};
  if (const json::Value* c = form.channel) {
    auto parsed = parse_ref(*c, d);
    if (!parsed) return std::unexpected(EngineError::invalid_params(id, "unknown `channel`"));
    out.ref = *parsed;
  }
  if (const json::Value* l = form.layer) {
    // The id is not looked up here; a layer missing from the document is refused when the planes
    // are read. Unlike a document index, a fractional number is not rounded but refused below.
    if (const json::Number* n = l->if_number(); n && n->kind() == json::Number::Kind::PosInt)
      out.layer = LayerId{{*n->as_u64()}};
    // Besides an id, only "merged" (or an empty text, as the flat form reads it) names the
    // composite: any other value names no layer, and is never read as the composite.
    const std::string* text = l->if_string();
    if (!out.layer && !l->is_null() && !(text != nullptr && (text->empty() || *text == "merged")))
      return std::unexpected(EngineError::invalid_params(id, "no such layer"));
  }
  out.invert = forms::flag(form.invert, false);
  return out;
}

std::expected<Planes, EngineError> read_source(const SourceRead& source, std::string_view id, bool gray) {
  Planes planes;
  if (gray) {
    auto p = gray_plane(source.doc, source.layer, source.active, source.ref);
    if (!p) return std::unexpected(std::move(p.error()));
    planes.push_back(std::move(*p));
  } else {
    auto p = ref_planes(source.doc, source.layer, source.active, source.ref);
    if (!p) return std::unexpected(std::move(p.error()));
    planes = std::move(*p);
  }
  // read_mask takes the front plane without a check of its own and relies on this refusal.
  if (planes.empty()) return std::unexpected(EngineError::invalid_params(id, "the source has no channels"));
  // Inversion comes after the reduction to gray, so a gray value of 0.25 becomes 0.75. Without
  // `gray`, the planes are inverted one by one.
  if (source.invert)
    for (Plane& p : planes)
      for (float& v : p) v = 1.0f - v;
  return planes;
}

// Resolves and reads in one call, for a caller that has the session at hand and need not put off
// the reading.
std::expected<Planes, EngineError> source(const Session& s, const json::Value& spec,
                                          std::string_view id, bool gray) {
  auto resolved = resolve_source(s, spec, id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return read_source(*resolved, id, gray);
}

std::expected<std::optional<SourceRead>, EngineError> resolve_mask(const Session& s, const json::Value& params,
                                                                   std::string_view id) {
  const std::optional<json::Value> spec = source_spec(params, "mask", "mask");
  // A mask exists only when its channel is named. A description that is not an object, one without
  // a channel, or the exact text "none" all mean no mask and are not errors, so {"maskLayer": 3}
  // alone is ignored. Once a channel is named, a bad document, layer or channel is refused.
  if (!spec || !spec->is_object()) return std::optional<SourceRead>();
  const json::Value* channel = forms::read<SourceForm>(*spec, "source").channel;
  if (channel == nullptr) return std::optional<SourceRead>();
  if (const auto* text = channel->if_string(); text && *text == "none") return std::optional<SourceRead>();
  auto resolved = resolve_source(s, *spec, id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return std::optional<SourceRead>(std::move(*resolved));
}

std::expected<std::optional<Plane>, EngineError> read_mask(const std::optional<SourceRead>& mask,
                                                           std::string_view id) {
  if (!mask) return std::optional<Plane>();
  // Read as gray, so a mask taken from a composite still gives one weight per pixel.
  auto planes = read_source(*mask, id, true);
  if (!planes) return std::unexpected(std::move(planes.error()));
  return std::optional<Plane>(std::move(planes->front()));
}

std::expected<std::optional<Plane>, EngineError> mask_plane(const Session& s,
                                                            const json::Value& params,
                                                            std::string_view id) {
  auto resolved = resolve_mask(s, params, id);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return read_mask(*resolved, id);
}

std::expected<Surface, EngineError> plane_surface(std::span<const float> plane, const Rect& rect,
                                                  PixelFormat format) {
  auto clamped = allocation::capacity(plane.size(), "writing a channel");
  if (!clamped) return std::unexpected(std::move(clamped.error()));
  // NaN is replaced before the clamp because std::clamp would let it through: its comparisons with
  // NaN are false and the value comes back unchanged. So 1.2 is stored as 1, -0.1 as 0 and NaN as
  // 0.
  for (float v : plane) clamped->push_back(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
  Surface out(format);
  if (auto written = out.try_write_region(rect, *clamped); !written)
    return std::unexpected(EngineError::failed("not enough memory for writing a channel (" +
                                               written.error().message() + ")"));
  out.prune();
  return out;
}

// Makes a one-layer grayscale document with the size, depth and resolution of `like`. `plane` has
// to hold one value for each pixel of that canvas, row after row, as the readers above produce it.
std::expected<Document, EngineError> gray_document(std::string_view name, const Document& like,
                                                   std::span<const float> plane) {
  Document d = Document::create(name, like.width, like.height, ColorMode::Grayscale, like.depth);
  d.resolution = like.resolution;
  const PixelFormat format{ColorMode::Grayscale, like.depth, true};
  Layer layer = Layer::raster("Background", format);
  layer.locks.transparency = true;
  layer.locks.position = true;
  // Two floats per pixel, the gray value and an alpha of 1: a plane {0.2, 0.7} is written as {0.2,
  // 1, 0.7, 1}. The order has to match `format`, which is grayscale with alpha.
  auto px = allocation::capacity(std::uint64_t{plane.size()} * 2, "making a document from a channel");
  if (!px) return std::unexpected(std::move(px.error()));
  for (float v : plane) {
    px->push_back(std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f));
    px->push_back(1.0f);
  }
  Surface& surface = layer.content.get<LayerContent::Raster>();
  if (auto written = surface.try_write_region(image_cmds::canvas_rect(d), *px); !written)
    return std::unexpected(EngineError::failed("not enough memory for making a document from a channel (" +
                                               written.error().message() + ")"));
  surface.prune();
  d.layers.push_back(std::move(layer));
  return d;
}

}  // namespace brevanto::channel_cmds
