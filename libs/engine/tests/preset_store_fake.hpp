// A brush-preset store back end in memory for tests: files by store name, counts of every
// call, sizes the listing may report in place of the real ones, and failures on demand.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/files.hpp"

namespace brevanto::preset_store::testing {

// The back end takes `mu` in its calls, but the helpers here and direct access to the fields do
// not. Use those while no store call can be running on another thread.
struct MemFiles {
  std::mutex mu;
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Reads still work on the real bytes, so a test can make the listed size and the content
  // disagree.
  std::map<std::string, std::uint64_t> fake_sizes;  // reported by list instead of the real size
  // These hold exact file names. For writes and removals "*" makes every name fail; reads and
  // renames do not know it. A rename is looked up by its source name.
  std::set<std::string> fail_write, fail_remove, fail_read, fail_rename;
  // Looked up after `fail_read`, so a name in both fails with the general input/output error.
  std::map<std::string, std::string> read_error;  // a read of the name fails with this text
  bool fail_list = false;
  // A call is logged before anything is checked, so failed calls are in here too.
  std::vector<std::string> log;  // "list", "read NAME LIMIT", "write NAME", "remove NAME", ...
  // Counts attempts, including those that fail.
  std::map<std::string, int> reads;  // reads per name
  // Grows just for files that exist and are not set to fail, by what a limited read would take
  // from them.
  std::uint64_t read_bytes = 0;

  void put(const std::string& name, std::string_view text) {
    files[name] = std::vector<std::uint8_t>(text.begin(), text.end());
  }
  void put(const std::string& name, std::vector<std::uint8_t> bytes) { files[name] = std::move(bytes); }
  // A missing file gives an empty string, the same as an empty file; use `files` to tell them
  // apart.
  std::string text(const std::string& name) const {
    const auto it = files.find(name);
    return it == files.end() ? std::string() : std::string(it->second.begin(), it->second.end());
  }
  // The match is by prefix: "write" counts all writes, and "write actions.json" those whose name
  // begins that way.
  std::size_t count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const std::string& l : log) n += l.starts_with(prefix);
    return n;
  }
};

// The back end over shared MemFiles (the test keeps them while the store owns this).
class MemBackend final : public PresetBackend {
 public:
  explicit MemBackend(MemFiles& f) : f_(f) {}

  std::expected<Listing, std::string> list() override {
    std::lock_guard l(f_.mu);
    f_.log.push_back("list");
    if (f_.fail_list) return std::unexpected(std::string("/store: Permission denied"));
    Listing out;
    for (const auto& [name, bytes] : f_.files) {
      const auto fake = f_.fake_sizes.find(name);
      // The map is sorted, so entries come in name order. Names are not checked here, so a test
      // can list one that `read` refuses.
      out.push_back({name, fake != f_.fake_sizes.end() ? fake->second : bytes.size()});
    }
    return out;
  }
  std::expected<std::vector<std::uint8_t>, std::string> read(std::string_view name, std::uint64_t limit) override {
    std::lock_guard l(f_.mu);
    const std::string n(name);
    f_.log.push_back("read " + n + " " + std::to_string(limit));
    ++f_.reads[n];
    if (!valid_name(name)) return std::unexpected("invalid store file name `" + n + "`");
    if (f_.fail_read.contains(n)) return std::unexpected(n + ": Input/output error");
    if (const auto e = f_.read_error.find(n); e != f_.read_error.end()) return std::unexpected(e->second);
    const auto it = f_.files.find(n);
    if (it == f_.files.end()) return std::unexpected(not_found(n));
    // A limited read needs one byte past the limit to learn that the file is too long: 10 bytes
    // with limit 3 add 4, with limit 10 they add 10.
    f_.read_bytes += std::min<std::uint64_t>(it->second.size(), limit + 1);
    if (it->second.size() > limit) return std::unexpected(n + ": larger than " + std::to_string(limit) + " bytes");
    return it->second;
  }
  std::expected<void, std::string> write(std::string_view name, std::span<const std::uint8_t> bytes) override {
    std::lock_guard l(f_.mu);
    const std::string n(name);
    f_.log.push_back("write " + n);
    if (!valid_name(name)) return std::unexpected("invalid store file name `" + n + "`");
    // The failure comes before the map is touched, so the old content of the file survives a
    // failed write.
    if (f_.fail_write.contains(n) || f_.fail_write.contains("*")) return std::unexpected(n + ": No space left on device");
    f_.files[n] = std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    return {};
  }
  std::expected<void, std::string> remove(std::string_view name) override {
    std::lock_guard l(f_.mu);
    const std::string n(name);
    f_.log.push_back("remove " + n);
    if (f_.fail_remove.contains(n) || f_.fail_remove.contains("*")) return std::unexpected(n + ": Permission denied");
    // Erasing a missing name does nothing, so removing twice succeeds, as it does with the folder
    // back end.
    f_.files.erase(n);
    return {};
  }
  std::expected<void, std::string> rename(std::string_view from, std::string_view to) override {
    std::lock_guard l(f_.mu);
    const std::string a(from), b(to);
    f_.log.push_back("rename " + a + " " + b);
    if (f_.fail_rename.contains(a)) return std::unexpected(a + ": Permission denied");
    // An existing target is never replaced. This is checked before the source, so it is the error
    // reported when both problems apply.
    if (f_.files.contains(b)) return std::unexpected(a + ": File exists");
    const auto it = f_.files.find(a);
    if (it == f_.files.end()) return std::unexpected(a + ": No such file or directory");
    // Inserting into a std::map leaves `it` valid, so the bytes can be moved to the new name
    // before the old entry is erased.
    f_.files[b] = std::move(it->second);
    f_.files.erase(a);
    return {};
  }

 private:
  // Not owned: the MemFiles object must outlive the back end and the store that holds it.
  MemFiles& f_;
};

}  // namespace brevanto::preset_store::testing
