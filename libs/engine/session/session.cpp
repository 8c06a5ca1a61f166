/*
 * Keeps the open documents and the position of the active one consistent as documents are added,
 * switched, moved and closed. The active document is stored as an index into docs, so code that
 * shifts entries has to repair it: a move finds it again by document id, a close adjusts it by
 * arithmetic. Layer selection and the active-layer lookup go through active_state, which turns
 * that index into a pointer or null. The history limits of a new document come from the
 * preferences that the constructor fills.
 */
#include "engine/session/session.hpp"

#include <algorithm>
#include <utility>

#include "base/block_pool.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/prefs/preferences.hpp"

namespace brevanto {

Session::Session(HostServices host_services)
    : host(std::move(host_services)), jobs(std::make_unique<Jobs>()) {
  prefs.emplace(prefs::Preferences::default_());
  color.emplace();
}

// Jobs' destructor asks every running job to stop and waits for none of them.
Session::~Session() = default;

std::uint32_t Session::pref_history_states() const { return prefs->performance.history_states; }
std::uint32_t Session::pref_memory_usage_mb() const { return prefs->performance.memory_usage_mb; }
std::uint32_t Session::pref_svg_group_depth() const {
  return prefs->file_handling.rasterize_svg_groups_deeper_than;
}
bool Session::pref_ignore_exif_profile_tag() const {
  return prefs->file_handling.ignore_exif_profile_tag;
}

// Null also when the stored index is past the end. The pointer refers to an element of docs, so
// adding, moving or closing a document can leave it dangling.
DocState* Session::active_state() {
  return active && *active < docs.size() ? &docs[*active] : nullptr;
}
const DocState* Session::active_state() const {
  return active && *active < docs.size() ? &docs[*active] : nullptr;
}

std::size_t Session::add_document(Document document, std::optional<std::string> path) {
  for (std::size_t i = 0; i < docs.size();) {
    if (docs[i].doc->id == document.id) {
      document.id = DocId::next();
      // The fresh id has to be compared with the documents already passed too, so the scan starts
      // over.
      i = 0;
    } else {
      ++i;
    }
  }
  DocState state = DocState::create(std::move(document), std::move(path));
  // A preference of 0 still gives the history room for one state.
  state.history.max_states = std::max<std::uint32_t>(pref_history_states(), 1);
  // Widened to 64 bits before multiplying: 4096 MB is 4,294,967,296 bytes, which would wrap to 0
  // in 32 bits.
  state.history.max_bytes = std::uint64_t{pref_memory_usage_mb()} * 1'048'576;
  docs.push_back(std::move(state));
  active = docs.size() - 1;
  return *active;
}

bool Session::set_active(std::size_t index) {
  if (index >= docs.size()) return false;
  active = index;
  const bool mask = docs[index].channel_view.target == ChannelView::Target::LayerMask;
  if (mask != tool.mask_colors) {
    std::swap(tool.foreground, tool.stored_foreground);
    std::swap(tool.background, tool.stored_background);
    // Set together with the swap, so activating another document of the same class leaves the
    // colours alone instead of swapping them back.
    tool.mask_colors = mask;
  }
  return true;
}

std::expected<void, EngineError> Session::select_layer(LayerId id) {
  DocState* st = active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (st->doc->layer(id) == nullptr) return std::unexpected(EngineError::no_such_layer(id));
  st->active_layer = id;
  st->selected = {id};
  st->anchor_layer = id;
  st->selection_changed();
  return {};
}

std::optional<std::size_t> Session::move_document(std::size_t from, std::size_t to) {
  if (from >= docs.size()) return std::nullopt;
  std::optional<DocId> active_id;
  if (const DocState* st = active_state()) active_id = st->doc->id;
  DocState moved = std::move(docs[from]);
  docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` counts positions after the removal: with three documents, moving 0 to 2 leaves two,
  // inserts at 2 and so ends last; a `to` of 9 gives the same.
  const std::size_t at = std::min(to, docs.size());
  docs.insert(docs.begin() + static_cast<std::ptrdiff_t>(at), std::move(moved));
  active.reset();
  if (active_id)
    for (std::size_t i = 0; i < docs.size(); ++i)
      if (docs[i].doc->id == *active_id) active = i;
  return at;
}

std::expected<std::optional<DocState>, EngineError> Session::close(std::size_t index,
                                                                  bool discard_child_edits) {
  // A bad index is a success holding no state, not an error.
  if (index >= docs.size()) return std::optional<DocState>{};
  const DocId id = docs[index].doc->id;
  // The families' own steps first (an Edit Contents child goes back into its smart
  // object); one that fails keeps the document open.
  for (const commands::FamilyHooks* hooks : registry().hooks)
    if (hooks->before_close != nullptr)
      if (auto kept = hooks->before_close(*this, index, discard_child_edits); !kept)
        return std::unexpected(std::move(kept.error()));
  std::vector<JobId> bound;
  for (const JobInfo& j : job_list())
    if (j.document == id) bound.push_back(j.id);
  for (JobId j : bound) cancel_job(j);
  if (subject_cache_doc == id) {
    subject_cache.reset();
    subject_cache_doc.reset();
  }
  DocState removed = std::move(docs[index]);
  docs.erase(docs.begin() + static_cast<std::ptrdiff_t>(index));
  // The large blocks kept for repeated operations go back to the system with the document
  // they served.
  (void)block_pool::purge();
  const std::size_t n = docs.size();
  if (n == 0) {
    // `n` is the count after the removal. Closing the active document 2 of three gives min(2, 1) =
    // 1, its left neighbour; closing 0 while 2 is active shifts the index to 1. An active index
    // below the closed one stays.
    active.reset();
  } else if (!active || *active == index) {
    active = std::min(index, n - 1);
  } else if (*active > index) {
    active = *active - 1;
  }
  return std::optional<DocState>(std::move(removed));
}

std::expected<const Layer*, std::string_view> active_layer_of(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(std::string_view("no document open"));
  // An active id whose layer is no longer in the document yields null here and is reported like
  // having no active layer.
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::unexpected(std::string_view("no active layer"));
  return l;
}

}  // namespace brevanto
