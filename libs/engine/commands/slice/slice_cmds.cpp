/*
 * Carries out the commands that make, edit, promote, divide, delete, clear and list a document's
 * slices, and the session lock that greys out the editing rows. A command is gated by its enable
 * test, then its handler checks the parameters, resolves the target with find and makes its change
 * inside a single s.edit callback. Stored slices live in d.slices.list and have ids; auto slices
 * exist only in what slices::resolve returns, so store must first turn one into a list entry
 * before it can be edited. Slice numbers also come from resolve and hold only for the document it
 * was given.
 */
#include "engine/commands/slice/slice_cmds.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "compose/effects/effect_queries.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/params/setting_keys.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::slice_cmds {

using slices::ResolvedSlice;
using slices::Slice;
using slices::SliceKind;
using slices::SliceOrigin;
using Result = std::expected<json::Value, EngineError>;

namespace {

constexpr std::string_view kNewId = "slice.new";
constexpr std::string_view kSetId = "slice.set";
constexpr std::string_view kPromoteId = "slice.promote";
constexpr std::string_view kDeleteId = "slice.delete";
constexpr std::string_view kDivideId = "slice.divide";
constexpr std::string_view kLayerBasedId = "layer.newLayerBasedSlice";
// The highest id a slice can have. Once it is in the list, next_id fails even when lower ids are
// free.
constexpr std::uint32_t kMaxId = std::numeric_limits<std::uint32_t>::max();
// divide_count already limits each direction to 1000, which would still allow 1,000,000 pieces, so
// this caps the product: 100 x 100 passes and 101 x 100 is refused.
constexpr std::uint64_t kMaxParts = 10000;

// The keys of the rectangle, read as any JSON value (the rules below judge them).
struct RectKeys {
  // set_slice tests the given flags of these keys to tell a malformed rectangle from an absent
  // one, because rect_param returns nothing for both.
  commands::SettingKey rect, x, y, width, height;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "rect",
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.rect)
        .opt(commands::Param{.key = "x", .takes = record::json_type::number}, self.x)
        .opt(commands::Param{.key = "y", .takes = record::json_type::number}, self.y)
        .opt(commands::Param{.key = "width", .takes = record::json_type::number}, self.width)
        .opt(commands::Param{.key = "height", .takes = record::json_type::number}, self.height);
  }
};
// What names the target.
struct TargetKeys {
  // When both are given, find uses the slice id, but a number that isn't numeric is still refused.
  commands::SettingKey slice, number;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "slice", .own_type_rule = true, .takes = record::json_type::number},
         self.slice)
        .opt(commands::Param{.key = "number", .takes = record::json_type::number}, self.number);
  }
};
// The slice options, in the order apply_options takes them.
struct OptionKeys {
  // Both kind and type set the slice's kind; type is consulted only when kind is not a string.
  commands::SettingKey name, kind, type, url, target, message, alt, cell_text, cell_text_is_html, horizontal_align,
      vertical_align, background, outsets;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name)
        .opt(commands::Param{.key = "kind", .takes = record::json_type::string}, self.kind)
        .opt(commands::Param{.key = "type", .takes = record::json_type::string}, self.type)
        .opt(commands::Param{.key = "url", .takes = record::json_type::string}, self.url);
    v.opt(commands::Param{.key = "target", .takes = record::json_type::string}, self.target)
        .opt(commands::Param{.key = "message", .takes = record::json_type::string}, self.message)
        .opt(commands::Param{.key = "alt", .takes = record::json_type::string}, self.alt)
        .opt(commands::Param{.key = "cellText", .takes = record::json_type::string},
             self.cell_text);
    v.opt(commands::Param{.key = "cellTextIsHtml", .takes = record::json_type::boolean},
          self.cell_text_is_html)
        .opt(commands::Param{.key = "horizontalAlign", .takes = record::json_type::number},
             self.horizontal_align);
    v.opt(commands::Param{.key = "verticalAlign", .takes = record::json_type::number},
          self.vertical_align)
        .opt(commands::Param{.key = "background", .takes = record::json_type::string},
             self.background)
        .opt(commands::Param{.key = "outsets", .takes = record::json_type::sequence}, self.outsets);
  }
};
struct DeleteKeys {
  commands::SettingKey slices;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "slices", .takes = record::json_type::sequence}, self.slices);
  }
};
struct DivideKeys {
  // The names give the direction of the cuts, not of the row: horizontal is the number of rows
  // down, vertical the number of columns across.
  commands::SettingKey horizontal, vertical;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{
             .key = "horizontal", .own_type_rule = true, .takes = record::json_type::number},
         self.horizontal)
        .opt(commands::Param{.key = "vertical", .takes = record::json_type::number}, self.vertical);
  }
};
struct LayerSliceKeys {
  commands::TargetSetting<commands::TargetKind::Layer> layer;
  commands::SettingKey name, url, alt;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
         commands::Param{.key = "layer", .takes = record::json_type::number},
         self.layer)
        .opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name)
        .opt(commands::Param{.key = "url", .takes = record::json_type::string}, self.url)
        .opt(commands::Param{.key = "alt", .takes = record::json_type::string}, self.alt);
  }
};
struct LockKeys {
  commands::SettingKey on;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "on", .takes = record::json_type::boolean}, self.on);
  }
};

// The writable way to the lock, used by the lock command. Readers go through slices_locked, which
// looks the state up with find and accepts that there may be none.
SliceState& slice_state(Session& s) { return s.family_states.of<SliceState>(kSliceStateType); }

// A finite number rounded half away from zero and saturated to 32 bits; none otherwise.
std::optional<std::int32_t> slice_i32(const json::Value* v) {
  // A null pointer stands for a key that was left out, so callers can pass SettingKey::value
  // without testing it first.
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  // NaN and the infinities have no integer value, so they must be turned away before the
  // conversion below. Integers skip the test.
  if (n->kind() == json::Number::Kind::Float && !std::isfinite(n->as_f64())) return std::nullopt;
  const std::int64_t i = commands::number_as_i64(*n);
  // Clamping happens while the value is still 64 bits wide: 3000000000 becomes 2147483647 instead
  // of wrapping to a negative number in the cast.
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}

// A number, integers as they are and finite floats rounded; none otherwise.
std::optional<std::int64_t> slice_whole(const json::Value* v) {
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  if (n == nullptr) return std::nullopt;
  if (n->kind() == json::Number::Kind::Float && !std::isfinite(n->as_f64())) return std::nullopt;
  // Kept at 64 bits, unlike slice_i32, because the callers set their own limits: find wants at
  // least 1, and the alignments are cut to 4.
  return commands::number_as_i64(*n);
}

// Null both for a missing key and for a value that is not a string, so apply_options leaves the
// field as it was in either case.
const std::string* slice_text(const commands::SettingKey& k) { return k ? k->if_string() : nullptr; }

// Two lowercase digits with the leading zero kept, so 10 gives "0a" and 255 gives "ff".
std::string slice_hex2(std::uint8_t v) {
  static constexpr char kHex[] = "0123456789abcdef";
  return {kHex[v >> 4], kHex[v & 15]};
}

// Reads either letter case and returns nothing if one of the characters is not a hex digit. "80"
// gives 8 * 16 + 0 = 128.
std::optional<std::uint8_t> slice_hex_byte(char a, char b) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int hi = digit(a), lo = digit(b);
  if (hi < 0 || lo < 0) return std::nullopt;
  return static_cast<std::uint8_t>(hi * 16 + lo);
}

std::string_view origin_name(SliceOrigin o) {
  switch (o) {
    case SliceOrigin::Auto: return "auto";
    case SliceOrigin::LayerBased: return "layer";
    case SliceOrigin::User: return "user";
  }
  // Reached only by a value outside the enumerators above; without it the function would end with
  // no return value.
  return "user";
}
std::string_view kind_name(SliceKind k) {
  switch (k) {
    case SliceKind::ImageSlice: return "image";
    case SliceKind::NoImageSlice: return "noImage";
    case SliceKind::TableSlice: return "table";
  }
  return "image";
}

// Turns corners into [x, y, width, height]: {10, 20, 110, 70} becomes [10, 20, 100, 50]. The sides
// are subtracted in 64 bits, since two 32-bit corners can lie further apart than 32 bits can hold,
// and an inverted rectangle reports 0.
json::Value rect_json(const Rect& r) {
  const auto side = [](std::int64_t v) { return std::max<std::int64_t>(v, 0); };
  return json::Value(json::Array{json::Value(static_cast<std::int64_t>(r.x0)), json::Value(static_cast<std::int64_t>(r.y0)),
                                 json::Value(side(static_cast<std::int64_t>(r.x1) - r.x0)),
                                 json::Value(side(static_cast<std::int64_t>(r.y1) - r.y0))});
}

// Adds in 64 bits and stops at the 32-bit limits, so bounds grown near the edge of the range stay
// put instead of wrapping: 2147483640 + 20 gives 2147483647.
std::int32_t sat_add(std::int32_t a, std::int64_t b) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(a) + b,
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The pointer goes into the document's own list, so it must not be kept across a change to that
// list. Null means no stored slice has the id.
const Slice* stored(const Document& d, std::uint32_t id) {
  for (const Slice& sl : d.slices.list)
    if (sl.id == id) return &sl;
  return nullptr;
}

// A slice does not carry its number, so the whole document is resolved to find it. Nothing comes
// back when the slice has no place in the resolved list.
std::optional<std::size_t> resolved_number(const Document& d, std::uint32_t id) {
  for (const ResolvedSlice& r : slices::resolve(d))
    if (r.id == id) return r.number;
  return std::nullopt;
}

bool is_background(const Document& d, const Layer& l) {
  // The layer is recognised by its address, so l must be a reference into d.layers and not a copy.
  // Being first is not enough: the name and both locks must match as well, so a renamed or
  // unlocked layer counts as an ordinary one.
  return !d.layers.empty() && &d.layers.front() == &l && l.name == "Background" && l.locks.transparency &&
         l.locks.position;
}

}  // namespace

json::Value slice_state_json(const SliceState& state) { return json::Value(state.locked); }

bool slices_locked(const Session& s) {
  // Uses find and not slice_state because the session is const here. A session with no slice state
  // yet counts as unlocked.
  const auto* st = static_cast<const SliceState*>(s.family_states.find(kSliceStateType));
  return st != nullptr && st->locked;
}

EngineError exhausted_id() { return EngineError::failed("slice id space exhausted"); }
EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

// Returns nothing for a missing rectangle and for an unusable one alike. Callers that must tell
// the two apart, like set_slice, look at the given flags themselves.
std::optional<Rect> rect_param(const json::Value& params) {
  if (!params.is_object()) return std::nullopt;
  const RectKeys k = commands::read_keys<RectKeys>(params);
  std::optional<std::int32_t> x, y, w, h;
  const json::Array* four = k.rect ? k.rect->if_array() : nullptr;
  // An array of exactly four wins over the separate keys, and the two forms are not mixed: one bad
  // element rejects the rectangle even if x, y, width and height are also given. An array of
  // another length is passed over in favour of those keys.
  if (four != nullptr && four->size() == 4) {
    x = slice_i32(&(*four)[0]), y = slice_i32(&(*four)[1]), w = slice_i32(&(*four)[2]), h = slice_i32(&(*four)[3]);
  } else {
    x = slice_i32(k.x.value), y = slice_i32(k.y.value), w = slice_i32(k.width.value), h = slice_i32(k.height.value);
  }
  if (!x || !y || !w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  // The far corners are formed in 64 bits so that overflow can be seen: x 2147483000 with width
  // 1000 gives 2147484000, beyond the 32-bit maximum, and the rectangle is refused.
  const std::int64_t x1 = static_cast<std::int64_t>(*x) + *w, y1 = static_cast<std::int64_t>(*y) + *h;
  if (x1 > std::numeric_limits<std::int32_t>::max() || y1 > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return Rect{*x, *y, static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

// Settles what the parameters name before any edit starts. A Stored target carries just the id,
// and its rectangle must be looked up; an Auto target carries the resolved rectangle, because
// there is no list entry to read it from.
std::expected<SliceTarget, EngineError> find(const Session& s, const json::Value& params, std::string_view id) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const TargetKeys k = commands::read_keys<TargetKeys>(params);
  // A given "number" of another type is refused, also beside a "slice", never passed over.
  if (k.number.value != nullptr && k.number.value->if_number() == nullptr)
    return std::unexpected(bad(id, commands::invalid_type_text("number", *k.number.value, "f64")));
  // The test is on given, so a slice key with an unusable value ends in an error here and does not
  // fall through to number.
  if (k.slice.given) {
    auto sid = commands::u32_id(id, "slice", k.slice.found != nullptr ? *k.slice.found : json::Value());
    if (!sid) return std::unexpected(std::move(sid.error()));
    if (stored(*st->doc, *sid) != nullptr) return SliceTarget{SliceTarget::Kind::Stored, *sid, {}};
    return std::unexpected(bad(id, "no slice with id " + std::to_string(*sid)));
  }
  // A number below 1 is treated like a missing one and ends in the closing message, while 1 or
  // more that matches nothing is reported by its value.
  if (const auto n = slice_whole(k.number.value); n && *n >= 1) {
    for (const ResolvedSlice& r : slices::resolve(*st->doc))
      if (r.number == static_cast<std::uint64_t>(*n)) {
        // An id on the resolved slice means it has a list entry. The 0 in the Auto result below is
        // a filler that store never reads.
        if (r.id) return SliceTarget{SliceTarget::Kind::Stored, *r.id, {}};
        return SliceTarget{SliceTarget::Kind::Auto, 0, r.rect};
      }
    return std::unexpected(bad(id, "no slice number " + std::to_string(*n)));
  }
  return std::unexpected(bad(id, R"(give "slice" (id) or "number")"));
}

// One above the highest id in use; gaps are not filled. Ids 1 and 7 give 8, and an empty list
// gives 1, so 0 is not handed out.
std::expected<std::uint32_t, EngineError> next_id(const std::vector<Slice>& list) {
  std::uint32_t top = 0;
  for (const Slice& sl : list) top = std::max(top, sl.id);
  // Must come before the addition, which would wrap around to 0.
  if (top == kMaxId) return std::unexpected(exhausted_id());
  return top + 1;
}

// Gives the target a list entry if it has none and returns its id. The push_back may move the
// list's storage, so callers search by id afterwards and don't hold on to earlier pointers. A
// Stored id is passed through without checking that it is in the list.
std::expected<std::uint32_t, EngineError> store(std::vector<Slice>& list, const SliceTarget& target) {
  if (target.kind == SliceTarget::Kind::Stored) return target.id;
  auto id = next_id(list);
  if (!id) return std::unexpected(std::move(id.error()));
  Slice sl;
  sl.id = *id;
  sl.rect = target.rect;
  list.push_back(std::move(sl));
  return *id;
}

// Changes just the fields whose keys are present with a usable type. Fields are written as they
// are read, so an unknown kind or a bad background leaves the earlier options already applied;
// callers hand that error on out of their edit callback.
std::expected<void, EngineError> apply_options(Slice& slice, const json::Value& params, std::string_view id) {
  const OptionKeys k = commands::read_keys<OptionKeys>(params);
  if (const std::string* t = slice_text(k.name)) slice.name = *t;
  const std::string* kind = slice_text(k.kind);
  if (kind == nullptr) kind = slice_text(k.type);
  if (kind != nullptr) {
    if (*kind == "image" || *kind == "img") slice.kind = SliceKind::ImageSlice;
    else if (*kind == "noImage" || *kind == "no-image" || *kind == "none") slice.kind = SliceKind::NoImageSlice;
    else if (*kind == "table") slice.kind = SliceKind::TableSlice;
    else return std::unexpected(bad(id, "unknown slice type `" + *kind + "` (image|noImage|table)"));
  }
  if (const std::string* t = slice_text(k.url)) slice.url = *t;
  if (const std::string* t = slice_text(k.target)) slice.target = *t;
  if (const std::string* t = slice_text(k.message)) slice.message = *t;
  if (const std::string* t = slice_text(k.alt)) slice.alt = *t;
  if (const std::string* t = slice_text(k.cell_text)) slice.cell_text = *t;
  if (k.cell_text_is_html && k.cell_text_is_html->is_bool()) slice.cell_text_is_html = *k.cell_text_is_html->if_bool();
  // Negative values leave the alignment alone and values above 4 become 4, so -1 changes nothing
  // and 9 stores 4.
  if (const auto v = slice_whole(k.horizontal_align.value); v && *v >= 0)
    slice.horizontal_align = static_cast<std::uint32_t>(std::min<std::int64_t>(*v, 4));
  if (const auto v = slice_whole(k.vertical_align.value); v && *v >= 0)
    slice.vertical_align = static_cast<std::uint32_t>(std::min<std::int64_t>(*v, 4));
  if (const std::string* t = slice_text(k.background)) {
    // An empty string or "none" removes the colour, whereas leaving the key out keeps the present
    // one.
    if (t->empty() || *t == "none") {
      slice.background.reset();
    } else {
      // Leading # signs are optional and any number of them is dropped, after which exactly six
      // digits must remain. Any other length leaves r, g and b unset and so fails the test below.
      std::string_view hex = *t;
      while (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
      std::optional<std::uint8_t> r, g, b;
      if (hex.size() == 6)
        r = slice_hex_byte(hex[0], hex[1]), g = slice_hex_byte(hex[2], hex[3]), b = slice_hex_byte(hex[4], hex[5]);
      if (!r || !g || !b) return std::unexpected(bad(id, R"(background is "none" or "#rrggbb")"));
      // Index 0 is fixed at 255 and red, green and blue follow at 1 to 3, the places resolved_json
      // reads them from. "#ff8000" is stored as {255, 255, 128, 0}.
      slice.background = std::array<std::uint8_t, 4>{255, *r, *g, *b};
    }
  }
  // Anything but an array of exactly four leaves the outsets as they were. With four entries, each
  // one is overwritten.
  if (const json::Array* a = k.outsets ? k.outsets->if_array() : nullptr; a != nullptr && a->size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Number* n = (*a)[i].if_number();
      // An entry that is not an integer ends up as 0, and that includes floats such as 2.5.
      // Integers are held to -10000..10000, so 20000 stores 10000.
      std::int32_t v = 0;
      if (n != nullptr && n->kind() != json::Number::Kind::Float) {
        // Integers beyond the signed 64-bit range count as no integer.
        const bool huge = n->kind() == json::Number::Kind::PosInt && !n->as_i64();
        if (!huge) v = static_cast<std::int32_t>(std::clamp<std::int64_t>(commands::number_as_i64(*n), -10000, 10000));
      }
      slice.outsets[i] = v;
    }
  }
  // A rectangle that can't be used is skipped here without an error, which is why set_slice and
  // new_slice check it before they get this far.
  if (const auto r = rect_param(params)) {
    // An explicit rectangle and following a layer exclude each other: if the link stayed, the next
    // follow_layers would fit the slice back to its layer. The origin and the layer id are
    // therefore dropped together.
    if (slice.origin == SliceOrigin::LayerBased) slice.origin = SliceOrigin::User, slice.layer.reset();
    slice.rect = *r;
  }
  return {};
}

// Joins the resolved view (number, origin, name, rectangle) with the options of the stored entry.
// An auto slice has no entry and reports empty texts, a null id, layer and background, and the
// kind "image".
json::Value resolved_json(const Document& doc, const ResolvedSlice& r) {
  const Slice* sl = r.id ? stored(doc, *r.id) : nullptr;
  // Takes a pointer to member so that the fallback to an empty string for auto slices is written
  // once for the five text fields.
  const auto text = [sl](const std::string Slice::*field) { return json::Value(sl != nullptr ? sl->*field : std::string()); };
  json::Value background;
  // Index 0 of the stored colour is not written out, so the text has the same "#rrggbb" form that
  // apply_options accepts.
  if (sl != nullptr && sl->background)
    background = json::Value("#" + slice_hex2((*sl->background)[1]) + slice_hex2((*sl->background)[2]) +
                             slice_hex2((*sl->background)[3]));
  json::Value layer;
  if (sl != nullptr && sl->layer) layer = json::Value(*sl->layer);
  return json::Value(json::Object{
      {"number", json::Value(static_cast<std::uint64_t>(r.number))},
      {"id", r.id ? json::Value(static_cast<std::uint64_t>(*r.id)) : json::Value()},
      {"origin", json::Value(origin_name(r.origin))},
      {"name", json::Value(r.name)},
      {"rect", rect_json(r.rect)},
      {"kind", json::Value(kind_name(sl != nullptr ? sl->kind : SliceKind::ImageSlice))},
      {"layer", std::move(layer)},
      {"url", text(&Slice::url)},
      {"target", text(&Slice::target)},
      {"message", text(&Slice::message)},
      {"alt", text(&Slice::alt)},
      {"cellText", text(&Slice::cell_text)},
      {"background", std::move(background)},
  });
}

// Works out the area a layer-based slice covers: the content's own bounds, widened by the effects
// margin. Groups call it again for their children, so a child's effects count towards the group.
// Adjustment and fill layers give an empty rectangle.
Rect layer_bounds(const Layer& layer) {
  Rect b{};
  switch (layer.content.kind()) {
    case LayerContent::Kind::Raster: b = layer.content.get<LayerContent::Raster>().content_bounds(); break;
    case LayerContent::Kind::Group: {
      const auto& g = layer.content.get<LayerContent::Group>();
      // An artboard's own rectangle decides, whatever its children cover.
      if (g.artboard) {
        b = g.artboard->rect;
        break;
      }
      // The first child must replace b and not be joined with it, since b starts as a zero
      // rectangle. Joining {50, 50, 80, 80} with that would give {0, 0, 80, 80}.
      bool any = false;
      for (const Layer& child : g.children) {
        // Hidden and empty children add nothing. The visibility of the layer passed in by the
        // caller is not tested, so a hidden layer still has bounds.
        if (!child.visible) continue;
        const Rect c = layer_bounds(child);
        if (c.is_empty()) continue;
        b = any ? Rect{std::min(b.x0, c.x0), std::min(b.y0, c.y0), std::max(b.x1, c.x1), std::max(b.y1, c.y1)} : c;
        any = true;
      }
      break;
    }
    case LayerContent::Kind::Text:
    case LayerContent::Kind::Shape:
    case LayerContent::Kind::Smart:
      // These kinds are measured by their cached surface. With none cached the bounds stay empty,
      // and layer_based then refuses the layer as empty.
      if (const Surface* cached = layer.surface()) b = cached->content_bounds();
      break;
    case LayerContent::Kind::Adjustment:
    case LayerContent::Kind::Fill: break;
  }
  // Must come before the margin is added, or an empty layer with effects would gain an area of its
  // own.
  if (b.is_empty()) return b;
  const Effects& fx = *layer.effects;
  // The margin counts only when the layer's effects are switched on as a whole and at least one of
  // them is enabled.
  const bool effects_on =
      fx.enabled && std::any_of(fx.items.begin(), fx.items.end(), [](const effects::Effect& e) { return e.enabled(); });
  if (effects_on) {
    const std::int64_t m = effects_margin(layer);
    // The same margin goes on all four sides: {10, 10, 50, 50} with a margin of 5 becomes {5, 5,
    // 55, 55}.
    b = Rect{sat_add(b.x0, -m), sat_add(b.y0, -m), sat_add(b.x1, m), sat_add(b.y1, m)};
  }
  return b;
}

// Like the other enable tests here, returns the reason the command is unavailable, or nothing when
// it may run. The document is tested first, so a result of nothing also promises has_slices and
// has_layer_for_slice an active state to dereference.
std::optional<std::string> unlocked(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  if (slices_locked(s)) return std::string("slices are locked (View \u203a Lock Slices)");
  return std::nullopt;
}

std::optional<std::string> has_slices(const Session& s) {
  if (auto r = unlocked(s)) return r;
  // Looks at stored slices alone, so a document showing nothing but auto slices keeps the delete
  // and clear commands disabled.
  if (s.active_state()->doc->slices.list.empty()) return std::string("the document has no user or layer-based slices");
  return std::nullopt;
}

// Judges the active layer, since an enable test sees no parameters. layer_based repeats the
// duplicate check for the layer it is really given.
std::optional<std::string> has_layer_for_slice(const Session& s) {
  if (auto r = unlocked(s)) return r;
  const DocState* st = s.active_state();
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  if (l->content.kind() == LayerContent::Kind::Adjustment) return std::string("adjustment layers have no bounds to slice");
  if (is_background(*st->doc, *l)) return std::string("the Background layer can't have a layer-based slice");
  for (const Slice& sl : st->doc->slices.list)
    if (sl.layer == l->id.value) return std::string("the layer already has a layer-based slice");
  return std::nullopt;
}

namespace {

Result new_slice(Session& s, const json::Value& params) {
  const auto rect = rect_param(params);
  if (!rect) return std::unexpected(bad(kNewId, R"(give "rect":[x,y,w,h] (or x, y, width, height))"));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Cuts the request down to the canvas. On a 60 x 100 canvas, [-20, 10, 100, 50] has the corners
  // {-20, 10, 80, 60} and is stored as {0, 10, 60, 60}.
  const Rect clamped{std::max(rect->x0, 0), std::max(rect->y0, 0),
                     static_cast<std::int32_t>(std::min<std::int64_t>(rect->x1, st->doc->width)),
                     static_cast<std::int32_t>(std::min<std::int64_t>(rect->y1, st->doc->height))};
  if (clamped.is_empty()) return std::unexpected(bad(kNewId, "the slice is outside the canvas"));
  std::uint32_t made = 0;
  auto done = s.edit("Slice", [&](Document& d, std::optional<LayerId>&) -> Result {
    auto id = next_id(d.slices.list);
    if (!id) return std::unexpected(std::move(id.error()));
    Slice sl;
    sl.id = *id;
    sl.rect = clamped;
    if (auto applied = apply_options(sl, params, kNewId); !applied) return std::unexpected(std::move(applied.error()));
    // apply_options reads the same parameters and has just written the uncut rectangle into sl, so
    // the clamped one must be put back.
    sl.rect = clamped;
    d.slices.list.push_back(std::move(sl));
    made = *id;
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // The number exists only once the slice is in the document, so the active state is fetched again
  // after the edit. If the slice does not turn up among the resolved ones, the number is null.
  const auto number = resolved_number(*s.active_state()->doc, made);
  return json::Value(json::Object{{"slice", json::Value(static_cast<std::uint64_t>(made))},
                                  {"number", number ? json::Value(static_cast<std::uint64_t>(*number)) : json::Value()}});
}

Result set_slice(Session& s, const json::Value& params) {
  // apply_options ignores a bad rectangle, so one that was asked for is refused here before
  // anything changes. Giving x and width without y and height counts as bad.
  const RectKeys rk = commands::read_keys<RectKeys>(params);
  if ((rk.rect.given || rk.x.given || rk.y.given || rk.width.given || rk.height.given) && !rect_param(params))
    return std::unexpected(bad(kSetId, "give a finite rectangle with positive dimensions and representable corners"));
  auto target = find(s, params, kSetId);
  if (!target) return std::unexpected(std::move(target.error()));
  json::Value out;
  auto done = s.edit("Slice Options", [&](Document& d, std::optional<LayerId>&) -> Result {
    auto id = store(d.slices.list, *target);
    if (!id) return std::unexpected(std::move(id.error()));
    // Searched for after store, which may have added the entry and moved the list.
    auto it = std::find_if(d.slices.list.begin(), d.slices.list.end(), [&](const Slice& sl) { return sl.id == *id; });
    if (it == d.slices.list.end()) return std::unexpected(bad(kSetId, "slice vanished"));
    if (auto applied = apply_options(*it, params, kSetId); !applied) return std::unexpected(std::move(applied.error()));
    // Resolved again after the options are applied, so the reply shows the slice's new number and
    // rectangle. A slice that no longer appears in the result makes the edit return an error.
    for (const ResolvedSlice& r : slices::resolve(d))
      if (r.id == *id) {
        out = resolved_json(d, r);
        return json::Value();
      }
    return std::unexpected(bad(kSetId, "slice is off the canvas"));
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

Result promote(Session& s, const json::Value& params) {
  auto target = find(s, params, kPromoteId);
  if (!target) return std::unexpected(std::move(target.error()));
  // A slice that is already a user slice is answered with its own id and no edit is made.
  if (target->kind == SliceTarget::Kind::Stored) {
    const Slice* sl = stored(*s.active_state()->doc, target->id);
    if (sl != nullptr && sl->origin == SliceOrigin::User)
      return json::Value(json::Object{{"slice", json::Value(static_cast<std::uint64_t>(target->id))}});
  }
  std::uint32_t id = 0;
  auto done = s.edit("Promote to User Slice", [&](Document& d, std::optional<LayerId>&) -> Result {
    auto stored_id = store(d.slices.list, *target);
    if (!stored_id) return std::unexpected(std::move(stored_id.error()));
    id = *stored_id;
    for (Slice& sl : d.slices.list)
      if (sl.id == id) sl.origin = SliceOrigin::User, sl.layer.reset();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"slice", json::Value(static_cast<std::uint64_t>(id))}});
}

Result delete_slice(Session& s, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::vector<std::uint32_t> doomed;
  const DeleteKeys k = commands::read_keys<DeleteKeys>(params);
  // A given "slices" that is no list is refused, never read as left out.
  if (k.slices.value != nullptr && !k.slices.value->is_array())
    return std::unexpected(bad(kDeleteId, commands::invalid_type_text("slices", *k.slices.value, "a sequence")));
  if (const json::Array* list = k.slices ? k.slices->if_array() : nullptr) {
    // The list wins; a "slice" or "number" given beside it must still name a slice.
    const TargetKeys beside = commands::read_keys<TargetKeys>(params);
    if (beside.slice.value != nullptr || beside.number.value != nullptr)
      if (auto named = find(s, params, kDeleteId); !named) return std::unexpected(std::move(named.error()));
    // A malformed id fails the whole command, while a well-formed id that is not stored is
    // skipped. [3, 99] with only 3 in the document deletes slice 3, and an error comes only when
    // no id matches.
    for (const json::Value& v : *list) {
      auto id = commands::u32_id(kDeleteId, "slices", v);
      if (!id) return std::unexpected(std::move(id.error()));
      if (stored(*st->doc, *id) != nullptr) doomed.push_back(*id);
    }
    if (doomed.empty()) return std::unexpected(bad(kDeleteId, "none of the slices exist"));
  } else {
    auto target = find(s, params, kDeleteId);
    if (!target) return std::unexpected(std::move(target.error()));
    // Auto slices have no list entry that could be erased.
    if (target->kind == SliceTarget::Kind::Auto) return std::unexpected(bad(kDeleteId, "that is an auto slice"));
    doomed.push_back(target->id);
  }
  auto done = s.edit("Delete Slice", [&](Document& d, std::optional<LayerId>&) -> Result {
    std::erase_if(d.slices.list, [&](const Slice& sl) {
      return std::find(doomed.begin(), doomed.end(), sl.id) != doomed.end();
    });
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"deleted", json::Value(static_cast<std::uint64_t>(doomed.size()))}});
}

// A count of "horizontal" or "vertical": a finite number rounded and clamped to 1..1000;
// anything else 1.
std::int64_t divide_count(const commands::SettingKey& k) {
  const json::Number* n = k ? k->if_number() : nullptr;
  if (n == nullptr || !std::isfinite(n->as_f64())) return 1;
  // Keeps the count usable as a divisor: 0 and -5 become 1, and 5000 becomes 1000.
  return std::clamp<std::int64_t>(commands::number_as_i64(*n), 1, 1000);
}

// Replaces one slice by a grid of rows x cols pieces at the same place in the list. The limits and
// the size are checked before the edit; inside it the source slice is taken out, cut up and put
// back as its pieces.
Result divide(Session& s, const json::Value& params) {
  auto target = find(s, params, kDivideId);
  if (!target) return std::unexpected(std::move(target.error()));
  const DivideKeys k = commands::read_keys<DivideKeys>(params);
  const std::int64_t rows = divide_count(k.horizontal), cols = divide_count(k.vertical);
  // With one row and one column there is nothing to cut. One count above 1 is enough, since the
  // other defaults to 1.
  if (rows <= 1 && cols <= 1)
    return std::unexpected(bad(kDivideId, R"(give "horizontal" (slices down) and/or "vertical" (slices across) > 1)"));
  if (static_cast<std::uint64_t>(rows * cols) > kMaxParts)
    return std::unexpected(bad(kDivideId, std::to_string(rows) + " x " + std::to_string(cols) + " = " +
                                              std::to_string(rows * cols) +
                                              " parts is more than one division makes (10000)"));
  // Right for an Auto target only; for a Stored one find leaves the rectangle unset, so it is read
  // from the list entry below.
  Rect r = target->rect;
  if (target->kind == SliceTarget::Kind::Stored) {
    const Slice* sl = stored(*s.active_state()->doc, target->id);
    if (sl == nullptr) return std::unexpected(bad(kDivideId, "no such slice"));
    r = sl->rect;
  }
  const std::int64_t W = static_cast<std::int64_t>(r.x1) - r.x0, H = static_cast<std::int64_t>(r.y1) - r.y0;
  // Requires at least one pixel per piece in both directions, so no piece comes out empty: a slice
  // 3 wide can't be cut into 4 columns.
  if (r.is_empty() || W < cols || H < rows)
    return std::unexpected(bad(kDivideId, "the slice is too small to divide that many times"));
  json::Array ids;
  auto done = s.edit("Divide Slice", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Stores an auto slice first, so that from here on both kinds of target are list entries and
    // share one path.
    auto id = store(d.slices.list, *target);
    if (!id) return std::unexpected(std::move(id.error()));
    auto it = std::find_if(d.slices.list.begin(), d.slices.list.end(), [&](const Slice& sl) { return sl.id == *id; });
    if (it == d.slices.list.end()) return std::unexpected(bad(kDivideId, "no such slice"));
    // Kept as an index because the erase below invalidates the iterator, and the pieces must go in
    // where the source stood.
    const std::size_t at = static_cast<std::size_t>(it - d.slices.list.begin());
    Slice first = std::move(*it);
    d.slices.list.erase(it);
    first.origin = SliceOrigin::User;
    first.layer.reset();
    const Rect whole = first.rect;
    // Taken after the source is erased, so its id is not counted here and has to be skipped by
    // hand in the loop.
    std::uint32_t top = 0;
    for (const Slice& sl : d.slices.list) top = std::max(top, sl.id);
    // Held in 64 bits so that going past kMaxId can be detected; 32 bits would wrap to 0 and hand
    // out ids already in use.
    std::uint64_t next = static_cast<std::uint64_t>(top) + 1;
    std::vector<Slice> pieces;
    pieces.reserve(static_cast<std::size_t>(rows * cols));
    for (std::int64_t row = 0; row < rows; ++row)
      for (std::int64_t col = 0; col < cols; ++col) {
        // Edges are computed from the whole size, not by adding up a rounded piece width, so
        // neighbours share an edge and the last piece ends exactly at the border. A width of 10 in
        // 3 columns has edges 0, 3, 6 and 10, giving widths 3, 3 and 4.
        const Rect piece{static_cast<std::int32_t>(whole.x0 + col * W / cols),
                         static_cast<std::int32_t>(whole.y0 + row * H / rows),
                         static_cast<std::int32_t>(whole.x0 + (col + 1) * W / cols),
                         static_cast<std::int32_t>(whole.y0 + (row + 1) * H / rows)};
        // The first piece, at the top left, inherits the source's id, name and options. The others
        // start as fresh slices with just an id and a rectangle.
        if (pieces.empty()) {
          Slice p = first;
          p.rect = piece;
          pieces.push_back(std::move(p));
          continue;
        }
        // The first piece still owns the source's id. Dividing slice 5 beside slice 2 starts at 3,
        // hands out 3 and 4, then steps over 5 to 6.
        if (next == first.id) ++next;
        if (next > kMaxId) return std::unexpected(exhausted_id());
        Slice p;
        p.id = static_cast<std::uint32_t>(next++);
        p.rect = piece;
        pieces.push_back(std::move(p));
      }
    for (const Slice& p : pieces) ids.emplace_back(static_cast<std::uint64_t>(p.id));
    // Putting the pieces at the source's old index keeps the order of the other slices in the
    // list.
    d.slices.list.insert(d.slices.list.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin(), pieces.end());
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"slices", json::Value(std::move(ids))},
                                  {"count", json::Value(static_cast<std::uint64_t>(rows * cols))}});
}

Result layer_based(Session& s, const json::Value& params) {
  const LayerSliceKeys k = commands::read_keys<LayerSliceKeys>(params);
  std::optional<LayerId> given;
  // Only a non-negative integer can be a layer id. Without a layer key, given stays empty and
  // layer_or_active chooses the layer.
  if (const json::Number* n = k.layer ? k.layer->if_number() : nullptr; n != nullptr && n->kind() == json::Number::Kind::PosInt)
    given = LayerId{*n->as_u64()};
  // A "layer" that is no id names no layer: refused, never read as the active one.
  else if (k.layer)
    return std::unexpected(bad(kLayerBasedId, "no such layer"));
  auto layer = commands::layer_or_active(s, given);
  if (!layer) return std::unexpected(std::move(layer.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Layer* l = st->doc->layer(*layer);
  if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
  // A layer has at most one layer-based slice. The enable test covered the active layer only, and
  // the parameters may name a different one.
  for (const Slice& sl : st->doc->slices.list)
    if (sl.layer == layer->value) return std::unexpected(bad(kLayerBasedId, "the layer already has a layer-based slice"));
  // Measured before the edit, so an empty layer is refused without starting one, and the same
  // bounds serve for both the slice and the reply.
  const Rect bounds = layer_bounds(*l);
  if (bounds.is_empty())
    return std::unexpected(EngineError::failed("Could not create a layer based slice because the layer is empty"));
  std::uint32_t made = 0;
  auto done = s.edit("New Layer Based Slice", [&](Document& d, std::optional<LayerId>&) -> Result {
    auto id = next_id(d.slices.list);
    if (!id) return std::unexpected(std::move(id.error()));
    Slice sl;
    sl.id = made = *id;
    // LayerBased and the layer id belong together: promote, divide and a new rectangle in
    // apply_options clear both at once.
    sl.origin = SliceOrigin::LayerBased;
    sl.layer = layer->value;
    sl.rect = bounds;
    if (const std::string* t = slice_text(k.name)) sl.name = *t;
    if (const std::string* t = slice_text(k.url)) sl.url = *t;
    if (const std::string* t = slice_text(k.alt)) sl.alt = *t;
    d.slices.list.push_back(std::move(sl));
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"slice", json::Value(static_cast<std::uint64_t>(made))}, {"rect", rect_json(bounds)}});
}

// The lock is the session's, but the row is enabled with a document open, so a call
// without one (past dispatch) is refused as dispatch would have refused it.
Result lock(Session& s, const json::Value& params) {
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  const LockKeys k = commands::read_keys<LockKeys>(params);
  // A reference into the session's state, so the assignment below takes effect directly. No
  // document is touched, hence no edit.
  bool& locked = slice_state(s).locked;
  // A missing or non-boolean "on" flips the lock, so repeating such a call undoes it, while {"on":
  // true} can be repeated without further effect.
  locked = k.on && k.on->is_bool() ? *k.on->if_bool() : !locked;
  return json::Value(json::Object{{"locked", json::Value(locked)}});
}

Result from_guides(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::int64_t W = st->doc->width, H = st->doc->height;
  const auto edges = [](const std::vector<double>& guides, std::int64_t size) {
    // Starts with the two canvas sides, so there is one strip even without guides. Guides are
    // rounded to whole pixels, and those on or beyond a side are dropped: for size 100, the guides
    // 30.4, 30, 100 and -5 leave the edges 0, 30 and 100.
    std::vector<std::int64_t> out{0, size};
    for (double g : guides) {
      if (!std::isfinite(g)) continue;
      const double r = std::round(g);
      if (r > 0.0 && r < static_cast<double>(size)) out.push_back(static_cast<std::int64_t>(r));
    }
    std::sort(out.begin(), out.end());
    // Needs the sort before it, as unique removes only neighbouring repeats. Two guides on the
    // same pixel would otherwise make a slice of zero width.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  const std::vector<std::int64_t> cols = edges(st->doc->guides.vertical, W), rows = edges(st->doc->guides.horizontal, H);
  // Two edges mean no guide inside the canvas in that direction. One direction is enough: a single
  // vertical guide gives 2 columns x 1 row, so 2 slices.
  if (cols.size() <= 2 && rows.size() <= 2)
    return std::unexpected(EngineError::failed("the document has no guides inside the canvas"));
  std::size_t made = 0;
  auto done = s.edit("Slices From Guides", [&](Document& d, std::optional<LayerId>&) -> Result {
    // Existing slices go, layer-based ones included. As the list is then empty, next_id numbers
    // the new ones from 1, row by row from the top left.
    d.slices.list.clear();
    for (std::size_t j = 0; j + 1 < rows.size(); ++j)
      for (std::size_t i = 0; i + 1 < cols.size(); ++i) {
        auto id = next_id(d.slices.list);
        if (!id) return std::unexpected(std::move(id.error()));
        Slice sl;
        sl.id = *id;
        sl.rect = Rect{static_cast<std::int32_t>(cols[i]), static_cast<std::int32_t>(rows[j]),
                       static_cast<std::int32_t>(cols[i + 1]), static_cast<std::int32_t>(rows[j + 1])};
        d.slices.list.push_back(std::move(sl));
      }
    made = d.slices.list.size();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"slices", json::Value(static_cast<std::uint64_t>(made))}});
}

Result clear(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Counted before the edit empties the list. Auto slices are not in the list and so are not part
  // of the count.
  const std::size_t before = st->doc->slices.list.size();
  auto done = s.edit("Clear Slices", [&](Document& d, std::optional<LayerId>&) -> Result {
    d.slices.list.clear();
    return json::Value();
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(json::Object{{"cleared", json::Value(static_cast<std::uint64_t>(before))}});
}

Result list(Session& s, const json::Value&) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  json::Array out;
  // Lists the resolved slices, so auto slices appear beside the stored ones, in resolve's order.
  for (const ResolvedSlice& r : slices::resolve(*st->doc)) out.push_back(resolved_json(*st->doc, r));
  return json::Value(json::Object{{"slices", json::Value(std::move(out))}, {"locked", json::Value(slices_locked(s))}});
}

// The View menu's rows are view commands: they keep a floating selection where it is and
// meet no job check of their own (an edit made while a job runs is refused by the edit).
constexpr Traits kSliceView = kNoJobConflict | kKeepsFloating;

// Keys feeds only the schema attached to the row; run still gets the raw parameters and reads them
// itself. A key added to a handler must therefore also reach the record named in its row.
template <class Keys>
CommandSpec slice_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu, EnableFn enabled,
                      RunFn run, bool recordable, std::string_view summary, Traits traits = 0) {
  return commands::with_summary(
      commands::with_schema<Keys>(CommandSpec{id, label, menu, {}, enabled, run, std::nullopt, recordable, nullptr, traits}),
      summary);
}

// The keys each row's schema lists (the handlers read them through the records above).
struct NewKeys {
  RectKeys rect;
  OptionKeys options;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // Passes on to the shared records, so a key added to RectKeys or OptionKeys shows up in the
    // schemas of both slice.new and slice.set.
    RectKeys::fields(self.rect, v);
    OptionKeys::fields(self.options, v);
  }
};
struct SetKeys {
  TargetKeys target;
  RectKeys rect;
  OptionKeys options;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    TargetKeys::fields(self.target, v);
    RectKeys::fields(self.rect, v);
    OptionKeys::fields(self.options, v);
  }
};
struct DeleteRowKeys {
  TargetKeys target;
  DeleteKeys list;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // delete_slice reads these two records separately, the target keys also when a list is given;
    // the schema shows them as one set.
    TargetKeys::fields(self.target, v);
    DeleteKeys::fields(self.list, v);
  }
};
struct DivideRowKeys {
  TargetKeys target;
  DivideKeys counts;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    TargetKeys::fields(self.target, v);
    DivideKeys::fields(self.counts, v);
  }
};

}  // namespace

std::vector<CommandSpec> specs() {
  // slice_row takes the menu as a span, which does not own its elements, so the arrays are static
  // to outlive this call.
  static constexpr std::array<std::string_view, 1> kLayerMenu{"Layer"};
  static constexpr std::array<std::string_view, 1> kViewMenu{"View"};
  constexpr std::span<const std::string_view> none{};
  // The enable test in a row is what makes the lock count. List and lock use has_doc instead of
  // unlocked: listing changes nothing, and the lock command must stay available while slices are
  // locked or it could not release them. Delete and clear use has_slices, which includes the lock
  // test.
  return {
      slice_row<NewKeys>(kNewId, "Slice Tool", none, unlocked, new_slice, true,
                         R"({"rect":[x,y,w,h] | "x","y","width","height", plus Slice Options ("name","kind":"image|noImage|table","url","target","message","alt","cellText","cellTextIsHtml","background":"none|#rrggbb")?} → {slice, number})"),
      slice_row<commands::NoParams>("slice.fromGuides", "Slices From Guides", none, unlocked, from_guides, true,
                                    "{} (replaces every slice by the grid of the canvas guides) → {slices}"),
      slice_row<SetKeys>(kSetId, "Slice Options…", none, unlocked, set_slice, true,
                         R"({"slice":id | "number":n (an auto slice is promoted), "name"?,"kind":"image|noImage|table"?,"url"?,"target"?,"message"?,"alt"?,"cellText"?,"cellTextIsHtml"?,"horizontalAlign":0..4?,"verticalAlign":0..4?,"background":"none|#rrggbb"?,"outsets":[t,l,b,r]? (layer slices),"rect":[x,y,w,h]? (move/resize; a layer slice becomes a user slice)} → the slice)"),
      slice_row<TargetKeys>(kPromoteId, "Promote", none, unlocked, promote, true,
                            R"({"slice":id | "number":n} (auto or layer-based → user slice) → {slice})"),
      slice_row<DeleteRowKeys>(kDeleteId, "Delete Slice", none, has_slices, delete_slice, true,
                               R"({"slice":id | "number":n | "slices":[id…]} → {deleted})"),
      slice_row<DivideRowKeys>(kDivideId, "Divide Slice…", none, unlocked, divide, true,
                               R"({"slice":id | "number":n,"horizontal":n=1 (slices down),"vertical":n=1 (slices across); at most 10000 parts} → {slices})"),
      slice_row<commands::NoParams>("slice.list", "List Slices", none, color_cmds::has_doc, list, false,
                                    "{} → {slices:[{number,id,origin:auto|layer|user,name,rect:[x,y,w,h],kind,layer,url,alt,…}], locked}"),
      slice_row<LayerSliceKeys>(kLayerBasedId, "New Layer Based Slice", kLayerMenu, has_layer_for_slice, layer_based, true,
                                R"({"layer":id?,"name":str?,"url":str?,"alt":str?} (follows the layer's bounds with effects) → {slice, rect})"),
      slice_row<LockKeys>("view.lockSlices", "Lock Slices", kViewMenu, color_cmds::has_doc, lock, true,
                          R"({"on":bool? (default: toggle)} → {locked})", kSliceView),
      slice_row<commands::NoParams>("view.clearSlices", "Clear Slices", kViewMenu, has_slices, clear, true,
                                    "{} (deletes every user and layer-based slice) → {cleared}", kSliceView),
  };
}

}  // namespace brevanto::slice_cmds
