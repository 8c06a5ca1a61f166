// The undo history of one open document.
//
// Every recorded edit leaves the whole previous document on the undo side as a shared
// snapshot; undo and redo swap whole documents in and out. Documents share their tiles,
// so a snapshot costs the tiles the edit replaced, not the image. The history bounds
// itself by a number of undo states and, optionally, by a budget of pixel bytes in which
// every tile is counted once however many states hold it. For that budget it keeps a
// running account of the tiles its states hold (tiles::Tiles), built the first time a
// budget check needs it and kept up to date by every later operation.
//
// The editing session owns one history per open document and is its only driver: it
// holds the current document itself and passes it to the operations that need it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "doc/model/ids.hpp"
#include "ops/tiles.hpp"

namespace brevanto {

struct Document;

// The layer selection of one state.
struct LayerSelection {
  std::optional<LayerId> active_layer;
  std::vector<LayerId> selected_layers;

  bool operator==(const LayerSelection&) const = default;
};

// One state on the undo or redo side.
struct HistoryState {
  LayerSelection selection;  // the layer selection that was current in this state
  std::string label;         // the step that produced this state ("Open" for the first)
  std::shared_ptr<const Document> document;  // the whole document in this state
};

class History {
 public:
  // What undo and redo hand back: the document to install and its layer selection.
  using Restored = std::pair<std::shared_ptr<const Document>, LayerSelection>;

  // The running account of the tiles held by all states on both sides; absent until the
  // first budget check needs it.
  std::optional<tiles::Tiles> account;
  // The two sides carry a trailing underscore because undo() and redo() take the plain
  // names.
  std::deque<HistoryState> undo_;   // the states undo steps back through, oldest first
  std::uint64_t max_states = 50;    // the most undo states kept
  std::uint64_t max_bytes = 0;      // the pixel-byte budget; 0: no budget
  std::vector<HistoryState> redo_;  // the states redo steps forward through, next last
  std::string current_label = "Open";
  LayerSelection current_selection;

  // The history of a newly opened or created document: nothing to undo or redo, no
  // account, 50 states, no budget, current label "Open", and as current selection the
  // top-most layer of the root list as active and only selected layer (nothing when the
  // document has no layers).
  static History create(const Document& document);

  // Records a finished step: `previous` is the document before it, `label` names it and
  // `selection` is the layer selection after it. The state pushed carries the current
  // label and selection (the caller sets current_selection to the selection before the
  // step first). Drops every redo state and the oldest undo states beyond max_states.
  // Returns the document of the oldest undo state when it left to make room for this one
  // (the history's holder of it, already out of the account), for the caller to release
  // or reuse; null when no state left that way. Ignored, it is released here.
  std::shared_ptr<const Document> record(std::string label, std::shared_ptr<const Document> previous,
                                         LayerSelection selection);

  // Steps back one state: `current` goes to the redo side, and the newest undo state's
  // document and selection come back for the caller to install. Nothing (and `current`
  // released) when there is no undo state.
  std::optional<Restored> undo(std::shared_ptr<const Document> current);
  // Steps forward one state, the mirror of undo. Nothing when there is no redo state.
  std::optional<Restored> redo(std::shared_ptr<const Document> current);

  // Drops the oldest undo states beyond max_states (at least 1), as recording a step does;
  // for a limit lowered since then. Returns the number of states dropped.
  std::size_t enforce_state_limit();

  // Enforces the byte budget against the current document: drops the oldest undo states
  // until the newest kept ones, the redo states and `current` fit, always keeping the
  // newest undo state. Returns the number of states dropped.
  std::size_t trim(const Document& current);

  // Makes room for an edit about to start: drops the oldest undo states until `current`,
  // the redo states and the kept undo states fit `budget` (what the budget leaves beside
  // the edit's own bytes), every tile counted once. Unlike trim it may drop every undo
  // state: once the edit is recorded the state before it (now `current`) is the newest
  // one, and the states dropped here are the ones trim would drop after the edit. Returns
  // the number of states dropped; the caller asks bytes_without_undo first when the room
  // must be made whole.
  std::size_t shrink_to(const Document& current, std::uint64_t budget);
  // The bytes of the distinct tiles of `current` and the redo states: what the history
  // holds with no undo state.
  std::uint64_t bytes_without_undo(const Document& current) const;

  // Drops every redo state and the newest undo state; true when there was an undo state.
  // The current label and selection stay, so the current step and the one before it now
  // undo together.
  bool purge_last();
  // Drops every redo state.
  void clear_redo();
  // Drops every state on both sides and the account; the current label and selection
  // stay.
  void clear();

  void set_current_label(std::string label) { current_label = std::move(label); }

  // The labels of the undo states, oldest first, then the current label.
  std::vector<std::string> entries() const;
  // The document of the undo state at `index` (0 the oldest), or null past the end.
  std::shared_ptr<const Document> state(std::size_t index) const;

  // Bytes of all distinct tiles held by `current` and every state on both sides.
  std::uint64_t pixel_bytes(const Document& current) const;
  // Bytes of the distinct tiles that states hold and `current` does not.
  std::uint64_t unique_bytes(const Document& current) const;

 private:
  // Takes a dropped state's document out of the account (when there is one).
  void forget(const HistoryState& s);
  // Counts `current`, the redo states and then the undo states newest first, keeping undo
  // states while the sum stays within `budget` (the newest always when `keep_newest`), and
  // drops the older ones; the number dropped.
  std::size_t drop_beyond(const Document& current, std::uint64_t budget, bool keep_newest);
};

}  // namespace brevanto
