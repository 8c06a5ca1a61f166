/*
 * Turns a frame's typed characters into an option index, with no state outside the context's
 * temporary memory. keys() stamps the current pass there, takes Enter and text out of the input,
 * extends the list's stored lowercase text one character at a time and searches the labels after
 * each one. find() applies the same search to a complete text, working out first whether it is one
 * character repeated. list_open() only compares the stamp with the current pass, so it depends on
 * keys() running in every pass that shows the list.
 */
#include "interface/kit/widgets/type_ahead.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <variant>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"

namespace brevanto::interface::widgets::type_ahead {
namespace {

const ui::Id open_marker_key = ui::Id::from_salt("type-ahead.open-list");
constexpr std::string_view buffer_salt = "type-ahead.buffer";
constexpr std::string_view seen_salt = "type-ahead.seen";

// The text is stored already lowercased; the time is that of the last frame with typing, so the
// window restarts with each such frame.
struct Typed {
  std::string text;
  double time = 0.0;
};

bool control_char(char32_t c) {
  return c <= 31 || (c >= 127 && c <= 159);
}

}  // namespace

namespace {

// find() with the typed text's shape known: `repeated` when every character equals the
// first, which is `first_len` bytes long (keys() tracks both as the text grows, so a long
// run of typing is not rescanned for every character).
std::optional<std::size_t> find_shaped(const std::vector<std::string>& lowered,
                                       std::string_view typed, bool repeated,
                                       std::size_t first_len,
                                       std::optional<std::size_t> position) {
  if (lowered.empty() || typed.empty()) return std::nullopt;
  const std::string_view prefix = repeated ? typed.substr(0, first_len) : typed;
  std::size_t start = 0;
  // With "arc", "box", "bar" and position 1, "b" starts at 2 and finds "bar"; "bb" from there
  // starts at 3, wraps to 0 and finds "box". The SIZE_MAX test keeps the addition from
  // overflowing.
  if (position) start = repeated ? (*position == SIZE_MAX ? SIZE_MAX : *position + 1) : *position;
  const std::size_t n = lowered.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = (start % n + i) % n;
    if (lowered[k].starts_with(prefix)) return k;
  }
  return std::nullopt;
}

}  // namespace

// Labels are compared byte for byte, so the typed text must be lowercase too.
std::optional<std::size_t> find(const std::vector<std::string>& lowered, std::string_view typed,
                                std::optional<std::size_t> position) {
  if (typed.empty()) return std::nullopt;
  const auto [first, first_len] = utf8::code_point_at(typed, 0);
  bool repeated = true;
  for (std::size_t i = 0; i < typed.size() && repeated;) {
    const auto [c, n] = utf8::code_point_at(typed, i);
    repeated = c == first;
    i += n;
  }
  return find_shaped(lowered, typed, repeated, first_len, position);
}

std::optional<std::size_t> keys(ui::Ui& ui, ui::Id list_id, std::optional<std::size_t> current,
                                const std::vector<std::string>& labels) {
  ui::Context& ctx = ui.ctx();
  ui::Memory& memory = ctx.memory();
  const std::uint64_t pass = ctx.pass_number();
  memory.insert_temp<std::uint64_t>(open_marker_key, pass);
  const ui::Id buffer_key = list_id.with(buffer_salt);
  const ui::Id seen_key = buffer_key.with(seen_salt);
  // A list last seen in pass 10 keeps its text in pass 12 but loses it in pass 13, so a reopened
  // list starts a new search even within the time window.
  if (const std::uint64_t* seen = memory.get_temp<std::uint64_t>(seen_key); !seen || *seen + 2 < pass)
    memory.remove_temp<Typed>(buffer_key);
  memory.insert_temp<std::uint64_t>(seen_key, pass);

  ui::InputState& input = ctx.input();
  // Enter is consumed in any window, but only a popup is closed, so this must run inside the
  // popup's own window.
  if (input.count_and_consume_key(ui::Modifiers::none(), ui::Key::Enter) > 0 &&
      ImGui::GetCurrentWindow()->Flags & ImGuiWindowFlags_Popup)
    ImGui::CloseCurrentPopup();

  // The typed text leaves the frame's input (and the toolkit's queue of this pass).
  std::string typed;
  std::erase_if(input.events, [&](const ui::Event& e) {
    const auto* t = std::get_if<ui::event::Text>(&e);
    if (t) typed += t->text;
    return t != nullptr;
  });
  if (!typed.empty()) ImGui::GetIO().InputQueueCharacters.resize(0);
  const double now = input.time;
  if (typed.empty()) return std::nullopt;

  std::string buffer;
  // A clock that has gone backwards also discards the old text.
  if (const Typed* t = memory.get_temp<Typed>(buffer_key);
      t && now - t->time >= 0.0 && now - t->time <= typing_window_seconds)
    buffer = t->text;
  std::vector<std::string> lowered;
  lowered.reserve(labels.size());
  for (const auto& l : labels) lowered.push_back(unicode::to_lower(l));

  bool found = false;
  std::size_t last = current.value_or(0);
  // Whether the buffer is one character repeated, kept up to date as it grows: the
  // characters appended since the last look are compared with the first.
  struct Shape {
    bool repeated = true;
    std::size_t first_len = 0;
    std::size_t checked = 0;
    void note(std::string_view b) {
      if (b.empty()) return;
      if (first_len == 0) first_len = utf8::code_point_at(b, 0).second;
      const char32_t first = utf8::code_point_at(b, 0).first;
      for (std::size_t i = std::max(checked, first_len); i < b.size() && repeated;) {
        const auto [c, n] = utf8::code_point_at(b, i);
        repeated = c == first;
        i += n;
      }
      checked = b.size();
    }
  } shape;
  shape.note(buffer.empty() ? std::string_view() : std::string_view(buffer));
  // Typing is matched up to a bound per frame, so a huge paste-like burst of text costs
  // little; the rest is still taken out of the input.
  if (typed.size() > max_typed_bytes) typed.resize(max_typed_bytes);
  // The cut above can split a multi-byte character, so the text is decoded again before it is
  // walked.
  const std::string valid = utf8::decode_lossy(typed);
  for (std::size_t i = 0; i < valid.size();) {
    const auto [c, n] = utf8::code_point_at(valid, i);
    const std::string_view ch(valid.data() + i, n);
    i += n;
    if (control_char(c)) continue;
    const bool space = utf8::is_white_space(c);
    // A space can extend a search, as in "new y", but cannot begin one.
    if (space && buffer.empty()) continue;
    const std::string low = unicode::to_lower(ch);
    if (buffer.empty()) shape = {true, 0};
    buffer += low;
    shape.note(buffer);
    // Later characters search from this frame's own match, so "bb" arriving in one frame advances
    // twice.
    const std::optional<std::size_t> pos = found ? std::optional(last) : current;
    std::optional<std::size_t> m = find_shaped(lowered, buffer, shape.repeated, shape.first_len, pos);
    // When "ap" grows to "apb" and nothing matches, the search restarts with "b" alone.
    if (!m) {
      buffer.clear();
      if (!space) {
        buffer = low;
        shape = {true, 0};
        shape.note(buffer);
        m = find_shaped(lowered, buffer, shape.repeated, shape.first_len, pos);
      }
    }
    if (m) {
      found = true;
      last = *m;
    }
  }
  memory.insert_temp<Typed>(buffer_key, Typed{buffer, now});
  // A later character that matches nothing does not undo an earlier match.
  return found ? std::optional(last) : std::nullopt;
}

bool list_open(ui::Context& ctx) {
  const std::uint64_t* marker = ctx.memory().get_temp<std::uint64_t>(open_marker_key);
  if (!marker) return false;
  // Saturates instead of wrapping; a stamp from pass 7 counts through pass 9.
  const std::uint64_t until = *marker > UINT64_MAX - 2 ? UINT64_MAX : *marker + 2;
  return until >= ctx.pass_number();
}

}  // namespace brevanto::interface::widgets::type_ahead
