// "edit.checkSpelling" and "type.insertText" on a three-layer document: the list (top
// layer first, locked layers skipped), suggest without a document, change and changeAll
// with their one undo step, the user dictionary kept stable-sorted by lower case, and
// text inserted at a caret or in place of a range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/unicode_case.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/commands/type/type_spell.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace type_spell_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;

// Builds a text layer with one 14 pt Inter run. The run's length is the byte size of the text, so
// the run covers it from end to end, and the summary is synced only once text and runs are both
// set.
TextLayer type(std::string text) {
  TextLayer t;
  t.text = std::move(text);
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = 14.0f;
  // The length is taken from `t.text` because the parameter has been moved from by now and may be
  // empty.
  t.runs = {{t.text.size(), c}};
  t.sync_summary();
  t.transform = Affine::translate(10, 30);
  return t;
}

// Bottom to top: a pixel layer, then "I saw teh cat", "teh teh Teh teh" and "All fine
// here"; the first type layer active.
struct Fixture {
  // The tests write layer ids into their parameters, so the four ids are kept here beside the
  // session that owns the document.
  Session s;
  LayerId pixel, first, second, third;
  Fixture() {
    Document d = Document::create("D", 300, 120, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    for (const char* text : {"I saw teh cat", "teh teh Teh teh", "All fine here"}) {
      Layer l = Layer::create(text, LayerContent(type(text)));
      // The layer is refreshed against the document before it is moved into it, so it enters the
      // session with its derived state already built.
      type_cmds::refresh_layer(d, l);
      d.layers.push_back(std::move(l));
    }
    // The ids are copied out while `d` still holds its layers; `add_document` below takes the
    // document away.
    pixel = d.layers[0].id;
    first = d.layers[1].id;
    second = d.layers[2].id;
    third = d.layers[3].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(first));
  }
  // This reads through the session's current document pointer each time. An edit puts another
  // document there, so a reference kept across a command still shows the old text.
  const Document& doc() const { return *s.active_state()->doc; }
  const std::string& text(LayerId id) const { return doc().layer(id)->content.get_if<TextLayer>()->text; }
  // Locks a layer behind the commands' back: the document is copied, the copy changed and the
  // session's pointer swapped. The shared document is not altered in place, since others may still
  // hold it.
  void lock(LayerId id) {
    auto d = std::make_shared<Document>(doc());
    d->layer_mut(id)->locks.all = true;
    s.active_state()->doc = d;
  }
  // Fills in the layer ids before parsing. Each tag is three characters long, so `{"layer":{1}}`
  // with id 57 becomes `{"layer":57}`. The inner loop ends because the digits put in cannot form
  // another tag.
  json::Value check(std::string params) {
    for (auto [tag, id] : {std::pair{"{P}", pixel}, {"{1}", first}, {"{2}", second}, {"{3}", third}})
      for (std::size_t at; (at = params.find(tag)) != std::string::npos;) params.replace(at, 3, std::to_string(id.value));
    auto r = run(s, "edit.checkSpelling", parsed(params));
    EXPECT_TRUE(r) << params << ": " << (r ? "" : r.error());
    return r ? *r : json::Value();
  }
};

// The (layer, start, end, word) of each misspelling listed.
std::vector<std::string> listed(const json::Value& r) {
  std::vector<std::string> out;
  const json::Value* m = r.find("misspellings");
  // A result without a list gives an empty vector, so a wrong answer shows up as a failed
  // comparison instead of a null dereference.
  if (m == nullptr || !m->if_array()) return out;
  for (const json::Value& e : *m->if_array())
    out.push_back(json::write_compact(*e.find("layer")) + ":" + json::write_compact(*e.find("start")) + "-" +
                  json::write_compact(*e.find("end")) + " " + *e.find("word")->if_string());
  return out;
}

TEST(TypeSpell, ListsTopLayerFirstAndSkipsLockedLayers) {
  Fixture f;
  const std::string one = std::to_string(f.first.value), two = std::to_string(f.second.value);
  const json::Value r = f.check("{}");
  EXPECT_EQ(listed(r), (std::vector<std::string>{two + ":0-3 teh", two + ":4-7 teh", two + ":8-11 Teh",
                                                 two + ":12-15 teh", one + ":6-9 teh"}));
  EXPECT_EQ(*r.find("count"), json::Value(5));
  const json::Array& sug = *(*r.find("misspellings")->if_array())[0].find("suggestions")->if_array();
  // Without a limit in the parameters a word gets at most five suggestions. The next check asks
  // only that "the" is among them, not that it comes first.
  EXPECT_LE(sug.size(), 5u);
  EXPECT_NE(std::find(sug.begin(), sug.end(), json::Value("the")), sug.end());
  // Limits of the suggestions.
  for (const char* p : {R"({"suggestions":2})", R"({"suggestions":-1})", R"({"suggestions":2.5})"}) {
    // A limit of 2 is obeyed. The limits -1 and 2.5 are not refused; for them the bound of five
    // applies, as when no limit is given.
    const json::Value limited = f.check(p);
    for (const json::Value& e : *limited.find("misspellings")->if_array())
      EXPECT_LE(e.find("suggestions")->if_array()->size(), std::string(p) == R"({"suggestions":2})" ? 2u : 5u) << p;
  }
  // One layer; the active one; a pixel layer active; a locked layer.
  EXPECT_EQ(listed(f.check(R"({"layer":{1}})")), (std::vector<std::string>{one + ":6-9 teh"}));
  // The first type layer is the active one, so the four words of the layer above it stay out of
  // the list.
  EXPECT_EQ(listed(f.check(R"({"allLayers":false})")), (std::vector<std::string>{one + ":6-9 teh"}));
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  // With a pixel layer active, the check of one layer succeeds with an empty list; it is not an
  // error.
  EXPECT_EQ(f.check(R"({"allLayers":false})"), parsed(R"({"misspellings":[],"count":0})"));
  // The lock works in both forms: naming the locked layer gives an empty list, and the check of
  // all layers drops its four words and keeps the single one below.
  f.lock(f.second);
  EXPECT_EQ(f.check(R"({"layer":{2}})"), parsed(R"({"misspellings":[],"count":0})"));
  EXPECT_EQ(listed(f.check("{}")), (std::vector<std::string>{one + ":6-9 teh"}));
  // Ignore All, in any letter case, then the user dictionary.
  EXPECT_EQ(f.check(R"({"ignore":["TEH",3]})"), parsed(R"({"misspellings":[],"count":0})"));
  // This comes after the Ignore All check, so the zero count there owes nothing to the dictionary.
  // The entry outlives the call: the plain check that follows finds no misspelling.
  EXPECT_EQ(*f.check(R"({"action":"add","word":"teh"})").find("added"), json::Value(true));
  EXPECT_EQ(*f.check("{}").find("count"), json::Value(0));
}

TEST(TypeSpell, OnlyLockedTypeLayersDisableTheRow) {
  Fixture f;
  // One unlocked type layer is enough to keep the row enabled, even with the other two locked and
  // no misspelling in it. Once the third is locked, the reason reads as if there were no type
  // layers at all.
  f.lock(f.first);
  f.lock(f.second);
  EXPECT_EQ(f.s.disabled_reason_with("edit.checkSpelling", json::Value()), std::nullopt);
  f.lock(f.third);
  EXPECT_EQ(f.s.disabled_reason_with("edit.checkSpelling", json::Value()), "the document has no type layers");
  Session none;
  EXPECT_EQ(none.disabled_reason_with("edit.checkSpelling", json::Value()), "no document open");
  EXPECT_EQ(none.disabled_reason_with("type.insertText", json::Value()), "no document open");
  // `type.insertText` looks at the active layer, not at the whole document, so its reason changes
  // with the selection.
  ASSERT_TRUE(f.s.select_layer(f.pixel));
  EXPECT_EQ(f.s.disabled_reason_with("type.insertText", json::Value()), "the active layer is not a type layer");
}

TEST(TypeSpell, SuggestNeedsNoDocument) {
  Session s;
  // The session here has no document at all, so the answer can rest only on the word and the
  // dictionaries.
  const json::Value r = *run(s, "edit.checkSpelling", parsed(R"({"action":"suggest","word":"teh"})"));
  EXPECT_EQ(*r.find("word"), json::Value("teh"));
  EXPECT_EQ(*r.find("correct"), json::Value(false));
  EXPECT_FALSE(r.find("suggestions")->if_array()->empty());
  EXPECT_EQ(*run(s, "edit.checkSpelling", parsed(R"({"action":"suggest","word":"the"})"))->find("correct"),
            json::Value(true));
  // Without a document, changeAll finds nothing; list and change need one.
  EXPECT_EQ(*run(s, "edit.checkSpelling", parsed(R"({"action":"changeAll","word":"teh","replace":"the"})")),
            parsed(R"({"changed":0,"layers":0})"));
  // Calling the row's own `run` goes past the session's check for a disabled row, which shows that
  // the handler itself also reports the lack of a document.
  auto* spec = brevanto::find("edit.checkSpelling");
  EXPECT_EQ(spec->run(s, json::Value()).error().message(), EngineError::no_active_document().message());
}

TEST(TypeSpell, ChangeOneOccurrence) {
  Fixture f;
  const std::string one = std::to_string(f.first.value);
  // `word` guards the offsets: the change goes through because bytes 6 to 9 still read "teh". The
  // replacement has three letters as well, so the end stays at 9.
  const json::Value r = edited(f.s, "edit.checkSpelling",
                               parsed(R"({"action":"change","layer":)" + one + R"(,"start":6,"end":9,"word":"teh","replace":"the"})"),
                               "Check Spelling");
  EXPECT_EQ(r, parsed(R"({"changed":1,"layer":)" + one + R"(,"start":6,"end":9})"));
  EXPECT_EQ(f.text(f.first), "I saw the cat");
  // The word given must be the text there.
  const std::string bad = "invalid parameters for `edit.checkSpelling`: ";
  EXPECT_EQ(refused(f.s, "edit.checkSpelling",
                    parsed(R"({"action":"change","layer":)" + one + R"(,"start":2,"end":5,"word":"the","replace":"x"})")),
            bad + "the text at 2..5 is \"saw\", not \"the\"");
  // Without "word" and with end before start: "replace" is inserted at start.
  edited(f.s, "edit.checkSpelling", parsed(R"({"action":"change","layer":)" + one + R"(,"start":2,"end":0,"replace":"just "})"),
         "Check Spelling");
  // The range 2..0 collapses to a caret at 2, so "just " goes in after "I " and no text is lost.
  // `type.insertText` treats such a range differently: it swaps the ends and replaces what lies
  // between.
  EXPECT_EQ(f.text(f.first), "I just saw the cat");
}

TEST(TypeSpell, ChangeAllIsOneStepAndCaseCounts) {
  Fixture f;
  const json::Value r = edited(f.s, "edit.checkSpelling", parsed(R"({"action":"changeAll","word":"teh","replace":"the"})"),
                               "Check Spelling");
  // One "teh" in the first layer and three in the second make four changes in two layers. "Teh" is
  // left as it is because the match is exact in letter case. The layer without a match is not
  // counted.
  EXPECT_EQ(r, parsed(R"({"changed":4,"layers":2})"));
  EXPECT_EQ(f.text(f.first), "I saw the cat");
  EXPECT_EQ(f.text(f.second), "the the Teh the");
  // Nothing to change: no step.
  const edit_checks::Snapshot before = edit_checks::snapshot(f.s);
  // No match is a success with zero counts, not a refusal, and the snapshot taken before shows
  // that the session stays as it was.
  EXPECT_EQ(*run(f.s, "edit.checkSpelling", parsed(R"({"action":"changeAll","word":"nowhere","replace":"x"})")),
            parsed(R"({"changed":0,"layers":0})"));
  edit_checks::expect_unchanged(f.s, before);
  // An empty replacement deletes.
  edited(f.s, "edit.checkSpelling", parsed(R"({"action":"changeAll","word":"Teh","replace":""})"), "Check Spelling");
  // Only the word itself goes. The spaces on both sides of it stay, which leaves two in a row.
  EXPECT_EQ(f.text(f.second), "the the  the");
}

TEST(TypeSpell, TheUserDictionaryStaysSortedByLowerCase) {
  Session s;
  // The preferences are set directly, so the list must already be in order here. By plain byte
  // order "Banana" would come before "apple".
  s.prefs->user_dictionary = {"apple", "Banana"};
  const std::uint64_t revision = s.prefs_revision;
  auto act = [&](std::string p) { return *run(s, "edit.checkSpelling", parsed(p)); };
  // The spaces around the word are trimmed before it is stored, and the answer carries the whole
  // list so that a caller can show it without another request.
  EXPECT_EQ(act(R"({"action":"add","word":"  cherry "})"),
            parsed(R"({"added":true,"word":"cherry","userDictionary":["apple","Banana","cherry"]})"));
  EXPECT_GT(s.prefs_revision, revision);
  // "Apple" counts as present because of "apple". The call succeeds with `added` false and the
  // list keeps its old spelling.
  EXPECT_EQ(*act(R"({"action":"addToDictionary","word":"Apple"})").find("added"), json::Value(false));
  EXPECT_EQ(s.prefs->user_dictionary, (std::vector<std::string>{"apple", "Banana", "cherry"}));
  // Removal ignores letter case too: "BANANA" takes out "Banana". Removing an absent word is
  // answered with false and no error.
  EXPECT_EQ(act(R"({"action":"removeFromDictionary","word":"BANANA"})"),
            parsed(R"({"removed":true,"userDictionary":["apple","cherry"]})"));
  EXPECT_EQ(*act(R"({"action":"removeFromDictionary","word":"absent"})").find("removed"), json::Value(false));
  // Full Unicode lower case orders the entries; equal lower-case forms keep their order.
  std::vector<std::string> words{"Zebra", "élan", "Éclair", "zebra-", "ÉLAN", "apple", "İstanbul", "istanbul"};
  // The lower-case forms are compared by bytes. "İstanbul" becomes "i" plus a combining dot, whose
  // bytes sort after "s", so it follows "istanbul". "zebra" is a prefix of "zebra-" and comes
  // first. "é" starts with a byte above "z". "élan" and "ÉLAN" are equal in lower case and keep
  // their input order.
  type_spell_cmds::sort_dictionary(words);
  EXPECT_EQ(words, (std::vector<std::string>{"apple", "istanbul", "İstanbul", "Zebra", "zebra-", "Éclair", "élan", "ÉLAN"}));
  // This checks the rule itself between neighbours, apart from the list written out above.
  for (std::size_t i = 1; i < words.size(); ++i)
    EXPECT_LE(unicode::to_lower(words[i - 1]), unicode::to_lower(words[i]));
  const std::string bad = "invalid parameters for `edit.checkSpelling`: ";
  // The four cases are a space inside, nothing left after trimming, no word at all, and a no-break
  // space, which separates words like a plain one. They share one message.
  for (const char* p : {R"({"action":"add","word":"two words"})", R"({"action":"add","word":"  "})",
                        R"({"action":"add"})", R"({"action":"add","word":"a\u00a0b"})"})
    EXPECT_EQ(refused(s, "edit.checkSpelling", parsed(p)), bad + "`add` needs a single `word`") << p;
  // Without a document the row is disabled for the other actions; the handler still names
  // an unknown one.
  for (const char* action : {"fix", "List"})
    EXPECT_EQ(brevanto::find("edit.checkSpelling")->run(s, obj({{"action", json::Value(action)}})).error().message(),
              bad + "unknown action \"" + action + "\"");
  // With a document open the row is enabled, so the same unknown action can be sent the normal way
  // and gives the same message.
  Fixture f;
  EXPECT_EQ(refused(f.s, "edit.checkSpelling", parsed(R"({"action":"fix"})")), bad + "unknown action \"fix\"");
}

// A word added to the user dictionary is bounded in length and holds no control
// characters; a refusal leaves the dictionary and the preferences' revision as they were.
TEST(TypeSpell, AddedWordsAreBoundedAndPrintable) {
  Session s;
  s.prefs->user_dictionary = {"apple"};
  const std::string bad = "invalid parameters for `edit.checkSpelling`: ";
  // The object is built in memory and not parsed from text, so raw control bytes, even a zero
  // byte, reach the command without any escaping.
  auto add = [](const std::string& word) {
    return json::Value(json::Object{{"action", json::Value("addToDictionary")}, {"word", json::Value(word)}});
  };
  std::string longest, longest_wide;
  // Both words end up exactly at the bound: 100 characters each, but 100 bytes in one and 200 in
  // the other.
  for (std::size_t i = 0; i < type_spell_cmds::kMaxWordChars; ++i) {
    longest += 'a';
    longest_wide += "\xC3\xA9";  // é: the bound counts characters, not bytes
  }
  const std::uint64_t revision = s.prefs_revision;
  // The word with a zero byte needs its length of 5, or the string would end after "ab". The
  // literals are split before "cd" because a hex escape would swallow those letters as further
  // digits. The row with U+0085 shows that the white space test comes before the one for control
  // characters.
  const std::pair<std::string, std::string> refusals[] = {
      {longest + "a", "`word` must be at most 100 characters"},
      {longest_wide + "\xC3\xA9", "`word` must be at most 100 characters"},
      {std::string("ab\0cd", 5), "`word` must not contain control characters"},
      {"ab\x07" "cd", "`word` must not contain control characters"},
      {"ab\xC2\x85" "cd", "`add` needs a single `word`"},  // NEL is white space
      {"ab\xC2\x9F" "cd", "`word` must not contain control characters"},
      {"ab\x7F", "`word` must not contain control characters"},
  };
  for (const auto& [word, error] : refusals) EXPECT_EQ(refused(s, "edit.checkSpelling", add(word)), bad + error) << word;
  EXPECT_EQ(s.prefs->user_dictionary, std::vector<std::string>{"apple"});
  EXPECT_EQ(s.prefs_revision, revision);
  for (const std::string& word : {longest, longest_wide})
    EXPECT_EQ(*run(s, "edit.checkSpelling", add(word))->find("added"), json::Value(true)) << word;
  // "apple" and the two words of full length make three; none of the refused ones got in.
  EXPECT_EQ(s.prefs->user_dictionary.size(), 3u);
}

TEST(TypeSpell, ChangeRefusals) {
  Fixture f;
  const std::string bad = "invalid parameters for `edit.checkSpelling`: ", one = std::to_string(f.first.value);
  // Each of the first rows supplies a little more, which fixes the order of the checks: layer,
  // start, end, replace. A value of the wrong kind counts as missing for `change`, so the id -1
  // and the replacement 3 get the "needs" message. The listing and `suggest` check the type of
  // `replace` although they have no use for it.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"action":"change"})", "`change` needs `layer`"},
      {R"({"action":"change","layer":-1,"start":1,"end":2,"replace":"x"})", "`change` needs `layer`"},
      {R"({"action":"change","layer":)" + one + "}", "`change` needs `start`"},
      {R"({"action":"change","layer":)" + one + R"(,"start":1})", "`change` needs `end`"},
      {R"({"action":"change","layer":)" + one + R"(,"start":1,"end":2,"replace":3})", "`change` needs `replace`"},
      {R"({"action":"change","layer":)" + std::to_string(f.pixel.value) + R"(,"start":1,"end":2,"replace":"x"})",
       "layer " + std::to_string(f.pixel.value) + " is not a type layer"},
      {R"({"action":"changeAll","word":"","replace":"x"})", "`changeAll` needs `word`"},
      {R"({"action":"changeAll","word":"teh"})", "`changeAll` needs `replace`"},
      {R"({"replace":[1]})", "`replace` must be a string"},
      {R"({"action":"suggest","word":"teh","replace":true})", "`replace` must be a string"},
  };
  for (const auto& [p, e] : cases) EXPECT_EQ(refused(f.s, "edit.checkSpelling", parsed(p)), bad + e) << p;
}

TEST(TypeInsertText, AtACaretOrInPlaceOfARange) {
  struct Case {
    const char* params;
    const char* text;
    std::uint64_t caret;
  };
  // The caret counts characters: "abcé" is five bytes but gives 4. A range wins over `at`, and
  // [2,0] is swapped to replace "ab". A bad second end makes a caret at the first, while a range
  // of three entries is ignored and `at` is used. Position 99 is clamped to the end. "\r\n"
  // becomes one "\n", so three characters go in.
  const Case cases[] = {
      {"{\"text\":\"\u00e9\"}", "abc\u00e9", 4},
      {R"({"text":"X","at":1})", "aXbc", 2},
      {R"({"text":"X","range":[2,0]})", "Xc", 1},
      {R"({"text":"X","range":[2,0],"at":3})", "Xc", 1},
      {R"({"text":"X","range":[1,"x"]})", "aXbc", 2},
      {R"({"text":"X","range":[1,2,3],"at":0})", "Xabc", 1},
      {R"({"text":"X","at":99})", "abcX", 4},
      {R"({"text":"a\r\nb","at":0})", "a\nbabc", 3},
  };
  // Each case starts from a fresh session holding "abc", so no insertion or caret carries over
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    Document d = Document::create("D", 100, 60, ColorMode::Rgb, SampleType::U8);
    Layer l = Layer::create("abc", LayerContent(type("abc")));
    type_cmds::refresh_layer(d, l);
    const LayerId id = l.id;
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    ASSERT_TRUE(s.select_layer(id));
    const json::Value r = edited(s, "type.insertText", parsed(c.params), "Insert Glyph");
    EXPECT_EQ(r, obj({{"layer", json::Value(id.value)}, {"caret", json::Value(c.caret)}}));
    EXPECT_EQ(s.active_state()->doc->layer(id)->content.get_if<TextLayer>()->text, c.text);
  }
  Fixture f;
  // `label` replaces the default name of the undo step, "Insert Glyph". The two escapes are a
  // surrogate pair and stand for one character.
  edited(f.s, "type.insertText", parsed(R"({"text":"\ud83d\ude00","label":"Insert Emoji"})"), "Insert Emoji");
  const std::string bad = "invalid parameters for `type.insertText`: ";
  EXPECT_EQ(refused(f.s, "type.insertText", parsed(R"({"text":""})")), bad + "missing `text`");
  EXPECT_EQ(refused(f.s, "type.insertText", parsed(R"({"text":3})")), bad + "missing `text`");
  // A `layer` in the parameters is used in place of the active layer, which is a type layer here
  // and would have accepted the text.
  EXPECT_EQ(refused(f.s, "type.insertText", parsed(R"({"text":"x","layer":)" + std::to_string(f.pixel.value) + "}")),
            bad + "layer " + std::to_string(f.pixel.value) + " is not a type layer");
}

}  // namespace type_spell_test
}  // namespace brevanto
