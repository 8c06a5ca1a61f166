#include "shell/ui_state/ui_state.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "shell/logging/logging.hpp"

namespace brevanto::ui_state {

namespace {

constexpr std::string_view kTarget = "brevanto::ui_state";
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 10.0;
// The longest memory text the toolkit reads (ui::Memory::max_text_bytes); a longer file is
// refused by it anyway.
constexpr std::size_t kMaxStateBytes = std::size_t{64} << 20;

}  // namespace

std::string plain_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Shortest fixed notation that reads back as the same double: 1e7 → "10000000".
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

std::optional<std::string> floats_sane(const json::Value& value, int depth) {
  if (depth > kMaxDepth) return std::string("nested too deeply");
  if (const json::Number* n = value.if_number()) {
    if (!n->is_float()) return std::nullopt;
    const double d = n->as_f64();
    if (!std::isfinite(d) || std::fabs(d) > kMaxMagnitude) return "value " + plain_number(d);
    return std::nullopt;
  }
  if (const json::Array* a = value.if_array()) {
    for (const json::Value& e : *a)
      if (auto bad = floats_sane(e, depth + 1)) return bad;
    return std::nullopt;
  }
  if (const json::Object* o = value.if_object()) {
    for (const auto& [key, member] : *o) {
      // A key is a text: it can only be too deep.
      if (depth + 1 > kMaxDepth) return std::string("nested too deeply");
      if (auto bad = floats_sane(member, depth + 1)) return bad;
    }
  }
  return std::nullopt;
}

const json::Value* field(const json::Value& value, std::string_view name) {
  return value.is_object() ? value.find(name) : nullptr;
}

std::optional<std::string> state_failure(std::string_view text) {
  if (text.size() > kMaxStateBytes) return std::nullopt;
  // Deeper than the check's limit must still parse, so that it can fail the check; the
  // parser keeps its nesting on the heap.
  auto top = json::parse(text, json::ParseOptions{.max_depth = 4 * kMaxDepth});
  if (!top || !top->is_object()) return std::nullopt;
  for (const auto& [key, value] : *top->if_object()) {
    // The key is a text at the top's first level: only its value can fail.
    if (auto bad = floats_sane(value, 0)) return key + ": " + *bad;
    if (key != kToolkitName) continue;
    const json::Value* options = field(value, "options");
    const json::Value* zoom = options ? field(*options, "zoom_factor") : nullptr;
    const json::Number* n = zoom ? zoom->if_number() : nullptr;
    if (n == nullptr || !n->is_float()) continue;
    const double z = n->as_f64();
    if (!(z >= kMinZoom && z <= kMaxZoom))
      return key + ": " + std::string(kToolkitName) + ": zoom factor " + plain_number(z);
  }
  return std::nullopt;
}

bool check_state_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return false;
  in.close();
  const auto reason = state_failure(text);
  if (!reason) return false;
  logging::log(logging::Level::Warn, kTarget,
               "ignoring saved window layout " + file.string() + ": " + *reason);
  std::error_code ec;
  if (!std::filesystem::remove(file, ec) || ec) {
    logging::log(logging::Level::Warn, kTarget,
                 "could not remove " + file.string() + ": " +
                     (ec ? ec.message() : std::string("the file is gone")));
    return false;
  }
  return true;
}

}  // namespace brevanto::ui_state
