// Opening a file: the one road from a file (or bytes already in memory) to a document,
// which File › Open's background job, Open As, Revert and the control server's open all
// take. It reads a native package in pieces and maps a large PSD or PNG rather than
// reading it whole, refuses a file whose pixels would pass the Memory usage preference
// from its header (a PSD's or PSB's with its layer records) before decoding, and turns the bytes into a document through the
// import front door (io/import.hpp). The open job runs it on a job thread; on the session
// thread the document then gets the colour open policy and joins the session.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/session/session.hpp"
#include "format/store/opened_file.hpp"

namespace brevanto {

namespace io {
struct ImportResult;
}
class JobCtx;

// Where an open gets its bytes.
struct OpenSource {
  struct Path {
    std::string path;
  };
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  // A file opened already: read through its descriptor, never through a path that could
  // name another file by the time it is read; `path` names it in messages.
  struct Descriptor {
    std::shared_ptr<const OpenedFile> file;
    std::string path;
  };
  std::variant<Path, Bytes, Descriptor> value;
};

// What the road takes from the preferences: the SVG group depth and the Memory usage
// preference in MiB; and whether a reader's failure is named ("{name}: {message}") for a
// command's answer, or left for the interface, which names the file itself.
struct OpenSettings {
  std::uint32_t svg_group_depth = 0;
  std::uint32_t memory_mib = 0;
  bool name_reader_failures = false;
};
OpenSettings open_settings(const Session& s);

// The road: the document of `source`, read as the header says, under `name` (whose
// extension picks the format where the bytes do not). Progress and cancellation go through
// `ctx` (a fresh JobCtx for a caller that waits). Refusals: the file's read failure
// ("{path}: {reason}"), the memory estimate ("{name}: opening it needs about {N} MiB, more
// than the memory limit of {M} MiB (Preferences › Performance › Memory usage (MB))"), a
// mapped file changed while it was read, the reader's message, Cancelled.
std::expected<io::ImportResult, EngineError> read_document(const OpenSource& source, const std::string& name,
                                                           const OpenSettings& settings, const JobCtx& ctx);
// Whether the road maps the file of `source` rather than reading it whole: a PSD, PSB or
// PNG of 8 MiB or more named by a path or a descriptor.
bool read_document_maps(const OpenSource& source);

// The colour open policy (engine/commands/color/open_policy.hpp): what it did to a
// just-opened document, as JSON. `own_profile`: the document's profile is the program's own
// development's (io::ImportResult::own_profile), kept without asking.
json::Value color_open_policy(Session& s, Document& doc, bool ignore_exif_profile_tag, bool own_profile = false);

// Starts the open job (outside dispatch) and returns the pending outcome with its id.
std::expected<Outcome, EngineError> start_open(Session& s, std::string_view name,
                                               OpenSource source);

}  // namespace brevanto
