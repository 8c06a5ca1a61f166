// Small builders of docking layouts and a random generator of valid layouts and of
// action sequences (valid and invalid), shared by the docking model tests.
#pragma once

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "ui/docking/model.hpp"

namespace brevanto::ui::docking::fx {

// Neither the ids nor active are checked here, so a test can build an empty group or an index past
// the end as easily as a valid one.
inline Node tabs(std::vector<PanelId> ids, std::size_t active = 0) { return Node(Tabs{std::move(ids), active}); }
inline Node stack(std::vector<StackEntry> es) { return Node(Stack{std::move(es)}); }
// a is the first side and b the second; the default ratio gives each half of what the gap leaves.
inline Node hsplit(Node a, Node b, SplitSize s = SplitSize::ratio(0.5f)) {
  return make_split(SplitAxis::Horizontal, s, std::move(a), std::move(b));
}
inline Node vsplit(Node a, Node b, SplitSize s = SplitSize::ratio(0.5f)) {
  return make_split(SplitAxis::Vertical, s, std::move(a), std::move(b));
}
inline Layout layout(Node root, std::vector<Floating> floating = {}) {
  Layout l;
  l.root = std::move(root);
  l.floating = std::move(floating);
  return l;
}

inline double test_scale() {
  const char* s = std::getenv("BREVANTO_TEST_SCALE");
  return s ? std::atof(s) : 1.0;
}
inline int scaled(int n) { return std::max(1, int(n * test_scale())); }

// A random valid layout over at most 17 panels "p0".."p16", depth at most 6, with no
// empty groups.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}
  std::mt19937& rng() { return rng_; }
  // n must be positive, since it is the divisor; the result lies in 0 to n - 1.
  int pick(int n) { return int(rng_() % unsigned(n)); }

  Layout layout() {
    std::vector<PanelId> ids;
    const int n = 1 + pick(17);
    for (int i = 0; i < n; ++i) ids.push_back("p" + std::to_string(i));
    std::shuffle(ids.begin(), ids.end(), rng_);
    Layout l;
    std::size_t at = 0;
    const int windows = pick(3);
    // Both loops stop while one id is still unused, so the docked tree gets at least one panel.
    // The inner loop's first check repeats the outer one, so each window holds a panel and the
    // pick of its active index never sees 0.
    for (int w = 0; w < windows && at + 1 < ids.size(); ++w) {
      Floating f;
      const std::size_t k = 1 + std::size_t(pick(3));
      for (std::size_t i = 0; i < k && at + 1 < ids.size(); ++i) f.panels.push_back(ids[at++]);
      f.active = std::size_t(pick(int(f.panels.size())));
      f.rect = {float(pick(800)) + 0.5f, float(pick(600)), float(50 + pick(400)), float(40 + pick(300))};
      l.floating.push_back(std::move(f));
    }
    std::vector<PanelId> rest(ids.begin() + std::ptrdiff_t(at), ids.end());
    if (!rest.empty()) l.root = tree(rest, 1);
    return l;
  }

  SplitSize size() {
    switch (pick(3)) {
      // Gives 0, 0.25, 0.5, 0.75 or 1, so both ends of the ratio range occur.
      case 0: return SplitSize::ratio(float(pick(5)) * 0.25f);
      case 1: return SplitSize::fixed_first(float(pick(400)));
      default: return SplitSize::fixed_second(float(pick(400)) + 0.5f);
    }
  }

  PanelId some_panel() { return "p" + std::to_string(pick(19)); }  // two never exist

  Placement placement() {
    // The cast relies on the five zones having the values 0 to 4.
    if (pick(2)) return Zone(pick(5));
    TabPlacement t;
    if (pick(2)) t.before = some_panel();
    return t;
  }

  FloatRect rect() {
    if (pick(8) == 0) return {0.0f, 0.0f, 0.0f, 10.0f};  // refused
    return {float(pick(900)) - 50.0f, float(pick(700)), float(1 + pick(500)), float(1 + pick(400))};
  }

  Action action() {
    switch (pick(10)) {
      case 0: return act::Move{some_panel(), some_panel(), placement()};
      case 1: return act::Float{some_panel(), rect()};
      case 2: return act::Close{some_panel()};
      case 3: return act::Activate{some_panel()};
      case 4: return pick(2) ? act::Open{some_panel(), some_panel()} : act::Open{some_panel(), std::nullopt};
      case 5: return act::OpenAt{some_panel(), some_panel(), placement()};
      case 6: return act::MoveFloating{some_panel(), rect()};
      case 7: {
        act::ResizeSplit r;
        const int steps = pick(4);
        for (int i = 0; i < steps; ++i) r.path.push_back(pick(2) != 0);
        // One time in six the ratio is 1.5, above the whole, to give an invalid size; an empty
        // path is possible as well.
        r.size = pick(6) == 0 ? SplitSize::ratio(1.5f) : size();
        return r;
      }
      case 8: return act::SetStackOpen{some_panel(), pick(2) != 0};
      default: {
        std::optional<float> h;
        // A third of these carry no height at all; of the others one in seven is negative.
        if (pick(3)) h = pick(7) == 0 ? -1.0f : float(pick(500));
        return act::ResizeStack{some_panel(), h};
      }
    }
  }

 private:
  // ids must not be empty. Levels count from 1 and level 6 has to be a leaf, so at most five
  // splits nest.
  Node tree(std::vector<PanelId> ids, int level) {
    if (ids.size() == 1 || level >= 6 || pick(3) == 0) {
      if (pick(4) == 0) {
        Stack s;
        for (auto& id : ids) {
          std::optional<float> h;
          if (pick(2)) h = float(pick(300));
          s.entries.push_back({id, pick(2) != 0, h});
        }
        return Node(std::move(s));
      }
      const std::size_t active = std::size_t(pick(int(ids.size())));
      return Node(Tabs{std::move(ids), active});
    }
    // At least two ids are left here, and the cut leaves one or more on either side: with 5 ids it
    // is 1 to 4.
    const std::size_t cut = 1 + std::size_t(pick(int(ids.size()) - 1));
    std::vector<PanelId> a(ids.begin(), ids.begin() + std::ptrdiff_t(cut)), b(ids.begin() + std::ptrdiff_t(cut), ids.end());
    return make_split(pick(2) ? SplitAxis::Horizontal : SplitAxis::Vertical, size(), tree(a, level + 1),
                      tree(b, level + 1));
  }
  std::mt19937 rng_;
};

}  // namespace brevanto::ui::docking::fx
