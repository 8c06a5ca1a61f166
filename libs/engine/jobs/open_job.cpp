/*
 * Opens a file in two halves: a work step reads the bytes and decodes them with the installed
 * importer, then an apply step adds the document to the session. start_open takes what the work
 * needs from the session beforehand, so the work step itself never touches the Session. The job
 * that jobs::run leaves in the pending slot is then given its command id and parameters and moved
 * to the running list.
 */
#include "engine/jobs/open_job.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "base/thread.hpp"
#include "doc/model/document.hpp"
#include "engine/jobs/jobs.hpp"

namespace brevanto {

namespace {

constexpr std::size_t kReadPiece = 67'108'864;  // 64 MiB

// Built on first use, so set_importer works even during static initialisation. Job threads read it
// without a lock, so it must not be replaced while one may run.
Importer& importer_slot() {
  static Importer importer;
  return importer;
}


}  // namespace

void set_importer(Importer importer) { importer_slot() = std::move(importer); }

json::Value color_open_policy(Session&, Document&, bool) { return json::Value(json::Object{}); }

// A read of zero bytes counts as the end of the file, so `piece` must be above zero. With full
// reads, a 100 MiB file in 64 MiB pieces takes three: 64, 36, then 0.
std::expected<std::vector<std::uint8_t>, std::string> read_file_with(const std::string& path,
                                                                     std::size_t piece) {
  // c_str() would end at the NUL, so a name like "a", NUL, "b" would open the file "a".
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // Closes the descriptor on every way out; the error text is built from errno before this runs,
  // so close cannot disturb it.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  std::vector<std::uint8_t> out;
  try {
    // The size is only a hint for the reservation; the loop decides where the file ends.
    if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    for (;;) {
      const std::size_t at = out.size();
      out.resize(at + piece);
      const ssize_t n = ::read(fd, out.data() + at, piece);
      if (n < 0) {
        if (errno == EINTR) {
          // Drops the unfilled tail, so the next turn starts again at the end of the real data.
          out.resize(at);
          continue;
        }
        return std::unexpected(system_error_text(errno));
      }
      out.resize(at + static_cast<std::size_t>(n));
      if (n == 0) break;
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("out of memory while reading the file"));
  }
  return out;
}

std::expected<Outcome, EngineError> start_open(Session& s, std::string_view name,
                                               OpenSource source) {
  const std::string label = "Opening " + std::string(name);
  json::Value params(json::Object{{"name", json::Value(name)}});
  const std::uint32_t depth = s.pref_svg_group_depth();
  std::string owned_name(name);

  auto work = [source = std::move(source), owned_name, depth](JobCtx& ctx)
      -> std::expected<ImportResult, EngineError> {
    ctx.progress("Reading", 0.0f);
    std::vector<std::uint8_t> read;
    // Points at `read` or at the shared bytes, which the captured source keeps alive; a null share
    // counts as an empty file.
    const std::vector<std::uint8_t>* bytes = nullptr;
    if (const auto* p = std::get_if<OpenSource::Path>(&source.value)) {
      auto r = read_file_with(p->path, kReadPiece);
      if (!r) return std::unexpected(EngineError::failed(p->path + ": " + r.error()));
      read = std::move(*r);
      bytes = &read;
    } else {
      const auto& shared = std::get<OpenSource::Bytes>(source.value);
      static const std::vector<std::uint8_t> kEmpty;
      bytes = shared ? shared.get() : &kEmpty;
    }
    // Reading has no cancel check of its own, so a cancel during it takes effect here.
    if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
    ctx.progress("Decoding", 0.02f);
    const Importer& import = importer_slot();
    if (!import) return std::unexpected(EngineError::failed("no importer is installed"));
    auto result = ctx.stage("", 0.02f, 1.0f, [&](const InterruptCheck& interrupt,
                                                 const ProgressSink& progress) {
      return import(owned_name, *bytes, depth, interrupt, progress);
    });
    if (!result) {
      if (result.error().cancelled) return std::unexpected(EngineError::cancelled());
      return std::unexpected(EngineError::failed(result.error().message));
    }
    if (!result->document) return std::unexpected(EngineError::failed("the import gave no document"));
    return std::move(*result);
  };
  auto apply = [owned_name](Session& s2, ImportResult r) -> CommandResult {
    // Must come before the next line, which moves the document out of `r`.
    json::Value color = color_open_policy(s2, *r.document, s2.pref_ignore_exif_profile_tag());
    const std::size_t at = s2.add_document(std::move(*r.document));
    s2.docs[at].opened_as_copy = r.opened_as_copy;
    json::Array warnings;
    for (auto& w : r.warnings) warnings.emplace_back(std::move(w));
    return json::Value(json::Object{{"document", json::Value(at)},
                                    {"name", json::Value(owned_name)},
                                    {"warnings", json::Value(std::move(warnings))},
                                    {"color", std::move(color)}});
  };

  s.jobs->background = true;
  CommandResult started = jobs::run(s, label, false, std::move(work), std::move(apply));
  s.jobs->background = false;
  // Empties the pending slot even when the start failed, so no stale job stays in it.
  std::optional<Running> job = std::exchange(s.jobs->pending, std::nullopt);
  if (!started) {
    if (job) job->ctx.cancel();
    return std::unexpected(std::move(started.error()));
  }
  job->command = "file.open";
  job->params = std::move(params);
  job->recordable = false;
  // Read before the job is moved into the list.
  const JobId id = job->id;
  s.jobs->running.push_back(std::move(*job));
  return Outcome{id, json::Value()};
}

}  // namespace brevanto
