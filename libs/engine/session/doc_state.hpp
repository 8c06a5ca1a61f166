// DocState: one open document of a session with its undo history and view state.
//
// The document value is shared and immutable: an edit copies it, changes the copy and
// swaps the copy in whole (Session::edit), so a background job's snapshot, an undo state
// or the renderer can keep reading an older value unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/session/state_holder.hpp"
#include "geom/geom.hpp"
#include "ops/history.hpp"

namespace brevanto {

struct Document;
struct PaintingSymmetry;  // painting commands
struct CutParts;          // edit menu commands: the floating selection's pieces

// What the renderer must redraw after the last change: the whole document, or a region
// (an empty region: no pixel changed).
struct Damage {
  bool whole = true;
  Rect region;

  static Damage whole_document() { return Damage{}; }
  static Damage area(const Rect& r) { return Damage{false, r}; }
  static Damage nothing() { return Damage{false, Rect{}}; }
  // The damage a bound stands for: none, the whole document; an empty rectangle, nothing;
  // any other, that area.
  static Damage of(const std::optional<Rect>& bound) {
    if (!bound) return whole_document();
    return bound->is_empty() ? nothing() : area(*bound);
  }
  bool operator==(const Damage&) const = default;
};

// Which plane edits go to, which channels are shown, and the layer mask shown on the
// canvas. Kept in line with the document by channel_cmds::fix_view.
struct ChannelView {
  enum class Target : std::uint8_t { Composite, Color, Alpha, LayerMask, VectorMask };
  Target target = Target::Composite;
  std::uint32_t index = 0;               // the colour or alpha channel of Color and Alpha
  std::vector<bool> color_visible;       // per colour channel; missing entries: visible
  std::vector<bool> alpha_visible;       // per alpha channel; missing entries: hidden
  std::optional<LayerId> shown_mask;     // the layer whose mask is shown on the canvas
  bool mask_overlay = false;             // shown as an overlay rather than grey
  bool quick_mask_hidden = false;        // the quick mask is not shown while it exists

  bool operator==(const ChannelView&) const = default;
};

namespace edit_detail {
struct SpareCopy;
}

struct DocState {
  std::shared_ptr<const Document> doc;
  std::optional<LayerId> active_layer;
  std::optional<LayerId> anchor_layer;
  History history;
  std::vector<LayerId> selected;
  std::optional<std::string> path;
  std::optional<std::string> last_coalesce;
  ChannelView channel_view;
  std::vector<LayerId> isolated;
  StateHolder<PaintingSymmetry> symmetry;
  // The layers whose effect rows the Layers panel shows collapsed; not saved, not undone.
  std::vector<LayerId> fx_collapsed;
  // Show Only's memory (extra_cmds::show_only): the layer shown alone and every layer's
  // visibility, in walk order, from before the first of a chain of Show Only clicks.
  std::optional<std::pair<LayerId, std::vector<std::pair<LayerId, bool>>>> show_only_memory;
  std::shared_ptr<const CutParts> floating;
  // The floating selection's layer, its offset in document pixels and the revision it was
  // cut at (commands/edit/floating.hpp); read only while `floating` is present.
  LayerId float_layer;
  std::array<std::int32_t, 2> float_offset{};
  std::uint64_t float_revision = 0;
  std::vector<std::pair<double, double>> samplers;
  std::uint64_t revision = 1;
  std::uint64_t saved_revision = 1;
  // The document as it was saved (or opened): undo or redo that lands on that very state
  // counts the document as saved again. Empty when no state is known to be the saved one.
  std::weak_ptr<const Document> saved_doc;
  // The working copy of the next edit, made as the last edit committed, in the storage of
  // the undo state that left the full history (engine/session/edit.hpp); dropped by undo,
  // redo, closing and put_in_place. It holds no tile the document it copied does not.
  StateHolder<edit_detail::SpareCopy> spare_copy;
  Damage damage;
  bool opened_as_copy = false;

  // The state of a newly opened document: the top layer active and alone selected,
  // history "Open" with 50 states and no budget, revision and saved revision 1.
  static DocState create(Document document, std::optional<std::string> path);

  bool modified() const { return revision != saved_revision; }

  // Puts `document` in place as the current document outside an edit (no undo step; the
  // caller counts the revision and sets the damage its change asks for), and drops the
  // working copy made ahead: it copies the document replaced, whose records and tiles it
  // would otherwise keep alive outside the history's budget until the next edit. Every
  // change that replaces `doc` without an edit goes through here.
  void put_in_place(std::shared_ptr<const Document> document);

  // After a successful save to `path`: the document is named after the path's last
  // component ("/" and a backslash separate) without an edit or undo step, the path is stored
  // and the document counts as saved.
  void saved_to(std::string_view path);

  // The selection as commands act on it: in tree walk order, existing layers only, the
  // active layer alone when it is not among the selected ones; empty without one.
  std::vector<LayerId> selected_layers() const;

  // After the layer selection was set outside an edit: the channel view follows it, the
  // revision counts the change while a clean document stays clean, and nothing is to be
  // repainted. No undo step.
  void selection_changed();
};

// Repairs `selected` and `anchor_layer` after a change of the layer tree or the active
// layer: no duplicates, existing layers only, the active layer always selected.
void fix_selection(DocState& s);

// After undo or redo: brings back the active and selected layers remembered with the
// history entry, with the top layer as fallback when the remembered one is gone.
void restore_target(DocState& s, LayerSelection target);

}  // namespace brevanto
