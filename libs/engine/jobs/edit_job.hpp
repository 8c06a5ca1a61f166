// The edit job: a command computes a new version of the active document on a job thread,
// working on its own copy of a snapshot taken when the command ran, and the session
// commits that version as one undo step, exactly like an edit transaction. Should the
// document be edited or closed meanwhile, the result is discarded (jobs.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"

namespace brevanto {
namespace jobs {

// work(Document& copy, JobCtx&) -> std::expected<X, EngineError> runs on the job's thread
// (or inline with background jobs off) and must not touch the session; a work that also
// takes the active-layer slot, work(Document&, std::optional<LayerId>& active, JobCtx&),
// may set the layer that is active once the step is committed, as an edit transaction may;
// before_commit(Session&, const X&) runs on the session thread just before the step is
// committed (to hand the commit what an edit transaction would have been given when the
// command ran, such as the colour samplers' transform); result(X) -> json::Value makes the
// command's answer on the session thread, once the step is committed; a result that takes
// the session, result(Session&, X), may also do there what the command does after its
// step (select the layer it made, record a command it ran).
namespace edit_job_detail {
template <class W>
struct WorkResult {
  using type = std::invoke_result_t<W&, Document&, JobCtx&>;
};
template <class W>
  requires std::is_invocable_v<W&, Document&, std::optional<LayerId>&, JobCtx&>
struct WorkResult<W> {
  using type = std::invoke_result_t<W&, Document&, std::optional<LayerId>&, JobCtx&>;
};
template <class W>
using Extra = typename WorkResult<W>::type::value_type;
}  // namespace edit_job_detail

template <class W, class B, class R>
CommandResult edit_job(Session& s, std::string_view label, W work, B before_commit, R result) {
  using Extra = edit_job_detail::Extra<W>;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  struct Triple {
    std::shared_ptr<Document> doc;
    std::optional<LayerId> active;
    Extra extra;
  };
  std::shared_ptr<const Document> snapshot = st->doc;
  const std::optional<LayerId> active = st->active_layer;
  std::string owned_label(label);
  return run(
      s, label, true,
      [snapshot = std::move(snapshot), active, w = std::move(work)](
          JobCtx& ctx) mutable -> std::expected<Triple, EngineError> {
        auto copy = std::make_shared<Document>(*snapshot);
        snapshot.reset();
        std::optional<LayerId> slot = active;
        auto extra = [&] {
          if constexpr (std::is_invocable_v<W&, Document&, std::optional<LayerId>&, JobCtx&>)
            return w(*copy, slot, ctx);
          else
            return w(*copy, ctx);
        }();
        if (!extra) return std::unexpected(std::move(extra.error()));
        return Triple{std::move(copy), slot, std::move(*extra)};
      },
      [owned_label, b = std::move(before_commit), r = std::move(result)](Session& s2,
                                                                         Triple t) mutable -> CommandResult {
        b(s2, std::as_const(t.extra));
        auto prepared = edit_detail::prepare_commit(s2, std::move(*t.doc), t.active);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        edit_detail::commit(s2, std::move(*prepared), owned_label);
        if constexpr (std::is_invocable_v<R&, Session&, Extra>)
          return r(s2, std::move(t.extra));
        else
          return r(std::move(t.extra));
      });
}

// The same with nothing to do before the commit.
template <class W, class R>
CommandResult edit_job(Session& s, std::string_view label, W work, R result) {
  using Extra = edit_job_detail::Extra<W>;
  return edit_job(s, label, std::move(work), [](Session&, const Extra&) {}, std::move(result));
}

}  // namespace jobs
}  // namespace brevanto
