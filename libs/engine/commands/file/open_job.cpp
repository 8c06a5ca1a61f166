#include "engine/commands/file/open_job.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

#include "base/thread.hpp"
#include "doc/model/document.hpp"
#include "engine/model/color_state.hpp"
#include "engine/commands/color/open_policy.hpp"
#include "engine/jobs/jobs.hpp"
#include "format/store/atomic_file.hpp"
#include "io/import.hpp"
#include "io/native/native_file.hpp"

namespace brevanto {

namespace {

// PSD and PNG files from this size on are mapped for the open instead of read whole (below
// it the file's bytes beside the document cost little).
constexpr std::uintmax_t kMapFrom = std::uintmax_t{8} << 20;

// The files the open maps when they are large: PSD and PSB, whose channel data, and PNG,
// whose image data the readers decode straight into the document and give back.
bool mapped_kind(std::span<const std::uint8_t> head) {
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return (head.size() >= 4 && std::equal(head.begin(), head.begin() + 4, "8BPS")) ||
         (head.size() >= 8 && std::equal(head.begin(), head.begin() + 8, kPng));
}

// The reason a read failed as the open job words it: the system's own text for its error
// codes, the reader's message otherwise.
std::string read_failure(const IoError& e) {
  return e.os_code() != 0 ? system_error_text(e.os_code()) : e.message();
}

// The whole file: one buffer of the file's length, not zero-filled first, read in pieces
// of at most kReadChunk (64 MiB) bytes; it grows only when the file turns out longer than
// it said.
std::expected<FileBytes, std::string> read_whole(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return std::unexpected(std::string("file name contained an unexpected NUL byte"));
  auto bytes = read_file_unfilled(path, kReadChunk);
  if (!bytes) return std::unexpected(read_failure(bytes.error()));
  return std::move(*bytes);
}

}  // namespace

// Called, where a test defines it, once a PSD or PNG is mapped and before it is decoded (a
// test shortens the file there); absent from the program.
extern "C" void brevanto_test_psd_mapped(const char* path) __attribute__((weak));

json::Value color_open_policy(Session& s, Document& doc, bool ignore_exif_profile_tag, bool own_profile) {
  if (own_profile) return color_cmds::own_profile_report(*s.color, doc, ignore_exif_profile_tag);
  return color_cmds::open_policy(*s.color, doc, ignore_exif_profile_tag);
}

OpenSettings open_settings(const Session& s) { return {s.pref_svg_group_depth(), s.pref_memory_usage_mb()}; }

namespace {

// Where the road reads `source` from, when it is a file, and how its messages name it. A
// descriptor is read through the system's link to the open file itself (which names that
// file, whatever its path names by now), so the readers by path serve it too.
struct RoadFile {
  std::string path, shown;
};
std::expected<std::optional<RoadFile>, EngineError> road_file(const OpenSource& source) {
  if (const auto* p = std::get_if<OpenSource::Path>(&source.value)) return RoadFile{p->path, p->path};
  if (const auto* d = std::get_if<OpenSource::Descriptor>(&source.value)) {
    if (!d->file || d->file->fd() < 0) return std::unexpected(EngineError::failed(d->path + ": the file is not open"));
    return RoadFile{"/proc/self/fd/" + std::to_string(d->file->fd()), d->path};
  }
  return std::nullopt;
}

bool road_maps(const std::optional<RoadFile>& file) {
  if (!file || file->path.find('\0') != std::string::npos) return false;
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(file->path, size_error);
  if (size_error || size < kMapFrom) return false;
  auto head = read_file_head(file->path, 8, kReadChunk);
  return head && mapped_kind(*head);
}

}  // namespace

bool read_document_maps(const OpenSource& source) {
  auto file = road_file(source);
  return file && road_maps(*file);
}

std::expected<io::ImportResult, EngineError> read_document(const OpenSource& source, const std::string& name,
                                                           const OpenSettings& settings, const JobCtx& ctx) {
  ctx.progress("Reading", 0.0f);
  auto located = road_file(source);
  if (!located) return std::unexpected(std::move(located.error()));
  const std::optional<RoadFile>& file = *located;
  const std::optional<std::string> path = file ? std::optional(file->path) : std::nullopt;
  const std::optional<std::string> shown = file ? std::optional(file->shown) : std::nullopt;
  FileBytes read;
  std::span<const std::uint8_t> bytes;
  const bool named = path && path->find('\0') == std::string::npos;
  // A native package is read in pieces, each object decoded as it is read, so that the
  // whole file is never held beside the document's pixels.
  if (named && std::holds_alternative<OpenSource::Path>(source.value)) {
    auto head = read_file_head(*path, io::native::kPiecesHead, kReadChunk);
    if (head && io::native::reads_in_pieces(*head)) {
      ctx.progress("Decoding", 0.02f);
      auto result = io::native::import_file(*path);
      if (!result && settings.name_reader_failures)
        return std::unexpected(EngineError::failed(name + ": " + result.error().message()));
      if (!result) return std::unexpected(EngineError::failed(result.error().message()));
      if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
      ctx.progress("Decoding", 1.0f);
      return std::move(*result);
    }
  }
  // A large PSD or PNG is mapped rather than read: the reader decodes its channel or
  // image data straight from the file's pages into the document and gives each stretch
  // back once decoded, so that the file is never held beside the document's pixels.
  MappedFile mapped;
  const bool map = road_maps(file);
  if (path && map) {
    auto m = MappedFile::open(*path);
    if (!m) return std::unexpected(EngineError::failed(*shown + ": " + read_failure(m.error())));
    mapped = std::move(*m);
    bytes = mapped.bytes();
    if (brevanto_test_psd_mapped != nullptr) brevanto_test_psd_mapped(path->c_str());
  } else if (path) {
    auto r = read_whole(*path);
    if (!r) return std::unexpected(EngineError::failed(*shown + ": " + r.error()));
    read = std::move(*r);
    bytes = read.bytes();
  } else {
    const auto& shared = std::get<OpenSource::Bytes>(source.value);
    if (shared) bytes = *shared;
  }
  if (ctx.is_cancelled()) return std::unexpected(EngineError::cancelled());
  // A file that would pass the memory limit is refused from its header (and a PSD's layer
  // records), before decoding.
  if (auto refusal = io::open_memory_refusal(name, bytes, settings.memory_mib))
    return std::unexpected(EngineError::failed(std::move(*refusal)));
  ctx.progress("Decoding", 0.02f);
  auto result = ctx.stage("", 0.02f, 1.0f, [&](const InterruptCheck& cancelled, const ProgressSink& progress) {
    io::ByteRelease done_with;
    if (map) done_with = [&mapped](std::span<const std::uint8_t> part) { mapped.release(part); };
    return io::import(name, bytes,
                      io::ImportOptions{.svg_group_depth = settings.svg_group_depth,
                                        .interrupt = Interrupt{cancelled, progress},
                                        .done_with = std::move(done_with)});
  });
  // A mapped file shortened by another program while it was read: what was read past
  // its new end was zeros, so whatever the reader made of it is refused.
  if (map && mapped.changed())
    return std::unexpected(EngineError::failed(*shown + ": the file changed while it was being read"));
  if (!result) {
    if (result.error().kind == io::IoError::Kind::Cancelled) return std::unexpected(EngineError::cancelled());
    if (settings.name_reader_failures) return std::unexpected(EngineError::failed(name + ": " + result.error().message()));
    return std::unexpected(EngineError::failed(result.error().message()));
  }
  return std::move(*result);
}

std::expected<Outcome, EngineError> start_open(Session& s, std::string_view name,
                                               OpenSource source) {
  const std::string label = "Opening " + std::string(name);
  json::Value params(json::Object{{"name", json::Value(name)}});
  const OpenSettings settings = open_settings(s);
  std::string owned_name(name);

  auto work = [source = std::move(source), owned_name, settings](JobCtx& ctx)
      -> std::expected<io::ImportResult, EngineError> { return read_document(source, owned_name, settings, ctx); };
  auto apply = [owned_name](Session& s2, io::ImportResult r) -> CommandResult {
    // The document is named by the file it was opened from, as an open by path names it: a
    // native file keeps the name its document had when saved (the file it was imported
    // from, "work.psd"), which is not the file now open.
    r.document.name = owned_name;
    json::Value color = color_open_policy(s2, r.document, s2.pref_ignore_exif_profile_tag(), r.own_profile);
    const std::size_t at = s2.add_document(std::move(r.document));
    // A file read from a format that cannot be written back never becomes the document's
    // own file.
    s2.docs[at].opened_as_copy = r.import_only;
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
  std::optional<Running> job = std::exchange(s.jobs->pending, std::nullopt);
  if (!started) {
    if (job) job->ctx.cancel();
    return std::unexpected(std::move(started.error()));
  }
  job->command = "file.open";
  job->params = std::move(params);
  job->recordable = false;
  const JobId id = job->id;
  s.jobs->running.push_back(std::move(*job));
  return Outcome{id, json::Value()};
}

}  // namespace brevanto
