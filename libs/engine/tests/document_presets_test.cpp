// Document presets through dispatch: saving with its checks and defaults, reading,
// deleting, the limit of 256, and the list's place in the preferences file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/commands/file/document_presets.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace document_presets_test {

using edit_checks::parsed;
using edit_checks::run;

// Folds both outcomes of a command into one string, compact JSON for a value and the bare error
// text otherwise, so a single EXPECT_EQ checks either. When the wrong outcome comes, the failure
// message shows what was answered instead.
std::string text_of(const std::expected<json::Value, std::string>& r) {
  return r ? json::write_compact(*r) : r.error();
}

// The name is written as a JSON string, so quotes and other special characters in it are escaped,
// while `settings` is pasted in as raw JSON text. That lets a row send an array, a null member or
// a partial object, but the text must itself be well formed.
std::string save_params(const std::string& name, const std::string& settings) {
  return R"({"name":)" + json::write_compact(json::Value(name)) + R"(,"settings":)" + settings + "}";
}

// The rows run in order on one session and each saved name stays in the list, so the second row is
// refused only because the first one stored "Poster A4". A new row needs a name that differs from
// the earlier ones by more than case.
TEST(DocumentPresets, SaveChecksAndStores) {
  const std::string e = "invalid parameters for `document.presets.save`: ";
  // Each "é" takes two bytes in UTF-8, so this name has 255 characters but 510 bytes. It is
  // accepted, and one more "é" is refused, which shows that the limit counts characters.
  std::string long_name;
  for (int i = 0; i < 255; ++i) long_name += "é";
  struct Row {
    std::string params;
    // An empty text means that any success will do, a text beginning with "starts:" gives only the
    // beginning of the error, and any other text must match the whole answer.
    std::string want;  // the saved preset's JSON, or the error
  };
  // The size range is tested before rounding: 1920.5 is stored as 1921, yet 0.5 and 300000.4 are
  // refused although both would round into the range. The resolution passes through a 32-bit
  // float, so 96.1 comes back as 96.0999984741211. A given `backgroundColor` is checked even when
  // the background is white, as row "bg3" shows.
  const std::vector<Row> rows{
      {save_params(" Poster A4 ", R"({"width":1920.5,"height":1080})"),
       R"({"preset":{"name":"Poster A4","settings":{"background":"white","depth":8,"height":1080,"mode":"rgb","resolution":72.0,"resolutionUnit":"in","unit":"px","width":1921}}})"},
      {save_params("poster a4", R"({"width":10,"height":10})"),
       e + "A preset named \"poster a4\" already exists; choose another name"},
      {save_params(long_name, R"({"width":10,"height":10})"), ""},
      {save_params(long_name + "é", R"({"width":10,"height":10})"),
       e + "Preset names must contain 1–255 characters after trimming"},
      {save_params("   ", R"({"width":10,"height":10})"), e + "missing `name`"},
      {R"({"settings":{}})", e + "missing `name`"},
      {save_params("w", R"({"width":0.5,"height":10})"), e + "`width` must be within 1..=300000 pixels"},
      {save_params("w", R"({"width":300000.4,"height":10})"), e + "`width` must be within 1..=300000 pixels"},
      {save_params("w", R"({"height":10})"), e + "`width` must be within 1..=300000 pixels"},
      {save_params("w", R"({"width":10})"), e + "`height` must be within 1..=300000 pixels"},
      {save_params("w", "[1]"), e + "`settings` must be an object"},
      {save_params("gray", R"({"width":1,"height":2,"mode":"grayscale","resolution":96.1})"),
       R"({"preset":{"name":"gray","settings":{"background":"white","depth":8,"height":2,"mode":"gray","resolution":96.0999984741211,"resolutionUnit":"in","unit":"px","width":1}}})"},
      {save_params("G", R"({"width":1,"height":2,"mode":"Grayscale"})"), e + "Use RGB, Grayscale, CMYK or Lab at 8, 16 or 32 bits"},
      {save_params("bg", R"({"width":1,"height":2,"background":"backgroundColor","resolution":300})"),
       R"({"preset":{"name":"bg","settings":{"background":"backgroundColor","backgroundColor":[0.25,0.5,1.0],"depth":8,"height":2,"mode":"rgb","resolution":300.0,"resolutionUnit":"in","unit":"px","width":1}}})"},
      {save_params("bg2", R"({"width":1,"height":2,"background":"backgroundColor","backgroundColor":[1,0.5,2]})"),
       e + "`backgroundColor` must be [r,g,b] in 0..1"},
      {save_params("bg3", R"({"width":1,"height":2,"background":"white","backgroundColor":[1,0.5,2]})"),
       e + "Background colour components must be within 0..1"},
      {save_params("hex", R"({"width":1,"height":2,"background":"##ff0000"})"), ""},
      {save_params("hex2", R"({"width":1,"height":2,"background":"#ff00"})"), e + "Unknown background choice or invalid colour"},
      {save_params("km", R"({"width":1,"height":2,"unit":"km"})"), e + "Unknown dimension or resolution display unit"},
      {save_params("rcm", R"({"width":1,"height":2,"resolutionUnit":"mm"})"), e + "Unknown dimension or resolution display unit"},
      {save_params("res", R"({"width":1,"height":2,"resolution":0})"), e + "Resolution must be within 1..=30000 ppi"},
      {save_params("nul", R"({"width":1,"height":2,"unit":null})"), "starts:" + e + "invalid settings: "},
  };
  Session s;
  // Row "bg" gives no colour of its own, so its preset must take the first three of these
  // components. They are exact in binary, which keeps the expected JSON free of rounding digits.
  s.tool.background = {0.25f, 0.5f, 1.0f, 1.0f};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.params);
    // The two counters are added up so that one comparison covers both: a save raises the sum by 2
    // and a refusal leaves it alone.
    const std::uint64_t revisions = s.preset_revision + s.prefs_revision;
    const std::size_t count = document_preset_cmds::presets_of(s).list.size();
    auto got = run(s, "document.presets.save", parsed(r.params));
    // The marker "starts:" is 7 characters long, hence substr(7). The ASSERT has to come before
    // error(), which must not be called on a result that holds a value.
    if (r.want.starts_with("starts:")) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(got.error().starts_with(r.want.substr(7))) << got.error();
    } else if (!r.want.empty()) {
      EXPECT_EQ(text_of(got), r.want);
    } else {
      EXPECT_TRUE(got) << got.error();
    }
    // Taken from the answer and not from the row's text, so the list length and the revisions are
    // checked for rows with an empty `want` too.
    const bool saved = got.has_value();
    EXPECT_EQ(document_preset_cmds::presets_of(s).list.size(), count + (saved ? 1 : 0));
    EXPECT_EQ(s.preset_revision + s.prefs_revision, revisions + (saved ? 2 : 0));
  }
  // A depth out of the reader's range is the reader's fault.
  auto deep = run(s, "document.presets.save", parsed(save_params("deep", R"({"width":1,"height":2,"depth":300})")));
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().starts_with(e + "invalid settings: ")) << deep.error();
}

TEST(DocumentPresets, GetListDeleteAndTheLimit) {
  Session s;
  ASSERT_TRUE(run(s, "document.presets.save",
                  parsed(save_params("Poster A4", R"({"width":10,"height":20,"background":"black"})"))));
  // The name is trimmed and matched without regard to case. `params` repeats the settings less
  // `unit` and `resolutionUnit`, which is the form handed to file.new below.
  EXPECT_EQ(text_of(run(s, "document.presets.get", parsed(R"({"name":" poster a4 "})"))),
            R"({"params":{"background":"black","depth":8,"height":20,"mode":"rgb","resolution":72.0,"width":10},"preset":{"name":"Poster A4","settings":{"background":"black","depth":8,"height":20,"mode":"rgb","resolution":72.0,"resolutionUnit":"in","unit":"px","width":10}}})");
  EXPECT_EQ(text_of(run(s, "document.presets.get", parsed(R"({"name":"x"})"))),
            "invalid parameters for `document.presets.get`: No such document preset");
  // The params open a document through file.new unchanged.
  auto params = run(s, "document.presets.get", parsed(R"({"name":"Poster A4"})"));
  ASSERT_TRUE(run(s, "file.new", *params->find("params")));
  EXPECT_EQ(s.active_state()->doc->width, 10u);
  // The answer repeats the name as the request spelled it, not the stored "Poster A4". The second
  // delete then finds nothing.
  EXPECT_EQ(text_of(run(s, "document.presets.delete", parsed(R"({"name":"POSTER A4"})"))), R"({"deleted":"POSTER A4"})");
  EXPECT_EQ(text_of(run(s, "document.presets.delete", parsed(R"({"name":"POSTER A4"})"))),
            "invalid parameters for `document.presets.delete`: No such document preset");
  // The list must be empty here, because the loop below counts on starting from zero to reach
  // exactly 256.
  EXPECT_EQ(text_of(run(s, "document.presets.list", parsed("{}"))), R"({"presets":[]})");

  for (int i = 0; i < 256; ++i)
    ASSERT_TRUE(run(s, "document.presets.save", parsed(save_params("p" + std::to_string(i), R"({"width":1,"height":1})"))));
  // The name is unused and the settings are valid, so only the full list can cause the refusal.
  EXPECT_EQ(text_of(run(s, "document.presets.save", parsed(save_params("new", R"({"width":1,"height":1})")))),
            "invalid parameters for `document.presets.save`: At most 256 document presets can be saved");
  ASSERT_TRUE(run(s, "document.presets.delete", parsed(R"({"name":"p7"})")));
  ASSERT_TRUE(run(s, "document.presets.save", parsed(save_params("new", R"({"width":1,"height":1})"))));
  // Deleting p7 closes the gap and keeps the order, so index 7 now holds p8, and the new preset
  // goes to the end.
  EXPECT_EQ(document_preset_cmds::presets_of(s).list.back().name, "new");
  EXPECT_EQ(document_preset_cmds::presets_of(s).list[7].name, "p8");
}

TEST(DocumentPresets, PreferencesFileKeepsTheFirst256) {
  json::Array docs;
  const auto preset = [](const std::string& name, const std::string& mode) {
    return parsed(R"({"name":)" + json::write_compact(json::Value(name)) +
                  R"(,"settings":{"width":5,"height":6,"resolution":72,"mode":")" + mode +
                  R"(","depth":8,"background":"white","unit":"px","resolutionUnit":"in"}})");
  };
  docs.push_back(preset(" First ", "grayscale"));
  docs.push_back(preset("FIRST", "rgb"));                                                          // duplicate
  // The values are read by position: the fifth, 16, is the depth checked below.
  docs.push_back(parsed(R"({"name":"array","settings":[7,8,72,"rgb",16,"black",null,"cm","cm"]})"));  // array form
  docs.push_back(parsed(R"({"name":"bad","settings":{"width":0}})"));                                // dropped
  // 4 + 296 makes 300 elements, 44 more than are looked at.
  for (int i = 0; i < 296; ++i) docs.push_back(preset("n" + std::to_string(i), "lab"));
  ASSERT_EQ(docs.size(), 300u);
  // The "brushes" entry stands beside "documents" to show that writing the presets back leaves its
  // neighbours in place.
  json::Value file(json::Object{{"presets", json::Value(json::Object{{"documents", json::Value(std::move(docs))},
                                                                     {"brushes", json::Value("kept")}})}});
  Session s;
  auto loaded = s.load_prefs_json(json::write_compact(file));
  ASSERT_TRUE(loaded) << loaded.error();
  const auto& list = document_preset_cmds::presets_of(s).list;
  // 256 elements looked at: two dropped, so 254 kept, the last n251.
  ASSERT_EQ(list.size(), 254u);
  EXPECT_EQ(list[0].name, "First");
  EXPECT_EQ(list[0].settings.mode, "gray");
  EXPECT_EQ(list[1].name, "array");
  EXPECT_EQ(list[1].settings.depth, 16);
  // Preset n<i> stands at position 4 + i of the file, so the last position looked at, 255, holds
  // n251. The dropped elements use up places: later ones do not move up to fill them.
  EXPECT_EQ(list.back().name, "n251");
  // Written back: the kept presets under "documents", the rest of "presets" unchanged.
  const json::Value back = s.prefs_value();
  // The pointer leads into `back`, which therefore has to be a named value that outlives the
  // checks below.
  const json::Value* presets = back.find(std::string_view("presets"));
  ASSERT_NE(presets, nullptr);
  EXPECT_EQ(*presets->find(std::string_view("brushes")), json::Value("kept"));
  ASSERT_EQ(presets->find(std::string_view("documents"))->if_array()->size(), 254u);
  // A second load and write must give the same text, so the written form loses nothing when read
  // again. With 254 presets the limit no longer cuts anything.
  Session again;
  ASSERT_TRUE(again.load_prefs_json(json::write_compact(back)));
  EXPECT_EQ(document_preset_cmds::presets_of(again).list.size(), 254u);
  EXPECT_EQ(json::write_compact(again.prefs_value()), json::write_compact(back));
}

}  // namespace document_presets_test
}  // namespace brevanto
