// Per-id memory: temporary values across passes, persisted values across save and load.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "ui/memory.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::ui {
namespace ui_memory_test {

using namespace driver;

// A record stored in persisted memory, written and read through its field list.
struct PanelState {
  // Forms the second half of the stored key: the id as eight hex digits, a slash, then this name.
  // Tests below build that key by hand, so renaming it breaks them and orphans values saved under
  // the old name.
  static constexpr std::string_view memory_name = "PanelState";
  float width = 0.0f;
  bool collapsed = false;
  std::string tab;
  bool operator==(const PanelState&) const = default;

  // The field names written here must match the strings that deserialize compares, or a saved
  // value comes back as its default.
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "width", width);
    record::field(s, "collapsed", collapsed);
    record::field(s, "tab", tab);
    s.end_object();
  }
  // Starts from a default PanelState, so a field absent from the object keeps its default value.
  static record::Result<PanelState> deserialize(const json::Value& v) {
    PanelState p;
    const json::Object* o = v.if_object();
    if (!o) return std::unexpected(record::invalid_type(v, "struct PanelState"));
    for (const auto& [k, m] : *o) {
      record::Status st;
      if (k == "width")
        st = record::read(m, p.width);
      else if (k == "collapsed")
        st = record::read(m, p.collapsed);
      else if (k == "tab")
        st = record::read(m, p.tab);
      // The first field that fails ends the read and the half-filled record is dropped, so a
      // caller gets a whole value or an error.
      if (!st) return std::unexpected(st.error());
    }
    return p;
  }
};

TEST(UiMemory, TemporaryValuesLastAcrossPassesPerIdAndType) {
  const Id a = Id::from_salt("a"), b = Id::from_salt("b");
  // The int and the float share one id and still count separately. Five frames give 5 and 5 * 0.5
  // = 2.5, which a float holds exactly, so plain equality works.
  Driver d([&](Ui& ui) {
    ++ui.ctx().memory().temp_or_default<int>(a);
    ui.ctx().memory().temp_or_default<float>(a) += 0.5f;
  });
  for (int i = 0; i < 5; ++i) d.frame();
  Memory& m = d.ctx.memory();
  ASSERT_NE(m.get_temp<int>(a), nullptr);
  EXPECT_EQ(*m.get_temp<int>(a), 5);
  EXPECT_EQ(*m.get_temp<float>(a), 2.5f);
  EXPECT_EQ(m.get_temp<int>(b), nullptr);
  EXPECT_EQ(m.get_temp<double>(a), nullptr);
  // Removal goes by id and type: the float under the same id stays.
  m.remove_temp<int>(a);
  EXPECT_EQ(m.get_temp<int>(a), nullptr);
  EXPECT_NE(m.get_temp<float>(a), nullptr);
  // Temporary values are never saved.
  EXPECT_EQ(m.save(), "{}");
}

TEST(UiMemory, PersistedValuesSurviveSaveAndLoad) {
  const Id panel = Id::from_salt("dock").with("layers");
  const Id zoom = Id::from_salt("zoom");
  std::string saved;
  {
    Driver d([&](Ui& ui) {
      PanelState& p = ui.ctx().memory().persisted_or_default<PanelState>(panel);
      // Adds through the returned reference, so the sum builds up in the memory itself: three
      // frames of 10 give the 30 expected after loading.
      p.width += 10.0f;
      p.tab = "Channels";
      ui.ctx().memory().insert_persisted<double>(zoom, 0.125);
    });
    for (int i = 0; i < 3; ++i) d.frame();
    saved = d.ctx.memory().save();
  }
  // The stored form, checked against an independent parse.
  auto v = json::parse(saved);
  ASSERT_TRUE(v) << saved;
  // Eight hex digits and the terminator take nine bytes, so the key half fits.
  char key[16];
  std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(panel.value));
  const json::Value* stored = v->find(std::string(key) + "/PanelState");
  ASSERT_NE(stored, nullptr) << saved;
  EXPECT_EQ(*stored->find("tab")->if_string(), "Channels");

  Memory fresh;
  ASSERT_TRUE(fresh.load(saved));
  ASSERT_NE(fresh.get_persisted<PanelState>(panel), nullptr);
  EXPECT_EQ(*fresh.get_persisted<PanelState>(panel), (PanelState{30.0f, false, "Channels"}));
  EXPECT_EQ(*fresh.get_persisted<double>(zoom), 0.125);
  // Keyed by type too: the same id holds no float.
  EXPECT_EQ(fresh.get_persisted<float>(zoom), nullptr);
  // Values not asked for are saved again unchanged.
  Memory again;
  ASSERT_TRUE(again.load(saved));
  // No typed read happens between load and save, so entries must be written back without their C++
  // type being known, and in the same order for the texts to be equal.
  EXPECT_EQ(again.save(), saved);
}

TEST(UiMemory, LoadRefusesBadTextsAndKeepsWhatItHad) {
  const Id id = Id::from_salt("x");
  struct Case {
    const char* text;
    // With nullptr only the failure is required; the wording is left open.
    const char* message;
  };
  // A valid key is eight hex digits, a slash and a type name. The bad ones break one part each:
  // too short, a digit that is not hex, no type. A repeated key is an error instead of the last
  // one winning.
  const Case cases[] = {
      {"[1]", "invalid type: sequence, expected a map of persisted values"},
      {"{\"zz/f32\": 1}", "invalid memory key `zz/f32`"},
      {"{\"0000000g/f32\": 1}", "invalid memory key `0000000g/f32`"},
      {"{\"00000001\": 1}", "invalid memory key `00000001`"},
      {"{\"00000001/f32\": 1, \"00000001/f32\": 2}", "duplicate field `00000001/f32`"},
      {"{", nullptr},
      {"", nullptr},
      {"null", "invalid type: null, expected a map of persisted values"},
      {"\xff\xfe{}", nullptr},
      {"{\"00000001/f32\": 1} trailing", nullptr},
      {"{\"00000001/f32\": \"\xc3\x28\"}", nullptr},
  };
  // Nesting far beyond the parser's depth limit is refused, not recursed into.
  const std::string deep =
      "{\"00000001/f32\": " + std::string(100000, '[') + std::string(100000, ']') + "}";
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The case keeps only a pointer into deep, so deep must outlive the vector and stay unmodified.
  all.push_back({deep.c_str(), nullptr});
  for (const Case& c : all) {
    // Each text gets its own Memory holding 2.0, so a failed load that cleared or changed the
    // value shows up in that very case.
    Memory m;
    m.insert_persisted<float>(id, 2.0f);
    auto st = m.load(c.text);
    ASSERT_FALSE(st) << std::string(c.text).substr(0, 40);
    if (c.message) {
      EXPECT_EQ(st.error().msg, c.message) << std::string(c.text).substr(0, 40);
    }
    ASSERT_NE(m.get_persisted<float>(id), nullptr);
    EXPECT_EQ(*m.get_persisted<float>(id), 2.0f);
  }
}

TEST(UiMemory, StoredValueOfTheWrongShapeFallsBackToTheDefault) {
  const Id id = Id::from_salt("panel");
  char text[64];
  std::snprintf(text, sizeof text, "{\"%08x/PanelState\": {\"width\": \"wide\"}}",
                static_cast<unsigned>(id.value));
  Memory m;
  // Loading succeeds although width is a string: the value's shape is checked only when it is read
  // as a type.
  ASSERT_TRUE(m.load(text));
  // This read has to come before persisted_or_default, which stores a default under the id.
  EXPECT_EQ(m.get_persisted<PanelState>(id), nullptr);
  EXPECT_EQ(m.persisted_or_default<PanelState>(id), PanelState{});
}

TEST(UiMemory, OversizedTextIsRefusedBeforeParsing) {
  // A text one byte over the limit that is not even JSON: the size check comes first.
  const std::string big(Memory::max_text_bytes + 1, '[');
  Memory m;
  auto st = m.load(big);
  ASSERT_FALSE(st);
  // The limit is 64 * 1024 * 1024 = 67108864 and the text is one byte longer. Both numbers are
  // spelled out, so changing max_text_bytes means changing this message.
  EXPECT_EQ(st.error().msg,
            "interface memory of 67108865 bytes is larger than the limit of "
            "67108864 bytes");
}

// Deterministic mutations of a saved state: every load either fails with a message or
// succeeds, and every typed read afterwards gives a value or nothing, never a crash.
TEST(UiMemory, MutatedStatesLoadOrFailCleanly) {
  const Id panel = Id::from_salt("panel"), zoom = Id::from_salt("zoom"),
           name = Id::from_salt("name");
  Memory source;
  source.insert_persisted<PanelState>(panel, {120.5f, true, "Layers"});
  source.insert_persisted<double>(zoom, 0.25);
  source.insert_persisted<std::string>(name, "a \"quoted\" ü name");
  // Shares its id with the string above, as the type is part of the key. The value is 2^64 - 1,
  // which a double cannot hold exactly.
  source.insert_persisted<std::uint64_t>(name, 18446744073709551615ull);
  const std::string saved = source.save();
  // JSON punctuation, digits and the letters of true, false and null keep many edits close to
  // valid syntax; the last two bytes are not valid UTF-8 on their own.
  const std::string alphabet = "{}[]\":,0123456789-+.eEtrufalsn\\/ x\x80\xff";
  // A fixed seed gives the same sequence in each run, so a failing text can be reproduced.
  std::mt19937_64 rng(2026);
  const std::size_t rounds = testing::scaled(4000, 400);
  std::size_t loaded = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string t = saved;
    const int edits = 1 + static_cast<int>(rng() % 3);
    // Erasing can empty the text, and the modulo by its size below would then divide by zero.
    for (int e = 0; e < edits && !t.empty(); ++e) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t[at] = alphabet[rng() % alphabet.size()];
          break;
        case 1:
          // Removes one to six bytes; erase stops at the end of the text when fewer remain.
          t.erase(at, 1 + rng() % 6);
          break;
        default:
          t.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
      }
    }
    Memory m;
    auto st = m.load(t);
    if (!st) {
      EXPECT_FALSE(st.error().msg.empty());
      // The Memory was empty before the load, so a count of zero shows that a refused text leaves
      // no partial entries.
      EXPECT_EQ(m.persisted_count(), 0u);
      continue;
    }
    ++loaded;
    (void)m.get_persisted<PanelState>(panel);
    (void)m.get_persisted<double>(zoom);
    (void)m.get_persisted<std::string>(name);
    (void)m.get_persisted<std::uint64_t>(name);
    // Whatever survived saves again to a text that loads.
    Memory again;
    EXPECT_TRUE(again.load(m.save())) << t;
  }
  // Without this the test would pass even if each mutated text were refused and the reads and
  // second save never ran.
  EXPECT_GT(loaded, 0u);
}

TEST(UiMemory, IdsAreStableAndDistinct) {
  const Id root = Id::from_salt("dock");
  // Ids are part of the saved keys, so the same chain of salts must give the same id again for a
  // stored value to be found.
  EXPECT_EQ(root.with("tab").with("Layers"), Id::from_salt("dock").with("tab").with("Layers"));
  EXPECT_NE(root.with("tab"), root.with("body"));
  // An empty salt still yields a new id, so a child with an empty name does not share its parent's
  // values.
  EXPECT_NE(root.with(""), root);
  EXPECT_NE(root.with(std::uint64_t{1}), root.with(std::uint64_t{2}));
}

}  // namespace ui_memory_test
}  // namespace brevanto::ui
