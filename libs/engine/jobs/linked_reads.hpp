// Who may have a smart object's linked file read on this thread: while a command of a
// session with an automation hook (its pre-dispatch hook or its read roots) runs, and in the
// background jobs it starts, the command's id, the hook and the roots are installed here, so
// that every linked-file read asks the hook with {"path": path} and stays inside the roots
// (smart_cmds::source_bytes). Without an installed authority (desktop use) linked files are
// read as before.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto {

struct EngineError;
namespace json {
class Value;
}

namespace linked_reads {

using Hook = std::optional<EngineError> (*)(std::string_view id, const json::Value& params);

struct Authority {
  Hook hook = nullptr;
  std::optional<std::vector<std::string>> roots;
  std::string command;
};

// The authority installed on the calling thread, or null.
const Authority* current();

// Installs `a` on the calling thread while it lives (nothing when `a` is empty), putting
// back what was there before.
class Scope {
 public:
  explicit Scope(std::optional<Authority> a);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<Authority> mine_;
  const Authority* previous_ = nullptr;
  bool installed_ = false;
};

// A copy of the calling thread's authority, for a thread it starts.
std::optional<Authority> inherit();

}  // namespace linked_reads
}  // namespace brevanto
