// The generic filter dialog's memory: OK stores the values that fit their parameters in
// the preferences' "dialogs" map with one change of the preferences, Cancel and a refused
// run store nothing, and a stored value that no longer fits opens at the default.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/filter/memory.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace filter_dialog_memory_test {

// Runs the gaussian blur dialog inside an app built without a window, and reads the results back
// from the session's preferences. The fixture's helpers form one path: a menu command opens the
// dialog, its fields are edited in place, confirm or cancel ends it, and the preferences' map
// shows what was kept. The last test needs no app: it asks the rule that judges a single value
// directly.
constexpr std::string_view kBlur = "filter.blur.gaussianBlur";

struct Memory : ::testing::Test {
  void SetUp() override {
    Seams seams;
    install_basic_chrome(seams);
    app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    app->background_jobs = false;
    // A fatal failure in SetUp keeps the test body from running, so the tests can count on this
    // document being there.
    ASSERT_TRUE(app->session->execute("file.new", json::Value(json::Object{{"width", 8}, {"height", 6}})));
    app->sync_views();
  }
  // Opens the command's dialog and answers its id.
  std::uint64_t open(std::string_view id) {
    const CommandResult r = menus::invoke(*app, ctx, id, json::Value(json::Object{}));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    // A refused command records a failure and gives 0 as the id; a successful one must carry a
    // numeric "dialog", since it is dereferenced unchecked.
    return r ? *r->find("dialog")->if_number()->as_u64() : 0;
  }
  // The reference points into the app's own dialog, so writing through it acts as the user's edit.
  // Look it up again after opening or closing a dialog.
  json::Object& fields(std::uint64_t id) {
    for (Dialog& d : app->ui.dialogs)
      if (d.id == id) return d.fields;
    // Static so that a reference can still be returned when the id is not found.
    static json::Object none;
    ADD_FAILURE() << "no dialog " << id;
    return none;
  }
  // Null means that nothing is stored for the command, which differs from a stored empty object.
  const json::Value* stored(std::string_view id) {
    const auto& map = app->session->prefs->dialogs;
    const auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second;
  }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
};

TEST_F(Memory, OkRemembersWithOneRevisionCancelRemembersNothingAndTheNextOpeningStartsThere) {
  const std::uint64_t first = open(kBlur);
  EXPECT_EQ(fields(first).at("__preview"), json::Value(true));
  fields(first)["radius"] = json::Value(12.3);
  // Read after opening and editing, so that the difference below counts the confirm alone.
  const std::uint64_t revision = app->session->prefs_revision;
  ASSERT_TRUE(dialogs::confirm(*app, first));
  EXPECT_EQ(app->session->prefs_revision, revision + 1);
  ASSERT_NE(stored(kBlur), nullptr);
  // The whole object is compared: "__preview", present among the dialog's fields, must not be
  // stored.
  EXPECT_EQ(*stored(kBlur), json::Value(json::Object{{"radius", 12.3}}));
  // Cancelled edits are not kept.
  const std::uint64_t second = open(kBlur);
  EXPECT_EQ(fields(second).at("radius"), json::Value(12.3));
  fields(second)["radius"] = json::Value(40.0);
  ASSERT_TRUE(dialogs::cancel(*app, second));
  // Still one above the starting revision: neither the second opening nor its cancel added a
  // change.
  EXPECT_EQ(app->session->prefs_revision, revision + 1);
  EXPECT_EQ(*stored(kBlur), json::Value(json::Object{{"radius", 12.3}}));
  const std::uint64_t third = open(kBlur);
  EXPECT_EQ(fields(third).at("radius"), json::Value(12.3));
}

TEST_F(Memory, AStoredValueThatNoLongerFitsOpensAtTheDefault) {
  struct Case {
    json::Value stored;
    json::Value opens;
  };
  // 5000 and 0.05 lie outside the range, the string and the null are no numbers, so these four
  // open at 1.0. The integer 20 opens as 20.0, and 1000.0 is accepted as the upper end itself.
  const Case cases[] = {
      {json::Value(5000), json::Value(1.0)},   {json::Value(20), json::Value(20.0)},
      {json::Value(0.05), json::Value(1.0)},   {json::Value("5"), json::Value(1.0)},
      {json::Value(1000.0), json::Value(1000.0)}, {json::Value(), json::Value(1.0)},
  };
  for (const Case& c : cases) {
    // Written straight into the preferences, past the dialog's OK, so that values it would not
    // store can be put there; each round replaces the last one's entry.
    app->session->edit_prefs([&](prefs::Preferences& p) {
      p.dialogs.insert_or_assign(std::string(kBlur), json::Value(json::Object{{"radius", c.stored}, {"bogus", 3}}));
    });
    const std::uint64_t d = open(kBlur);
    EXPECT_EQ(fields(d).at("radius"), c.opens) << json::write_compact(c.stored);
    // A stored key that is no parameter of the filter must not reach the dialog's fields.
    EXPECT_FALSE(fields(d).contains("bogus"));
    ASSERT_TRUE(dialogs::cancel(*app, d));
  }
}

TEST(Rememberable, EachKindTakesOnlyValuesThatFitIt) {
  using Kind = commands::ParamField::Kind;
  // Absent bounds and an empty word list stand for a field without such limits.
  const auto field = [](Kind kind, std::optional<double> lo = {}, std::optional<double> hi = {},
                        std::vector<std::string_view> words = {}) {
    commands::ParamField f;
    f.name = "k";
    f.kind = kind;
    f.min = lo;
    f.max = hi;
    f.words = std::move(words);
    return f;
  };
  const commands::ParamField range = field(Kind::Number, 0.1, 1000.0);
  const commands::ParamField count = field(Kind::I32, 0.0, 10.0);
  const commands::ParamField flag = field(Kind::Bool);
  const commands::ParamField word = field(Kind::Words, {}, {}, {"wave", "square"});
  const commands::ParamField text = field(Kind::Text);
  struct Case {
    // Points at the locals above, which outlive the table.
    const commands::ParamField* field;
    json::Value value;
    bool fits;
  };
  // Both ends of a range count as inside, so 0.1 and 1000 fit but 1000.5 does not. A Number takes
  // an integer, while an I32 refuses 3.0 though its value is whole. Words match by exact case, a
  // Bool does not take 0, and the Text field refuses even a plain string.
  const Case cases[] = {
      {&range, json::Value(0.1), true},     {&range, json::Value(1000), true},  {&range, json::Value(1000.5), false},
      {&range, json::Value(0.0), false},    {&range, json::Value("1"), false},  {&count, json::Value(3), true},
      {&count, json::Value(3.0), false},    {&count, json::Value(11), false},   {&count, json::Value(-1), false},
      {&flag, json::Value(false), true},    {&flag, json::Value(0), false},     {&word, json::Value("wave"), true},
      {&word, json::Value("Wave"), false},  {&word, json::Value(1), false},     {&text, json::Value("x"), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(filter_dialog::rememberable(*c.field, c.value), c.fits)
        << c.field->name << " " << json::write_compact(c.value);
}

}  // namespace filter_dialog_memory_test
}  // namespace brevanto::interface
