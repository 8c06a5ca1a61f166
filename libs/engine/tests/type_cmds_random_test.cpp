// Random sequences of type and style sheet commands against a document of type layers
// (multi-byte text, several runs and paragraphs, sheets in use): every command answers a
// value or an error, a refusal leaves the session as it was, and after every success each
// type layer's stored runs still cover its text exactly, on character boundaries, and
// undo gives back the document before. The stream has a fixed seed; its length follows
// the test scale.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace type_cmds_random_test {

using Rng = std::mt19937_64;

// The end of the text counts as a boundary, a place past it does not. UTF-8 continuation bytes
// have the form 10xxxxxx, which the mask 0xC0 turns into 0x80. In the two bytes C3 A9, offset 0 is
// a boundary and offset 1 is not.
bool on_boundary(std::string_view text, std::uint64_t at) {
  return at == text.size() || (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

// Adds up the run lengths and checks that each running total falls on a character boundary. For
// "a" followed by C3 A9, runs of 2 and 1 add up to the right 3 bytes but fail at offset 2. It
// needs only a len field, so it serves character and paragraph runs alike.
template <class Run>
::testing::AssertionResult covers(std::string_view text, const std::vector<Run>& runs, const char* what) {
  std::uint64_t at = 0;
  for (const Run& r : runs) {
    at += r.len;
    if (!on_boundary(text, at)) return ::testing::AssertionFailure() << what << " run ends inside a character";
  }
  // A total past the end has already failed the boundary check, so this catches runs that stop
  // short.
  if (at != text.size()) return ::testing::AssertionFailure() << what << " runs cover " << at << " of " << text.size();
  // Reached with no runs only when the text is empty too: even an empty text must keep one run, of
  // length 0.
  if (runs.empty()) return ::testing::AssertionFailure() << "no " << what << " run";
  return ::testing::AssertionSuccess();
}

// Mixes usable numbers with ones a command may have to refuse: integers from 0 to 11, tenths from
// -100.0 to 299.9, a finite double too large for a float, -1, a string and an empty value.
json::Value number(Rng& rng) {
  switch (rng() % 6) {
    case 0: return json::Value(static_cast<std::int64_t>(rng() % 12));
    case 1: return json::Value(static_cast<double>(rng() % 4000) / 10.0 - 100.0);
    case 2: return json::Value(1e39);
    case 3: return json::Value(-1);
    case 4: return json::Value("x");
    default: return json::Value();
  }
}

// Both ends are drawn independently from 0 to 13, so a range may be empty, reversed or past the
// end of the shorter texts.
json::Value range(Rng& rng) {
  return json::Value(json::Array{json::Value(static_cast<std::int64_t>(rng() % 14)),
                                 json::Value(static_cast<std::int64_t>(rng() % 14))});
}

// Covers empty text, characters of one, two, three and four bytes, a lone line break and a CR LF
// pair, so that edits change byte and character counts by different amounts.
const char* const kTexts[] = {"", "a", "\xC3\xA9", "\xF0\x9F\x91\x8D\n", "\n", "xy\r\nz", "\xE4\xB8\xAD\xE6\x96\x87"};

// Builds parameters that are often valid and often not. The optional keys are drawn independently,
// so "layer" and "layers" can appear together, and "layers" can name one layer twice. The layer
// list must not be empty, as its size is used as a divisor.
json::Value params(Rng& rng, const std::string& id, const std::vector<LayerId>& layers) {
  json::Object p;
  if (rng() % 3 != 0) p["layer"] = json::Value(layers[rng() % layers.size()].value);
  if (rng() % 4 == 0) p["range"] = range(rng);
  if (rng() % 6 == 0)
    p["layers"] = json::Value(json::Array{json::Value(layers[rng() % layers.size()].value),
                                          json::Value(layers[rng() % layers.size()].value)});
  if (id == "type.edit") {
    switch (rng() % 5) {
      case 0: p["text"] = json::Value(kTexts[rng() % std::size(kTexts)]); break;
      case 1:
        p["replace"] = json::Value(json::Object{{"start", number(rng)}, {"end", number(rng)},
                                                {"text", json::Value(kTexts[rng() % std::size(kTexts)])}});
        break;
      case 2:
        p["runs"] = json::Value(json::Array{json::Object{{"start", number(rng)}, {"end", number(rng)},
                                                         {"size", number(rng)}, {"italic", json::Value(true)}}});
        break;
      case 3: p["kernPair"] = json::Value(json::Object{{"at", number(rng)}, {"by", number(rng)}}); break;
      default: p["kerning"] = number(rng); break;
    }
  } else if (id == "type.setStyle") {
    const char* keys[] = {"size", "tracking", "leading", "baselineShift", "align", "spaceAfter", "weight"};
    // Key and value are drawn apart, so a size may get "center" and an alignment a number.
    p[keys[rng() % std::size(keys)]] = rng() % 5 == 0 ? json::Value("center") : number(rng);
  } else {
    // The remaining commands share this set of keys, whether or not they use them. Small random
    // ids give a chance of hitting a sheet made earlier in the sequence.
    if (rng() % 2) p["id"] = number(rng);
    if (rng() % 2) p["attrs"] = json::Value(json::Object{{rng() % 2 ? "size" : "align", rng() % 2 ? number(rng) : json::Value("center")}});
    if (rng() % 3 == 0) p["clearOverrides"] = json::Value(true);
    if (rng() % 3 == 0) p["apply"] = json::Value(true);
    if (rng() % 3 == 0) p["name"] = json::Value("N");
  }
  return json::Value(std::move(p));
}

TEST(TypeCmdsRandom, SequencesKeepRunsCoveringAndRefusalsLeaveNoTrace) {
  Document d = Document::create("D", 200, 120, ColorMode::Rgb, SampleType::U8);
  std::vector<LayerId> layers;
  for (const char* text : {"Hello \xC3\xA9 world\nsecond \xF0\x9F\x91\x8D line\n", "\xE4\xB8\xAD\xE6\x96\x87 text", ""}) {
    TextLayer t;
    t.text = text;
    text::CharStyle c;
    c.font_family = "Inter";
    // One run and one paragraph over the whole text meet the covering rule from the start; the
    // empty layer gets them with length 0.
    t.runs = {{t.text.size(), c}};
    t.paragraphs = {{t.text.size(), text::ParagraphStyle{}}};
    t.sync_summary();
    t.transform = Affine::translate(5, 30);
    Layer l = Layer::create("T", LayerContent(std::move(t)));
    type_cmds::refresh_layer(d, l);
    layers.push_back(l.id);
    d.layers.push_back(std::move(l));
  }
  Session s;
  s.add_document(std::move(d));
  ASSERT_TRUE(s.select_layer(layers[0]));
  const std::vector<std::string> ids = {
      "type.edit", "type.setStyle", "type.increaseSize", "type.decreaseSizeMore",
      "type.characterStyle.new", "type.characterStyle.set", "type.characterStyle.apply",
      "type.characterStyle.redefine", "type.characterStyle.delete", "type.characterStyle.duplicate",
      "type.characterStyle.clearOverride", "type.paragraphStyle.new", "type.paragraphStyle.set",
      "type.paragraphStyle.apply", "type.paragraphStyle.redefine", "type.paragraphStyle.delete",
      "type.paragraphStyle.duplicate", "type.paragraphStyle.clearOverride", "type.paragraphStyle.list"};
  // Each choice below draws from this one generator, so adding or removing a draw changes the rest
  // of the sequence.
  Rng rng(20261229);
  const std::size_t steps = testing::scaled(600, 40);
  std::size_t ok = 0;
  for (std::size_t i = 0; i < steps; ++i) {
    const std::string& id = ids[rng() % ids.size()];
    const json::Value p = params(rng, id, layers);
    SCOPED_TRACE(id + " " + json::write_compact(p));
    // Taken before each command, because it serves both outcomes: a refusal must leave the session
    // equal to it, and an undo must bring its document back.
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto r = s.dispatch(id, p, false);
    if (!r) {
      EXPECT_FALSE(r.error().message().empty());
      edit_checks::expect_unchanged(s, before);
      continue;
    }
    ++ok;
    // The layers are checked whether or not the command named them, since a change to a style
    // sheet or a "layers" list can reach several at once.
    for (LayerId id_ : layers) {
      const TextLayer& t = *s.active_state()->doc->layer(id_)->content.get_if<TextLayer>();
      ASSERT_TRUE(covers(t.text, t.runs, "character"));
      ASSERT_TRUE(covers(t.text, t.paragraphs, "paragraph"));
    }
    // A success need not add a history step, as when listing sheets, and undoing then would take
    // back an earlier command. About one recorded step in eight is undone and compared, then
    // redone so that the sequence goes on from the command's result.
    if (s.active_state()->history.entries().size() > before.history.size() && rng() % 8 == 0) {
      ASSERT_TRUE(s.undo());
      EXPECT_TRUE(edit_checks::same_document(*s.active_state()->doc, *before.doc));
      ASSERT_TRUE(s.redo());
    }
  }
  // Guards against a run that checks little but refusals: with 600 steps, more than 150 must
  // succeed.
  EXPECT_GT(ok, steps / 4) << ok << " of " << steps;
}

}  // namespace type_cmds_random_test
}  // namespace brevanto
