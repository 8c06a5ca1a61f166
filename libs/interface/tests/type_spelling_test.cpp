// The Check Spelling window's session, first over a scripted spell checker that records the
// requests, then over the engine's "edit.checkSpelling" on a three-layer document opened from
// the Edit menu: Ignore, Ignore All carried in "ignore", Change and Change All, Add to
// Dictionary, the end of the check, and the restart when Check All Layers changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "interface/core/app.hpp"
#include "interface/program/host.hpp"
#include "interface/panels/type/host.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/windows.hpp"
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

// Bottom to top "I saw teh zyxq", "a wrod and teh" and "qwzx is fine" over a pixel layer,
// the top type layer active; the engine lists the top layer first.
struct EngineBench {
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), Services{}, {});
  std::vector<LayerId> layers;

  EngineBench() {
    Document d = Document::create("d", 300, 120, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("P", {0, 0, 64, 64}, {1, 0, 0, 1}));
    for (const char* words : {"I saw teh zyxq", "a wrod and teh", "qwzx is fine"}) {
      TextLayer t;
      t.text = words;
      text::CharStyle c;
      c.size_pt = 14.0f;
      t.runs = {{t.text.size(), c}};
      t.sync_summary();
      t.transform = Affine::translate(10, 30);
      Layer l = Layer::create(words, LayerContent(std::move(t)));
      type_cmds::refresh_layer(d, l);
      layers.push_back(l.id);
      d.layers.push_back(std::move(l));
    }
    app->session->add_document(std::move(d));
    EXPECT_TRUE(app->session->select_layer(layers[2]));
  }
  const std::string& text(std::size_t i) const {
    return app->session->active_state()->doc->layer(layers[i])->content.get_if<TextLayer>()->text;
  }
  SpellDialog& dialog() { return *state(*app).spelling; }
  // The current word and the index of its layer, or "-" once the check is complete.
  std::string current() {
    const SpellDialog& d = dialog();
    if (d.index >= d.misspellings.size()) return "-";
    const json::Value& m = d.misspellings[d.index];
    const std::uint64_t layer = *m.find("layer")->if_number()->as_u64();
    std::size_t at = 0;
    while (at < layers.size() && layers[at].value != layer) ++at;
    return *m.find("word")->if_string() + "@" + std::to_string(at);
  }
};

TEST(CheckSpelling, TheEditMenuOpensTheWindowOverTheEnginesChecker) {
  EngineBench b;
  const std::optional<CommandResult> r = menu(*b.app, "edit.checkSpelling", json::Value(json::Object{}));
  ASSERT_TRUE(r);
  ASSERT_TRUE(*r) << r->error();
  EXPECT_EQ(*(*r)->find("dialog")->if_string(), "checkSpelling");
  ASSERT_TRUE(state(*b.app).spelling);
  EXPECT_TRUE(b.dialog().all_layers);
  ASSERT_EQ(b.dialog().misspellings.size(), 5u);
  EXPECT_EQ(b.current(), "qwzx@2");
}

TEST(CheckSpelling, TheFlowsRunAgainstTheEngine) {
  EngineBench b;
  ASSERT_TRUE(*menu(*b.app, "edit.checkSpelling", json::Value(json::Object{})));
  ASSERT_EQ(b.dialog().misspellings.size(), 5u);
  EXPECT_EQ(b.current(), "qwzx@2");
  // Ignore skips this one occurrence.
  spell_action(*b.app, SpellAction::Ignore);
  EXPECT_EQ(b.current(), "wrod@1");
  // Change replaces the current word with the Change To text.
  b.dialog().replacement = "word";
  spell_action(*b.app, SpellAction::Change);
  EXPECT_EQ(b.text(1), "a word and teh");
  EXPECT_EQ(b.dialog().misspellings.size(), 4u);
  EXPECT_EQ(b.current(), "teh@1");
  // Change All replaces the word in every layer.
  b.dialog().replacement = "the";
  spell_action(*b.app, SpellAction::ChangeAll);
  EXPECT_EQ(b.text(1), "a word and the");
  EXPECT_EQ(b.text(0), "I saw the zyxq");
  EXPECT_EQ(b.current(), "zyxq@0");
  // Add to Dictionary keeps the word in the user dictionary; nothing is left after the
  // ignored occurrence, so the check is complete.
  spell_action(*b.app, SpellAction::Add);
  EXPECT_NE(std::ranges::find(b.app->session->prefs->user_dictionary, "zyxq"),
            b.app->session->prefs->user_dictionary.end());
  EXPECT_EQ(b.text(0), "I saw the zyxq");
  EXPECT_EQ(b.current(), "-");
  // Turning Check All Layers off restarts over the active layer alone.
  b.dialog().all_layers = false;
  spell_action(*b.app, SpellAction::Relist);
  ASSERT_EQ(b.dialog().misspellings.size(), 1u);
  EXPECT_EQ(b.current(), "qwzx@2");
  // Ignore All leaves the text as it is and the word out of the list from then on.
  spell_action(*b.app, SpellAction::IgnoreAll);
  EXPECT_EQ(b.dialog().ignored, std::vector<std::string>{"qwzx"});
  EXPECT_EQ(b.current(), "-");
  b.dialog().all_layers = true;
  spell_action(*b.app, SpellAction::Relist);
  EXPECT_EQ(b.current(), "-");
  EXPECT_EQ(b.text(2), "qwzx is fine");
  // Each change was one step; undo brings the words back in turn.
  ASSERT_TRUE(b.app->run("edit.undo", json::Value(json::Object{})));
  EXPECT_EQ(b.text(0), "I saw teh zyxq");
  EXPECT_EQ(b.text(1), "a word and teh");
  ASSERT_TRUE(b.app->run("edit.undo", json::Value(json::Object{})));
  EXPECT_EQ(b.text(1), "a wrod and teh");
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
