/*
 * Copies chosen layers of one open document into another. The work is done on a scratch document
 * that starts with the source's size, mode, depth and profile: the chosen layers are copied into
 * it, adapted to the destination, and then moved to their place. Only after that does the
 * destination become the active document and receive the layers in a single edit. Parameters are
 * checked along the way, some of them after the copies are made, but all of them before the
 * destination is touched.
 */
#include "engine/commands/layer_copy/layer_copy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>

#include "base/numeric.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/color/convert_document.hpp"
#include "engine/editing/for_each_surface.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/editing/restack.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/editing/translate_vectors.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_copy_cmds {

namespace layer_copy_impl {

constexpr std::string_view kCopyId = "layer.copyToDocument";

EngineError copy_bad(std::string_view message) { return bad(kCopyId, message); }

// The modes that cannot take part, by name; nothing for those that can.
std::optional<std::string_view> refused_mode(ColorMode m) {
  switch (m) {
    case ColorMode::Bitmap: return "Bitmap";
    case ColorMode::Indexed: return "Indexed";
    case ColorMode::Multichannel: return "Multichannel";
    case ColorMode::Duotone: return "Duotone";
    default: return std::nullopt;
  }
}

// Only the first layer of the root list can qualify, and only with the name, both locks and raster
// content together. A background that was renamed or unlocked counts as an ordinary layer.
bool is_source_background(const Document& d, LayerId id) {
  if (d.layers.empty() || d.layers.front().id != id) return false;
  const Layer& l = d.layers.front();
  return l.name == "Background" && l.locks.transparency && l.locks.position &&
         l.content.kind() == LayerContent::Kind::Raster;
}

// Every layer of a list tree, depth first in walk order, for changing in place.
template <class F>
void each_layer(LayerList& layers, F&& f) {
  std::vector<std::pair<LayerList*, std::size_t>> work{{&layers, 0}};
  while (!work.empty()) {
    // These are references into `work`, and a push_back may move its elements. The index is
    // therefore advanced before the push, and neither name is used after it.
    auto& [list, at] = work.back();
    if (at == list->size()) {
      work.pop_back();
      continue;
    }
    Layer& l = (*list)[at++];
    f(l);
    if (auto* g = l.content.get_if<LayerContent::Group>()) work.push_back({&g->children, 0});
  }
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
std::int32_t rounded(double v) { return sat_i32(std::round(v)); }

}  // namespace layer_copy_impl

std::optional<std::string> enabled(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (!st->active_layer) return std::string("no active layer");
  if (s.docs.size() < 2) return std::string("no other document is open");
  return std::nullopt;
}

std::expected<std::optional<std::pair<double, double>>, EngineError> point(
    const std::optional<json::Value>& value, std::string_view key) {
  using namespace layer_copy_impl;
  // Three outcomes: a value left out gives an empty optional, a good one gives the pair, and
  // anything else is refused. A JSON null is a value that was given, so it is refused too.
  const json::Value* v = value ? &*value : nullptr;
  if (v == nullptr) return std::optional<std::pair<double, double>>();
  const json::Array* a = v->if_array();
  auto coordinate = [&](std::size_t i) -> std::optional<double> {
    const json::Number* n = (*a)[i].if_number();
    if (n == nullptr) return std::nullopt;
    const double x = n->as_f64();
    if (!std::isfinite(x) || std::fabs(x) > 10'000'000.0) return std::nullopt;
    return x;
  };
  // `coordinate` dereferences `a` and indexes it, so the null and size tests must come first. Any
  // failed step falls through to the one refusal below.
  if (a != nullptr && a->size() == 2)
    if (auto x = coordinate(0))
      if (auto y = coordinate(1)) return std::optional<std::pair<double, double>>({*x, *y});
  return std::unexpected(copy_bad("`" + std::string(key) + "` must be [x, y] (pixels)"));
}

// Works on `copies` in place, so after an error they may be partly adapted and should be dropped.
// `dest` is only read.
std::expected<void, EngineError> adapt_copies(Session& s, Document& copies, const Document& dest) {
  using namespace layer_copy_impl;
  // 1. Link groups: fresh numbers that no destination layer uses.
  std::set<std::uint64_t> used;
  for (const auto& e : dest.walk())
    if (e.layer->link_group) used.insert(*e.layer->link_group);
  const std::optional<std::uint64_t> first = dest.unused_link_group();
  if (!first) return std::unexpected(EngineError::failed("no free linked-layer group id"));
  std::uint64_t candidate = *first;
  std::map<std::uint64_t, std::uint64_t> renumbered;
  bool exhausted = false;
  // This walk only chooses numbers and the next one writes them, so running out is noticed before
  // any group is changed. If the destination uses 1, 2 and 5 and the search starts at 4, copies in
  // groups 2, 2 and 7 end up in 4, 4 and 6.
  each_layer(copies.layers, [&](Layer& l) {
    if (!l.link_group || renumbered.contains(*l.link_group) || exhausted) return;
    // Wraps from the largest number to 1; a full turn finds nothing free.
    const std::uint64_t start = candidate;
    while (used.contains(candidate)) {
      candidate = candidate == std::numeric_limits<std::uint64_t>::max() ? 1 : candidate + 1;
      if (candidate == start) {
        exhausted = true;
        return;
      }
    }
    renumbered[*l.link_group] = candidate;
    // Marks the number as taken, so the next group of the copies cannot get the same one.
    used.insert(candidate);
  });
  if (exhausted) return std::unexpected(EngineError::failed("no free linked-layer group id"));
  each_layer(copies.layers, [&](Layer& l) {
    // `at` finds an entry for each group, since the walk above gave a number to every one it met
    // or ended in the refusal.
    if (l.link_group) l.link_group = renumbered.at(*l.link_group);
  });
  // 2. Smart objects: instances of one contents stay instances of one new contents.
  std::map<std::uint64_t, std::uint64_t> contents;
  each_layer(copies.layers, [&](Layer& l) {
    if (l.content.kind() != LayerContent::Kind::Smart) return;
    auto& smart = l.content.get<LayerContent::Smart>();
    // The 0 only holds the place: a new id is taken once, at the first instance of a contents, and
    // later instances find it in the map.
    auto [at, fresh] = contents.try_emplace(smart.contents_id.value, 0);
    if (fresh) at->second = take_next_id();
    smart.contents_id.value = at->second;
  });
  // 3. Colour: the destination's mode and profile.
  const color_cmds::ConversionTarget target = color_cmds::conversion_target(dest);
  // The same mode is not enough to skip the conversion. Two documents in one mode with different
  // profiles still need it.
  if (copies.mode != dest.mode || !shared_bytes_equal(copies.icc_profile, dest.icc_profile))
    if (auto done = color_cmds::convert_document(copies, target, color_cmds::session_intent(s),
                                                 color_cmds::session_black_point(s));
        !done)
      return done;
  // 4. Depth: every surface in the destination's sample type, its own mode and alpha kept.
  if (copies.depth != dest.depth) {
    image_cmds::for_each_surface(copies.layers, true, [&](Surface& surface) {
      if (surface.format.sample == dest.depth) return;
      surface = surface.convert(PixelFormat{surface.format.mode, dest.depth, surface.format.alpha});
    });
    // The document's depth has to agree with the surfaces just converted.
    copies.depth = dest.depth;
  }
  return {};
}

// Locks are not consulted, unlike in move_layers, so a position-locked layer can be copied and
// still land where it was asked to.
void translate_copies(Document& copies, std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return;
  // The context is the scratch document before any of its layers moved, not the destination.
  const Document context = copies;
  for (Layer& l : copies.layers) {
    commands::translate_layer(context, l, dx, dy);
    vector_cmds::translate_vectors(context, l, dx, dy);
  }
}

std::expected<json::Value, EngineError> copy_to_document(Session& s, const CopyParams& params) {
  using namespace layer_copy_impl;
  // The field kinds have refused an index of another form or past the open documents.
  if (!params.document.value) return std::unexpected(copy_bad("missing `document` (the destination's index)"));
  if (!params.source && !s.active) return std::unexpected(EngineError::no_active_document());
  const std::size_t di = *params.document.value, si = params.source.value_or(*s.active);
  if (di == si)
    return std::unexpected(copy_bad("the destination is the source document (use layer.duplicate)"));
  const DocState& source_state = s.docs[si];
  const Document& source = *source_state.doc;
  std::vector<LayerId> wanted;
  if (const json::Value* l = params.layers ? &*params.layers : nullptr) {
    const json::Array* a = l->if_array();
    if (a == nullptr) return std::unexpected(copy_bad("`layers` must be an array of layer ids"));
    for (const json::Value& v : *a) {
      const json::Number* n = v.if_number();
      // Only this kind of number is accepted, which is what lets as_u64 be dereferenced below.
      if (n == nullptr || n->kind() != json::Number::Kind::PosInt)
        return std::unexpected(copy_bad("`layers` must be an array of layer ids"));
      wanted.push_back(LayerId{*n->as_u64()});
    }
    // Runs after the whole list has been read, so a malformed entry is reported ahead of an
    // unknown id.
    for (LayerId id : wanted)
      if (source.layer(id) == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  } else {
    wanted = source_state.selected_layers();
  }
  // A layer inside a chosen group already comes along with the group, so only the roots are
  // copied.
  const std::vector<LayerId> roots = layer_multi_cmds::top_level(source, wanted);
  if (roots.empty()) return std::unexpected(copy_bad("no layers to copy"));
  const Document& dest = *s.docs[di].doc;
  for (auto [doc, side] : {std::pair{&source, "source"}, std::pair{&dest, "destination"}})
    if (auto name = refused_mode(doc->mode))
      return std::unexpected(EngineError::failed("layers can't be copied with a " + std::string(*name) +
                                                 " " + side + " document"));

  // Takes the source's mode, depth and profile because the pixels are still in them. adapt_copies
  // compares these fields with the destination's to decide what to convert.
  Document copies = Document::create("", source.width, source.height, source.mode, source.depth);
  copies.icc_profile = source.icc_profile;
  copies.resolution = source.resolution;
  for (LayerId id : roots) {
    Layer copy = *source.layer(id);
    copy.reassign_ids();
    // Tested with the source's id, since the copy has already been given new ones. The copy of a
    // background becomes an ordinary layer, with a free name from the destination and no locks.
    if (is_source_background(source, id)) {
      copy.name = dest.next_layer_name("Layer");
      copy.locks = Locks{};
    }
    copies.layers.push_back(std::move(copy));
  }
  if (auto done = adapt_copies(s, copies, dest); !done) return std::unexpected(std::move(done.error()));

  // Placement: centre on the destination, centre on a point, or a plain offset.
  Rect u;
  for (const Layer& l : copies.layers)
    if (auto b = layer_multi_cmds::layer_bounds(l)) u = Rect::union_(u, *b);
  // Copies without any bounds are placed as if they filled the source's canvas.
  if (u.is_empty()) u = Rect{0, 0, sat_i32(source.width), sat_i32(source.height)};
  // Widened to double before the sum, which could overflow in 32 bits. Bounds from 10 to 41 have
  // their centre at 25.5; on a destination 200 wide that gives an offset of 74.5, rounded to 75.
  const double mx = (static_cast<double>(u.x0) + u.x1) / 2, my = (static_cast<double>(u.y0) + u.y1) / 2;
  double ox = 0, oy = 0;
  // `center` wins over `at`, and `at` over `offset`; a parameter that loses is not even read. With
  // none of them the offset is zero and the copies keep their source coordinates.
  if (params.center) {
    ox = dest.width / 2.0 - mx;
    oy = dest.height / 2.0 - my;
  } else {
    auto at = point(params.at, "at");
    if (!at) return std::unexpected(std::move(at.error()));
    if (*at) {
      ox = (*at)->first - mx;
      oy = (*at)->second - my;
    } else {
      auto offset = point(params.offset, "offset");
      if (!offset) return std::unexpected(std::move(offset.error()));
      if (*offset) std::tie(ox, oy) = **offset;
    }
  }
  const std::int32_t dx = rounded(ox), dy = rounded(oy);
  translate_copies(copies, dx, dy);

  // A pattern whose id the destination already has is left out, so the destination's own stays and
  // no id is added twice.
  std::vector<pattern::Pattern> patterns;
  for (const auto& p : source.patterns)
    if (std::none_of(dest.patterns.begin(), dest.patterns.end(),
                     [&](const pattern::Pattern& q) { return q.id == p.id; }))
      patterns.push_back(p);

  // `s.edit` takes no document index, so the destination has to be made active first.
  s.set_active(di);
  std::vector<LayerId> inserted;
  const std::string_view label = copies.layers.size() == 1 ? "Duplicate Layer" : "Duplicate Layers";
  auto done = s.edit(label, [&](Document& d, std::optional<LayerId>& active)
                                -> std::expected<bool, EngineError> {
    d.patterns.insert(d.patterns.end(), patterns.begin(), patterns.end());
    std::optional<LayerId> anchor = active;
    for (Layer& l : copies.layers) {
      // Each copy goes above the one before it, which keeps their order. With X active and copies
      // A and B, the result from the bottom up is X, A, B.
      anchor = d.insert_above(anchor, std::move(l));
      inserted.push_back(*anchor);
    }
    // There is a last one to take, because an empty list of roots was refused earlier.
    active = inserted.back();
    return true;
  });
  if (!done) {
    s.set_active(si);
    return std::unexpected(std::move(done.error()));
  }
  layer_multi_cmds::reselect(s, inserted, inserted.back());
  // The caller gets the new ids in the destination and the rounded offset that was applied, not
  // the source's ids or the offset asked for.
  json::Array ids;
  for (LayerId id : inserted) ids.push_back(json::Value(id.value));
  return json::Value(json::Object{{"document", json::Value(di)},
                                  {"layers", json::Value(std::move(ids))},
                                  {"offset", json::Value(json::Array{json::Value(dx), json::Value(dy)})}});
}

std::vector<CommandSpec> specs() {
  return {
      commands::command<CopyParams, copy_to_document>(layer_copy_impl::kCopyId,
                                                          "Copy Layers to Document", {}, enabled),
  };
}

}  // namespace brevanto::layer_copy_cmds
