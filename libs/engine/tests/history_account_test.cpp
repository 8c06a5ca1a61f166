// Edit transactions keep the undo history's tile account exact: after every edit, coalesced
// edit, undo, redo and a new edit that drops the redo states, the running account equals an
// independent recount of the states' tiles (the history's own model-test recount).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "ops/tests/history_recount.hpp"

namespace brevanto {
namespace history_account_test {

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

void expect_exact_account(const DocState& st, const std::string& step) {
  history_recount::Tally states;
  for (const HistoryState& s : st.history.undo_) history_recount::tally(*s.document, states);
  for (const HistoryState& s : st.history.redo_) history_recount::tally(*s.document, states);
  if (st.history.account) {
    EXPECT_EQ(st.history.account->total, history_recount::distinct_bytes(states)) << step;
    EXPECT_EQ(st.history.account->counts.size(), states.size()) << step;
  } else {
    EXPECT_TRUE(states.empty()) << step;
  }
  history_recount::Tally with_current = states;
  history_recount::tally(*st.doc, with_current);
  EXPECT_EQ(st.history.pixel_bytes(*st.doc), history_recount::distinct_bytes(with_current))
      << step;
}

// Paints one pixel of the active layer; pixels far apart land in different tiles.
auto dab(std::int32_t x, std::int32_t y) {
  return [x, y](Document& d, std::optional<LayerId>& active)
             -> std::expected<json::Value, EngineError> {
    Layer* l = d.layer_mut(*active);
    const std::array<float, 4> v{1.0f, 0.5f, 0.0f, 1.0f};
    l->content.get<LayerContent::Raster>().write_pixel(x, y, v);
    return json::Value();
  };
}

TEST(HistoryAccountTest, EditsUndoRedoAndCoalescingKeepTheAccountExact) {
  Session s;
  Document d = Document::create("d", 2048, 2048, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("paint", kRgba8);
  const LayerId id = l.id;
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
  s.docs[0].active_layer = id;
  s.docs[0].history.max_states = 6;  // so that old states are dropped too

  std::mt19937 rng(7);
  std::uniform_int_distribution<std::int32_t> pos(0, 2047);
  std::uniform_int_distribution<int> op(0, 5);
  const std::size_t steps = testing::scaled(200, 40);
  for (std::size_t i = 0; i < steps; ++i) {
    const int o = op(rng);
    std::string step = std::to_string(i) + ": ";
    if (o <= 2) {
      step += "edit";
      ASSERT_TRUE(s.edit("Dab", dab(pos(rng), pos(rng))));
    } else if (o == 3) {
      step += "coalesced edit";
      s.coalesce = std::string("stroke");
      ASSERT_TRUE(s.edit("Dab", dab(pos(rng), pos(rng))));
      s.coalesce.reset();
    } else if (o == 4) {
      step += "undo";
      s.undo();
    } else {
      step += "redo";
      s.redo();
    }
    expect_exact_account(s.docs[0], step);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace history_account_test
}  // namespace brevanto
