// The crash-recovery services as the editor reaches them: the host owns the recovery
// store (the shell's services/recovery.hpp builds them over the data folder's "Recovery"
// folder) and the editor's autosave tracker and recovery start call only these. Every
// member is called on the main thread; a listed entry's loader may run on any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;

// Reads one entry's recovery data, once; may run on any thread.
using RecoveryLoader = std::function<std::expected<Document, EngineError>()>;

// One crash-recovery entry waiting to be reopened: its key in the recovery store, the
// document's name and file when it was autosaved, and the one-shot reader of its data.
struct Recoverable {
  std::string key;
  std::string name;
  std::optional<std::string> path;  // none for a document never saved
  RecoveryLoader loader;
};

// A finished autosave: (document id, revision, success or the failure's text).
using AutosaveResult = std::tuple<std::uint64_t, std::uint64_t, std::expected<void, std::string>>;

struct RecoveryServices {
  // Queues an autosave of the document at a revision with its file; an error text, or
  // nothing.
  std::function<std::optional<std::string>(std::shared_ptr<const Document> doc, std::uint64_t revision,
                                           std::optional<std::string> path)>
      autosave;
  // The autosaves finished since the last call.
  std::function<std::vector<AutosaveResult>()> take_autosaves;
  // Stops the document's autosaves and removes its entry: the removal's error text, or
  // nothing (an entry that could not be removed is removed again by retry_discards).
  std::function<std::optional<std::string>(std::uint64_t doc_id)> discard_autosave;
  // The entries earlier runs left, in the store's order.
  std::function<std::vector<Recoverable>()> list_recoverable;
  // Later autosaves of the open document go into the entry it was restored from.
  std::function<void(std::uint64_t doc_id, std::string_view key)> adopt_recovery;
  // Removes again what discards could not remove; the texts of those that still fail.
  std::function<std::vector<std::string>()> retry_discards;
};

}  // namespace brevanto
