// The Check Spelling window's session over a scripted spell checker standing in for the
// engine's "edit.checkSpelling" (the engine has none yet, so opening the window from the
// menu is refused by name): Ignore, Ignore All carried in "ignore", Change and Change All,
// Add to Dictionary, the end of the check, and the restart when Check All Layers changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/app.hpp"
#include "interface/host.hpp"
#include "interface/type_panels/host.hpp"
#include "interface/type_panels/state.hpp"
#include "interface/type_panels/windows.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {
namespace {
namespace type_spelling_test {

// Three text layers' misspellings; the checker lists what is neither ignored, added nor
// changed, the active layer's only unless all layers are asked for.
struct Checker {
  struct Item {
    std::string word;
    std::uint64_t layer, start;
    bool changed = false;
  };
  std::vector<Item> items{{"teh", 1, 0}, {"wrod", 2, 4}, {"teh", 3, 8}};
  std::set<std::string> dictionary;
  std::vector<std::string> requests;

  CommandResult answer(const json::Value& p) {
    requests.push_back(json::write_compact(p));
    const std::string action = *p.find("action")->if_string();
    if (action == "list") {
      std::set<std::string> ignore;
      if (const json::Value* i = p.find("ignore"))
        for (const json::Value& w : *i->if_array()) ignore.insert(*w.if_string());
      const bool all = p.find("allLayers") == nullptr || *p.find("allLayers")->if_bool();
      json::Array out;
      for (const Item& it : items)
        if (!it.changed && !ignore.contains(it.word) && !dictionary.contains(it.word) && (all || it.layer == 1))
          out.push_back(json::Object{{"word", it.word},
                                     {"suggestions", json::Array{it.word == "teh" ? "the" : "word", "x"}},
                                     {"layer", json::Value(it.layer)},
                                     {"start", json::Value(it.start)},
                                     {"end", json::Value(it.start + it.word.size())}});
      return json::Value(json::Object{{"misspellings", std::move(out)}});
    }
    const std::string word = *p.find("word")->if_string();
    if (action == "change") {
      for (Item& it : items)
        if (it.layer == *p.find("layer")->if_number()->as_u64() && it.start == *p.find("start")->if_number()->as_u64())
          it.changed = true;
    } else if (action == "changeAll") {
      for (Item& it : items)
        if (it.word == word) it.changed = true;
    } else if (action == "addToDictionary") {
      dictionary.insert(word);
    }
    return json::Value(json::Object{});
  }
};

struct Bench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  Checker checker;
  ui::Context ctx;
  std::vector<ui::AccessNode> access;
  double time = 1.0;

  Bench() {
    Document d = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
    app->session->docs.push_back(DocState::create(std::move(d), std::nullopt));
    app->session->active = 0;
    app->seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      if (id != "edit.checkSpelling") return CommandResult(json::Value(json::Object{}));
      return checker.answer(p);
    };
    state(*app).spelling = SpellDialog{};
    refresh_spelling(*app);
  }
  SpellDialog& dialog() { return *state(*app).spelling; }
  std::string word() { return dialog().index < dialog().misspellings.size() ? *dialog().misspellings[dialog().index].find("word")->if_string() : "-"; }
  void frame(std::vector<ui::Event> events = {}) {
    for (int i = 0; i < 3; ++i) {
      ui::RawInput raw;
      raw.screen_size = {1280.0f, 1024.0f};
      raw.events = i == 0 ? std::move(events) : std::vector<ui::Event>{};
      raw.time = time;
      time += 1.0 / 60.0;
      access = ctx.run(std::move(raw), [&](ui::Ui& u) { windows(*app, u); }).accessibility;
    }
  }
  void click(std::string_view label) {
    const ui::AccessNode* n = nullptr;
    for (const ui::AccessNode& a : access)
      if (a.label == label) n = &a;
    ASSERT_NE(n, nullptr) << label;
    const ui::Vec2 p = n->rect.center();
    frame({ui::event::PointerMoved{p}, ui::event::PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({ui::event::PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    time += 1.0;
  }
  bool shows(std::string_view label) const {
    return std::ranges::any_of(access, [&](const ui::AccessNode& a) { return a.label == label; });
  }
};

TEST(CheckSpelling, WithoutTheEnginesCheckerTheMenuSaysSo) {
  auto app = create_app(std::make_unique<Session>(), Services{}, {});
  const std::optional<CommandResult> r = menu(*app, "edit.checkSpelling", json::Value(json::Object{}));
  ASSERT_TRUE(r);
  ASSERT_FALSE(*r);
  EXPECT_EQ(r->error(), "Check Spelling is not available in this build");
  EXPECT_FALSE(state(*app).spelling);
}

TEST(CheckSpelling, IgnoreIgnoreAllChangeChangeAllAndAdd) {
  Bench b;
  ASSERT_EQ(b.dialog().misspellings.size(), 3u);
  EXPECT_EQ(b.word(), "teh");
  EXPECT_EQ(b.dialog().replacement, "the");
  // Ignore moves on without asking the checker; the typed text gives way to the next word's
  // first suggestion.
  const std::size_t asked = b.checker.requests.size();
  b.dialog().replacement = "typed";
  spell_action(*b.app, SpellAction::Ignore);
  EXPECT_EQ(b.checker.requests.size(), asked);
  EXPECT_EQ(b.word(), "wrod");
  EXPECT_EQ(b.dialog().replacement, "word");
  // Change sends the item's place and the Change To text, then lists again.
  b.dialog().replacement = "word";
  spell_action(*b.app, SpellAction::Change);
  EXPECT_EQ(b.checker.requests[b.checker.requests.size() - 2],
            json::write_compact(*json::parse(
                R"({"action":"change","end":8,"layer":2,"replace":"word","start":4,"word":"wrod"})")));
  EXPECT_EQ(b.checker.requests.back(),
            json::write_compact(*json::parse(R"({"action":"list","allLayers":true,"ignore":[],"suggestions":8})")));
  // The index stays: the list now holds the two "teh" items, the second one current.
  EXPECT_EQ(b.dialog().misspellings.size(), 2u);
  EXPECT_EQ(b.word(), "teh");
  // Ignore All carries the word in "ignore" from then on.
  spell_action(*b.app, SpellAction::IgnoreAll);
  EXPECT_EQ(b.checker.requests.back(),
            json::write_compact(*json::parse(R"({"action":"list","allLayers":true,"ignore":["teh"],"suggestions":8})")));
  EXPECT_TRUE(b.dialog().misspellings.empty());
  b.frame();
  EXPECT_TRUE(b.shows("Spell check complete."));
  // Toggling Check All Layers restarts from the first item of the new list.
  b.dialog().ignored.clear();
  b.dialog().index = 1;
  b.click("Check All Layers");
  EXPECT_EQ(b.checker.requests.back(),
            json::write_compact(*json::parse(R"({"action":"list","allLayers":false,"ignore":[],"suggestions":8})")));
  EXPECT_EQ(b.dialog().index, 0u);
  EXPECT_EQ(b.word(), "teh");
  // Change All, then Add.
  b.click("Check All Layers");
  spell_action(*b.app, SpellAction::ChangeAll);
  EXPECT_EQ(b.checker.requests[b.checker.requests.size() - 2],
            json::write_compact(*json::parse(R"({"action":"changeAll","allLayers":true,"replace":"the","word":"teh"})")));
  EXPECT_TRUE(b.dialog().misspellings.empty());
  b.checker.items.push_back({"brevanto", 1, 20});
  spell_action(*b.app, SpellAction::Relist);
  spell_action(*b.app, SpellAction::Add);
  EXPECT_EQ(b.checker.requests[b.checker.requests.size() - 2],
            json::write_compact(*json::parse(R"({"action":"addToDictionary","word":"brevanto"})")));
  EXPECT_TRUE(b.dialog().misspellings.empty());
  // Done closes the window.
  b.frame();
  b.click("Done");
  EXPECT_FALSE(state(*b.app).spelling);
}

TEST(CheckSpelling, TheWindowsChangeButtonChangesTheCurrentWord) {
  Bench b;
  b.frame();
  b.click("Change");
  EXPECT_EQ(b.checker.requests[b.checker.requests.size() - 2],
            json::write_compact(*json::parse(
                R"({"action":"change","end":3,"layer":1,"replace":"the","start":0,"word":"teh"})")));
  EXPECT_EQ(b.word(), "wrod");
}

}  // namespace type_spelling_test
}  // namespace
}  // namespace brevanto::interface::type_panels
