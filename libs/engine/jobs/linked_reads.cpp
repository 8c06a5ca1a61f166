/*
 * Keeps a per-thread pointer to the authority held inside the live Scope; nested Scopes must end
 * in reverse order, since an installed one restores the pointer it found.
 */
#include "engine/jobs/linked_reads.hpp"

#include <utility>

namespace brevanto::linked_reads {

namespace {
thread_local const Authority* t_current = nullptr;
}

const Authority* current() { return t_current; }

Scope::Scope(std::optional<Authority> a) : mine_(std::move(a)) {
  if (!mine_) return;
  previous_ = t_current;
  t_current = &*mine_;
  installed_ = true;
}

Scope::~Scope() {
  if (installed_) t_current = previous_;
}

std::optional<Authority> inherit() {
  if (t_current == nullptr) return std::nullopt;
  return *t_current;
}

}  // namespace brevanto::linked_reads
