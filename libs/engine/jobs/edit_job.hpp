// The edit job: a command computes a new version of the active document on a job thread,
// working on its own copy of a snapshot taken when the command ran, and the session
// commits that version as one undo step, exactly like an edit transaction. Should the
// document be edited or closed meanwhile, the result is discarded (jobs.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/jobs/jobs.hpp"
#include "engine/session/edit.hpp"

namespace brevanto {
namespace jobs {

// work(Document& copy, JobCtx&) -> std::expected<X, EngineError> runs on the job's thread
// (or inline with background jobs off) and must not touch the session;
// result(X) -> json::Value makes the command's answer on the session thread.
template <class W, class R>
CommandResult edit_job(Session& s, std::string_view label, W work, R result) {
  using Extra = typename std::invoke_result_t<W&, Document&, JobCtx&>::value_type;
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
        auto extra = w(*copy, ctx);
        if (!extra) return std::unexpected(std::move(extra.error()));
        return Triple{std::move(copy), active, std::move(*extra)};
      },
      [owned_label, r = std::move(result)](Session& s2, Triple t) mutable -> CommandResult {
        auto prepared = edit_detail::prepare_commit(s2, std::move(*t.doc), t.active);
        if (!prepared) return std::unexpected(std::move(prepared.error()));
        edit_detail::commit(s2, std::move(*prepared), owned_label);
        return r(std::move(t.extra));
      });
}

}  // namespace jobs
}  // namespace brevanto
