// Reopening a crash-recovery entry in the background: a job thread runs the entry's
// loader, and on the session thread the document joins the session as an unsaved
// document behind the one that was active. The job is listed, shows its progress and can
// be cancelled like a command's job, under the command id "file.recover".
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine/session/recovery_services.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

// The loader of the bundle folder of a recovery entry.
RecoveryLoader bundle_loader(std::filesystem::path bundle);

// Starts the job labelled `label` that loads with `loader` and, when it arrives, adds the
// document with `path` as its file: active for a moment, then behind the document that
// was active (which becomes active again), counted as modified (saved revision 0,
// revision 1). The job's result is {"documentId", "revision", "firstDocument"}. The job
// runs in the background whatever the session's setting for the current call. Fails with
// the job runner's refusal.
std::expected<JobId, EngineError> start_recovery(Session& s, const std::string& label,
                                                 std::optional<std::string> path,
                                                 RecoveryLoader loader);

}  // namespace brevanto
