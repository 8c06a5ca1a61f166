// Opening a file in the background: a job thread reads the file (or takes bytes already
// in memory) and turns it into a document through the import front door (io/import.hpp);
// on the session thread the document gets the colour open policy and joins the session.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// The colour open policy (engine/commands/color/open_policy.hpp): what it did to a
// just-opened document, as JSON. `own_profile`: the document's profile is the program's own
// development's (io::ImportResult::own_profile), kept without asking.
json::Value color_open_policy(Session& s, Document& doc, bool ignore_exif_profile_tag, bool own_profile = false);

// Starts the open job (outside dispatch) and returns the pending outcome with its id.
std::expected<Outcome, EngineError> start_open(Session& s, std::string_view name,
                                               OpenSource source);

}  // namespace brevanto
