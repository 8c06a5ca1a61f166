/*
 * Turns a path sent by an automation client into one relative to the root, or into a rejection
 * naming the broken rule. request_path strips the root from an absolute path and passes the rest
 * to check_relative, which also judges relative paths. All of this works on text and touches no
 * file, so links go unnoticed here. A relative path is never tidied up: it is accepted exactly as
 * sent or refused.
 */
#include "automation/workspace/paths.hpp"

#include "base/unicode_case.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace brevanto::automation::workspace {

namespace {

// Only the part before the first dot counts, in any letter case: "nul.tar.gz" is reserved, while
// "COM0" and "com10" are not.
bool reserved_name(std::string_view component) {
  const std::string_view stem = component.substr(0, component.find('.'));
  static constexpr std::array<std::string_view, 7> plain{"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (std::string_view r : plain)
    if (unicode::ascii_equal_ignoring_case(stem, r)) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
    return unicode::ascii_equal_ignoring_case(stem.substr(0, 3), "COM") || unicode::ascii_equal_ignoring_case(stem.substr(0, 3), "LPT");
  return false;
}

// The components of an absolute path: repeated separators as one, "." dropped, ".." kept.
std::vector<std::string_view> components(std::string_view p) {
  // These views point into the text behind `p`, which must outlive the result.
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    const std::size_t j = std::min(p.find('/', i), p.size());
    const std::string_view c = p.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

}  // namespace

AutomationError path_error(std::string_view client_path, std::string_view rule) {
  return AutomationError::Rejected("automation path rejected: " + std::string(rule) + ": `" +
                                   std::string(client_path) + "`");
}

namespace {

// The relative-path rules over `p`; refusals name `shown`, the path as the client sent it.
std::expected<std::string, AutomationError> check_relative(std::string_view p, std::string_view shown) {
  // The order matters: front() needs the empty test before it, and back() in the loop needs the
  // empty-component test. A trailing slash as in "a/" leaves an empty last component and is
  // refused.
  auto reject = [&](std::string_view rule) { return std::unexpected(path_error(shown, rule)); };
  if (p.empty()) return reject("path is empty");
  // The system's calls end a name at its first NUL: "a\0.png" would reach the file "a".
  if (p.find('\0') != std::string_view::npos) return reject("NUL bytes are not allowed");
  if (p.find('\\') != std::string_view::npos) return reject("alternate separators are not allowed; use `/`");
  if (p.front() == '/') return reject("absolute paths are not allowed");
  if (p.find(':') != std::string_view::npos) return reject("drive, device and stream prefixes are not allowed");
  std::size_t i = 0;
  for (;;) {
    const std::size_t slash = p.find('/', i);
    const std::string_view c = p.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    if (c == "..") return reject("parent traversal is not allowed");
    if (c.empty()) return reject("empty path components are not allowed");
    if (c == ".") return reject("`.` path components are not allowed");
    if (c.back() == '.' || c.back() == ' ') return reject("path components ending in a dot or space are not allowed");
    if (reserved_name(c)) return reject("reserved device names are not allowed");
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  return std::string(p);
}

}  // namespace

std::expected<std::string, AutomationError> relative_path(std::string_view p) { return check_relative(p, p); }

std::expected<std::string, AutomationError> request_path(std::string_view p,
                                                         const std::optional<std::filesystem::path>& root) {
  // Without a root, an absolute path also goes this way and is refused for its leading slash.
  if (!root || p.empty() || p.front() != '/') return relative_path(p);
  const std::string root_text = root->string();
  const std::vector<std::string_view> base = components(root_text);
  const std::vector<std::string_view> parts = components(p);
  // Comparing whole components keeps "/srv/input/a" out of the root "/srv/in", which a plain
  // prefix test would let in. The size test stops std::equal from running past the end of `parts`.
  if (parts.size() < base.size() || !std::equal(base.begin(), base.end(), parts.begin()))
    return std::unexpected(path_error(p, "absolute paths must be inside the automation root"));
  std::string rest;
  // With the root "/srv/in", "/srv/in//sub/./b.txt" becomes "sub/b.txt". A ".." survives the
  // split, so check_relative still refuses it.
  for (std::size_t i = base.size(); i < parts.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest += parts[i];
  }
  if (rest.empty()) return std::unexpected(path_error(p, "path is empty"));
  return check_relative(rest, p);
}

}  // namespace brevanto::automation::workspace
