// Opening a file in the background: a job thread reads the file (or takes bytes already
// in memory) and turns it into a document through the import front end; on the session
// thread the document gets the colour open policy and joins the session.
//
// The import front end lives above the engine; the application installs it at start-up
// with set_importer (tests install a fake).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "engine/jobs/job_ctx.hpp"
#include "engine/session/session.hpp"

namespace brevanto {

// Where the open job gets its bytes.
struct OpenSource {
  struct Path {
    std::string path;
  };
  using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;
  std::variant<Path, Bytes> value;
};

// What an import gives: the document, its warnings in order, and whether the source file
// must not become the document's own.
struct ImportResult {
  std::shared_ptr<Document> document;
  std::vector<std::string> warnings;
  bool opened_as_copy = false;
};

// An import's failure: `cancelled` when its interrupt check stopped it, else the message.
struct ImportError {
  bool cancelled = false;
  std::string message;
};

using Importer = std::function<std::expected<ImportResult, ImportError>(
    std::string_view name, const std::vector<std::uint8_t>& bytes, std::uint32_t svg_group_depth,
    const InterruptCheck& interrupt, const ProgressSink& progress)>;

// Installs the import front end (process-wide, at start-up, before any open job).
void set_importer(Importer importer);

// The colour open policy of the colour commands: what it did to a just-opened document,
// as JSON. Until the colour commands fill it in, it does nothing and answers {}.
json::Value color_open_policy(Session& s, Document& doc, bool ignore_exif_profile_tag);

// Starts the open job (outside dispatch) and returns the pending outcome with its id.
std::expected<Outcome, EngineError> start_open(Session& s, std::string_view name,
                                               OpenSource source);

// Reads a whole file in pieces of `piece` bytes; the error text is the system's.
std::expected<std::vector<std::uint8_t>, std::string> read_file_with(const std::string& path,
                                                                     std::size_t piece);

}  // namespace brevanto
