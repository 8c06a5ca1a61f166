/*
 * Joins layer comps from two places: the comp list in image resource 1065 and, in each layer's
 * "shmd" metadata, a "cmls" descriptor with that layer's visibility and offset per comp. Decoding
 * builds the comp list first, then walks the layers and attaches their settings by comp id. The
 * document holds absolute positions while the descriptors hold offsets from the layer's current
 * top left corner, so both directions depend on the layer's bounds. The rest of the code reads and
 * writes artboard descriptors and picks the guides that cross an artboard.
 */
#include "io/psd/comps_map.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "io/psd/blocks.hpp"
#include "psd/metadata.hpp"

namespace brevanto::io::comps_map {

using psd::Descriptor;
using psd::Value;

namespace {

// Name of the pseudo comp that collects the settings for id 0. same_comp compares names, so
// changing this text affects comps_unchanged.
constexpr std::string_view kLastState = "Last Document State";

// A double rounded half away from zero into 64 bits, saturating (NaN gives 0).
std::int64_t round64(double v) {
  // NaN and out-of-range values are caught before the cast, which would be undefined for them.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  // The literal rounds to 2^63 as a double, one more than the largest 64-bit integer, so the test
  // has to be >= and not >.
  if (r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// "doub" and "UntF" rounded, "long" and "comp" as they are; none for other kinds.
std::optional<std::int64_t> number(const Value* v) {
  if (v == nullptr) return std::nullopt;
  if (const auto* i = v->as<Value::Integer>()) return i->v;
  if (const auto* c = v->as<Value::LargeInteger>()) return c->v;
  if (const auto* d = v->as<Value::Double>()) return round64(d->v);
  if (const auto* u = v->as<Value::UnitFloat>()) return round64(u->v);
  return std::nullopt;
}

// Keeps the low 32 bits, so a stored -1 becomes the id 4294967295. The writers cast ids back to
// signed, which restores the same bits.
std::uint32_t low32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// A missing item and one that holds no text both give the empty string.
std::string text_of(const Descriptor& d, std::string_view key) {
  const Value* v = d.get(key);
  return v ? v->text().value_or("") : "";
}

// The top left corner that comp offsets are measured from. A layer with empty bounds has none, so
// its positions can be neither decoded nor written.
std::optional<std::pair<std::int32_t, std::int32_t>> anchor_of(const Layer& layer) {
  const Rect r = comps::comp_bounds(layer);
  if (r.x0 < r.x1 && r.y0 < r.y1) return std::pair{r.x0, r.y0};
  return std::nullopt;
}

// The "cmls" data of a layer's retained "shmd" block, or none.
std::optional<psd::Bytes> cmls_of(const Layer& layer) {
  // Only the first "shmd" block is looked at; if it has no data or does not parse, later ones are
  // not tried.
  const auto it = std::find_if(layer.psd_blocks.begin(), layer.psd_blocks.end(),
                               [](const PsdBlock& b) { return b.key == psd::code("shmd"); });
  if (it == layer.psd_blocks.end() || !it->data) return std::nullopt;
  auto items = parse_shmd_padded(*it->data);
  if (!items) return std::nullopt;
  for (psd::MetadataItem& item : *items)
    if (item.key == psd::code("cmls")) return std::move(item.data);
  return std::nullopt;
}

// Reads the entries of "layerSettings" in stored order. Unreadable data gives an empty list, and
// an element that is no object is skipped without losing the others.
std::vector<Setting> settings_of(const Layer& layer) {
  std::vector<Setting> out;
  const auto data = cmls_of(layer);
  if (!data) return out;
  psd::Reader r(*data);
  auto d = psd::VersionedDescriptor::read(r);
  if (!d) return out;
  const Value* list_value = d->descriptor.get("layerSettings");
  const auto* list = list_value ? list_value->as<Value::List>() : nullptr;
  if (list == nullptr) return out;
  for (const Value& e : list->values) {
    const Descriptor* s = e.object();
    if (s == nullptr) continue;
    Setting setting;
    // One entry may name several comps, which then share its visibility and offset. Elements that
    // are not "long" integers are skipped.
    if (const Value* c = s->get("compList"))
      if (const auto* ids = c->as<Value::List>())
        for (const Value& id : ids->values)
          if (const auto* i = id.as<Value::Integer>()) setting.comps.push_back(i->v);
    if (const Value* en = s->get("enab"))
      if (const auto* b = en->as<Value::Boolean>()) setting.visible = b->v;
    if (const Value* o = s->get("Ofst"))
      if (const Descriptor* od = o->object(true)) {
        const auto h = number(od->get("Hrzn")), v = number(od->get("Vrtc"));
        // An offset counts only when both axes are numbers; half an offset is treated as none.
        if (h && v) setting.offset = std::pair{*h, *v};
      }
    out.push_back(std::move(setting));
  }
  return out;
}

bool same_comp(const comps::LayerComp& a, const comps::LayerComp& b) {
  return a.id == b.id && a.apply_visibility == b.apply_visibility && a.apply_position == b.apply_position &&
         a.apply_appearance == b.apply_appearance && a.name == b.name && a.comment == b.comment && a.states == b.states;
}

// Gives the first resource with this id as a pointer into the document's own list, so it must not
// outlive a change to that list.
const PsdResource* retained(const Document& doc, std::uint16_t id) {
  for (const PsdResource& r : doc.metadata.psd_resources)
    if (r.id == id) return &r;
  return nullptr;
}

// A descriptor of class "null" whose name is one NUL unit.
Descriptor null_named() {
  Descriptor d = Descriptor::create("null");
  d.name.units = {0};
  return d;
}

}  // namespace

psd::Result<std::vector<psd::MetadataItem>> parse_shmd_padded(std::span<const std::uint8_t> data) {
  auto items = psd::parse_shmd(data);
  // Retries with one, two, then three trailing bytes removed, for data whose zero padding makes
  // the parser fail. It stops at the first byte that is not zero, so content is never cut off, and
  // when no retry succeeds the first error is returned.
  for (std::size_t k = 1; !items && k <= 3 && k <= data.size() && data[data.size() - k] == 0; ++k)
    if (auto trimmed = psd::parse_shmd(data.first(data.size() - k))) items = std::move(trimmed);
  return items;
}

// Works in two passes, and the order matters: the layers' settings refer to comps by id, so the
// comp list must be complete before they are attached. Without a readable resource the result is
// empty and the layers are not visited.
DecodedComps decode_comps(std::optional<std::span<const std::uint8_t>> resource, const Document& doc) {
  DecodedComps out;
  if (!resource) return out;
  psd::Reader r(*resource);
  auto top = psd::VersionedDescriptor::read(r);
  if (!top) return out;
  const Descriptor& d = top->descriptor;
  if (const Value* lv = d.get("list"))
    if (const auto* list = lv->as<Value::List>())
      for (const Value& e : list->values) {
        const Descriptor* c = e.object();
        if (c == nullptr) continue;
        const auto id = number(c->get("compID"));
        // An entry without a numeric id is dropped, since no layer setting could refer to it.
        if (!id) continue;
        comps::LayerComp comp;
        comp.id = low32(*id);
        comp.name = text_of(*c, "Nm  ");
        comp.comment = text_of(*c, "comment");
        if (const auto info = number(c->get("capturedInfo"))) {
          // Bit 0 is visibility, bit 1 position and bit 2 appearance, so 3 means visibility and
          // position. Higher bits are ignored.
          const auto bits = static_cast<std::uint8_t>(*info);
          comp.apply_visibility = bits & 1;
          comp.apply_position = bits & 2;
          comp.apply_appearance = bits & 4;
        }
        out.comps.push_back(std::move(comp));
      }
  if (const auto last = number(d.get("lastAppliedComp"))) {
    const std::uint32_t id = low32(*last);
    // An id that matches none of the decoded comps is dropped, so last_applied_comp always names a
    // comp in the list.
    if (std::any_of(out.comps.begin(), out.comps.end(), [&](const auto& c) { return c.id == id; }))
      out.last_applied_comp = id;
  }
  // Gathers the states stored under comp id 0 and is returned only if at least one layer supplied
  // such a state.
  comps::LayerComp pseudo;
  pseudo.name = kLastState;
  pseudo.apply_visibility = pseudo.apply_position = true;
  for (const Document::WalkEntry& e : doc.walk()) {
    const Layer& layer = *e.layer;
    const std::vector<Setting> settings = settings_of(layer);
    if (settings.empty()) continue;
    const auto anchor = anchor_of(layer);
    for (const Setting& s : settings) {
      // A setting with neither visibility nor offset says nothing about the layer, so it makes no
      // state.
      if (!s.offset && !s.visible) continue;
      std::optional<std::pair<std::int32_t, std::int32_t>> position;
      if (s.offset && anchor) {
        std::int64_t x = 0, y = 0;
        // The stored offset may be any 64-bit value, so the sum is checked for overflow and then
        // for the 32-bit range. With the anchor at x = 100, an offset of -30 gives the position
        // 70. A sum out of range costs only the position and adds a warning; the state itself is
        // still recorded.
        const bool ox = __builtin_add_overflow(std::int64_t{anchor->first}, s.offset->first, &x);
        const bool oy = __builtin_add_overflow(std::int64_t{anchor->second}, s.offset->second, &y);
        const auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
        if (!ox && !oy && fits(x) && fits(y))
          position = std::pair{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
        else
          out.warnings.push_back("layer \"" + layer.name + "\": layer comp position offset (" +
                                 std::to_string(s.offset->first) + ", " + std::to_string(s.offset->second) +
                                 ") is out of range; that position was not imported");
      }
      for (const std::int32_t id : s.comps) {
        comps::LayerComp* target = nullptr;
        // Id 0 is reserved for the last document state and is never looked up in the comp list.
        if (id == 0) {
          target = &pseudo;
        } else {
          const auto it = std::find_if(out.comps.begin(), out.comps.end(),
                                       [&](const auto& c) { return c.id == static_cast<std::uint32_t>(id); });
          // Ids that the resource does not list are skipped. With duplicate ids the first comp
          // receives the states.
          if (it != out.comps.end()) target = &*it;
        }
        if (target) target->states.push_back(comps::CompLayerState{layer.id, s.visible, position, std::nullopt});
      }
    }
  }
  if (!pseudo.states.empty()) out.last_document_state = std::move(pseudo);
  return out;
}

// Decodes the retained resource again and compares the result with the document's comps, in order.
// Since decoding adds offsets to the layers' current bounds, a layer moved while its comp
// positions stayed the same counts as a change. Warnings are not compared.
bool comps_unchanged(const Document& doc) {
  const PsdResource* res = retained(doc, 1065);
  std::optional<std::span<const std::uint8_t>> bytes;
  if (res) bytes = res->data ? std::span<const std::uint8_t>(*res->data) : std::span<const std::uint8_t>();
  const DecodedComps d = decode_comps(bytes, doc);
  if (d.comps.size() != doc.layer_comps.size()) return false;
  for (std::size_t i = 0; i < d.comps.size(); ++i)
    if (!same_comp(d.comps[i], doc.layer_comps[i])) return false;
  if (d.last_applied_comp != doc.last_applied_comp) return false;
  if (d.last_document_state.has_value() != doc.last_document_state.has_value()) return false;
  return !d.last_document_state || same_comp(*d.last_document_state, *doc.last_document_state);
}

// With no comps nothing is written, even if the document has a last state; write_cmls follows the
// same rule, so the resource and the layer data appear or vanish together.
std::optional<psd::Bytes> write_comps_resource(const Document& doc) {
  if (doc.layer_comps.empty()) return std::nullopt;
  std::vector<Value> list;
  for (const comps::LayerComp& c : doc.layer_comps) {
    Descriptor d = Descriptor::create("Comp").with("Nm  ", Value::text_nul(c.name));
    if (!c.comment.empty()) d = std::move(d).with("comment", Value::text_nul(c.comment));
    // The same bits that decode_comps tests: visibility and position without appearance give 1 | 2
    // = 3.
    const std::int32_t info = (c.apply_visibility ? 1 : 0) | (c.apply_position ? 2 : 0) | (c.apply_appearance ? 4 : 0);
    d = std::move(d)
            .with("compID", Value::integer(static_cast<std::int32_t>(c.id)))
            .with("capturedInfo", Value::integer(info));
    list.push_back(Value::obj(std::move(d)));
  }
  Descriptor top = Descriptor::create("CompList").with("list", Value::list(std::move(list)));
  if (doc.last_applied_comp)
    top = std::move(top).with("lastAppliedComp", Value::integer(static_cast<std::int32_t>(*doc.last_applied_comp)));
  return psd::VersionedDescriptor{16, std::move(top)}.to_bytes();
}

// Builds one "layerSettings" entry for a single comp. A null state still gives an entry, holding
// only the comp id.
Value setting_value(std::uint32_t comp_id, const comps::CompLayerState* state,
                    std::optional<std::pair<std::int32_t, std::int32_t>> anchor) {
  Descriptor d = null_named();
  if (state) {
    if (state->visible) d = std::move(d).with("enab", Value::boolean(*state->visible));
    if (state->position && anchor) {
      std::int32_t dx = 0, dy = 0;
      // The inverse of the sum in decode_comps: position 70 with the anchor at 100 is written as
      // -30. If either difference overflows 32 bits, the whole offset is left out rather than
      // wrapped.
      if (!__builtin_sub_overflow(state->position->first, anchor->first, &dx) &&
          !__builtin_sub_overflow(state->position->second, anchor->second, &dy))
        d = std::move(d).with("Ofst", Value::obj(null_named().with("Hrzn", Value::integer(dx)).with("Vrtc", Value::integer(dy))));
    }
  }
  d = std::move(d).with("compList", Value::list({Value::integer(static_cast<std::int32_t>(comp_id))}));
  return Value::obj(std::move(d));
}

std::optional<psd::Bytes> write_cmls(std::span<const comps::LayerComp> comps,
                                     const std::optional<comps::LayerComp>& last_document_state, const Layer& layer,
                                     std::int32_t psd_layer_id) {
  if (comps.empty()) return std::nullopt;
  const auto anchor = anchor_of(layer);
  // Finds this layer's first state in a comp, or null when the comp has none for it.
  const auto state_in = [&](const comps::LayerComp& c) -> const comps::CompLayerState* {
    for (const comps::CompLayerState& s : c.states)
      if (s.layer == layer.id) return &s;
    return nullptr;
  };
  std::vector<Value> entries;
  for (const comps::LayerComp& c : comps) entries.push_back(setting_value(c.id, state_in(c), anchor));
  // The entry for id 0 comes last and is written even without a last document state.
  entries.push_back(setting_value(0, last_document_state ? state_in(*last_document_state) : nullptr, anchor));
  Descriptor top = Descriptor::create("null")
                       .with("origFXRefPoint", Value::obj(null_named().with("Hrzn", Value::dbl(0.0)).with("Vrtc", Value::dbl(0.0))))
                       .with("LyrI", Value::integer(psd_layer_id))
                       .with("layerSettings", Value::list(std::move(entries)));
  return psd::VersionedDescriptor{16, std::move(top)}.to_bytes();
}

// The rectangle is the only requirement: without all four numeric edges there is no artboard. A
// missing background or preset name falls back to a default.
std::optional<comps::Artboard> parse_artboard(std::span<const std::uint8_t> bytes) {
  psd::Reader r(bytes);
  auto top = psd::VersionedDescriptor::read(r);
  if (!top) return std::nullopt;
  const Descriptor& d = top->descriptor;
  const Value* rv = d.get("artboardRect");
  const Descriptor* rect = rv ? rv->object(true) : nullptr;
  if (rect == nullptr) return std::nullopt;
  std::array<std::int32_t, 4> v{};
  // This order matches the order in which Rect takes its edges below: x0, y0, x1, y1.
  const std::array<std::string_view, 4> keys{"Left", "Top ", "Rght", "Btom"};
  for (std::size_t i = 0; i < 4; ++i) {
    const auto n = blocks::num(rect->get(keys[i]));
    if (!n) return std::nullopt;
    // Rounds half away from zero and saturates, so 10.5 becomes 11 and an edge beyond the 32-bit
    // range becomes the nearest limit.
    v[i] = static_cast<std::int32_t>(std::clamp<std::int64_t>(round64(*n), INT32_MIN, INT32_MAX));
  }
  comps::Artboard a;
  a.rect = Rect{v[0], v[1], v[2], v[3]};
  // A missing type counts as 1, and every value other than 2, 3 and 4 gives white.
  const std::int64_t k = number(d.get("artboardBackgroundType")).value_or(1);
  if (k == 2) {
    a.background.value = comps::ArtboardBackground::Black{};
  } else if (k == 3) {
    a.background.value = comps::ArtboardBackground::Transparent{};
  } else if (k == 4) {
    const Value* cv = d.get("Clr ");
    const Descriptor* cd = cv ? cv->object(true) : nullptr;
    std::optional<Color> c = cd ? blocks::color_from_desc(*cd) : std::nullopt;
    // A custom background whose colour cannot be read becomes opaque white, but stays a custom
    // colour and not the White kind.
    a.background.value = c.value_or(Color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f});
  } else {
    a.background.value = comps::ArtboardBackground::White{};
  }
  a.preset = text_of(d, "artboardPresetName");
  return a;
}

psd::Bytes write_artboard(const comps::Artboard& artboard, std::span<const std::int32_t> guides) {
  const Rect& r = artboard.rect;
  const Descriptor rect = Descriptor::create("classFloatRect")
                              .with("Top ", Value::dbl(r.y0))
                              .with("Left", Value::dbl(r.x0))
                              .with("Btom", Value::dbl(r.y1))
                              .with("Rght", Value::dbl(r.x1));
  std::vector<Value> indices;
  for (std::int32_t g : guides) indices.push_back(Value::integer(g));
  // These defaults stand for the white background. "Clr " is written for every kind, so a
  // transparent artboard carries white there and only the type tells them apart.
  std::int32_t kind = 1;
  Color color{ColorMode::Rgb, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f};
  const auto& bg = artboard.background.value;
  if (std::holds_alternative<comps::ArtboardBackground::Black>(bg)) {
    kind = 2;
    color = Color{ColorMode::Rgb, {0.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  } else if (std::holds_alternative<comps::ArtboardBackground::Transparent>(bg)) {
    kind = 3;
  } else if (const auto* c = std::get_if<Color>(&bg)) {
    kind = 4;
    color = *c;
  }
  const Descriptor d = Descriptor::create("artboard")
                           .with("artboardRect", Value::obj(rect))
                           .with("guideIndeces", Value::list(std::move(indices)))
                           .with("artboardPresetName", Value::text_nul(artboard.preset))
                           .with("Clr ", Value::obj(blocks::color_to_desc(color)))
                           .with("artboardBackgroundType", Value::integer(kind));
  psd::Bytes out = psd::VersionedDescriptor{16, d}.to_bytes();
  // Pads the data to an even length with one zero byte.
  if (out.size() % 2) out.push_back(0);
  return out;
}

// Gives one index space for both directions: vertical guides keep their own index and horizontal
// ones follow, so with three vertical guides the second horizontal guide is 3 + 1 = 4. Guides
// exactly on an edge of the rectangle are left out.
std::vector<std::int32_t> guides_in(const Guides& guides, const Rect& rect) {
  std::vector<std::int32_t> out;
  const auto v = static_cast<std::int32_t>(guides.vertical.size());
  for (std::size_t i = 0; i < guides.vertical.size(); ++i) {
    const double p = guides.vertical[i];
    if (rect.x0 < p && p < rect.x1) out.push_back(static_cast<std::int32_t>(i));
  }
  for (std::size_t i = 0; i < guides.horizontal.size(); ++i) {
    const double p = guides.horizontal[i];
    if (rect.y0 < p && p < rect.y1) out.push_back(v + static_cast<std::int32_t>(i));
  }
  return out;
}

}  // namespace brevanto::io::comps_map
