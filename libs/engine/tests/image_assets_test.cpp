// Image assets from layer names: the name grammar (every example in one table, and its
// text form read back unchanged), names that would leave the assets folder, and the
// generator and its command, files checked by ImageMagick's identify.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/image_assets/asset_names.hpp"
#include "engine/commands/image_assets/image_assets.hpp"
#include "engine/session/session.hpp"
#include "layer_builders.hpp"
#include "edit_checks.hpp"

namespace brevanto {
namespace image_assets_test {

using web_cmds::AssetDefault;
using web_cmds::AssetFormat;
using web_cmds::AssetSize;
using web_cmds::AssetSpec;

// Builds an expected asset; the defaults are plain PNG and no quality, so a table row states only
// what differs. The file holds the normalised name: "a.png8" is expected as file "a.png" with
// format Png8, and "A.PNG" as "A.png".
AssetSpec spec(AssetSize size, std::string file, AssetFormat f = AssetFormat::Png,
               std::optional<std::uint32_t> q = std::nullopt) {
  return AssetSpec{size, std::move(file), f, q};
}
// Both sides absent is the "no size given" value. "?x? a.png" is expected to parse to the same
// value as an unsized "a.png".
const AssetSize kNone = AssetSize::pixels(std::nullopt, std::nullopt);

// Parses each layer name, compares the result field by field, then writes each asset back to text
// and parses that again at the same ppi.
TEST(AssetNames, EveryExampleOfTheGrammar) {
  struct Case {
    const char* name;
    // Matters to the rows with physical units: 2in at 300 ppi is 600 px, and 10cm at 254 ppi is 10
    // / 2.54 * 254 = 1000 px.
    double ppi;
    // One entry for each asset the name lists; empty when the name is an ordinary layer name that
    // produces nothing.
    std::vector<AssetSpec> want;
  };
  // JPEG quality has two scales. With "%" the number is held to 1..100, so 0% gives 1 and 150%
  // gives 100. Without it the number counts in tens, so 8 gives 80, 0 gives 10 and 80 gives 100. A
  // prefix that isn't a valid size, such as "0%" or "48PX x 48", stays part of the file name.
  // Trailing text that is no quality, as in "photo.jpgx", makes the whole name no asset.
  const Case cases[] = {
      {"foo.png", 72, {spec(kNone, "foo.png")}},
      {"200% foo@2x.png", 72, {spec(AssetSize::factor(2), "foo@2x.png")}},
      {"48x48 icons/a.png8", 72, {spec(AssetSize::pixels(48, 48), "icons/a.png", AssetFormat::Png8)}},
      {"48 x 48 My Icon.png", 72, {spec(AssetSize::pixels(48, 48), "My Icon.png")}},
      {"48 x 48", 72, {}},
      {"300x? banner.jpg", 72, {spec(AssetSize::pixels(300, std::nullopt), "banner.jpg", AssetFormat::Jpeg)}},
      {"?x? a.png", 72, {spec(kNone, "a.png")}},
      {"2in x 1in print.png", 300, {spec(AssetSize::pixels(600, 300), "print.png")}},
      {"10cmx5cm a.png", 254, {spec(AssetSize::pixels(1000, 500), "a.png")}},
      {"photo.jpg80%", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 80)}},
      {"photo.jpg 80%", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 80)}},
      {"photo.jpg8", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 80)}},
      {"photo.jpg80", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 100)}},
      {"photo.jpg0", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 10)}},
      {"photo.jpg0%", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 1)}},
      {"photo.jpg150%", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg, 100)}},
      {"photo.jpg+5", 72, {spec(kNone, "photo.jpg", AssetFormat::Jpeg)}},  // "+" splits the list
      {"photo.jpgx", 72, {}},
      {"photo.jpg%", 72, {}},
      {"photo.jpg-%", 72, {}},
      {"photo.JPEG50%", 72, {spec(kNone, "photo.jpeg", AssetFormat::Jpeg, 50)}},
      {"A.PNG", 72, {spec(kNone, "A.png")}},
      {"a.png24", 72, {spec(kNone, "a.png", AssetFormat::Png24)}},
      {"a.png32", 72, {spec(kNone, "a.png")}},
      {"a.webp", 72, {spec(kNone, "a.webp", AssetFormat::Webp)}},
      {"a.png, b.gif+c.webp", 72,
       {spec(kNone, "a.png"), spec(kNone, "b.gif", AssetFormat::Gif), spec(kNone, "c.webp", AssetFormat::Webp)}},
      {"a.tiff", 72, {}},
      {".png", 72, {}},
      {"a.", 72, {}},
      {"notes", 72, {}},
      {"0% a.png", 72, {spec(kNone, "0% a.png")}},
      {"48PX x 48 a.png", 72, {spec(kNone, "48PX x 48 a.png")}},
      {"48px x 48 a.png", 72, {spec(AssetSize::pixels(48, 48), "a.png")}},
      {"\u3000foo.png\u00a0", 72, {spec(kNone, "foo.png")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = web_cmds::parse_asset_name(c.name, c.ppi);
    // Stops the test on a mismatch, because the loop below indexes the expected list by the parsed
    // one.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].file, c.want[i].file);
      EXPECT_EQ(got[i].format, c.want[i].format);
      EXPECT_EQ(got[i].quality, c.want[i].quality);
      EXPECT_EQ(got[i].size.kind, c.want[i].size.kind);
      // The factor is compared just for a size that is a scale; for pixel sizes the sides below
      // decide.
      if (got[i].size.kind == AssetSize::Kind::Scale) EXPECT_DOUBLE_EQ(got[i].size.scale, c.want[i].size.scale);
      // Presence has to match before the values are compared, since the lines below dereference
      // the expected side whenever the parsed one is set.
      ASSERT_EQ(got[i].size.width.has_value(), c.want[i].size.width.has_value());
      ASSERT_EQ(got[i].size.height.has_value(), c.want[i].size.height.has_value());
      // A tolerance, because sides given in inches or centimetres come from floating-point
      // conversion.
      if (got[i].size.width) EXPECT_NEAR(*got[i].size.width, *c.want[i].size.width, 1e-9);
      if (got[i].size.height) EXPECT_NEAR(*got[i].size.height, *c.want[i].size.height, 1e-9);
      // Its text form reads back as the same asset.
      const auto again = web_cmds::parse_asset_name(web_cmds::asset_name_text(got[i]), c.ppi);
      // The text form must not split into several assets or stop being one; the check also guards
      // the access to the first element.
      ASSERT_EQ(again.size(), 1u) << web_cmds::asset_name_text(got[i]);
      EXPECT_EQ(again[0], got[i]) << web_cmds::asset_name_text(got[i]);
    }
  }
}

// A default line is the word "default" in lower case, alone or followed by a space and a list of
// items. Each item is an optional size, a folder ending in "/" and a suffix put before the
// extension, so "hi/@2x" gives folder "hi/" and suffix "@2x". Blank items are dropped, as in
// "default , @2x".
TEST(AssetNames, DefaultLines) {
  struct Case {
    const char* name;
    // Absent means the name is no default line at all; an empty list means it is one that sets
    // nothing. The two must stay distinct.
    std::optional<std::vector<AssetDefault>> want;
  };
  const Case cases[] = {
      {"default 100%, 200% @2x",
       std::vector<AssetDefault>{{AssetSize::factor(1), "", ""}, {AssetSize::factor(2), "", "@2x"}}},
      {"default hi/", std::vector<AssetDefault>{{kNone, "hi/", ""}}},
      {"default hi/@2x", std::vector<AssetDefault>{{kNone, "hi/", "@2x"}}},
      {"default 64x? small/", std::vector<AssetDefault>{{AssetSize::pixels(64, std::nullopt), "small/", ""}}},
      {"default", std::vector<AssetDefault>{}},
      {"  default  ", std::vector<AssetDefault>{}},
      {"default , @2x", std::vector<AssetDefault>{{kNone, "", "@2x"}}},
      {"defaults 50%", std::nullopt},
      {"Default 50%", std::nullopt},
      {"default.png", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = web_cmds::parse_defaults(c.name, 72);
    EXPECT_EQ(got, c.want);
    // The round trip applies to default lines alone, including one with an empty list, which must
    // not come back as absent.
    if (got) EXPECT_EQ(web_cmds::parse_defaults(web_cmds::defaults_text(*got), 72), got) << web_cmds::defaults_text(*got);
  }
  // A default line is never an asset name of its own, and "defaults 50%" has no extension.
  EXPECT_TRUE(web_cmds::parse_asset_name("defaults 50%", 72).empty());
}

// The function returns the refusal message, or nothing for an acceptable name. Absolute paths,
// empty, "." and ".." segments, backslashes, control characters and the empty name are refused.
TEST(AssetNames, NamesThatWouldLeaveTheFolderAreRefused) {
  const char* refused[] = {"../../x.png", "/x.png", "../x.png", "a/../x.png", "./x.png", "a//x.png",
                           "a\\x.png", "a\x01.png", "line\nfeed.png", ""};
  for (const char* n : refused) EXPECT_EQ(web_cmds::unsafe_asset_name(n), std::string(web_cmds::kAssetOutsideFolder)) << n;
  // The explicit length of 7 keeps the zero byte and what follows it; built from the literal
  // alone, the string would end after "a" and test another name.
  EXPECT_EQ(web_cmds::unsafe_asset_name(std::string("a\0b.png", 7)), std::string(web_cmds::kAssetOutsideFolder));
  // Dots count only when they make up a whole segment, so "a..b.png" and the folder ".hidden" are
  // accepted.
  for (const char* n : {"x.png", "hi/icons/a@2x.png", "My Icon.png", "a..b.png", ".hidden/x.png"})
    EXPECT_EQ(web_cmds::unsafe_asset_name(n), std::nullopt) << n;
}

// Width and height of an image file by ImageMagick's identify; {0, 0} when it can't read it.
std::pair<int, int> identify_size(const std::filesystem::path& p) {
  // The sizes stay 0 when the tool fails or prints no numbers, so an unreadable file shows up as a
  // size mismatch in the caller.
  const testing::ToolRun r = testing::run_tool({"/usr/bin/identify", "-format", "%w %h %m\n", p.string()});
  int w = 0, h = 0;
  if (r.status == 0) std::sscanf(r.out.c_str(), "%d %d", &w, &h);
  return {w, h};
}
std::string identify_field(const std::filesystem::path& p, const char* format) {
  // "[0]" selects the first image of the file, so the output is one value even for a format that
  // can hold several.
  return testing::run_tool({"/usr/bin/identify", "-format", format, p.string() + "[0]"}).out;
}

Document asset_doc(LayerList layers) {
  Document d = Document::create("poster", 200, 100, ColorMode::Rgb, SampleType::U8);
  d.layers = std::move(layers);
  return d;
}

// Three default items multiply every asset: seven that can be made give 21 files, and four that
// can't give 12 errors. The hidden layer still produces its files, while the layer from
// invert_layer yields neither a file nor an error.
TEST(ImageAssets, GeneratesTheLayersFilesAsTheirNamesSay) {
  if (!std::filesystem::exists("/usr/bin/identify")) BREVANTO_TOOL_MISSING() << "identify is not installed";
  using layer_builders::pixels;
  testing::TempDir tmp("brevanto-assets");
  const std::string dir_path = tmp.path.string();
  const std::filesystem::path out = tmp.path / "out";
  Layer hidden = pixels("hidden.png", Rect{0, 0, 10, 10});
  hidden.visible = false;
  Layer curve = layer_builders::invert_layer();
  curve.name = "curve.png";
  const Document d = asset_doc({
      pixels("icon.png", Rect{0, 0, 32, 32}),
      pixels("48x48 icons/a.png8", Rect{0, 40, 20, 60}),
      Layer::raster("empty.png", layer_builders::kRgba8),
      hidden,
      curve,
      pixels("a.jpg40%, b.jpg, c.png24, d.png", Rect{100, 0, 150, 50}, {0, 0, 1, 0.5f}),
      pixels("../../escape.png, /abs.png, 100000x100000 huge.png", Rect{0, 0, 4, 4}),
      pixels("default 100%, 200% @2x, hi/@2x", Rect{0, 0, 1, 1}),
  });
  // The folder is passed with a trailing slash here and without one in the next test; both forms
  // must work.
  const web_cmds::GeneratedAssets made = web_cmds::generate_assets(d, out.string() + "/");
  std::vector<std::string> rel;
  for (const std::string& f : made.files) rel.push_back(std::filesystem::path(f).lexically_relative(out).string());
  // The order is by layer, then by asset within the name, then by default item. The default layer
  // stands last in the document and still applies to the layers before it.
  const std::vector<std::string> want{"icon.png",   "icon@2x.png",  "hi/icon@2x.png", "icons/a.png", "icons/a@2x.png",
                                      "hi/icons/a@2x.png", "hidden.png", "hidden@2x.png", "hi/hidden@2x.png",
                                      "a.jpg",      "a@2x.jpg",     "hi/a@2x.jpg",    "b.jpg",       "b@2x.jpg",
                                      "hi/b@2x.jpg", "c.png",       "c@2x.png",       "hi/c@2x.png", "d.png",
                                      "d@2x.png",   "hi/d@2x.png"};
  EXPECT_EQ(rel, want);
  EXPECT_EQ(identify_size(out / "icon.png"), std::make_pair(32, 32));
  EXPECT_EQ(identify_size(out / "icon@2x.png"), std::make_pair(64, 64));
  EXPECT_EQ(identify_size(out / "icons/a.png"), std::make_pair(48, 48));
  // The 200% item multiplies the size from the asset's own name: 48 * 2 = 96.
  EXPECT_EQ(identify_size(out / "icons/a@2x.png"), std::make_pair(96, 96));
  // The third item, "hi/@2x", carries no size, so its suffix is only text and the asset keeps its
  // own 48 x 48.
  EXPECT_EQ(identify_size(out / "hi/icons/a@2x.png"), std::make_pair(48, 48));
  EXPECT_EQ(identify_field(out / "icons/a.png", "%[png:IHDR.color-type-orig]"), "3");  // a palette PNG
  EXPECT_EQ(identify_field(out / "a.jpg", "%Q"), "40");
  // The name gives no quality for this file, so this pins the generator's default; a.jpg above
  // takes 40 from its name.
  EXPECT_EQ(identify_field(out / "b.jpg", "%Q"), "90");
  // PNG-24 is opaque on white; a plain PNG keeps its transparency.
  EXPECT_EQ(identify_field(out / "c.png", "%[opaque]"), "true");
  // Half-transparent blue over white leaves red near 127.5. Comparing the first seven characters
  // accepts 127 and 128 alike.
  EXPECT_EQ(identify_field(out / "c.png", "%[pixel:p{0,0}]").substr(0, 7), "srgb(12");
  EXPECT_EQ(identify_field(out / "d.png", "%[opaque]"), "false");
  // Errors, in production order, each output of the failing asset once per default item.
  std::vector<std::string> errors;
  for (const json::Value& e : made.errors)
    errors.push_back(*e.find("asset")->if_string() + ": " + *e.find("error")->if_string());
  const std::string outside = std::string(": ") + std::string(web_cmds::kAssetOutsideFolder);
  // The errors come in groups of three, one for each default item, so indexes 0, 3, 6 and 9 are
  // the first of each failing asset.
  ASSERT_EQ(errors.size(), 12u);
  EXPECT_EQ(errors[0], "empty.png: the layer is empty");
  EXPECT_EQ(errors[3], "../../escape.png" + outside);
  EXPECT_EQ(errors[6], "/abs.png" + outside);
  EXPECT_NE(errors[9].find("huge.png: the asset size 100000 x 100000 is too large"), std::string::npos) << errors[9];
  EXPECT_FALSE(std::filesystem::exists(tmp.path / "escape.png"));
  EXPECT_FALSE(std::filesystem::exists(out / "curve.png"));
}

// The asset's own size is applied to the layer's bounds first and the default's size to that
// result. With one side given, the other keeps the proportions: 100 x 50 at "64x?" becomes 64 x
// 32, and "?x25" gives 50 x 25.
TEST(ImageAssets, SizesFollowTheAssetThenTheDefault) {
  if (!std::filesystem::exists("/usr/bin/identify")) BREVANTO_TOOL_MISSING() << "identify is not installed";
  using layer_builders::pixels;
  struct Case {
    const char* layer;
    Rect rect;
    const char* defaults;  // "" for none
    const char* file;
    std::pair<int, int> size;
  };
  const Case cases[] = {
      {"48x48 logo.png", Rect{0, 0, 10, 10}, "default 200%", "logo.png", {96, 96}},
      {"logo.png", Rect{0, 0, 100, 50}, "default 64x? small/", "small/logo.png", {64, 32}},
      {"300x? wide.png", Rect{0, 0, 100, 50}, "", "wide.png", {300, 150}},
      {"?x25 tall.gif", Rect{0, 0, 100, 50}, "", "tall.gif", {50, 25}},
      {"50% half.webp", Rect{0, 0, 100, 50}, "", "half.webp", {50, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layer);
    testing::TempDir tmp("brevanto-assets");
  const std::string dir_path = tmp.path.string();
    LayerList layers{pixels(c.layer, c.rect)};
    // Without a default layer each asset is made once, under its own name and at its own size.
    if (*c.defaults != '\0') layers.push_back(pixels(c.defaults, Rect{0, 0, 1, 1}));
    const auto made = web_cmds::generate_assets(asset_doc(std::move(layers)), dir_path);
    ASSERT_EQ(made.files.size(), 1u);
    EXPECT_TRUE(made.errors.empty());
    EXPECT_EQ(made.files[0], dir_path + "/" + c.file);
    EXPECT_EQ(identify_size(made.files[0]), c.size);
  }
}

// The steps build on one session: the on/off state left by one call is what the next one starts
// from, so their order matters.
TEST(ImageAssets, TheCommandTogglesAndWritesBesideTheFile) {
    using layer_builders::pixels;
  testing::TempDir tmp("brevanto-assets");
  const std::string dir_path = tmp.path.string();
  Session s;
  s.add_document(asset_doc({pixels("icon.png", Rect{0, 0, 8, 8})}));
  // Never saved: the note, nothing written.
  auto r = s.execute("file.generate.imageAssets", edit_checks::obj({{"on", json::Value(true)}}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::write_compact(*r),
            R"({"dir":null,"enabled":true,"files":[],"note":"assets are written when the document is saved"})");
  // The switch is on although nothing could be written yet; the save below relies on it.
  EXPECT_TRUE(web_cmds::assets_on(s));
  // The first save writes beside the new file.
  const std::string path = dir_path + "/poster.qvelt";
  s.docs[0].path = path;
  // Setting the path and calling the hook directly stands for a save of document 0; no document
  // file is written. The assets folder is named after the file's stem, "poster" giving
  // "poster-assets".
  auto saved = web_cmds::on_saved(s, 0);
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved->find("dir")->if_string(), dir_path + "/poster-assets");
  EXPECT_TRUE(std::filesystem::exists(dir_path + "/poster-assets/icon.png"));
  // No "on" flips; "on" false with a "dir" writes nothing.
  r = s.execute("file.generate.imageAssets", json::Value(json::Object{}));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(*r), R"({"enabled":false})");
  // Once switched off, a save reports nothing.
  EXPECT_FALSE(web_cmds::on_saved(s, 0));
  r = s.execute("file.generate.imageAssets", edit_checks::obj({{"on", json::Value(false)}, {"dir", json::Value(dir_path + "/x")}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(*r), R"({"enabled":false})");
  EXPECT_FALSE(std::filesystem::exists(dir_path + "/x"));
  // A "dir" for this run; twice on writes again; the document and its history unchanged.
  const auto before = s.docs[0].doc;
  // The last call left the switch off, yet a folder without "on" still writes the files there
  // instead of beside the document.
  r = s.execute("file.generate.imageAssets", edit_checks::obj({{"dir", json::Value(dir_path + "/once")}}));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write_compact(*r->find("files")), "[\"" + dir_path + "/once/icon.png\"]");
  // Removing the file first makes its return proof that the next call wrote it again.
  std::filesystem::remove(dir_path + "/once/icon.png");
  r = s.execute("file.generate.imageAssets", edit_checks::obj({{"on", json::Value(true)}, {"dir", json::Value(dir_path + "/once")}}));
  ASSERT_TRUE(r);
  EXPECT_TRUE(std::filesystem::exists(dir_path + "/once/icon.png"));
  // This compares pointers, so the session must still hold the very same document object, not just
  // an equal one.
  EXPECT_EQ(s.docs[0].doc, before);
  EXPECT_EQ(web_cmds::assets_dir("/work/site/poster.qvelt"), "/work/site/poster-assets");
}

}  // namespace image_assets_test
}  // namespace brevanto
