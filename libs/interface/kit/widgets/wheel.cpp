/*
 * Wheel handling around three records in the context's temporary memory: a leftover fraction and a
 * resting pointer position per wheel id, and one shared record of the last logged target. For a
 * hovered list control, wheel_step_positions holds the wheel, notes the target and then turns the
 * notches from wheel_notches_of into visited positions. wheel_rests is separate and relies on its
 * caller to report a step.
 */
#include "interface/kit/widgets/wheel.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <variant>

#include "shell/logging/logging.hpp"

namespace brevanto::interface::widgets {
namespace {

// Salts of the wheel state, distinct from those of the dropdowns and type-ahead.
constexpr std::string_view remainder_salt = "wheel.remainder";
constexpr std::string_view rest_salt = "wheel.rest";
constexpr std::string_view target_salt = "wheel.target-told";
constexpr std::string_view wheel_log = "brevanto_ui::wheel";

// The wheel control last told of as hovered, and the pass it was last hovered in.
struct ToldTarget {
  ui::Id id;
  std::uint64_t pass = 0;
};

}  // namespace

float wheel_notches_of(ui::Ui& ui, ui::Id wheel_id, bool enabled, float shift_multiplier) {
  if (!enabled) return 0.0f;
  ui::Context& ctx = ui.ctx();
  const ui::Id key = wheel_id.with(remainder_salt);
  float r = 0.0f;
  if (const float* stored = ctx.memory().get_temp<float>(key)) r = *stored;
  float line = ctx.wheel_line_points();
  if (!(std::isfinite(line) && line > 0.0f)) line = 40.0f;
  float total = 0.0f;
  for (const ui::Event& e : ctx.input().events) {
    const auto* w = std::get_if<ui::event::MouseWheel>(&e);
    if (!w) continue;
    // The sideways delta counts only when the vertical one is exactly zero.
    float d = w->delta.y != 0.0f ? w->delta.y : w->delta.x;
    if (w->unit == ui::event::WheelUnit::Point) d /= line;
    r += d;
    // Truncation goes towards zero, so the remainder keeps its sign: with a line of 40, two events
    // of -30 points make -0.75, then -1.5, which gives one notch of -1 and leaves -0.5.
    const float n = std::trunc(r);
    r -= n;
    total += w->modifiers.shift ? n * shift_multiplier : n;
  }
  // A non-finite remainder would spoil every later sum, so it restarts at zero.
  ctx.memory().insert_temp<float>(key, std::isfinite(r) ? r : 0.0f);
  return std::isfinite(total) ? total : 0.0f;
}

std::vector<std::size_t> wheel_step_positions(ui::Ui& ui, ui::Id wheel_id,
                                              const ui::Response& control,
                                              std::optional<std::size_t> current,
                                              std::size_t option_count) {
  if (control.hovered) {
    ui.ctx().hold_wheel_over(control.rect);
    note_wheel_target(ui, wheel_id, control.rect);
  }
  // Read before the checks below, so fractions are still gathered when the list is empty or has no
  // current position.
  const float notches = wheel_notches_of(ui, wheel_id, control.hovered, 1.0f);
  std::vector<std::size_t> visited;
  if (option_count == 0 || !current || *current >= option_count) return visited;
  // Capped before the cast, because converting a float too large for size_t is undefined.
  const double k = std::min<double>(std::fabs(notches), static_cast<double>(option_count));
  const auto steps = static_cast<std::size_t>(k);
  std::size_t i = *current;
  for (std::size_t s = 0; s < steps; ++s) {
    if (notches < 0) {
      if (i + 1 >= option_count) break;
      ++i;
    } else {
      if (i == 0) break;
      --i;
    }
    visited.push_back(i);
  }
  return visited;
}

bool wheel_rests(ui::Ui& ui, ui::Id wheel_id, bool stepped) {
  ui::Memory& memory = ui.ctx().memory();
  const ui::Id key = wheel_id.with(rest_salt);
  const auto p = ui.ctx().input().pointer_pos();
  if (!p) {
    memory.remove_temp<ui::Vec2>(key);
    return false;
  }
  // Storing first makes the comparison below succeed in the stepping frame itself.
  if (stepped) memory.insert_temp<ui::Vec2>(key, *p);
  if (const ui::Vec2* rest = memory.get_temp<ui::Vec2>(key); rest && *rest == *p) return true;
  memory.remove_temp<ui::Vec2>(key);
  return false;
}

void note_wheel_target(ui::Ui& ui, ui::Id wheel_id, const ui::Rect& rect) {
  const logging::AppLogger* logger = logging::installed();
  if (logger == nullptr || !logger->enabled(logging::Level::Debug, wheel_log)) return;
  ui::Context& ctx = ui.ctx();
  const std::uint64_t pass = ctx.pass_number();
  ToldTarget& told = ctx.memory().temp_or_default<ToldTarget>(ui::Id::from_salt(target_salt));
  // Must be worked out before the record is overwritten. A target told of in pass 10 stays silent
  // in pass 11, but is logged again in pass 12 if pass 11 was missed.
  const bool again = told.id == wheel_id && told.pass + 1 >= pass;
  told = ToldTarget{wheel_id, pass};
  if (again) return;
  char line[96];
  std::snprintf(line, sizeof line, "wheel target at %.0f,%.0f %.0fx%.0f", static_cast<double>(rect.min.x),
                static_cast<double>(rect.min.y), static_cast<double>(rect.width()), static_cast<double>(rect.height()));
  logging::log(logging::Level::Debug, wheel_log, line);
}

}  // namespace brevanto::interface::widgets
