// The generic filter dialog's fields: which control each parameter gets with its unit,
// how a drawn frame writes values back (rounding, cleared texts, document indices, grids),
// Custom's identity kernel that is never remembered, Arbitrary rotation seeded by the ruler,
// and a preview at factor 1 that equals the command run directly.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "compose/core/renderer.hpp"
#include "doc/annex/analysis.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/dialogs/host/routing.hpp"
#include "interface/dialogs/filter/fields.hpp"
#include "interface/dialogs/filter/filter_preview.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/view_cmds/form_body.hpp"
#include "ui/context.hpp"
#include "ui/tests/driver.hpp"

namespace brevanto::interface {
namespace filter_dialog_fields_test {

namespace fd = filter_dialog;
using ui::driver::Driver;

// Looks up a parameter's schema entry by command id and key. The result is a reference, so callers
// must not keep it beyond the command's registration; here it is read at once.
const commands::ParamField& field(std::string_view id, std::string_view key) {
  const CommandSpec* spec = find(id);
  EXPECT_NE(spec, nullptr) << id;
  for (const commands::ParamField& f : spec->schema->fields)
    if (f.name == key) return f;
  ADD_FAILURE() << id << " has no " << key;
  // Static because it is returned by reference: after an unknown key the caller's loop reads an
  // empty field and goes on to its next row, with the failure already recorded.
  static const commands::ParamField none;
  return none;
}

TEST(FilterFields, EachParameterGetsItsControlAndUnit) {
  using C = fd::Control;
  struct Case {
    std::string_view id, key;
    C control;
    std::string_view unit;
  };
  // The pixel rows show that the ratio of maximum to minimum picks the logarithmic slider: 1000 /
  // 0.1 is 10000 and 2000 / 1 is 2000, while the ratio of 500 in the unsharp mask row still gives
  // a plain one. The two "angle" rows with different controls show that the command id counts as
  // well as the key.
  const Case cases[] = {
      {"filter.blur.gaussianBlur", "radius", C::Logarithmic, "px"},  // 0.1..1000
      {"filter.blur.motionBlur", "angle", C::Dial, "\u00b0"},
      {"filter.blur.motionBlur", "distance", C::Logarithmic, "px"},  // 1..2000
      {"filter.distort.twirl", "angle", C::Slider, "\u00b0"},       // no dial for Twirl
      {"filter.blur.radialBlur", "amount", C::Slider, "%"},
      {"filter.blur.radialBlur", "centerX", C::Slider, ""},
      {"filter.blur.radialBlur", "method", C::Choice, ""},
      {"filter.sharpen.unsharpMask", "amount", C::Slider, "%"},  // 1..500: max / min is 500
      {"filter.noise.addNoise", "seed", C::Whole, ""},
      {"filter.noise.addNoise", "monochromatic", C::Check, ""},
      {"filter.distort.displace", "mapDocument", C::Document, ""},
      {"filter.distort.displace", "mapPath", C::Text, ""},
      {"filter.distort.displace", "mapLayer", C::None, ""},
      {"filter.distort.displace", "vertical", C::Slider, "px"},
      {"filter.other.custom", "kernel", C::Grid, ""},
      {"filter.stylize.emboss", "angle", C::Dial, "\u00b0"},
  };
  for (const Case& c : cases) {
    const commands::ParamField& f = field(c.id, c.key);
    EXPECT_EQ(fd::control_of(c.id, f), c.control) << c.id << " " << c.key;
    // The unit is checked only for fields with a maximum, because unit_of takes that maximum as an
    // argument. In rows without one the unit column is not compared.
    if (f.max) EXPECT_EQ(fd::unit_of(c.id, c.key, *f.max), c.unit) << c.id << " " << c.key;
  }
  // "amount" beyond 500 shows no unit; the exceptions of the pixel lengths.
  EXPECT_EQ(fd::unit_of("filter.x", "amount", 1000), "");
  // The same key can be a pixel length in one command and not in another, so each key is tried
  // with two commands.
  EXPECT_TRUE(fd::is_pixel_param_of("filter.blur.lensBlur", "size"));
  EXPECT_FALSE(fd::is_pixel_param_of("filter.render.tree", "size"));
  EXPECT_TRUE(fd::is_pixel_param_of("filter.distort.displace", "vertical"));
  EXPECT_FALSE(fd::is_pixel_param_of("filter.lensCorrection", "vertical"));
  // A grid longer than the drawn limit is one text field.
  commands::ParamField long_grid;
  long_grid.name = "kernel";
  long_grid.kind = commands::ParamField::Kind::IntGrid;
  long_grid.count = 5000;
  EXPECT_EQ(fd::control_of("filter.x", long_grid), C::GridText);
  // The limit is inclusive: a grid of exactly kGridCellLimit cells is still drawn cell by cell,
  // and 5000 lies above it.
  long_grid.count = fd::kGridCellLimit;
  EXPECT_EQ(fd::control_of("filter.x", long_grid), C::Grid);
}

TEST(FilterFields, TheGridNotationOfTheSchema) {
  struct Case {
    std::string_view shown;
    std::optional<std::uint64_t> count;
  };
  // A leading plus is accepted, but a minus, a sign without digits, empty brackets or a missing
  // closing bracket give no count. 18446744073709551615 is the largest 64-bit unsigned value; one
  // more must give nothing and not wrap round to 0.
  const Case cases[] = {{"int[25]", 25},  {"int[+7]", 7},      {"int[]", std::nullopt},
                        {"int[+]", std::nullopt}, {"int[25", std::nullopt}, {"int[-3]", std::nullopt},
                        {"int[18446744073709551615]", 18446744073709551615ull},
                        {"int[18446744073709551616]", std::nullopt}, {"text", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(commands::grid_count(c.shown), c.count) << c.shown;
  const commands::ParamField& kernel = field("filter.other.custom", "kernel");
  EXPECT_EQ(kernel.kind, commands::ParamField::Kind::IntGrid);
  EXPECT_EQ(kernel.count, 25u);
  // The summary still reads as before.
  EXPECT_EQ(find("filter.other.custom")->params, R"~({"kernel":int[25],"scale":1..9999=1,"offset":-9999..9999=0})~");
}

TEST(FilterFields, RangesRoundToTwoDecimalsUpToASpanOfTenElseToOne) {
  // The second and third arguments are the range, and its span decides the decimals: 0..1 keeps
  // two, so 0.123456 becomes 0.12, while 0..100 keeps one, so 12.345 becomes 12.3. A span of
  // exactly 10, as in -5..5, still keeps two.
  EXPECT_EQ(fd::rounded(0.123456, 0, 1), 0.12);
  EXPECT_EQ(fd::rounded(12.345, 0, 100), 12.3);
  EXPECT_EQ(fd::rounded(-2.25, -5, 5), -2.25);
  // 0.125 is exact in binary, so this is a true half: 12.5 hundredths go up to 13.
  EXPECT_EQ(fd::rounded(0.125, 0, 10), 0.13);  // halves away from zero
  EXPECT_EQ(fd::rounded(999.96, 0.1, 1000), 1000.0);
  EXPECT_EQ(fd::rounded(std::nan(""), 0, 1), std::nullopt);
  // 1e308 is finite, but ten times it is beyond the largest double, so rounding to one decimal has
  // no usable result and the answer is empty, as for NaN.
  EXPECT_EQ(fd::rounded(1e308, 0, 100), std::nullopt);
}

TEST(FilterFields, GridsKeepTheirCountAndColumns) {
  EXPECT_EQ(fd::grid_columns(25), 5u);
  // Ten cells are not a square, so the column count is the square root rounded down, 3. A count of
  // 0 still gives one column, so a caller can divide by the result.
  EXPECT_EQ(fd::grid_columns(10), 3u);
  EXPECT_EQ(fd::grid_columns(1), 1u);
  EXPECT_EQ(fd::grid_columns(0), 1u);
  json::Array thirty;
  for (int i = 0; i < 30; ++i) thirty.emplace_back(i);
  const json::Value long_list(thirty);
  // The stored list may have any length; the result has exactly the asked count. Of 0..29 the
  // first 25 stay, so the last value is 24.
  const std::vector<std::int64_t> cut = fd::grid_values(&long_list, 25);
  ASSERT_EQ(cut.size(), 25u);
  EXPECT_EQ(cut.back(), 24);
  const json::Value odd(json::Array{json::Value(2.5), json::Value(-2.5), json::Value("x"), json::Value(5000)});
  // Each bad entry is repaired in place so that later cells keep their positions: 2.5 and -2.5
  // round away from zero to 3 and -3, the text becomes 0, 5000 is held at 999, and the two missing
  // cells are filled with 0.
  EXPECT_EQ(fd::grid_values(&odd, 6), (std::vector<std::int64_t>{3, -3, 0, 999, 0, 0}));
  EXPECT_EQ(fd::grid_values(nullptr, 3), (std::vector<std::int64_t>{0, 0, 0}));
  // A count from outside input never sizes the list beyond the drawn limit.
  EXPECT_EQ(fd::grid_values(nullptr, 1ull << 60).size(), fd::kGridCellLimit);
  // The single 1 stands at index 12, the middle of 5 by 5 cells (row 2, column 2 from zero). With
  // scale 1 and offset 0 such a kernel leaves each pixel as it was.
  EXPECT_EQ(fd::identity_kernel(25),
            json::Value(json::Array{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A long grid's text field.
  EXPECT_EQ(fd::grid_text_values("1, 2;3  -4", 5000), (json::Array{1, 2, 3, -4}));
  EXPECT_EQ(fd::grid_text_values("", 5000), json::Array{});
  // Typed text is refused as a whole where grid_values would repair it: a word among the numbers,
  // three numbers for a count of 2, or 1000, which is past the limit of 999.
  EXPECT_EQ(fd::grid_text_values("1 x", 5000), std::nullopt);
  EXPECT_EQ(fd::grid_text_values("1 2 3", 2), std::nullopt);
  EXPECT_EQ(fd::grid_text_values("1000", 5000), std::nullopt);
}

TEST(FilterFields, RulerSeedsTheDeviationFromTheNearestRightAngle) {
  struct Case {
    double x0, y0, x1, y1;
    double angle;
    const char* direction;
  };
  // 89 degrees in radians; the divisor is 180 / pi.
  const double a89 = 89.0 / 57.29577951308232;
  // Y grows downwards, so the line to (100, 10) sinks to the right and needs a counterclockwise
  // turn of atan(10 / 100), 5.710593 degrees. The 89 degree line is closer to vertical than to
  // horizontal, so the answer is the 1 degree missing to upright and not 89. A level line gives 0
  // with "cw" as its direction.
  const Case cases[] = {{0, 0, 100, 10, 5.710593, "ccw"},
                        {0, 10, 100, 0, 5.710593, "cw"},
                        {0, 0, 100 * std::cos(a89), -100 * std::sin(a89), 1.0, "ccw"},
                        {0, 0, 100, 0, 0.0, "cw"}};
  for (const Case& c : cases) {
    const std::optional<fd::RulerSeed> s = fd::ruler_rotation(c.x0, c.y0, c.x1, c.y1);
    ASSERT_TRUE(s);
    // The expected angles are written to six decimals, hence a tolerance and no exact comparison.
    EXPECT_NEAR(s->angle, c.angle, 1e-5);
    EXPECT_EQ(s->direction, c.direction);
  }
  EXPECT_FALSE(fd::ruler_rotation(0, 0, std::nan(""), 1));
}

// Holds an app with one open document, "a", of 8 by 6 pixels, so document "a" has index 0 in the
// tests that open more.
struct FilterFieldDialogs : ::testing::Test {
  void SetUp() override {
    Seams seams;
    // The seams must be filled before create_app, which takes them over by move.
    install_basic_chrome(seams);
    app = create_app(std::make_unique<Session>(), {}, std::move(seams));
    app->background_jobs = false;
    ASSERT_TRUE(app->session->execute("file.new", json::Value(json::Object{{"width", 8}, {"height", 6}, {"name", "a"}})));
    // The document was made by a command run on the session itself, not through the app, so the
    // app's views are brought up to date afterwards. Tests that add documents whose dialogs they
    // then open do the same.
    app->sync_views();
  }
  // Invokes the command with empty parameters, as a menu would, and reads the new dialog's id from
  // the "dialog" entry of the result. Returns 0 if the command failed or opened no dialog; the
  // failure is recorded here, or by fields() when it finds no such id.
  std::uint64_t open(std::string_view id) {
    const CommandResult r = menus::invoke(*app, ctx, id, json::Value(json::Object{}));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r && r->find("dialog") ? *r->find("dialog")->if_number()->as_u64() : 0;
  }
  // The reference points into the app's own list of dialogs, so writing to it changes the open
  // dialog. Fetch it again after a call that opens or closes dialogs, because the list may then
  // have changed.
  json::Object& fields(std::uint64_t id) {
    for (Dialog& d : app->ui.dialogs)
      if (d.id == id) return d.fields;
    static json::Object none;
    ADD_FAILURE() << "no dialog " << id;
    return none;
  }
  // One frame of the form's body over the record.
  void draw(json::Object& record) {
    // The lambda captures the record by reference, so what the form writes lands in the caller's
    // object. Each call builds a new Driver, so two draws share nothing but the record and the
    // app-independent state of the form code.
    Driver d([&](ui::Ui& ui) { view_cmds::form_body(ui, record); });
    d.frame();
  }
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
};

TEST_F(FilterFieldDialogs, AFrameWritesRoundedValuesAndTheDefaultOverAValueOfAnotherType) {
  struct Case {
    std::string_view id, key;
    json::Value set, stored;
  };
  // Values are planted in the record as if they came from outside, and one frame must bring them
  // into the field's range and type. The text "7" is not read as a number but replaced by the
  // default 1.0, and a seed of 99999 is held at 30000.
  const Case cases[] = {
      {"filter.blur.radialBlur", "centerX", json::Value(0.123456), json::Value(0.12)},      // 0..1
      {"filter.blur.lensBlur", "bladeCurvature", json::Value(12.345), json::Value(12.3)},  // 0..100
      {"filter.blur.gaussianBlur", "radius", json::Value(3.14159), json::Value(3.1)},      // logarithmic
      {"filter.blur.gaussianBlur", "radius", json::Value("7"), json::Value(1.0)},          // the default
      {"filter.blur.motionBlur", "angle", json::Value(12.34), json::Value(12.3)},          // the dial
      {"filter.noise.addNoise", "seed", json::Value(42), json::Value(42)},                 // stays whole
      {"filter.noise.addNoise", "seed", json::Value(99999), json::Value(30000)},
  };
  for (const Case& c : cases) {
    // Builds the record a dialog would start with, without opening one, so each case begins from
    // fresh values.
    std::optional<json::Object> record = command_forms::form_record(c.id);
    ASSERT_TRUE(record) << c.id;
    ASSERT_TRUE(fd::draws(*record));
    record->insert_or_assign(std::string(c.key), c.set);
    draw(*record);
    EXPECT_EQ(record->at(std::string(c.key)), c.stored) << c.id << " " << c.key << " " << json::write_compact(c.set);
  }
}

TEST_F(FilterFieldDialogs, AClearedTextLeavesTheParametersAndADocumentFieldWritesAnIndex) {
  ASSERT_TRUE(app->session->execute("file.new", json::Value(json::Object{{"width", 4}, {"height", 4}, {"name", "b"}})));
  app->sync_views();
  const std::uint64_t id = open("filter.distort.displace");
  json::Object& record = fields(id);
  // The position of a name in "__docs" is the index that "mapDocument" stores: 0 for "a", 1 for
  // "b", and -1 for none.
  EXPECT_EQ(record.at("__docs"), json::Value(json::Array{"a", "b"}));
  EXPECT_EQ(record.at("mapDocument"), json::Value(-1));
  EXPECT_FALSE(record.contains("mapPath"));
  draw(record);
  EXPECT_EQ(record.at("mapDocument"), json::Value(-1));
  EXPECT_FALSE(record.contains("mapPath"));  // an empty text is no parameter
  // "None" sends no map document.
  EXPECT_FALSE(fd::params_of(record).find("mapDocument"));
  record.insert_or_assign("mapPath", json::Value("/maps/m.png"));
  record.insert_or_assign("mapDocument", json::Value(1));
  draw(record);
  EXPECT_EQ(record.at("mapPath"), json::Value("/maps/m.png"));
  EXPECT_EQ(record.at("mapDocument"), json::Value(1));
  EXPECT_EQ(*fd::params_of(record).find("mapDocument"), json::Value(1));
  record.insert_or_assign("mapPath", json::Value(""));
  draw(record);
  // Clearing a text removes the key; an empty string left behind would be sent as a path.
  EXPECT_FALSE(record.contains("mapPath"));
  // A value that names no document stays until an entry is picked.
  record.insert_or_assign("mapDocument", json::Value(7));
  draw(record);
  EXPECT_EQ(record.at("mapDocument"), json::Value(7));
  ASSERT_TRUE(dialogs::cancel(*app, id));
}

TEST_F(FilterFieldDialogs, MatchColorsFormOffersTheOpenDocumentsAsItsSource) {
  // "b" in a colour of its own, so that matching it to white "a" changes its pixels (a run
  // that leaves them as they were records no step).
  ASSERT_TRUE(app->session->execute(
      "file.new", json::Value(json::Object{{"width", 4}, {"height", 4}, {"name", "b"}, {"background", "#c08040"}})));
  app->sync_views();
  const std::uint64_t id = open("image.adjustments.matchColor");
  json::Object& record = fields(id);
  ASSERT_FALSE(fd::draws(record));  // the generic command form, not a filter's
  EXPECT_EQ(record.at("__docs"), json::Value(json::Array{"a", "b"}));
  EXPECT_EQ(record.at("source"), json::Value(-1));
  draw(record);
  EXPECT_EQ(record.at("source"), json::Value(-1));
  // A value that names no document stays until an entry is picked, and is sent: the
  // command refuses it and the form stays open with the message.
  record.insert_or_assign("source", json::Value(7));
  draw(record);
  EXPECT_EQ(record.at("source"), json::Value(7));
  // A refused confirm leaves the dialog in place, which is why the same id can be confirmed again
  // below.
  const CommandResult refused = dialogs::confirm(*app, id);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("no document 7"), std::string::npos) << refused.error();
  const DocState* st = app->session->active_state();
  ASSERT_NE(st, nullptr);
  // Taken as a plain number before the second confirm, since that run changes the history and the
  // state is then fetched anew.
  const std::size_t steps = st->history.entries().size();
  // Document "a" as the source: one History step.
  fields(id).insert_or_assign("source", json::Value(0));
  ASSERT_TRUE(dialogs::confirm(*app, id));
  EXPECT_EQ(app->session->active_state()->history.entries().size(), steps + 1);
}

TEST(FilterFieldDocuments, OnlyDocumentParametersLeftAtNoneAreDropped) {
  struct Case {
    std::string_view command, key;
    json::Value value;
    bool kept;
  };
  // -1 means "none" only for a parameter that names a document. For "horizontal" it is a real
  // displacement of one unit, so dropping it would change the result.
  const Case cases[] = {
      {"image.adjustments.matchColor", "source", json::Value(-1), false},
      {"image.adjustments.matchColor", "source", json::Value(0), true},
      {"image.adjustments.matchColor", "sourceLayer", json::Value(-1), true},  // a layer id, no document
      {"filter.distort.displace", "mapDocument", json::Value(-1), false},
      {"filter.distort.displace", "mapDocument", json::Value(2), true},
      {"filter.distort.displace", "horizontal", json::Value(-1), true},
  };
  for (const Case& c : cases) {
    json::Object params{{std::string(c.key), c.value}};
    // Edits the parameters in place, so the check below looks at the same object.
    fd::drop_unset_documents(c.command, params);
    EXPECT_EQ(params.contains(std::string(c.key)), c.kept) << c.command << " " << c.key;
    EXPECT_EQ(fd::is_document_param(c.command, c.key), c.key == "source" || c.key == "mapDocument") << c.key;
  }
}

TEST_F(FilterFieldDialogs, CustomOpensTheIdentityKernelWhichIsNeverRemembered) {
  const std::uint64_t first = open("filter.other.custom");
  json::Object& record = fields(first);
  const json::Value identity = fd::identity_kernel(25);
  EXPECT_EQ(record.at("kernel"), identity);
  // A sharpening kernel on 5 by 5 cells: 5 in the centre at index 12, and -1 to its left and right
  // (11, 13) and above and below (7, 17, one row of five away). The values sum to 1, so flat areas
  // keep their brightness.
  json::Array sharpen(25, json::Value(0));
  sharpen[7] = json::Value(-1);
  sharpen[11] = json::Value(-1);
  sharpen[12] = json::Value(5);
  sharpen[13] = json::Value(-1);
  sharpen[17] = json::Value(-1);
  sharpen.emplace_back(9);  // one too many: the frame cuts it
  record.insert_or_assign("kernel", json::Value(sharpen));
  record.insert_or_assign("offset", json::Value(3.0));
  draw(record);
  // The record got its own copy of the 26 values, so removing the extra 9 here only prepares the
  // expected 25.
  sharpen.pop_back();
  EXPECT_EQ(record.at("kernel"), json::Value(sharpen));
  // Confirming runs the command and stores the dialog's values in the preferences, which the next
  // opening reads.
  ASSERT_TRUE(dialogs::confirm(*app, first));
  const auto& stored = app->session->prefs->dialogs;
  ASSERT_TRUE(stored.contains("filter.other.custom"));
  // Only the kernel is left out; the offset beside it is stored, which shows that the dialog's
  // other values are still remembered.
  EXPECT_FALSE(stored.at("filter.other.custom").find("kernel"));
  EXPECT_EQ(*stored.at("filter.other.custom").find("offset"), json::Value(3.0));
  const std::uint64_t second = open("filter.other.custom");
  EXPECT_EQ(fields(second).at("kernel"), identity);
  EXPECT_EQ(fields(second).at("offset"), json::Value(3.0));
}

TEST_F(FilterFieldDialogs, ArbitraryRotationStartsFromTheRuler) {
  // Without a ruler the defaults stay.
  std::uint64_t id = open("image.rotation.arbitrary");
  EXPECT_EQ(fields(id).at("direction"), json::Value("cw"));
  ASSERT_TRUE(dialogs::cancel(*app, id));
  // The session's document is copied, changed and put back in place of the old one, so whoever
  // still holds the earlier pointer sees no change. The ruler must be set before the dialog opens,
  // because the fields are seeded at that moment.
  auto doc = std::make_shared<Document>(*app->session->active_state()->doc);
  brevanto::Ruler ruler;
  ruler.end.x = 100;
  ruler.end.y = 10;
  doc->measurement.ruler = ruler;
  app->session->docs[*app->session->active].doc = doc;
  id = open("image.rotation.arbitrary");
  // The tolerance of 0.005 accepts both the full 5.710593 and the value rounded to two decimals,
  // 5.71.
  EXPECT_NEAR(fields(id).at("angle").if_number()->as_f64(), 5.71, 0.005);
  EXPECT_EQ(fields(id).at("direction"), json::Value("ccw"));
}

TEST_F(FilterFieldDialogs, APreviewAtFactorOneIsTheCommandRunDirectly) {
  ASSERT_TRUE(app->session->execute("file.new", json::Value(json::Object{{"width", 40}, {"height", 30}})));
  // Noise gives neighbouring pixels different values. On a plain white document a blur changes
  // nothing, and the comparison would pass whatever the preview did. The fixed seed makes the
  // noise the same in each run.
  ASSERT_TRUE(app->session->execute("filter.noise.addNoise", json::Value(json::Object{{"amount", 80.0}, {"seed", 7}})));
  const std::shared_ptr<const Document> source = app->session->active_state()->doc;
  struct Case {
    std::string_view id, key;
    json::Value value;
  };
  const Case cases[] = {{"filter.blur.gaussianBlur", "radius", json::Value(2.345)},
                        {"filter.blur.motionBlur", "angle", json::Value(33.33)},
                        {"filter.blur.radialBlur", "centerX", json::Value(0.3333)}};
  for (const Case& c : cases) {
    std::optional<json::Object> record = command_forms::form_record(c.id);
    ASSERT_TRUE(record);
    record->insert_or_assign(std::string(c.key), c.value);
    // The frame rounds the planted value first, for example 2.345 to 2.3 and 0.3333 to 0.33, so
    // both runs below get the parameters a user's dialog would send.
    draw(*record);
    const json::Value params = fd::params_of(*record);
    const std::shared_ptr<const Document> preview = fd::preview_document_with(*source, std::nullopt, c.id, params, 1);
    ASSERT_NE(preview, nullptr) << c.id;
    // A new session for each case, so every filter starts from the same source and none works on
    // the result of the one before.
    Session direct;
    (void)direct.add_document(*source);
    ASSERT_TRUE(direct.execute(c.id, params)) << c.id;
    const Rect all{0, 0, 40, 30};
    const auto a = render_tiled(direct.active_state()->doc, all, 256);
    const auto b = render_tiled(preview, all, 256);
    ASSERT_TRUE(a && b);
    // Bytes are compared exactly, with no tolerance: at factor 1 nothing is scaled down, so even a
    // difference of one level in one channel is an error.
    EXPECT_EQ(a->to_rgba8().bytes, b->to_rgba8().bytes) << c.id;
  }
}

}  // namespace filter_dialog_fields_test
}  // namespace brevanto::interface
