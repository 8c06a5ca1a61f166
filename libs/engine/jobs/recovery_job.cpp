/*
 * Loads a recovered document in a job's work step and adds it to the session in the apply step.
 * Session documents change only in the apply step, so a load that fails or is cancelled leaves
 * them as they were. bundle_loader supplies one kind of loader, and start_recovery accepts any.
 */
#include "engine/jobs/recovery_job.hpp"

#include <utility>

#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"
#include "format/store/reader.hpp"

namespace brevanto {

// Nothing is read here: the path is kept by value and loaded when the loader is called, so a bad
// bundle shows up as the job's error.
RecoveryLoader bundle_loader(std::filesystem::path bundle) {
  return [bundle = std::move(bundle)]() -> std::expected<Document, EngineError> {
    auto doc = load_path_with(bundle, LoadLimits{});
    if (!doc) return std::unexpected(EngineError::failed(doc.error().message()));
    return std::move(*doc);
  };
}

std::expected<JobId, EngineError> start_recovery(Session& s, const std::string& label,
                                                 std::optional<std::string> path,
                                                 RecoveryLoader loader) {
  auto work = [loader = std::move(loader)](JobCtx& ctx) -> std::expected<Document, EngineError> {
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    ctx.progress("Loading recovery data", 0.0f);
    if (!loader) return std::unexpected(EngineError::failed("the entry has no loader"));
    std::expected<Document, EngineError> doc = loader();
    if (!doc) return doc;
    // Cancelled while loading: the document is dropped.
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    return doc;
  };
  auto apply = [path = std::move(path)](Session& s2, Document doc) mutable -> CommandResult {
    // Both are taken before add_document, which changes them.
    const std::optional<std::size_t> before = s2.active;
    const bool first = s2.docs.empty();
    const std::size_t at = s2.add_document(std::move(doc), std::move(path));
    DocState& d = s2.docs[at];
    // Unsaved changes: the recovered state is not what any file holds.
    d.saved_revision = 0;
    // With no saved document and revision 1 against saved revision 0, the document counts as
    // modified from the start.
    d.saved_doc.reset();
    d.revision = 1;
    const std::uint64_t id = d.doc->id.value;
    const std::uint64_t revision = d.revision;
    // With document 2 active and the new one at 3, this activates 2 again. If none was active, the
    // recovered document keeps its place; a failure to switch back is ignored.
    if (before && *before < s2.docs.size() && *before != at) (void)s2.set_active(*before);
    return json::Value(json::Object{{"documentId", json::Value(id)},
                                    {"revision", json::Value(revision)},
                                    {"firstDocument", json::Value(first)}});
  };
  // A job of its own whatever the current call allows.
  auto started = jobs::start_adopted(
      s, true, [&] { return jobs::run(s, label, false, std::move(work), std::move(apply)); }, "file.recover",
      json::Value(json::Object{}));
  if (!started) return std::unexpected(std::move(started.error()));
  if (!started->job) return std::unexpected(EngineError::failed("could not start a background job"));
  return *started->job;
}

}  // namespace brevanto
