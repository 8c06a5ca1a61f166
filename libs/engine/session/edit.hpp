// Session::edit: every change a command makes to a document is one edit transaction. The
// edit runs on a private copy of the active document (layers share their tiles, so the
// copy costs no pixels) with the active layer in a slot it may set; only when it
// succeeds is the copy swapped in, the selection and channel view repaired, one undo step
// recorded (or merged into the previous one by an equal "coalesce" key), the revision
// counted and the damage set. A failed edit leaves no trace. Once the history is full, the
// working copy of the next edit is made as an edit commits, in the storage of the undo
// state that just left (SpareCopy below).
//
// An edit of a document that a background job is working on is refused: the job's result
// would otherwise be thrown away when it arrives, whatever kind of command made the
// change.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

namespace edit_detail {

// A working copy made ahead: a copy of `of` (while that document lives) in storage that
// an undo state leaving a full history gave up. Layer records, tile maps and their nodes
// are written over in place instead of being freed cold and allocated again, and the next
// edit of that same document starts from it without copying.
struct SpareCopy {
  Document copy;
  std::weak_ptr<const Document> of;
};

// The previous values of the active document state and the working copy.
struct Prepared {
  std::shared_ptr<const Document> previous;
  LayerSelection previous_selection;
  Document copy;
  std::optional<LayerId> active;
  std::optional<std::uint32_t> restriction;
  std::optional<Affine> sampler_transform;
};

// The refusal of any change to the active document's value while a background job works
// on it (the job's result would be discarded when it arrives): NotAvailable for the
// running command, Failed outside a command; nothing when no job runs on it. Changes made
// outside an edit transaction (view settings stored in the document) check it too.
std::optional<EngineError> job_refusal(const Session& s);

// Steps 1 to 4: consumes the sampler transform; fails without an active document or
// while a job runs on it.
std::expected<Prepared, EngineError> prepare(Session& s);

// Steps 1 to 3 for a document computed elsewhere (an edit job's result): `doc` and
// `active` stand in for the working copy and the active-layer slot.
std::expected<Prepared, EngineError> prepare_commit(Session& s, Document doc,
                                                    std::optional<LayerId> active);

// The commit steps: installs `p.copy` (with `p.active`) in the active document and
// records the undo step under `label`.
void commit(Session& s, Prepared p, std::string_view label);

// Said by a run that knows it is in case `c`: when that is the case the running command's
// rule names, its edits (and the result of a job it starts after this) record their step
// even when the document comes out as it was. Any other case changes nothing.
void in_unchanged_case(Session& s, commands::UnchangedCase c);

}  // namespace edit_detail

template <class F>
auto Session::edit(std::string_view label, F&& f) {
  using Result = std::invoke_result_t<F&, Document&, std::optional<LayerId>&>;
  using R = typename Result::value_type;
  using Out = std::expected<R, EngineError>;
  auto prepared = edit_detail::prepare(*this);
  if (!prepared) return Out(std::unexpected(std::move(prepared.error())));
  Result r = f(prepared->copy, prepared->active);
  if (!r) return Out(std::unexpected(std::move(r.error())));
  edit_detail::commit(*this, std::move(*prepared), label);
  return Out(std::move(r));
}

}  // namespace brevanto
