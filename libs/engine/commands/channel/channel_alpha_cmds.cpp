/*
 * Handles the commands that add, copy, delete, rename, reorder and adjust alpha, spot and Quick
 * Mask channels, and that turn a selection into a channel and back. A parameter record reads the
 * raw JSON values, run_channel_args checks the flags, and the handler then works from the document
 * as it stands before the edit. Handlers build the new channel, plane or layer on the side and
 * refuse there, so the edit itself has little left to do but install the result. Saving and
 * loading a selection do their pixel work in a job instead. The channel view belongs to the
 * document's state and not to the document, so handlers that shift or drop channels correct it
 * after the edit.
 */
#include "engine/commands/channel/channel_alpha_cmds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "algo/selection/mask.hpp"
#include "color/pixel.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/channel/channel_report.hpp"
#include "engine/commands/channel/channel_sources.hpp"
#include "engine/editing/image_canvas.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/channel/channel_view_cmds.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/edit_job.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/doc_index.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::channel_cmds {

namespace {

using VT = ChannelView::Target;
using K = ChannelRef::Kind;
using Result = std::expected<json::Value, EngineError>;
using commands::Given;

constexpr std::string_view kCaSelectMenu[] = {"Select"};
constexpr std::string_view kCaPurpose = "a channel";
// 0.5 / 255, about 0.00196. The Quick Mask tests use it as tolerance when they ask whether a plane
// is still uniformly 0 or 1.
constexpr float kCaHalfStep = 0.0019607844f;  // half of one 8-bit step

EngineError alpha_bad(std::string_view id, std::string_view message) {
  return EngineError::invalid_params(id, message);
}

// Channel surfaces take their depth from the document that holds them, so a channel copied into a
// document of another depth has to be converted first.
PixelFormat ca_format(const Document& d) { return PixelFormat{ColorMode::Grayscale, d.depth, false}; }

// The width is widened before the multiplication, so the product is formed in 64 bits: 70000 x
// 70000 is 4.9 billion, more than 32 bits hold.
std::uint64_t ca_pixels(const Document& d) { return std::uint64_t{d.width} * d.height; }

// One value per canvas pixel, in the one-plane layout the other helpers read and write. A refused
// allocation comes back as an error for the handler to pass on.
std::expected<Plane, EngineError> ca_filled(const Document& d, float value) {
  return allocation::filled(ca_pixels(d), kCaPurpose, value);
}

// The selection as one coverage value per canvas pixel. Without a selection the plane stays 0
// everywhere, meaning nothing is covered; callers that treat "no selection" differently test
// `selection` themselves. A canvas of no pixels gives an empty plane.
std::expected<Plane, EngineError> ca_coverage(const Document& d) {
  auto plane = ca_filled(d, 0.0f);
  if (!plane) return plane;
  if (d.selection && !plane->empty()) *plane = selection::mask_from_surface(&*d.selection, image_cmds::canvas_rect(d));
  return plane;
}

// The source's fourth component is dropped: channel colours are stored opaque, and strength is
// kept apart as opacity or solidity.
Color ca_rgb(const Rgba& c) { return Color{ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, 1.0f}; }
constexpr Rgba kCaRed{1.0f, 0.0f, 0.0f, 1.0f};

// Text without the white space at its ends: " Ink \n" gives "Ink". A value that isn't text, an
// empty text and a blank one give nullopt alike, so callers can treat them as no name at all.
std::optional<std::string> ca_trimmed(const json::Value& v) {
  const std::string* s = v.if_string();
  if (s == nullptr) return std::nullopt;
  const auto b = s->find_first_not_of(" \t\n\r\f\v");
  if (b == std::string::npos) return std::nullopt;
  const auto e = s->find_last_not_of(" \t\n\r\f\v");
  // `e` is the index of the last character kept, hence the + 1: for "  ab " b is 2 and e is 3, so
  // two characters are taken.
  return s->substr(b, e - b + 1);
}

// A given value that isn't a number counts as absent, so the caller's default applies and nothing
// is refused.
std::optional<double> ca_number(const Given<json::Value>& g) {
  if (!g.given) return std::nullopt;
  const json::Number* n = g.value.if_number();
  if (n == nullptr) return std::nullopt;
  return n->as_f64();
}

// A percentage as a fraction within 0..1: 50 gives 0.5, 250 gives 1, -5 gives 0. NaN is tested
// first because std::clamp would hand it back unchanged.
float ca_unit(double percent) {
  const double v = percent / 100.0;
  return static_cast<float>(std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0));
}

// Accepts the short and the long spelling, matching case exactly. Null, another JSON kind and an
// unknown word all give nullopt; new_channel then falls back to masked areas, while apply_options
// refuses.
std::optional<ColorIndicates> indicates_param(const json::Value* v) {
  const std::string* s = v ? v->if_string() : nullptr;
  if (s == nullptr) return std::nullopt;
  if (*s == "masked" || *s == "maskedAreas") return ColorIndicates::MaskedAreas;
  if (*s == "selected" || *s == "selectedAreas") return ColorIndicates::SelectedAreas;
  return std::nullopt;
}

// The active document while `this` lives and after, whatever way the command leaves.
class RestoreActiveDoc {
 public:
  // What is remembered is a position in the list of open documents, so the list must keep its
  // order while this object lives.
  explicit RestoreActiveDoc(Session& s) : s_(s), previous_(s.active) {}
  RestoreActiveDoc(const RestoreActiveDoc&) = delete;
  RestoreActiveDoc& operator=(const RestoreActiveDoc&) = delete;
  ~RestoreActiveDoc() {
    // Does nothing if no document was active at the start, or if the same one is active again by
    // now.
    if (previous_ && s_.active != previous_) s_.set_active(*previous_);
  }

 private:
  Session& s_;
  std::optional<std::size_t> previous_;
};

// Runs `f(Document&)` as an edit labelled `label` of open document `index`, which is
// active for the edit only.
template <class F>
auto ca_edit_document(Session& s, std::size_t index, std::string_view label, F&& f) {
  // Has to be made before set_active, otherwise it would record the destination as the document to
  // return to. Its destructor runs after the edit's result is ready, on failure as well as on
  // success.
  RestoreActiveDoc restore(s);
  s.set_active(index);
  // The edit's active-layer argument isn't passed on to `f`, so an edit made this way can't change
  // which layer is active.
  return s.edit(label, [&](Document& d, std::optional<LayerId>&) { return f(d); });
}

// ---- Parameter records -------------------------------------------------------------

// Every command here reads its values as given (their JSON kinds decide, a wrong kind
// counts as absent), so the records share one set of raw members; each lists its own keys.
struct ChannelArgs {
  // Handlers and run_channel_args look at these members whichever record was read, so a key that a
  // record's fields() doesn't list has to stay "not given".
  Given<json::Value> channel, name, fill, color, opacity, indicates, document, invert, to,
      solidity, from_selection, operation, layer, on;
  // The source members given, as an object (what the source readers take).
  json::Value object() const {
    // Copies just the values that were given, so the source readers can still tell an absent key
    // from one with a value.
    json::Object o;
    auto put = [&](std::string_view k, const Given<json::Value>& g) {
      if (g.given) o.emplace(std::string(k), g.value);
    };
    put("channel", channel);
    put("document", document);
    put("invert", invert);
    put("layer", layer);
    return json::Value(std::move(o));
  }
  // Null stands for "not given". The pointer leads into the record and is good only while the
  // record lives.
  const json::Value* get(const Given<json::Value>& g) const { return g.given ? &g.value : nullptr; }
  // "channel": an index or a name (each command's notation `shown` adds the words it takes),
  // looked up by the family's channel readers, which refuse another value in their own words.
  template <class Self, class V>
  static void channel_field(Self& self, V& v, std::string_view shown) {
    v.opt(commands::Param{.key = "channel",
                          .shown = shown,
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.channel);
  }
};

// The defaults written in the `shown` texts are notation; new_channel is what applies them. When a
// default changes, the text here and the handler have to change together.
struct NewChannelArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "name", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.name);
    v.opt(commands::Param{.key = "fill",
                          .shown = R"~("black|white|selection"="black")~",
                          .bare = true,
                          .takes = record::json_type::string},
          self.fill);
    v.opt(commands::Param{.key = "color",
                          .shown = R"~("#rrggbb"="#ff0000")~",
                          .bare = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(commands::Param{.key = "opacity",
                          .shown = "0..100=50",
                          .bare = true,
                          .takes = record::json_type::number},
          self.opacity);
    v.opt(commands::Param{.key = "indicates",
                          .shown = R"~("masked|selected"="masked")~",
                          .bare = true,
                          .takes = record::json_type::string},
          self.indicates);
  }
};
struct NewSpotArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "name", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.name);
    v.opt(commands::Param{.key = "color",
                          .shown = R"~("#rrggbb"="#ff0000")~",
                          .bare = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    // The 0 in the notation matches new_spot, which uses solidity 0 when no number is given.
    v.opt(commands::Param{.key = "solidity",
                          .shown = "0..100=0",
                          .bare = true,
                          .takes = record::json_type::number},
          self.solidity);
    v.opt(commands::Param{.key = "fromSelection",
                          .shown = "bool=true",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.from_selection);
  }
};
// "document" takes a number or a text, but duplicate_channel handles just the exact text "new"
// itself; any other value goes on to doc_index.
struct DuplicateArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v, R"~(index|name|"red|…"|"composite"|"quickMask")~");
    v.opt(
        commands::Param{
            .key = "name", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.name);
    v.opt(commands::Param{.key = "document",
                          .shown = R"~(index|"new"?=active)~",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number | record::json_type::string},
          self.document);
    v.opt(commands::Param{.key = "invert",
                          .shown = "bool=false",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.invert);
  }
};
// The channel may be left out: delete_channel then takes the targeted alpha channel and refuses if
// there is none.
struct DeleteArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v, "index|name?=targeted");
  }
};
struct MergeSpotArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v, "index|name?=targeted or first spot");
  }
};
struct RenameArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v, "index|name");
    v.opt(commands::Param{.key = "name",
                          .shown = "str",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.name);
  }
};
// "to" is the place the channel has after the move, counted in the finished list.
struct MoveArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v, "index|name");
    v.opt(commands::Param{.key = "to",
                          .shown = "index",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.to);
  }
};
// None of the settings has a default: one left out keeps the channel's present value. "spot" turns
// the channel into a spot channel, and the other two words turn a spot channel back into an alpha
// channel.
struct OptionsArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v, R"~(index|name|"quickMask")~");
    v.opt(
        commands::Param{
            .key = "name", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.name);
    v.opt(commands::Param{.key = "indicates",
                          .shown = R"~("masked|selected|spot"?)~",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string},
          self.indicates);
    v.opt(commands::Param{.key = "color",
                          .shown = R"~("#rrggbb"?)~",
                          .bare = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v.opt(
        commands::Param{
            .key = "opacity", .shown = "0..100?", .bare = true, .takes = record::json_type::number},
        self.opacity);
    v.opt(commands::Param{.key = "solidity",
                          .shown = "0..100?",
                          .bare = true,
                          .takes = record::json_type::number},
          self.solidity);
  }
};
struct SaveSelectionArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "name", .shown = "str?", .bare = true, .takes = record::json_type::string},
        self.name);
    // Listed without `takes`, unlike channel_field: save_selection sorts the value out itself,
    // reading null like "new" and refusing what names no alpha channel of the destination.
    v.opt(commands::Param{.key = "channel",
                          .shown = R"~("new"|index|name="new")~",
                          .bare = true},
          self.channel);
    v.opt(commands::Param{.key = "document",
                          .shown = "index?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.document);
    v.opt(commands::Param{.key = "operation",
                          .shown = R"~("new|replace|add|subtract|intersect"="new")~",
                          .bare = true,
                          .takes = record::json_type::string},
          self.operation);
  }
};
// These source keys are what object() hands to resolve_source; "operation" is read separately by
// operation_of.
struct LoadSelectionArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    channel_field(self, v,
                  R"~(index|name|"composite"|"red|green|blue|…"|"transparency"|"mask"|"vectorMask"|"quickMask"|"selection")~");
    v.opt(commands::Param{.key = "layer",
                          .shown = "id?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.layer);
    v.opt(commands::Param{.key = "document",
                          .shown = "index?",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.document);
    v.opt(commands::Param{.key = "invert",
                          .shown = "bool=false",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.invert);
    v.opt(commands::Param{.key = "operation",
                          .shown = R"~("new|add|subtract|intersect"="new")~",
                          .bare = true,
                          .takes = record::json_type::string},
          self.operation);
  }
};
struct QuickMaskArgs : ChannelArgs {
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "on",
                          .shown = "bool?=toggle",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.on);
  }
};

// The flags are read as given, but a given flag of another JSON type is refused with the
// record reader's text, never passed over as left out (or read as on).
template <class P, Result (*Fn)(Session&, const ChannelArgs&)>
Result run_channel_args(Session& s, const P& p) {
  // Checks the three flags for each command alike; a flag that the record doesn't list isn't given
  // and is skipped. {"invert": "yes"} is refused here, before the handler has touched anything.
  // The id comes from the session because this function isn't told which command it serves.
  for (const auto& [key, g] : {std::pair<std::string_view, const Given<json::Value>*>{"invert", &p.invert},
                               {"fromSelection", &p.from_selection},
                               {"on", &p.on}})
    if (g->given)
      if (auto why = commands::type_refusal(commands::ParamField::Kind::Bool, key, g->value))
        return std::unexpected(alpha_bad(commands::running_id(s), *why));
  return Fn(s, p);
}

// Ties a record type and a handler together at compile time, so each pair becomes a plain function
// for the command table. P decides which keys are read; the handler sees the common ChannelArgs
// base and needs no template of its own.
template <class P, Result (*Fn)(Session&, const ChannelArgs&)>
CommandSpec channel_row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                        EnableFn enabled, std::optional<std::string_view> shortcut = std::nullopt) {
  return commands::command<P, run_channel_args<P, Fn>>(id, label, menu, enabled, shortcut);
}

// Passes on "document" alone, so doc_index reads and refuses it in its own way. With the key left
// out, the object is empty and doc_index applies its own default.
std::expected<std::size_t, EngineError> ca_doc_of(const Session& s, const ChannelArgs& p) {
  json::Object o;
  if (p.document.given) o.emplace("document", p.document.value);
  return doc_index(s, json::Value(std::move(o)));
}

// ---- Alpha channels ------------------------------------------------------------------

Result new_channel(Session& s, const ChannelArgs& p) {
  // The channel is completed before the edit starts. A fill that runs out of memory therefore
  // returns with the document unchanged and no undo step made.
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const std::string* fill = p.fill.given ? p.fill.value.if_string() : nullptr;
  AlphaChannel ch;
  // A surface without pixels stands for black, so "black", an absent fill and any other word need
  // no plane at all.
  ch.surface = Surface(ca_format(doc));
  // "selection" without a selection still gives a black channel, because ca_coverage returns zeros
  // in that case.
  if (fill != nullptr && (*fill == "white" || *fill == "selection")) {
    auto plane = *fill == "white" ? ca_filled(doc, 1.0f) : ca_coverage(doc);
    if (!plane) return std::unexpected(std::move(plane.error()));
    auto surface = plane_surface(*plane, image_cmds::canvas_rect(doc), ca_format(doc));
    if (!surface) return std::unexpected(std::move(surface.error()));
    ch.surface = std::move(*surface);
  }
  const std::string* name = p.name.given ? p.name.value.if_string() : nullptr;
  ch.name = name != nullptr ? *name : next_alpha_name(doc.channels, "Alpha");
  ch.indicates = indicates_param(p.get(p.indicates)).value_or(ColorIndicates::MaskedAreas);
  ch.color = ca_rgb(p.color.given ? commands::color_value(p.color.value, kCaRed) : kCaRed);
  // Without a number the channel keeps the opacity a fresh AlphaChannel starts with.
  if (auto o = ca_number(p.opacity)) ch.opacity = ca_unit(*o);
  // Taken before the edit: push_back puts the channel at the old count, so with two channels
  // present the new one is number 2.
  const std::size_t at = doc.channels.size();
  auto done = s.edit("New Channel", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.channels.push_back(std::move(ch));
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // Targeted after the edit has succeeded, when the document really has a channel at this index.
  target(s, VT::Alpha, static_cast<std::uint32_t>(at));
  json::Object r;
  r.emplace("channel", json::Value(at));
  return json::Value(std::move(r));
}

// Copies an alpha or spot channel with its settings, the Quick Mask, or a gray plane made from a
// colour channel or the composite. The copy then becomes a new document, or is appended to an open
// document of the same size. The active document stays active in the second case, and the copy
// isn't targeted.
Result duplicate_channel(Session& s, const ChannelArgs& p) {
  constexpr std::string_view id = "channel.duplicate";
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Holding a share keeps this version of the source readable to the end of the command, whatever
  // the state's own pointer is set to meanwhile.
  const std::shared_ptr<const Document> doc = st->doc;
  const auto ref = p.channel.given ? parse_ref(p.channel.value, *doc) : std::nullopt;
  if (!ref) return std::unexpected(alpha_bad(id, "missing or unknown `channel`"));
  AlphaChannel ch;
  if (ref->kind == K::Alpha) {
    // parse_ref can return an index beyond the end of the list, so the range is checked here
    // before the channel is read.
    if (ref->index >= doc->channels.size())
      return std::unexpected(alpha_bad(id, "no alpha channel " + std::to_string(ref->index)));
    ch = doc->channels[ref->index];
  } else if (ref->kind == K::QuickMask) {
    if (!doc->quick_mask) return std::unexpected(alpha_bad(id, "not in Quick Mask mode"));
    ch = *doc->quick_mask;
  } else {
    // Such a source is no AlphaChannel and has no settings to copy. Its values are gathered into a
    // plane, and the colour and name are made up below.
    auto plane = gray_plane(doc, std::nullopt, st->active_layer, *ref);
    if (!plane) return std::unexpected(std::move(plane.error()));
    auto surface = plane_surface(*plane, image_cmds::canvas_rect(*doc), ca_format(*doc));
    if (!surface) return std::unexpected(std::move(surface.error()));
    ch.surface = std::move(*surface);
    ch.color = ca_rgb(kCaRed);
    // The name list is indexed only for a colour channel within its length; other sources take the
    // composite's name for the mode.
    ch.name = std::string(ref->kind == K::Color && ref->index < color_channel_names(doc->mode).size()
                              ? color_channel_names(doc->mode)[ref->index]
                              : composite_name(doc->mode));
  }
  const std::string* name = p.name.given ? p.name.value.if_string() : nullptr;
  // A given text replaces the name as it stands. Otherwise " copy" is added, so "Ink" becomes "Ink
  // copy".
  ch.name = name != nullptr ? *name : ch.name + " copy";
  const bool invert = p.invert.given && p.invert.value.if_bool() && *p.invert.value.if_bool();
  const std::string* to_new = p.document.given ? p.document.value.if_string() : nullptr;
  // Pixels are read out only when they have to change or leave as a document; a plain copy keeps
  // the surface it already has.
  if (invert || (to_new != nullptr && *to_new == "new")) {
    auto plane = read_plane(ch.surface, image_cmds::canvas_rect(*doc));
    if (!plane) return std::unexpected(std::move(plane.error()));
    // Complements each value, so 0.25 becomes 0.75. This comes before the "new" branch so that a
    // new document gets the inverted pixels too.
    if (invert)
      for (float& v : *plane) v = 1.0f - v;
    // Leaves without an edit, so the source document gets no undo step. The result names the new
    // document's index and has no "channel" entry.
    if (to_new != nullptr && *to_new == "new") {
      auto made = gray_document(ch.name, *doc, *plane);
      if (!made) return std::unexpected(std::move(made.error()));
      const std::size_t index = s.add_document(std::move(*made));
      json::Object r;
      r.emplace("document", json::Value(index));
      return json::Value(std::move(r));
    }
    // Stored in the format it was read from; the step to the destination's format follows below,
    // for inverted and plain copies alike.
    auto surface = plane_surface(*plane, image_cmds::canvas_rect(*doc), ch.surface.format);
    if (!surface) return std::unexpected(std::move(surface.error()));
    ch.surface = std::move(*surface);
  }
  // Looked up after the "new" case has returned, so doc_index doesn't get that word as a document.
  auto dest = ca_doc_of(s, p);
  if (!dest) return std::unexpected(std::move(dest.error()));
  // A reference into the session's list, read for size, format and channel count before the edit
  // and not used after it.
  const Document& target_doc = *s.docs[*dest].doc;
  // Channels cover the canvas pixel for pixel and nothing here scales or shifts them, so both
  // sizes must agree.
  if (target_doc.width != doc->width || target_doc.height != doc->height)
    return std::unexpected(alpha_bad(id, "the destination document must have the same size"));
  // True when the two documents differ in depth, for example. The conversion is finished before
  // the edit, so a lack of memory leaves the destination as it was.
  if (ch.surface.format != ca_format(target_doc)) {
    auto converted = ch.surface.try_convert(ca_format(target_doc));
    if (!converted) return std::unexpected(EngineError::failed("not enough memory for converting a channel"));
    ch.surface = std::move(*converted);
  }
  const std::size_t at = target_doc.channels.size();
  auto done = ca_edit_document(s, *dest, "Duplicate Channel", [&](Document& d) -> std::expected<int, EngineError> {
    d.channels.push_back(std::move(ch));
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  json::Object r;
  r.emplace("channel", json::Value(at));
  r.emplace("document", json::Value(*dest));
  return json::Value(std::move(r));
}

// Removes the named alpha or spot channel, or the targeted one if none is named. Channels behind
// it move down by one, so the target and the visibility flags are renumbered to stay with the
// channels they belonged to.
Result delete_channel(Session& s, const ChannelArgs& p) {
  constexpr std::string_view id = "channel.delete";
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  std::size_t i = 0;
  if (p.channel.given) {
    auto found = alpha_index(*st->doc, p.get(p.channel), id);
    if (!found) return std::unexpected(std::move(found.error()));
    i = *found;
  } else if (st->channel_view.target == VT::Alpha && st->channel_view.index < st->doc->channels.size()) {
    i = st->channel_view.index;
  } else {
    return std::unexpected(alpha_bad(id, "missing `channel`"));
  }
  // The view moves along from what it was before the edit (whose repair alone would drop
  // a target past the new end).
  const ChannelView view_before = st->channel_view;
  auto done = s.edit("Delete Channel", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.channels.erase(d.channels.begin() + static_cast<std::ptrdiff_t>(i));
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  st = s.active_state();
  ChannelView& v = st->channel_view;
  v = view_before;
  // Removing the flag keeps the later ones beside their channels: {1,0,1} without entry 1 is
  // {1,1}. The list may be shorter than the channel list, in which case there is no flag to
  // remove.
  if (v.alpha_visible.size() > i) v.alpha_visible.erase(v.alpha_visible.begin() + static_cast<std::ptrdiff_t>(i));
  // The targeted channel itself is gone, so the target falls back to the composite and doesn't
  // slide on to the next channel.
  if (v.target == VT::Alpha && v.index == i) {
    v.target = VT::Composite;
    v.index = 0;
    v.color_visible.clear();
  } else if (v.target == VT::Alpha && v.index > i) {
    // The target lay behind the deleted channel: deleting 1 while 3 is targeted makes it 2, which
    // is the same channel.
    --v.index;
  }
  // Runs after the renumbering, so the view is checked against the shortened list with its new
  // indices. view_changed follows once the view is final.
  fix_view(*st);
  view_changed(*st);
  return json::Value();
}

// The name is trimmed, and a blank one is refused like an absent one, so a channel can't be
// renamed to nothing.
Result rename_channel(Session& s, const ChannelArgs& p) {
  constexpr std::string_view id = "channel.rename";
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto i = alpha_index(*st->doc, p.get(p.channel), id);
  if (!i) return std::unexpected(std::move(i.error()));
  const auto name = p.name.given ? ca_trimmed(p.name.value) : std::nullopt;
  if (!name) return std::unexpected(alpha_bad(id, "missing `name`"));
  auto done = s.edit("Rename Channel", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.channels[*i].name = *name;
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value();
}

// Moves one channel to place `to` and shifts those in between by one. With A, B, C, D, moving 0 to
// 2 gives B, C, A, D. The view is then renumbered so that the same channels stay visible and
// targeted.
Result move_channel(Session& s, const ChannelArgs& p) {
  constexpr std::string_view id = "channel.move";
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  auto found = alpha_index(*st->doc, p.get(p.channel), id);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::size_t i = *found;
  const json::Number* to = p.to.given ? p.to.value.if_number() : nullptr;
  // A value that isn't a number, or that as_u64 can't express, counts as absent and is refused.
  const auto to_u = to != nullptr ? to->as_u64() : std::nullopt;
  if (!to_u) return std::unexpected(alpha_bad(id, "missing `to`"));
  const std::size_t count = st->doc->channels.size();
  // A place beyond the end means the last one: 99 with four channels gives 3. `count - 1` can't
  // wrap, because alpha_index has just found a channel. The minimum is taken in 64 bits, before
  // the value is narrowed.
  const std::size_t d = static_cast<std::size_t>(std::min<std::uint64_t>(*to_u, count - 1));
  json::Object r;
  r.emplace("channel", json::Value(d));
  // The channel is already there, so the answer is given without an edit and no undo step is made.
  if (d == i) return json::Value(std::move(r));
  const ChannelView view_before = st->channel_view;
  auto done = s.edit("Channel Order", [&](Document& doc, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    // With the channel taken out first, `d` is a position in the shortened list and equals the
    // final place in both directions. For the last place it is that list's end, which insert
    // accepts.
    AlphaChannel moved = std::move(doc.channels[i]);
    doc.channels.erase(doc.channels.begin() + static_cast<std::ptrdiff_t>(i));
    doc.channels.insert(doc.channels.begin() + static_cast<std::ptrdiff_t>(d), std::move(moved));
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  st = s.active_state();
  ChannelView& v = st->channel_view;
  v = view_before;
  // The flags can be fewer than the channels. Padding with "hidden" up to the full count makes
  // both `i` and `d` valid positions for the erase and insert below.
  v.alpha_visible.resize(count, false);
  const bool shown = v.alpha_visible[i];
  v.alpha_visible.erase(v.alpha_visible.begin() + static_cast<std::ptrdiff_t>(i));
  v.alpha_visible.insert(v.alpha_visible.begin() + static_cast<std::ptrdiff_t>(d), shown);
  if (v.target == VT::Alpha) {
    // The target follows its channel. Moving 0 to 2 turns target 0 into 2, 1 into 0 and 2 into 1;
    // moving 3 to 1 turns 3 into 1, 1 into 2 and 2 into 3. Targets outside the moved range keep
    // their index.
    const std::size_t t = v.index;
    if (t == i) v.index = static_cast<std::uint32_t>(d);
    else if (i < t && t <= d) --v.index;
    else if (d <= t && t < i) ++v.index;
  }
  fix_view(*st);
  view_changed(*st);
  return json::Value(std::move(r));
}

// The settings of "channel.options" applied to a channel; an unknown "indicates" refuses.
std::expected<void, EngineError> apply_options(AlphaChannel& ch, const ChannelArgs& p) {
  // Call it on a copy: the name is already changed by the time an unknown `indicates` refuses, so
  // a channel of the live document could be left half altered.
  constexpr std::string_view id = "channel.options";
  // A blank or non-text name leaves the present one in place; rename_channel refuses in that case.
  if (const auto name = p.name.given ? ca_trimmed(p.name.value) : std::nullopt) ch.name = *name;
  const std::optional<Color> color =
      p.color.given ? std::optional<Color>(ca_rgb(commands::color_value(p.color.value, kCaRed))) : std::nullopt;
  const auto opacity = ca_number(p.opacity);
  const auto solidity = ca_number(p.solidity);
  // Without "indicates" the channel keeps its kind, and the settings go to the values that kind
  // uses: ink and solidity for a spot channel, overlay colour and opacity for an alpha channel.
  if (!p.indicates.given) {
    if (ch.spot) {
      if (color) ch.spot->first = *color;
      // For a spot channel "opacity" is a second word for solidity, and "solidity" wins: 20 with
      // an opacity of 80 gives 0.2. An alpha channel ignores "solidity".
      if (solidity) ch.spot->second = ca_unit(*solidity);
      else if (opacity) ch.spot->second = ca_unit(*opacity);
    } else {
      if (color) ch.color = *color;
      if (opacity) ch.opacity = ca_unit(*opacity);
    }
    return {};
  }
  const std::string* text = p.indicates.value.if_string();
  // Tested ahead of indicates_param, which doesn't know this word and would have it refused.
  if (text != nullptr && *text == "spot") {
    // Each value falls back step by step: the one given, the present ink, then the channel's own
    // colour. An alpha channel with a blue overlay thus becomes a blue ink, at solidity 0 unless
    // another is given. "opacity" isn't looked at here.
    const Color ink = color ? *color : ch.spot ? ch.spot->first : ch.color;
    const float sol = solidity ? ca_unit(*solidity) : ch.spot ? ch.spot->second : 0.0f;
    ch.spot = std::pair{ink, sol};
    return {};
  }
  const auto ind = indicates_param(&p.indicates.value);
  if (!ind) {
    // A value that isn't text is shown as JSON, so 5 is reported as unknown `indicates` 5.
    const std::string shown = text != nullptr ? *text : json::write_compact(p.indicates.value);
    return std::unexpected(alpha_bad(id, "unknown `indicates` " + shown));
  }
  ch.indicates = *ind;
  // Dropping the ink is what makes it an alpha channel again. The ink isn't carried over: `color`
  // keeps the overlay colour it had unless a new one is given.
  ch.spot.reset();
  if (color) ch.color = *color;
  if (opacity) ch.opacity = ca_unit(*opacity);
  return {};
}

// Serves two kinds of target. An alpha or spot channel is changed in the document as one step. For
// the Quick Mask the session's settings change, along with the mask itself if the document is in
// Quick Mask mode.
Result options(Session& s, const ChannelArgs& p) {
  constexpr std::string_view id = "channel.options";
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const auto ref = p.channel.given ? parse_ref(p.channel.value, doc) : std::nullopt;
  if (!ref) return std::unexpected(alpha_bad(id, "missing or unknown `channel`"));
  if (ref->kind == K::Alpha && ref->index < doc.channels.size()) {
    // The settings are worked out on a copy that replaces the channel in the edit, so a refusal
    // leaves the document as it was.
    AlphaChannel ch = doc.channels[ref->index];
    if (auto ok = apply_options(ch, p); !ok) return std::unexpected(std::move(ok.error()));
    auto done = s.edit("Channel Options", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      d.channels[ref->index] = std::move(ch);
      return 0;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    return channels_json(*s.active_state());
  }
  // An alpha index beyond the end of the list also arrives here and gets this refusal.
  if (ref->kind != K::QuickMask)
    return std::unexpected(alpha_bad(id, R"(`channel` must be an alpha/spot channel or "quickMask")"));
  // The session's settings are dressed as a channel so that apply_options can treat them by the
  // same rules as any other, and are turned back into QuickMaskOptions afterwards.
  AlphaChannel scratch;
  scratch.name = "Quick Mask";
  const QuickMaskOptions& qo = s.quick_mask;
  scratch.color = ca_rgb(qo.color);
  scratch.opacity = qo.opacity;
  scratch.indicates = qo.indicates_masked ? ColorIndicates::MaskedAreas : ColorIndicates::SelectedAreas;
  if (auto ok = apply_options(scratch, p); !ok) return std::unexpected(std::move(ok.error()));
  // "spot" is a valid word for apply_options, so it shows only afterwards, as an ink set on the
  // scratch channel.
  if (scratch.spot) return std::unexpected(alpha_bad(id, "Quick Mask can't be a spot channel"));
  const QuickMaskOptions stored{{scratch.color.to_rgb()[0], scratch.color.to_rgb()[1], scratch.color.to_rgb()[2], 1.0f},
                                scratch.opacity, scratch.indicates == ColorIndicates::MaskedAreas};
  if (doc.quick_mask) {
    const AlphaChannel& qm = *doc.quick_mask;
    std::optional<Surface> emptied;
    // A mask entered without a selection is uniformly 1 for masked areas and 0 for selected areas.
    // When the meaning is switched and nothing has been painted, the fill has to switch too, or an
    // empty mask would come to mean the opposite. A painted mask keeps its pixels.
    if (doc.quick_mask_unselected && qm.indicates != scratch.indicates) {
      const float old_empty = qm.indicates == ColorIndicates::MaskedAreas ? 1.0f : 0.0f;
      auto plane = read_plane(qm.surface, image_cmds::canvas_rect(doc));
      if (!plane) return std::unexpected(std::move(plane.error()));
      // Compared with a tolerance: against 1, a value of 0.999 passes and 0.995 doesn't.
      if (std::all_of(plane->begin(), plane->end(), [&](float v) { return std::fabs(v - old_empty) <= kCaHalfStep; })) {
        emptied.emplace(ca_format(doc));
        // Masked areas need the uniform 1 filled in; for selected areas the fresh surface without
        // pixels already stands for 0.
        if (scratch.indicates == ColorIndicates::MaskedAreas) {
          const float one = 1.0f;
          emptied->fill_rect(image_cmds::canvas_rect(doc), std::span<const float>(&one, 1));
        }
      }
    }
    auto done = s.edit("Quick Mask Options", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      d.quick_mask->color = scratch.color;
      d.quick_mask->opacity = scratch.opacity;
      d.quick_mask->indicates = scratch.indicates;
      if (emptied) d.quick_mask->surface = std::move(*emptied);
      return 0;
    });
    if (!done) return std::unexpected(std::move(done.error()));
  }
  // These settings sit in the session and not in the document the edit works on. They are stored
  // last, so a failed edit leaves them as they were; when no mask is active this is the only
  // change.
  s.quick_mask = stored;
  return channels_json(*s.active_state());
}

// ---- Spot channels -------------------------------------------------------------------

Result new_spot(Session& s, const ChannelArgs& p) {
  // Like new_channel this prepares the channel before the edit, but it leaves the target alone and
  // makes the new ink visible.
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const Rgba ink = p.color.given ? commands::color_value(p.color.value, kCaRed) : kCaRed;
  const float solidity = ca_number(p.solidity) ? ca_unit(*ca_number(p.solidity)) : 0.0f;
  // Nothing but a literal false turns this off; left out, it counts as true.
  const bool from_selection = !(p.from_selection.given && p.from_selection.value == json::Value(false));
  AlphaChannel ch;
  ch.surface = Surface(ca_format(doc));
  // Without a selection, or with the flag off, the surface stays without pixels and so holds no
  // ink anywhere.
  if (from_selection && doc.selection) {
    auto plane = ca_coverage(doc);
    if (!plane) return std::unexpected(std::move(plane.error()));
    auto surface = plane_surface(*plane, image_cmds::canvas_rect(doc), ca_format(doc));
    if (!surface) return std::unexpected(std::move(surface.error()));
    ch.surface = std::move(*surface);
  }
  const std::string* name = p.name.given ? p.name.value.if_string() : nullptr;
  ch.name = name != nullptr ? *name : next_alpha_name(doc.channels, "Spot Color");
  // The overlay colour stays at the default red; the chosen colour is the ink, which is kept with
  // its solidity in `spot`.
  ch.color = ca_rgb(kCaRed);
  ch.spot = std::pair{ca_rgb(ink), solidity};
  const std::size_t at = doc.channels.size();
  auto done = s.edit("New Spot Channel", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.channels.push_back(std::move(ch));
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  ChannelView& v = s.active_state()->channel_view;
  // The flags may lag behind the channel count. With three older channels and one flag, the list
  // grows to four; the added entries start hidden, then the new channel's is set.
  if (v.alpha_visible.size() <= at) v.alpha_visible.resize(at + 1, false);
  v.alpha_visible[at] = true;
  json::Object r;
  r.emplace("channel", json::Value(at));
  return json::Value(std::move(r));
}

// Prints the ink onto the flattened composite, then puts the result in place of all layers as a
// single opaque one and removes the spot channel. The channel is the one named, else the targeted
// one, else the first spot channel in the list.
Result merge_spot(Session& s, const ChannelArgs& p) {
  constexpr std::string_view id = "channel.mergeSpot";
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> doc = st->doc;
  std::size_t i = 0;
  if (p.channel.given) {
    auto found = alpha_index(*doc, p.get(p.channel), id);
    if (!found) return std::unexpected(std::move(found.error()));
    i = *found;
  } else if (st->channel_view.target == VT::Alpha && st->channel_view.index < doc->channels.size()) {
    i = st->channel_view.index;
  } else {
    const auto it = std::find_if(doc->channels.begin(), doc->channels.end(),
                                 [](const AlphaChannel& c) { return c.spot.has_value(); });
    if (it == doc->channels.end()) return std::unexpected(alpha_bad(id, "no spot channel"));
    i = static_cast<std::size_t>(it - doc->channels.begin());
  }
  const AlphaChannel& spot = doc->channels[i];
  // A named or targeted channel may be a plain alpha channel, which has no ink to print.
  if (!spot.spot) return std::unexpected(alpha_bad(id, "not a spot channel"));
  auto composite = native_pixels(doc, std::nullopt);
  if (!composite) return std::unexpected(std::move(composite.error()));
  auto coverage = read_plane(spot.surface, image_cmds::canvas_rect(*doc));
  if (!coverage) return std::unexpected(std::move(coverage.error()));
  const PixelFormat format = layer_pixel_format(*doc);
  const std::array<float, 3> inkc = spot.spot->first.to_rgb();
  const float sol = spot.spot->second;
  const std::size_t n = coverage->size();
  // Samples per pixel in the composite and in the layer format are counted separately, so each
  // buffer is stepped through with its own stride.
  const std::size_t in_n = composite->samples;
  const std::size_t out_n = format.channels();
  // The pixel count is widened before it is multiplied by the channel count, so the size asked for
  // doesn't wrap.
  auto out = allocation::filled(std::uint64_t{n} * out_n, kCaPurpose, 0.0f);
  if (!out) return std::unexpected(std::move(out.error()));
  for (std::size_t k = 0; k < n; ++k) {
    const std::array<float, 4> c =
        to_rgba(format, std::span<const float>(composite->data.data() + k * in_n, in_n));
    const float t = std::clamp((*coverage)[k], 0.0f, 1.0f);
    std::array<float, 4> px{0.0f, 0.0f, 0.0f, 1.0f};
    for (int ch = 0; ch < 3; ++ch) {
      // Solidity mixes two ways of printing: 1 covers with the ink, 0 multiplies it with what lies
      // below. With ink 0.5 over 0.8, solidity 0 gives 0.4, solidity 1 gives 0.5 and 0.5 gives
      // 0.45.
      const float printed = sol * inkc[ch] + (1.0f - sol) * inkc[ch] * c[ch];
      // Coverage moves the pixel from its old value towards the printed one: 0.8 and 0.4 at
      // coverage 0.5 give 0.6, and coverage 0 leaves the composite as it was.
      px[ch] = c[ch] + t * (printed - c[ch]);
    }
    from_rgba_into(format, px, std::span<float>(out->data() + k * out_n, out_n));
  }
  Layer layer = Layer::raster("Background", format);
  layer.locks.transparency = true;
  layer.locks.position = true;
  Surface& surface = layer.content.get<LayerContent::Raster>();
  // The pixels are written before the edit, so running out of memory here changes nothing. A
  // canvas without pixels has no region to write and is passed over.
  if (n > 0 && !surface.try_write_region_pruned(image_cmds::canvas_rect(*doc), *out))
    return std::unexpected(EngineError::failed("not enough memory for merging a spot channel"));
  // Read now, because the layer is moved into the document inside the edit.
  const LayerId new_id = layer.id;
  auto done = s.edit("Merge Spot Channel", [&](Document& d, std::optional<LayerId>& active) -> std::expected<int, EngineError> {
    // The old layers go, so the active layer has to be set to the new one; its former id would
    // name a layer that no longer exists.
    d.layers.clear();
    d.layers.push_back(std::move(layer));
    d.channels.erase(d.channels.begin() + static_cast<std::ptrdiff_t>(i));
    active = new_id;
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  st = s.active_state();
  // A targeted channel may just have been removed and the others renumbered, so the view starts
  // afresh and doesn't follow the old indices.
  st->channel_view = ChannelView{};
  fix_view(*st);
  return json::Value();
}

// ---- Selections in channels ----------------------------------------------------------

std::optional<selection::Mode> operation_of(const ChannelArgs& p, bool& is_new, std::string& bad) {
  // "new" and "replace" combine alike and differ in `is_new`, which makes save_selection add a
  // channel. A non-text operation counts as "new". `bad` is filled in just when nullopt is
  // returned.
  const std::string* op = p.operation.given ? p.operation.value.if_string() : nullptr;
  is_new = op == nullptr || *op == "new";
  if (op == nullptr || *op == "new" || *op == "replace") return selection::Mode::Replace;
  if (*op == "add") return selection::Mode::Add;
  if (*op == "subtract") return selection::Mode::Subtract;
  if (*op == "intersect") return selection::Mode::Intersect;
  bad = "unknown operation `" + *op + "`";
  return std::nullopt;
}

// Save Selection's channel as its job makes it: the channel and its place in the
// destination's list.
struct SavedChannel {
  AlphaChannel channel;
  // For a new channel this is the destination's channel count, which the install step recognises
  // as "append".
  std::size_t at = 0;
};

// Checks the request and fixes the name, place and settings at once, leaves the pixel work to a
// job, and installs the finished channel when the job ends. Source and destination may be
// different open documents of the same size.
Result save_selection(Session& s, const ChannelArgs& p) {
  // Static, because the job and its completion use `kLabel` without capturing it and may run after
  // this function has returned.
  static constexpr std::string_view id = "select.saveSelection";
  static constexpr std::string_view kLabel = "Save Selection";
  bool is_new = true;
  std::string bad;
  const auto mode = operation_of(p, is_new, bad);
  if (!mode) return std::unexpected(alpha_bad(id, bad));
  auto dest = ca_doc_of(s, p);
  if (!dest) return std::unexpected(std::move(dest.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> active = st->doc;
  // The coverage plane is made by the job; its room is asked for now.
  if (auto room = allocation::capacity(ca_pixels(*active), kCaPurpose); !room) return std::unexpected(std::move(room.error()));
  const std::shared_ptr<const Document> target_doc = s.docs[*dest].doc;
  if (target_doc->width != active->width || target_doc->height != active->height)
    return std::unexpected(alpha_bad(id, "the destination document must have the same size"));
  const auto name = p.name.given ? ca_trimmed(p.name.value) : std::nullopt;
  // Null counts as "new", like leaving the key out.
  const bool names_new = !p.channel.given || p.channel.value.is_null() ||
                         (p.channel.value.if_string() && *p.channel.value.if_string() == "new");
  // A "channel" that names no alpha channel of the destination is refused whatever the
  // operation, never read as a new channel.
  std::optional<std::size_t> named;
  // Checked even if the operation is "new", although the named channel isn't used then.
  if (!names_new) {
    const auto ref = parse_ref(p.channel.value, *target_doc);
    if (!ref || ref->kind != K::Alpha || ref->index >= target_doc->channels.size())
      return std::unexpected(alpha_bad(id, R"(`channel` must be "new" or an existing alpha channel)"));
    named = ref->index;
  }
  // Either one is enough. No operation with channel 1 adds a channel, "replace" with channel 1
  // writes into it, and "add" without a channel adds a new one.
  const bool new_channel_wanted = is_new || names_new;
  const Rect canvas = image_cmds::canvas_rect(*active);
  const PixelFormat format = ca_format(*target_doc);
  SavedChannel out{AlphaChannel{}, target_doc->channels.size()};
  if (new_channel_wanted) {
    out.channel.name = name ? *name : next_alpha_name(target_doc->channels, "Alpha");
    out.channel.color = ca_rgb(kCaRed);
  } else {
    out.at = *named;
    // The whole channel is copied, so its colour, opacity and kind survive; its present pixels are
    // what the job combines with.
    out.channel = target_doc->channels[out.at];
    if (name) out.channel.name = *name;
  }
  // Neither the active document nor the destination may be changed by another job.
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // The refusal test looks at the active document, so the destination is made active for a moment.
  // The inner block ends before the job starts, so the job is tied to the document that was active
  // on entry.
  if (*dest != *s.active) {
    RestoreActiveDoc restore(s);
    s.set_active(*dest);
    if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  }
  // The channel is made as a job tied to the active document, from the snapshots of both
  // documents taken now: the coverage read, combined with the channel's plane when one is
  // written into, and stored as the channel's surface; none of these passes has a cancel of
  // its own, so the cancel is read before and after each. Its end installs the channel in
  // the destination as one step, unless the destination changed meanwhile.
  const bool combine = !new_channel_wanted;
  return jobs::run(
      s, kLabel, true,
      [snapshot = active, out = std::move(out), combine, mode = *mode, canvas, format](
          JobCtx& ctx) mutable -> std::expected<SavedChannel, EngineError> {
        const auto stop = [&ctx]() -> std::optional<EngineError> {
          if (ctx.is_cancelled()) return EngineError::cancelled();
          return std::nullopt;
        };
        ctx.progress(kLabel, 0.0f);
        if (auto no = stop()) return std::unexpected(std::move(*no));
        auto coverage = ca_coverage(*snapshot);
        // The coverage is a plane of its own now, so the job gives up its share of the document
        // and doesn't keep that version in memory through the later passes.
        snapshot.reset();
        if (!coverage) return std::unexpected(std::move(coverage.error()));
        if (auto no = stop()) return std::unexpected(std::move(*no));
        ctx.progress(kLabel, 0.4f);
        Plane plane;
        // For a new channel the coverage is stored as it is, and the mode plays no part even if it
        // was "add" or "intersect".
        if (!combine) {
          plane = std::move(*coverage);
        } else {
          auto a = read_plane(out.channel.surface, canvas);
          if (!a) return std::unexpected(std::move(a.error()));
          // Worked on in place. For a channel value of 0.75 and a coverage of 0.5, replace gives
          // 0.5, add 0.75, subtract 0.25 and intersect 0.5. Add takes the larger value and not the
          // sum, so the result stays within range.
          for (std::size_t k = 0; k < a->size() && k < coverage->size(); ++k) {
            const float sv = (*coverage)[k];
            float& av = (*a)[k];
            switch (mode) {
              case selection::Mode::Replace: av = sv; break;
              case selection::Mode::Add: av = std::max(av, sv); break;
              case selection::Mode::Subtract: av = std::max(av - sv, 0.0f); break;
              case selection::Mode::Intersect: av = std::min(av, sv); break;
            }
          }
          plane = std::move(*a);
          if (auto no = stop()) return std::unexpected(std::move(*no));
        }
        // Both this plane and the one below are released as soon as they have served, which keeps
        // fewer canvas-sized buffers alive at a time.
        coverage = {};
        ctx.progress(kLabel, 0.6f);
        auto surface = plane_surface(plane, canvas, format);
        if (!surface) return std::unexpected(std::move(surface.error()));
        plane = {};
        if (auto no = stop()) return std::unexpected(std::move(*no));
        out.channel.surface = std::move(*surface);
        ctx.progress(kLabel, 1.0f);
        return std::move(out);
      },
      [target = std::weak_ptr<const Document>(target_doc), target_id = target_doc->id](
          Session& s2, SavedChannel made) -> CommandResult {
        // The destination must still be open and hold the value the channel was made from.
        const auto at = doc_index(s2, target_id);
        if (!at) return std::unexpected(EngineError::failed("`Save Selection`: the destination document was closed"));
        const std::shared_ptr<const Document>& now = s2.docs[*at].doc;
        // Neither owner coming before the other means both pointers share one owner, that is, the
        // very same document value. The weak pointer keeps no document alive, yet it can't be
        // mistaken for a later one placed at the same address.
        if (target.owner_before(now) || now.owner_before(target))
          return std::unexpected(EngineError::failed(
              "`Save Selection`: the destination document changed while it ran; the result was discarded"));
        const std::size_t place = made.at;
        // Copied before the edit, which moves the channel away, because the result reports the
        // name afterwards.
        const std::string final_name = made.channel.name;
        auto done = ca_edit_document(s2, *at, kLabel, [&](Document& d) -> std::expected<int, EngineError> {
          // The destination is known to be unchanged, so the place worked out at the start still
          // holds: equal to the count it appends, below it an existing channel is replaced.
          if (place == d.channels.size()) d.channels.push_back(std::move(made.channel));
          else d.channels[place] = std::move(made.channel);
          return 0;
        });
        if (!done) return std::unexpected(std::move(done.error()));
        json::Object r;
        r.emplace("channel", json::Value(place));
        r.emplace("name", json::Value(final_name));
        r.emplace("document", json::Value(*at));
        return json::Value(std::move(r));
      });
}

// Reads a channel, mask, transparency or other source as coverage and combines it with the active
// document's selection. Source and operation are settled before the job starts, so an unknown name
// is refused straight away.
Result load_selection(Session& s, const ChannelArgs& p) {
  static constexpr std::string_view id = "select.loadSelection";
  bool is_new = true;
  std::string bad;
  const auto mode = operation_of(p, is_new, bad);
  if (!mode) return std::unexpected(alpha_bad(id, bad));
  if (!p.channel.given) return std::unexpected(alpha_bad(id, "missing `channel`"));
  auto from = resolve_source(s, p.object(), id);
  if (!from) return std::unexpected(std::move(from.error()));
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // This second reading of the channel only picks the label of the undo step; the source itself is
  // already resolved, and no match here gives the general label.
  const auto ref = parse_ref(p.channel.value, *st->doc);
  const std::string_view label = ref && ref->kind == K::LayerMask      ? "Load Layer Mask"
                                 : ref && ref->kind == K::Transparency ? "Load Transparency"
                                                                       : "Load Selection";
  if (auto refused = edit_detail::job_refusal(s)) return std::unexpected(std::move(*refused));
  // One step, computed as an edit job on the document's copy: the source plane is read from
  // the snapshot of its document taken now (any open document of the same size), then
  // combined with the selection; neither pass has a cancel of its own, so the cancel is
  // read before and after each.
  return jobs::edit_job(
      s, label,
      [from = std::move(*from), mode = *mode, label](Document& d, JobCtx& ctx) -> std::expected<bool, EngineError> {
        ctx.progress(label, 0.0f);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        auto planes = read_source(from, id, true);
        if (!planes) return std::unexpected(std::move(planes.error()));
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 0.6f);
        // A source that yields no plane is passed on as an empty one. The plane is moved out and
        // the rest released before the combining allocates its own memory.
        const Plane plane = planes->empty() ? Plane{} : std::move(planes->front());
        planes = {};
        // A null pointer tells combine that there is no selection yet. The result may itself be no
        // selection, which the returned flag then reports as "selected": false.
        d.selection = selection::combine(d.selection ? &*d.selection : nullptr, plane, image_cmds::canvas_rect(d), mode);
        if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
        ctx.progress(label, 1.0f);
        return d.selection.has_value();
      },
      [](bool selected) { return CommandResult(json::Value(json::Object{{"selected", selected}})); });
}

// Switches the mode on or off, or toggles it if "on" is left out. Entering moves the selection
// into the mask channel and leaving turns the mask back into a selection, so the document holds
// one or the other after each switch.
Result quick_mask(Session& s, const ChannelArgs& p) {
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  const bool current = doc.quick_mask.has_value();
  const bool* on = p.on.given ? p.on.value.if_bool() : nullptr;
  const bool wanted = on != nullptr ? *on : !current;
  json::Object r;
  r.emplace("quickMask", json::Value(wanted));
  // Already in the wanted state: answered without an edit, so no undo step is made.
  if (wanted == current) return json::Value(std::move(r));
  const Rect canvas = image_cmds::canvas_rect(doc);
  if (wanted) {
    const QuickMaskOptions& qo = s.quick_mask;
    AlphaChannel qm;
    qm.name = "Quick Mask";
    qm.color = ca_rgb(qo.color);
    qm.opacity = qo.opacity;
    qm.indicates = qo.indicates_masked ? ColorIndicates::MaskedAreas : ColorIndicates::SelectedAreas;
    qm.surface = Surface(ca_format(doc));
    // Three starting points: the selection's coverage; without a selection a plane of 1 if the
    // colour marks masked areas; otherwise a surface without pixels, which stands for 0. The last
    // two are the "empty" values that options looks for.
    if (doc.selection) {
      auto plane = ca_coverage(doc);
      if (!plane) return std::unexpected(std::move(plane.error()));
      auto surface = plane_surface(*plane, canvas, ca_format(doc));
      if (!surface) return std::unexpected(std::move(surface.error()));
      qm.surface = std::move(*surface);
    } else if (qo.indicates_masked) {
      const float one = 1.0f;
      qm.surface.fill_rect(canvas, std::span<const float>(&one, 1));
    }
    auto done = s.edit("Edit in Quick Mask", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
      // Has to be noted before the selection is cleared two lines below. It lets leaving the mode,
      // and a change of options, tell an untouched empty mask from one made from a selection.
      d.quick_mask_unselected = !d.selection.has_value();
      d.quick_mask = std::move(qm);
      d.selection.reset();
      return 0;
    });
    if (!done) return std::unexpected(std::move(done.error()));
    ChannelView& v = s.active_state()->channel_view;
    // With the composite targeted, the Quick Mask is what gets edited, so a former alpha target
    // must not stay in force.
    v.target = VT::Composite;
    v.index = 0;
    v.quick_mask_hidden = false;
    return json::Value(std::move(r));
  }
  // The mask is certainly there: the wanted state is "off" and differs from the current one.
  auto plane = read_plane(doc.quick_mask->surface, canvas);
  if (!plane) return std::unexpected(std::move(plane.error()));
  // A mask entered without a selection and still uniformly 1 goes back to no selection. Read as
  // plain coverage it would select the whole canvas.
  const bool untouched_empty =
      doc.quick_mask_unselected && doc.quick_mask->indicates == ColorIndicates::MaskedAreas &&
      std::all_of(plane->begin(), plane->end(), [](float v) { return std::fabs(v - 1.0f) <= kCaHalfStep; });
  auto done = s.edit("Exit Quick Mask", [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    d.quick_mask.reset();
    // The plane was read before the edit, so clearing the mask first loses nothing.
    d.selection = untouched_empty ? std::nullopt : selection::combine(nullptr, *plane, canvas, selection::Mode::Replace);
    return 0;
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return json::Value(std::move(r));
}

}  // namespace

// Takes the lowest free number: with "Alpha 1" and "Alpha 3" present the next is "Alpha 2". The
// search ends because the list is finite and each number gives a different name.
std::string next_alpha_name(const std::vector<AlphaChannel>& channels, std::string_view prefix) {
  for (std::size_t n = 1;; ++n) {
    std::string name = std::string(prefix) + " " + std::to_string(n);
    if (std::none_of(channels.begin(), channels.end(), [&](const AlphaChannel& c) { return c.name == name; }))
      return name;
  }
}

// Turns a command's `channel` value into a valid position in the document's channel list, or a
// refusal under the command's id. A null `v` means the key was left out. Spot channels sit in the
// same list and are accepted; colour channels, the composite and the Quick Mask are not.
std::expected<std::size_t, EngineError> alpha_index(const Document& doc, const json::Value* v,
                                                    std::string_view id) {
  const auto ref = v != nullptr ? parse_ref(*v, doc) : std::nullopt;
  if (!ref || ref->kind != K::Alpha)
    return std::unexpected(alpha_bad(id, "`channel` must name an alpha channel (index or name)"));
  // parse_ref lets an index beyond the end through, so callers rely on this test before they index
  // the list.
  if (ref->index >= doc.channels.size())
    return std::unexpected(alpha_bad(id, "no alpha channel " + std::to_string(ref->index) + " (document has " +
                                             std::to_string(doc.channels.size()) + ")"));
  return static_cast<std::size_t>(ref->index);
}

// As in the other enable tests, the text is the reason the command is unavailable and nullopt
// means it can run. Spot channels count here too.
std::optional<std::string> has_channels(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (st->doc->channels.empty()) return std::string("the document has no alpha channels");
  return std::nullopt;
}

// One spot channel anywhere is enough. Whether the channel in question is one remains for
// merge_spot to check.
std::optional<std::string> has_spot(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  for (const AlphaChannel& c : st->doc->channels)
    if (c.spot) return std::nullopt;
  return std::string("the document has no spot channels");
}

std::optional<std::string> has_selection(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->doc->selection) return std::string("no selection");
  return std::nullopt;
}

// Saving needs a selection to save, while loading and the Quick Mask need just an open document.
std::vector<CommandSpec> selection_rows() {
  return {
      channel_row<SaveSelectionArgs, save_selection>(
          "select.saveSelection", "Save Selection…", kCaSelectMenu, has_selection),
      channel_row<LoadSelectionArgs, load_selection>(
          "select.loadSelection", "Load Selection…", kCaSelectMenu, color_cmds::has_doc),
      channel_row<QuickMaskArgs, quick_mask>("select.editInQuickMaskMode", "Edit in Quick Mask Mode", kCaSelectMenu,
                              color_cmds::has_doc, "Q"),
  };
}

// Deleting, renaming and moving depend on has_channels, since they need a channel to work on; the
// handlers still check which one is meant.
std::vector<CommandSpec> list_rows() {
  return {
      channel_row<NewChannelArgs, new_channel>(
          "channel.new", "New Channel…", {}, color_cmds::has_doc),
      channel_row<NewSpotArgs, new_spot>(
          "channel.newSpot", "New Spot Channel…", {}, color_cmds::has_doc),
      channel_row<DuplicateArgs, duplicate_channel>(
          "channel.duplicate", "Duplicate Channel…", {}, color_cmds::has_doc),
      channel_row<DeleteArgs, delete_channel>("channel.delete", "Delete Channel", {}, has_channels),
      channel_row<RenameArgs, rename_channel>("channel.rename", "Rename Channel", {}, has_channels),
      channel_row<MoveArgs, move_channel>("channel.move", "Reorder Channel", {}, has_channels),
  };
}

// The options need no channel to be present, because the Quick Mask settings can be changed in any
// open document.
std::vector<CommandSpec> option_rows() {
  return {
      channel_row<OptionsArgs, options>(
          "channel.options", "Channel Options…", {}, color_cmds::has_doc),
      channel_row<MergeSpotArgs, merge_spot>("channel.mergeSpot", "Merge Spot Channel", {}, has_spot),
  };
}

}  // namespace brevanto::channel_cmds
