// The repaint-damage property for one command run through dispatch: the damage the
// command left covers every pixel that differs between full renders of the states before
// and after it, "nothing to repaint" only when the renders agree to the bit, and undo and
// redo report damage that covers the same change.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "render_diff.hpp"

namespace brevanto::command_damage {

// Runs the command on the active document and checks the property; false when the
// command failed (the failure is reported).
inline bool run_and_check(Session& s, std::string_view id, json::Value params) {
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  auto r = s.dispatch(id, std::move(params), false);
  EXPECT_TRUE(r.has_value()) << id << ": " << (r ? "" : r.error().message());
  if (!r) return false;
  DocState& st = *s.active_state();
  const std::shared_ptr<const Document> after = st.doc;
  const Buffer old_render = render_diff::render_all(before);
  const Buffer new_render = render_diff::render_all(after);
  // Canvas size changes are repainted whole; the pixel comparison needs equal canvases.
  if (before->width != after->width || before->height != after->height) {
    EXPECT_TRUE(st.damage.whole) << id;
    return true;
  }
  const Rect changed = render_diff::changed_pixels(old_render, new_render);
  EXPECT_TRUE(render_diff::covers(st.damage, changed))
      << id << ": " << render_diff::describe(st.damage) << " misses "
      << render_diff::describe(std::optional<Rect>(changed));
  if (!st.damage.whole && st.damage.region.is_empty()) {
    EXPECT_TRUE(old_render == new_render) << id << " claimed nothing changed";
  }
  if (!s.undo()) {
    ADD_FAILURE() << id << ": no undo step";
    return true;
  }
  EXPECT_TRUE(render_diff::covers(s.active_state()->damage, changed)) << id << " undo";
  EXPECT_TRUE(s.redo());
  EXPECT_TRUE(render_diff::covers(s.active_state()->damage, changed)) << id << " redo";
  return true;
}

}  // namespace brevanto::command_damage
