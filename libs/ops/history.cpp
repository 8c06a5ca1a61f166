#include "ops/history.hpp"

#include <algorithm>
#include <limits>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {
namespace {

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? kU64Max : r;
}

}  // namespace

History History::create(const Document& document) {
  History h;
  if (!document.layers.empty()) {
    const LayerId top = document.layers.back().id;  // the root list runs bottom to top
    h.current_selection.active_layer = top;
    h.current_selection.selected_layers = {top};
  }
  return h;
}

void History::forget(const HistoryState& s) {
  if (account && s.document) account->remove(*s.document);
}

std::shared_ptr<const Document> History::record(std::string label, std::shared_ptr<const Document> previous,
                                                LayerSelection selection) {
  if (max_bytes == 0) account.reset();

  // With the history full, the oldest state leaves as `previous` enters, and the account
  // takes both in one pass over the tiles in which they differ.
  std::optional<HistoryState> dropped;
  if (previous && !undo_.empty() && undo_.size() >= std::max<std::uint64_t>(max_states, 1)) {
    dropped = std::move(undo_.front());
    undo_.pop_front();
  }
  if (account && previous) {
    if (dropped && dropped->document)
      account->replace(*previous, *dropped->document);
    else
      account->add(*previous);
  }

  undo_.push_back(
      HistoryState{std::move(current_selection), std::move(current_label), std::move(previous)});
  current_label = std::move(label);
  current_selection = std::move(selection);

  clear_redo();

  enforce_state_limit();
  return dropped ? std::move(dropped->document) : nullptr;
}

std::size_t History::enforce_state_limit() {
  // A limit of 0 would drop the step just recorded and leave nothing to undo; the
  // session floors the preference at 1, and so does this loop for any other caller.
  const std::uint64_t limit = std::max<std::uint64_t>(max_states, 1);
  std::size_t dropped = 0;
  while (undo_.size() > limit) {
    forget(undo_.front());
    undo_.pop_front();
    ++dropped;
  }
  return dropped;
}

std::optional<History::Restored> History::undo(std::shared_ptr<const Document> current) {
  if (undo_.empty()) return std::nullopt;
  HistoryState back = std::move(undo_.back());
  undo_.pop_back();
  if (account) {
    if (back.document && current)
      account->replace(*current, *back.document);
    else if (back.document)
      account->remove(*back.document);
    else if (current)
      account->add(*current);
  }
  redo_.push_back(
      HistoryState{std::move(current_selection), std::move(current_label), std::move(current)});
  current_label = std::move(back.label);
  current_selection = back.selection;
  return Restored{std::move(back.document), std::move(back.selection)};
}

std::optional<History::Restored> History::redo(std::shared_ptr<const Document> current) {
  if (redo_.empty()) return std::nullopt;
  HistoryState next = std::move(redo_.back());
  redo_.pop_back();
  if (account) {
    if (next.document && current)
      account->replace(*current, *next.document);
    else if (next.document)
      account->remove(*next.document);
    else if (current)
      account->add(*current);
  }
  // No state limit here: undo and redo only move states between the two sides.
  undo_.push_back(
      HistoryState{std::move(current_selection), std::move(current_label), std::move(current)});
  current_label = std::move(next.label);
  current_selection = next.selection;
  return Restored{std::move(next.document), std::move(next.selection)};
}

std::size_t History::trim(const Document& current) {
  if (max_bytes == 0 || undo_.size() < 2) return 0;

  if (!account) {
    account.emplace();
    for (const HistoryState& s : undo_)
      if (s.document) account->add(*s.document);
    for (const HistoryState& s : redo_)
      if (s.document) account->add(*s.document);
  }

  // The running total answers the common case without walking the states.
  const tiles::u128 budget = max_bytes;
  if (account->fits_with(current, budget)) return 0;

  // Over budget: count from scratch, newest first, what the current document, the redo
  // side and the newest undo states need, and keep undo states while they fit.
  return drop_beyond(current, max_bytes, true);
}

std::size_t History::drop_beyond(const Document& current, std::uint64_t budget, bool keep_newest) {
  TileIdentitySet seen;
  std::uint64_t used = tile_bytes(current, seen);
  for (auto it = redo_.rbegin(); it != redo_.rend(); ++it)
    if (it->document) used = add_sat(used, tile_bytes(*it->document, seen));

  std::size_t kept = 0;
  for (auto it = undo_.rbegin(); it != undo_.rend(); ++it) {
    const std::uint64_t own = it->document ? tile_bytes(*it->document, seen) : 0;
    const std::uint64_t candidate = add_sat(used, own);
    if ((kept > 0 || !keep_newest) && candidate > budget) break;
    ++kept;  // with keep_newest, the newest undo state is always kept
    used = candidate;
  }

  const std::size_t dropped = undo_.size() - kept;
  for (std::size_t i = 0; i < dropped; ++i) {
    forget(undo_.front());
    undo_.pop_front();
  }
  return dropped;
}

std::uint64_t History::bytes_without_undo(const Document& current) const {
  TileIdentitySet seen;
  std::uint64_t used = tile_bytes(current, seen);
  for (const HistoryState& s : redo_)
    if (s.document) used = add_sat(used, tile_bytes(*s.document, seen));
  return used;
}

std::size_t History::shrink_to(const Document& current, std::uint64_t budget) {
  if (pixel_bytes(current) <= budget) return 0;
  return drop_beyond(current, budget, false);
}

bool History::purge_last() {
  clear_redo();
  if (undo_.empty()) return false;
  forget(undo_.back());
  undo_.pop_back();
  return true;
}

void History::clear_redo() {
  for (const HistoryState& s : redo_) forget(s);
  redo_.clear();
}

void History::clear() {
  undo_.clear();
  redo_.clear();
  account.reset();
}

std::vector<std::string> History::entries() const {
  std::vector<std::string> out;
  out.reserve(undo_.size() + 1);
  for (const HistoryState& s : undo_) out.push_back(s.label);
  out.push_back(current_label);
  return out;
}

std::shared_ptr<const Document> History::state(std::size_t index) const {
  if (index >= undo_.size()) return nullptr;
  return undo_[index].document;
}

std::uint64_t History::pixel_bytes(const Document& current) const {
  if (account) {
    const tiles::u128 all = account->bytes_with(current);
    return all > kU64Max ? kU64Max : static_cast<std::uint64_t>(all);
  }
  TileIdentitySet seen;
  std::uint64_t sum = tile_bytes(current, seen);
  for (const HistoryState& s : undo_)
    if (s.document) sum = add_sat(sum, tile_bytes(*s.document, seen));
  for (const HistoryState& s : redo_)
    if (s.document) sum = add_sat(sum, tile_bytes(*s.document, seen));
  return sum;
}

std::uint64_t History::unique_bytes(const Document& current) const {
  TileIdentitySet seen;
  tile_bytes(current, seen);  // only marks the current document's tiles as seen
  std::uint64_t sum = 0;
  for (const HistoryState& s : undo_)
    if (s.document) sum = add_sat(sum, tile_bytes(*s.document, seen));
  for (const HistoryState& s : redo_)
    if (s.document) sum = add_sat(sum, tile_bytes(*s.document, seen));
  return sum;
}

}  // namespace brevanto
