/*
 * Offers the autosave store to its callers as a set of callbacks. The callbacks that use the store
 * share one RecoveryCell and borrow it for the length of the call, so a call made while another
 * holds the cell returns without touching the store. The listing of recoverable documents stands
 * apart: it reads the folder itself and needs neither the cell nor a borrow.
 */
#include "shell/services/recovery.hpp"

#include <string>
#include <utility>
#include <vector>

#include "engine/jobs/recovery_job.hpp"
#include "format/autosave/autosave.hpp"

namespace brevanto::shell::services {

RecoveryCell::RecoveryCell() = default;
// Destroying the cell deletes its store, which needs the store's complete type; the includes above
// provide it.
RecoveryCell::~RecoveryCell() = default;

namespace {

// Holds the cell for one call and lets it go on every way out.
class RecoveryBorrow {
 public:
  // A borrow that finds the cell taken keeps a null pointer, so its destructor leaves the flag of
  // the borrow that does hold the cell alone.
  explicit RecoveryBorrow(RecoveryCell& cell) : cell_(cell.borrowed ? nullptr : &cell) {
    if (cell_ != nullptr) cell_->borrowed = true;
  }
  ~RecoveryBorrow() {
    if (cell_ != nullptr) cell_->borrowed = false;
  }
  // A copy would clear the flag at its own end while the first borrow was still in use.
  RecoveryBorrow(const RecoveryBorrow&) = delete;
  RecoveryBorrow& operator=(const RecoveryBorrow&) = delete;
  bool busy() const { return cell_ == nullptr; }
  // The store, or null when the cell was busy or holds none.
  autosave::RecoveryStore* store() const { return cell_ != nullptr ? cell_->store.get() : nullptr; }

 private:
  RecoveryCell* cell_;
};

}  // namespace

RecoveryServices recovery_services(const std::optional<std::filesystem::path>& folder) {
  auto cell = std::make_shared<RecoveryCell>();
  // Without a folder the cell stays empty: autosaves then answer kNoConfigDirectory and the
  // listing is empty.
  if (folder) cell->store = std::make_unique<autosave::RecoveryStore>(*folder);
  return recovery_services(std::move(cell), folder);
}

RecoveryServices recovery_services(std::shared_ptr<RecoveryCell> cell,
                                   std::optional<std::filesystem::path> folder) {
  RecoveryServices r;
  r.autosave = [cell](std::shared_ptr<const Document> doc, std::uint64_t revision,
                      std::optional<std::string> path) -> std::optional<std::string> {
    const RecoveryBorrow b(*cell);
    // store() is null both for a busy cell and for an empty one, so busy is tested first to give
    // each its own text.
    if (b.busy()) return std::string(kRecoveryBusy);
    if (b.store() == nullptr) return std::string(kNoConfigDirectory);
    auto done = b.store()->autosave_checked(std::move(doc), revision, std::move(path));
    if (!done) return std::move(done.error());
    return std::nullopt;
  };
  r.take_autosaves = [cell]() -> std::vector<AutosaveResult> {
    const RecoveryBorrow b(*cell);
    // A busy cell yields an empty list here, and the finished results are not taken from the
    // store, so a later call can still collect them.
    if (b.store() == nullptr) return {};
    return b.store()->take_completed();
  };
  r.discard_autosave = [cell](std::uint64_t id) -> std::optional<std::string> {
    const RecoveryBorrow b(*cell);
    if (b.store() == nullptr) return std::nullopt;
    auto done = b.store()->discard(id);
    if (!done) return done.error().message();
    return std::nullopt;
  };
  r.adopt_recovery = [cell](std::uint64_t id, std::string_view key) {
    const RecoveryBorrow b(*cell);
    if (b.store() != nullptr) b.store()->adopt(id, key);
  };
  r.retry_discards = [cell]() -> std::vector<std::string> {
    const RecoveryBorrow b(*cell);
    if (b.store() == nullptr) return {};
    return b.store()->retry_discards();
  };
  // The folder is moved into this closure, so nothing after this point may read the parameter.
  r.list_recoverable = [folder = std::move(folder)]() -> std::vector<Recoverable> {
    std::vector<Recoverable> out;
    if (!folder) return out;
    for (autosave::RecoveryEntry& e : autosave::list_recovery(*folder))
      out.push_back({e.info.key, e.info.document_name, e.info.original_path, bundle_loader(e.bundle)});
    return out;
  };
  return r;
}

}  // namespace brevanto::shell::services
