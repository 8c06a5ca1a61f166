// Whether two states of a document render the same pixels, and what the canvas must
// repaint between them, worked out from settings and tile identities alone: no pixel is
// read and nothing is rendered.
//
// Every edit transaction asks same_pixels after swapping in the edited copy; undo and redo
// ask damage_between; commands that insert, move or change a few layers narrow the damage
// the transaction set with note_insert, note_inert_insert and note_damage. The answers are
// conservative: whenever sameness or a bound cannot be shown cheaply they say "not the
// same" or "no bound" (repaint everything). A false "not the same" costs a full repaint; a
// false "the same" would leave stale pixels on screen, so doubtful cases always go the
// safe way.
//
// Surfaces compare by the identity of their shared tiles, never by their bytes: a tile
// that was copied along with its layer is the same tile, while a tile rewritten with
// identical bytes is a different one. Blobs compare by identity first, then by bytes.
//
// Damage bounds of a layer (given the canvas rectangle (0, 0, width, height) of its
// document): none for an adjustment layer, none for a pass-through group one of whose
// direct children reaches below it (change_bounds::reaches_below), otherwise its composite
// bounds (effects included) clipped to the canvas, or none when the layer may draw outside
// every bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "doc/model/ids.hpp"
#include "doc/model/shared_bytes.hpp"
#include "geom/geom.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
class Surface;
struct AlphaChannel;
struct Document;
struct Layer;
struct LayerMask;
struct SmartObject;
struct TextLayer;

namespace layer_multi_cmds {

// Nesting at which the walks give up (answering "not the same" or "no bound").
inline constexpr std::size_t kPixelWalkDepth = 256;

// ---- Render equivalence ---------------------------------------------------------------

// b renders the same pixels as a: doc_pixels_equal, then same_pixels_walk over the roots.
bool same_pixels(const Document& a, const Document& b);

// The document-wide settings that affect rendering are equal, in this order: canvas width
// and height, resolution (by its float's bit pattern), mode, depth, ICC profile bytes,
// alpha channels, global light, the quick-mask channel, patterns, colour table, duotone
// settings. Layers are not compared. With `channels` false the alpha channels and the
// quick-mask channel are left out: what the composite alone reads (a channel view draws
// them over it).
bool doc_pixels_equal(const Document& a, const Document& b, bool channels = true);

// The lists are pairwise render-equal (layers paired by position, groups compared child
// by child); false for lists of different length, for a layer carrying video and from
// `depth` kPixelWalkDepth on.
bool same_pixels_walk(const LayerList& a, const LayerList& b, std::size_t depth);

// The two layers' own settings and content render the same; group children are not
// compared, nor the name, locks, label, link group, PSD id and blocks, or video. A layer
// record is equal to itself (the very same object) even when a value in it is NaN, so
// the walks may pass over the blocks two lists share without reading them.
bool layer_pixels_equal(const Layer& a, const Layer& b);

// Same pixel format, default pixels equal sample by sample as decoded floats (so a NaN
// sample is never equal), and the same tile coordinates each holding the very same tile.
bool surfaces_equal(const Surface& a, const Surface& b);

// Null stands for an absent mask. Both absent: equal; one absent: not; else the enabled
// and linked flags, density, feather and the surfaces by surfaces_equal.
bool masks_equal(const LayerMask* a, const LayerMask* b);

// Name, spot settings, display colour, opacity, what the colour indicates, and the
// surfaces by surfaces_equal.
bool alpha_channels_equal(const AlphaChannel& a, const AlphaChannel& b);

// The same buffer, or buffers of the same length and bytes.
bool blob_equal(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);
// Both absent: equal; one absent: not; else blob_equal.
bool blobs_equal(const SharedBytes& a, const SharedBytes& b);

// Every field of the text content, the cached rendering by surfaces_equal and the
// retained PSD record by blobs_equal.
bool texts_equal(const TextLayer& a, const TextLayer& b);

// Every setting that shapes a smart object's render (its contents id aside), the cached
// render by surfaces_equal, the embedded file and retained PSD record by their bytes and
// the filter mask by masks_equal.
bool smarts_equal(const SmartObject& a, const SmartObject& b);

// ---- Repaint damage -------------------------------------------------------------------

// The rectangle that bounds every pixel that differs between the two states, or nothing
// when it cannot be bounded (the document-wide settings differ, layers were reordered or
// removed, a changed layer has no damage bounds, ...). With `insertions`, layers of `now`
// whose ids are new at their level count as bounded additions.
std::optional<Rect> damage_between(const Document& old, const Document& now, bool insertions);

// The walk of damage_between over one level: pairs the layers by id with two cursors,
// grows `acc` by the damage bounds of every changed pair (old canvas for the old layer,
// new canvas for the new one), of every group with effects whose children differ (its
// effects are drawn from all of them) and of every bounded insertion, and skips inert
// layers that appeared or disappeared. False when the difference cannot be bounded.
bool damage_between_walk(const LayerList& old_list, const LayerList& new_list,
                         std::uint32_t old_width, std::uint32_t old_height, std::uint32_t new_width,
                         std::uint32_t new_height, bool insertions, Rect& acc);

// The layer at index i of the list changes no pixel by being there: empty transparent
// pixels or an empty group (no artboard), Normal or Pass Through, no masks, effects, fill
// cache, video or advanced blending, and not the unclipped base of a clipped layer above.
// False for an index past the end.
bool inert_at(const LayerList& list, std::size_t i);

namespace added_bounds {

// An inserted layer's effect stays inside its composite bounds: no video, no excluded
// channels, and for a group the same of every child; false from `depth`
// kPixelWalkDepth on.
bool contained(const Layer& layer, std::size_t depth);

}  // namespace added_bounds

// The union of the damage bounds of the layers `ids` in `before` (its canvas) and in
// `after` (its canvas), and of the groups with effects around them (which draw those
// effects from their children), or nothing when one of them is missing from either
// document or has no damage bounds. An empty list gives the empty rectangle.
std::optional<Rect> layers_damage(const Document& before, const Document& after,
                                  const std::vector<LayerId>& ids);

// After an edit of the active document: its damage becomes layers_damage(before, current,
// ids) when the canvas size did not change; otherwise, or without an active document,
// nothing changes.
void note_damage(Session& s, const Document& before, const std::vector<LayerId>& ids);

// After an edit that inserted layers into the active document: its damage becomes
// damage_between(before, current, insertions allowed). Nothing without an active document.
void note_insert(Session& s, const Document& before);

// After inserting `id` into the active document: its damage becomes empty when that layer
// is inert where it stands (inert_at in its parent's list); otherwise, or when the layer
// is not found, nothing changes.
void note_inert_insert(Session& s, LayerId id);

}  // namespace layer_multi_cmds
}  // namespace brevanto
