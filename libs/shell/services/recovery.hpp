// The crash-recovery services of the host: one recovery store on the data folder's
// "Recovery" folder, kept in a cell that each service borrows for the length of one call,
// and the listing of what earlier runs left there. They are the editor's only road to the
// store (engine/session/recovery_services.hpp).
//
//   autosave          busy: "crash recovery is busy"; no store: "no config directory";
//                     else the store's answer (its error text, or nothing)
//   take_autosaves    busy or no store: nothing; else the finished saves since the last call
//   discard_autosave  busy or no store: nothing happens; else the store's discard, whose
//                     failure is answered (the tracker logs it and retries the removal)
//   adopt_recovery    busy or no store: nothing happens; else the store's adopt
//   retry_discards    busy or no store: nothing; else the store's retry
//   list_recoverable  no recovery folder: nothing; else every listed entry in the store's
//                     order, each with a loader of its bundle (the store's load limits)
//
// The cell is released on every way out of a call. All of it runs on the main thread; the
// busy mark only guards against a call made from inside another.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/session/recovery_services.hpp"

namespace brevanto::autosave {
class RecoveryStore;
}

namespace brevanto::shell::services {

inline constexpr std::string_view kRecoveryBusy = "crash recovery is busy";
inline constexpr std::string_view kNoConfigDirectory = "no config directory";

// The store cell: the store (none without a data folder) and whether a call holds it.
struct RecoveryCell {
  std::unique_ptr<autosave::RecoveryStore> store;
  bool borrowed = false;
  RecoveryCell();
  ~RecoveryCell();
};

// The services over the recovery folder `folder`, with a store made there now (its
// session tag fixed); without a folder the cell is empty.
RecoveryServices recovery_services(const std::optional<std::filesystem::path>& folder);

// The same over a given cell; `folder` is the list service's own copy of the folder.
RecoveryServices recovery_services(std::shared_ptr<RecoveryCell> cell,
                                   std::optional<std::filesystem::path> folder);

}  // namespace brevanto::shell::services
