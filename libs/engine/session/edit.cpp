#include "engine/session/edit.hpp"

#include <atomic>
#include <cmath>
#include <new>

#include "base/numeric.hpp"
#include "base/sanitizers.hpp"
#include "doc/model/document_equal.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/jobs/jobs.hpp"

namespace brevanto {
namespace edit_detail {

std::optional<EngineError> job_refusal(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::nullopt;
  auto job = s.job_on(st->doc->id);
  if (!job) return std::nullopt;
  const std::string reason = "“" + job->label +
                             "” is still running on this document; wait for it to finish or "
                             "cancel it (Esc)";
  if (!s.running_command().empty())
    return EngineError::not_available(s.running_command(), reason);
  return EngineError::failed(reason);
}

namespace {

// The deleter of the documents commits install. A document made here by `new Document` is
// not a const object, so once the history hands it back as its only holder, its storage
// may be written again; a document made anywhere else never is.
struct CommittedDocument {
  void operator()(const Document* d) const noexcept { delete d; }
};

// The working copy of `doc`: the spare copy when it was made of this very document (the
// weak reference keeps its owner alive, so no other document can take its place), else a
// copy written into the spare's storage, else a new copy.
Document working_copy(DocState& st, const std::shared_ptr<const Document>& doc) {
  if (!st.spare_copy) return Document(*doc);
  SpareCopy& spare = *st.spare_copy;
  const bool same = !spare.of.owner_before(doc) && !doc.owner_before(spare.of);
  Document out = std::move(spare.copy);
  st.spare_copy.reset();
  if (!same) out = *doc;
  return out;
}

// Makes the next edit's working copy in the storage of `dropped`, the state that left the
// full history: rather than freeing its hundreds of records long out of the cache and
// allocating as many for the next copy, the current document is copied into them now
// (layer records, tile maps and their nodes written over in place). Only a document that
// commit made and that no one else holds is written, and it is gone before this returns:
// the weak references to documents that others keep (the interface's caches, a job's
// document) are compared or locked on the session's thread, which is running this. Any
// other state is released as before.
void make_spare_copy(DocState& st, std::shared_ptr<const Document> dropped) {
#if defined(BREVANTO_THREAD_SANITIZER)
  // ThreadSanitizer does not model the fence below; under it every such state is freed.
  (void)st;
  dropped.reset();
#else
  if (dropped.use_count() != 1 || std::get_deleter<CommittedDocument>(dropped) == nullptr) return;
  // A count of 1 cannot rise under us (only holders reach the document). The acquire fence
  // orders the writes below after the reads of a holder on another thread whose release
  // brought the count down to 1, as a shared record's copy on write does.
  std::atomic_thread_fence(std::memory_order_acquire);
  try {
    if (!st.spare_copy) st.spare_copy.emplace();
    st.spare_copy->copy = std::move(const_cast<Document&>(*dropped));
    dropped.reset();
    st.spare_copy->copy = *st.doc;
    st.spare_copy->of = st.doc;
  } catch (const std::bad_alloc&) {
    // The edit is committed already; without memory for the copy the next edit makes its own.
    st.spare_copy.reset();
  }
#endif
}

}  // namespace

std::expected<Prepared, EngineError> prepare(Session& s) {
  const std::optional<std::uint32_t> restriction = s.color_restriction;
  const std::optional<Affine> transform = std::exchange(s.sampler_transform, std::nullopt);
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  if (auto refused = job_refusal(s)) return std::unexpected(std::move(*refused));
  Prepared p{st->doc, LayerSelection{st->active_layer, st->selected}, working_copy(*st, st->doc),
             st->active_layer, restriction, transform};
  return p;
}

std::expected<Prepared, EngineError> prepare_commit(Session& s, Document doc,
                                                    std::optional<LayerId> active) {
  const std::optional<std::uint32_t> restriction = s.color_restriction;
  const std::optional<Affine> transform = std::exchange(s.sampler_transform, std::nullopt);
  DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  return Prepared{st->doc, LayerSelection{st->active_layer, st->selected}, std::move(doc),
                  active, restriction, transform};
}

namespace {

bool sampler_inside(const std::pair<double, double>& p, const Document& doc) {
  // floor(v) within the 32-bit range (NaN: 0), as the sampler test reads coordinates.
  const std::int64_t x = sat_i32(std::floor(p.first)), y = sat_i32(std::floor(p.second));
  return x >= 0 && y >= 0 && x < std::int64_t{doc.width} && y < std::int64_t{doc.height};
}

}  // namespace

void in_unchanged_case(Session& s, commands::UnchangedCase c) {
  if (s.unchanged_case == c) s.step_when_unchanged = true;
}

void commit(Session& s, Prepared p, std::string_view label) {
  DocState& st = *s.active_state();
  if (p.restriction && p.active)
    channel_cmds::restrict_to_color(*p.previous, p.copy, *p.active, *p.restriction);
  st.doc = std::shared_ptr<const Document>(new Document(std::move(p.copy)), CommittedDocument{});
  st.active_layer = p.active;
  fix_selection(st);
  channel_cmds::fix_view(st);
  const Document& now = *st.doc;
  // Colour samplers follow the canvas.
  const std::size_t before = st.samplers.size();
  if (p.sampler_transform) {
    const auto& m = p.sampler_transform->m;
    for (auto& pt : st.samplers)
      pt = {m[0] * pt.first + m[2] * pt.second + m[4], m[1] * pt.first + m[3] * pt.second + m[5]};
    std::erase_if(st.samplers, [&](const auto& pt) { return !sampler_inside(pt, now); });
  } else if (now.width != p.previous->width || now.height != p.previous->height) {
    std::erase_if(st.samplers, [&](const auto& pt) { return !sampler_inside(pt, now); });
  }
  s.samplers_removed += before - st.samplers.size();
  const bool unchanged = layer_multi_cmds::same_pixels(*p.previous, now);
  LayerSelection selection{st.active_layer, st.selected};
  // An edit that leaves the document and its layer selection as they were records no
  // step: the document it replaced stays installed (the very value, so a saved document
  // stays clean), with no revision and no damage. Only a command whose rules record a
  // step whatever the outcome (kStepWhenUnchanged) records one. Tiles written again with
  // the same bytes count as unchanged, so the comparison is by value, not by render
  // equivalence (which asks for the very same tiles).
  if (!s.step_when_unchanged && selection == p.previous_selection && documents_equal(*p.previous, now)) {
    st.doc = std::move(p.previous);
    // A run under a coalesce key that merged nothing keeps the run going; one that would
    // have begun a step of its own begins none, so a later edit under the key does.
    const bool merge = s.coalesce && st.last_coalesce && *s.coalesce == *st.last_coalesce &&
                       !st.history.undo_.empty();
    if (!merge) st.last_coalesce.reset();
    st.damage = Damage::nothing();
    s.last_edit_unchanged = true;
    return;
  }
  s.last_edit_unchanged = false;
  const bool merge = s.coalesce && st.last_coalesce && *s.coalesce == *st.last_coalesce &&
                     !st.history.undo_.empty();
  if (merge) {
    st.history.current_selection = std::move(selection);
  } else {
    st.history.current_selection = std::move(p.previous_selection);
    std::shared_ptr<const Document> dropped =
        st.history.record(std::string(label), std::move(p.previous), std::move(selection));
    if (dropped) make_spare_copy(st, std::move(dropped));
    st.history.trim(now);
  }
  st.last_coalesce = s.coalesce;
  ++st.revision;
  if (unchanged) {
    st.damage = Damage::nothing();
  } else {
    st.damage = Damage::whole_document();
    s.subject_cache.reset();
    s.subject_cache_doc.reset();
  }
}

}  // namespace edit_detail

namespace {

enum class Move { Undo, Redo };

bool step_history(Session& s, Move move) {
  DocState* st = s.active_state();
  if (st == nullptr) return false;
  if (s.job_on(st->doc->id)) return false;
  st->last_coalesce.reset();
  st->spare_copy.reset();
  std::shared_ptr<const Document> current = st->doc;
  auto restored = move == Move::Undo ? st->history.undo(current) : st->history.redo(current);
  if (!restored) return false;
  std::shared_ptr<const Document> doc = std::move(restored->first);
  // Undo and redo never change a document's name.
  if (doc->name != current->name) {
    Document renamed(*doc);
    renamed.name = current->name;
    doc = std::make_shared<const Document>(std::move(renamed));
  }
  // What changed between the state restored and the state left, always taken from the
  // older of the two to the newer; no layer counts as inserted.
  const Document& older = move == Move::Undo ? *doc : *current;
  const Document& newer = move == Move::Undo ? *current : *doc;
  const Damage damage = Damage::of(layer_multi_cmds::damage_between(older, newer, false));
  st->doc = std::move(doc);
  restore_target(*st, std::move(restored->second));
  ++st->revision;
  // Back at the state that was saved: the document is clean again.
  if (const auto saved = st->saved_doc.lock(); saved && saved == st->doc) st->saved_revision = st->revision;
  st->damage = damage;
  return true;
}

}  // namespace

bool Session::undo() { return step_history(*this, Move::Undo); }
bool Session::redo() { return step_history(*this, Move::Redo); }

}  // namespace brevanto
