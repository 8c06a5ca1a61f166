/*
 * Resolves the path and each root to absolute form, then compares them component by component, so
 * "/a/bc" is not taken for a child of "/a/b".
 */
#include "format/store/path_roots.hpp"

#include <iterator>
#include <system_error>

namespace brevanto::path_roots {

namespace fs = std::filesystem;

std::optional<fs::path> resolved(const std::string& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(p), ec);
  if (ec) return std::nullopt;
  fs::path r = fs::weakly_canonical(abs, ec);
  if (ec) return std::nullopt;
  return r;
}

bool inside(const fs::path& root, const fs::path& target) {
  auto r = root.begin();
  auto t = target.begin();
  for (; r != root.end(); ++r, ++t) {
    // "/a/b/" ends in an empty component that the target need not have.
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (t == target.end() || *r != *t) return false;
  }
  // A target equal to the root has no component left and is refused.
  return t != target.end();
}

std::optional<fs::path> within(const std::vector<std::string>& roots, const std::string& path) {
  const auto target = resolved(path);
  if (!target) return std::nullopt;
  for (const std::string& root : roots)
    if (const auto r = resolved(root); r && inside(*r, *target)) return target;
  return std::nullopt;
}

}  // namespace brevanto::path_roots
