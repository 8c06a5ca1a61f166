// The Character and Paragraph panel keys and "type.setStyle": each key's effect on a
// style (a table of props against the fields they must leave), the finite rule of the
// float fields, the choice of target layers, shown sizes, and the command through dispatch
// as one undo step whose result is the next "type.info".
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_props.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "text/engine.hpp"

namespace brevanto {
namespace type_props_test {

using edit_checks::edited;
using edit_checks::obj;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
using type_cmds::apply_char_props;
using type_cmds::apply_para_props;

text::CharStyle inter(float size = 12.0f) {
  text::CharStyle c;
  c.font_family = "Inter";
  c.size_pt = size;
  return c;
}

Color rgb(float r, float g, float b, float a) {
  Color c;
  c.c = {r, g, b, 0.0f};
  c.alpha = a;
  return c;
}

TEST(TypeProps, CharacterKeys) {
  text::CharStyle start = inter();
  start.font_style = "Regular";
  start.postscript_name = "Inter-Regular";
  start.variations = {{"wght", 500.0f}, {"wdth", 90.0f}};
  start.features = {{"liga", 1}, {"kern", 1}, {"ss01", 0}};
  struct Case {
    const char* props;
    bool applied;
    std::function<void(text::CharStyle&)> want;  // the change from `start`
  };
  const Case cases[] = {
      {R"({"font":"Lato"})", true, [](auto& c) { c.font_family = "Lato"; c.postscript_name.reset(); }},
      {R"({"family":"Lato"})", true, [](auto& c) { c.font_family = "Lato"; c.postscript_name.reset(); }},
      {R"({"font":3,"family":"Lato"})", false, [](auto&) {}},
      {R"({"weight":0})", true, [](auto& c) { c.weight = 1; c.font_style.clear(); c.postscript_name.reset(); c.variations = {{"wdth", 90.0f}}; }},
      {R"({"weight":5000})", true, [](auto& c) { c.weight = 1000; c.font_style.clear(); c.postscript_name.reset(); c.variations = {{"wdth", 90.0f}}; }},
      {R"({"weight":650.7})", true, [](auto& c) { c.weight = 650; c.font_style.clear(); c.postscript_name.reset(); c.variations = {{"wdth", 90.0f}}; }},
      {R"({"weight":400})", true, [](auto& c) { c.variations = {{"wdth", 90.0f}}; }},
      {R"({"italic":true})", true, [](auto& c) { c.italic = true; c.font_style.clear(); c.postscript_name.reset(); }},
      {R"({"italic":false})", true, [](auto&) {}},
      {R"({"italic":true,"postscriptName":"X"})", true, [](auto& c) { c.italic = true; c.font_style.clear(); c.postscript_name = "X"; }},
      {R"({"size":0.001})", true, [](auto& c) { c.size_pt = 0.01f; }},
      {R"({"color":"#FF8000"})", true, [](auto& c) { c.color = rgb(1, 128 / 255.0f, 0, 1); }},
      {R"({"color":"ff8000"})", true, [](auto& c) { c.color = rgb(1, 128 / 255.0f, 0, 1); }},
      {R"({"color":"##ff8000"})", true, [](auto& c) { c.color = rgb(1, 128 / 255.0f, 0, 1); }},
      {R"({"color":"#ff800080"})", true, [](auto& c) { c.color = rgb(1, 128 / 255.0f, 0, 128 / 255.0f); }},
      {R"({"color":"#f80"})", false, [](auto&) {}},
      {R"({"color":[1,0]})", false, [](auto&) {}},
      {R"({"color":[255,0,0]})", true, [](auto& c) { c.color = rgb(255, 0, 0, 1); }},
      {R"({"color":[0.5,"x",0,0.25,9]})", true, [](auto& c) { c.color = rgb(0.5f, 0, 0, 0.25f); }},
      {R"({"tracking":-50})", true, [](auto& c) { c.tracking = -50; }},
      {R"({"leading":30})", true, [](auto& c) { c.leading_pt = 30.0f; }},
      {R"({"leading":"Auto"})", false, [](auto&) {}},
      {R"({"baselineShift":-2.5})", true, [](auto& c) { c.baseline_shift_pt = -2.5f; }},
      {R"({"horizontalScale":150,"verticalScale":0})", true, [](auto& c) { c.horizontal_scale = 1.5f; c.vertical_scale = 0.01f; }},
      {R"({"underline":true,"strikethrough":true,"fauxBold":true,"fauxItalic":true,"ligatures":false,"discretionaryLigatures":true})",
       true, [](auto& c) { c.underline = c.strikethrough = c.faux_bold = c.faux_italic = c.discretionary_ligatures = true; c.ligatures = false; }},
      {R"({"underline":1})", false, [](auto&) {}},
      {R"({"kerning":20000})", true, [](auto& c) { c.kerning = text::Kerning::Off; c.kern = 10000; }},
      {R"({"kerning":"Optical"})", true, [](auto& c) { c.kerning = text::Kerning::Optical; }},
      {R"({"kerning":"NONE"})", true, [](auto& c) { c.kerning = text::Kerning::Off; }},
      {R"({"kerning":"whatever"})", true, [](auto&) {}},
      {R"({"caps":"all"})", true, [](auto& c) { c.caps = text::Caps::AllCaps; }},
      {R"({"caps":"smallCaps"})", true, [](auto& c) { c.caps = text::Caps::SmallCaps; }},
      {R"({"caps":"SmallCaps"})", true, [](auto&) {}},
      {R"({"features":{"liga":0,"ss01":true}})", true, [](auto& c) { c.features = {{"kern", 1}, {"liga", 0}, {"ss01", 1}}; }},
      {R"({"features":{"salt":70000,"swsh":-1,"calt":"x"}})", true,
       [](auto& c) { c.features.push_back({"calt", 1}); c.features.push_back({"salt", 4464}); c.features.push_back({"swsh", 1}); }},
      {R"({"features":{}})", true, [](auto&) {}},
      {R"({"variations":{"wdth":null,"opsz":14}})", true, [](auto& c) { c.variations = {{"wght", 500.0f}, {"opsz", 14.0f}}; }},
      {R"({"language":"de"})", true, [](auto& c) { c.language = "de"; }},
      {R"({"language":5})", true, [](auto&) {}},
      {R"({"unknown":1,"Size":3})", false, [](auto&) {}},
  };
  for (const Case& c : cases) {
    text::CharStyle got = start, want = start;
    EXPECT_EQ(apply_char_props(got, parsed(c.props)), c.applied) << c.props;
    c.want(want);
    EXPECT_EQ(got, want) << c.props;
  }
  text::CharStyle untouched = start;
  EXPECT_FALSE(apply_char_props(untouched, parsed("[1]")));
  EXPECT_EQ(untouched, start);
}

TEST(TypeProps, FontStyleTakesTheFaceOrTheGuessFromItsName) {
  // An unknown family: italic from the name, the weight guessed from "X-BoldItalic".
  text::CharStyle unknown = inter();
  unknown.font_family = "No Such Family";
  unknown.variations = {{"wght", 300.0f}};
  ASSERT_TRUE(apply_char_props(unknown, parsed(R"({"fontStyle":"Bold Italic"})")));
  EXPECT_EQ(unknown.font_style, "Bold Italic");
  EXPECT_TRUE(unknown.italic);
  EXPECT_EQ(unknown.weight, text::fonts::guess_from_postscript("X-BoldItalic").weight);
  EXPECT_EQ(unknown.postscript_name, std::nullopt);
  EXPECT_TRUE(unknown.variations.empty());

  // A face the database knows gives its weight, italic flag and PostScript name.
  std::vector<text::fonts::FaceInfo> faces;
  {
    text::SharedEngine& shared = text::shared();
    const std::lock_guard lock(shared.mutex);
    faces = shared.engine.fonts.faces("Inter");
  }
  ASSERT_FALSE(faces.empty());
  for (const text::fonts::FaceInfo& face : faces) {
    text::CharStyle known = inter();
    ASSERT_TRUE(apply_char_props(known, json::Value(json::Object{{"fontStyle", json::Value(face.style)}})));
    EXPECT_EQ(known.weight, static_cast<std::uint16_t>(std::lround(face.weight))) << face.style;
    EXPECT_EQ(known.italic, face.italic);
    EXPECT_EQ(known.postscript_name, face.postscript_name);
    // A weight other than the face's empties the style again.
    apply_char_props(known, parsed(R"({"weight":123})"));
    EXPECT_EQ(known.font_style, "");
  }
}

TEST(TypeProps, ParagraphKeys) {
  struct Case {
    const char* props;
    bool applied;
    std::function<void(text::ParagraphStyle&)> want;
  };
  using text::TextAlign;
  const Case cases[] = {
      {R"({"align":"center"})", true, [](auto& p) { p.align = TextAlign::Center; }},
      {R"({"align":"Center"})", true, [](auto&) {}},
      {R"({"align":"justify"})", true, [](auto& p) { p.align = TextAlign::JustifyLeft; }},
      {R"({"align":"justifyAll"})", true, [](auto& p) { p.align = TextAlign::JustifyAll; }},
      {R"({"firstLineIndent":1,"startIndent":2,"endIndent":3,"spaceBefore":4,"spaceAfter":5})", true,
       [](auto& p) { p.first_line_indent_pt = 1; p.start_indent_pt = 2; p.end_indent_pt = 3; p.space_before_pt = 4; p.space_after_pt = 5; }},
      {R"({"autoLeading":150})", true, [](auto& p) { p.auto_leading = 1.5f; }},
      {R"({"direction":"rtl"})", true, [](auto& p) { p.direction = text::TextDirection::Rtl; }},
      {R"({"direction":"LTR"})", true, [](auto&) {}},
      {R"({"hyphenate":true})", true, [](auto& p) { p.hyphenate = true; }},
      {R"({"hyphenate":"yes","size":3})", false, [](auto&) {}},
  };
  for (const Case& c : cases) {
    text::ParagraphStyle got, want;
    EXPECT_EQ(apply_para_props(got, parsed(c.props)), c.applied) << c.props;
    c.want(want);
    EXPECT_EQ(got, want) << c.props;
  }
}

TEST(TypeProps, ChecksOfRangesAndOfFiniteFloats) {
  struct Case {
    const char* props;
    std::optional<std::string> error;
  };
  const Case kerning[] = {
      {R"({})", std::nullopt},
      {R"({"kerning":-1000})", std::nullopt},
      {R"({"kerning":"Off"})", std::nullopt},
      {R"({"kerning":10000.5})", "kerning must be between -1000 and 10000 (1/1000 em)"},
      {R"({"kerning":"auto"})", R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")"},
      {R"({"kerning":null})", R"(kerning must be a number (1/1000 em) or "metrics", "optical" or "off")"},
  };
  for (const Case& c : kerning) EXPECT_EQ(type_cmds::check_kerning(parsed(c.props)), c.error) << c.props;
  const Case sizes[] = {
      {R"({"size":0.1,"tracking":10000})", std::nullopt},
      {R"({"size":0.05})", "size must be between 0.1 and 1296 pt"},
      {R"({"size":"12"})", "size must be between 0.1 and 1296 pt"},
      {R"({"size":1296.01})", "size must be between 0.1 and 1296 pt"},
      {R"({"tracking":-1001})", "tracking must be between -1000 and 10000 (1/1000 em)"},
  };
  for (const Case& c : sizes) EXPECT_EQ(type_cmds::check_size_tracking(parsed(c.props)), c.error) << c.props;
  // Each float field refuses a number that is an infinity once a float (percent keys after
  // their division); the largest float itself passes.
  const Case finite[] = {
      {R"({"leading":3.4028234e38,"horizontalScale":3.4e40})", std::nullopt},
      {R"({"leading":1e39})", "`leading` must be a finite number"},
      {R"({"baselineShift":-1e39})", "`baselineShift` must be a finite number"},
      {R"({"horizontalScale":3.5e40})", "`horizontalScale` must be a finite number"},
      {R"({"verticalScale":-1e300})", "`verticalScale` must be a finite number"},
      {R"({"variations":{"wght":1e39}})", "`variations.wght` must be a finite number"},
      {R"({"firstLineIndent":1e39})", "`firstLineIndent` must be a finite number"},
      {R"({"startIndent":1e39})", "`startIndent` must be a finite number"},
      {R"({"endIndent":1e39})", "`endIndent` must be a finite number"},
      {R"({"spaceBefore":1e39})", "`spaceBefore` must be a finite number"},
      {R"({"spaceAfter":1e39})", "`spaceAfter` must be a finite number"},
      {R"({"autoLeading":1e41})", "`autoLeading` must be a finite number"},
  };
  for (const Case& c : finite) EXPECT_EQ(type_cmds::check_finite(parsed(c.props), true), c.error) << c.props;
  EXPECT_EQ(type_cmds::check_finite(parsed(R"({"spaceAfter":1e39})"), false), std::nullopt);
}

// ---- type.setStyle -------------------------------------------------------------------

TextLayer type(std::string text, float size = 12.0f) {
  TextLayer t;
  t.text = std::move(text);
  t.runs = {{t.text.size(), inter(size)}};
  t.sync_summary();
  t.transform = Affine::translate(10, 60);
  return t;
}

struct Fixture {
  Session s;
  LayerId pixel, a, b, c;
  Fixture() {
    Document d = Document::create("D", 400, 200, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(layer_builders::pixels("Pixels", Rect{2, 2, 9, 9}));
    for (const char* name : {"Hello", "World", "ab\n"}) {
      Layer l = Layer::create(name, LayerContent(type(name)));
      type_cmds::refresh_layer(d, l);
      d.layers.push_back(std::move(l));
    }
    pixel = d.layers[0].id;
    a = d.layers[1].id;
    b = d.layers[2].id;
    c = d.layers[3].id;
    s.add_document(std::move(d));
    EXPECT_TRUE(s.select_layer(a));
  }
  const TextLayer& text(LayerId id) const { return *s.active_state()->doc->layer(id)->content.get_if<TextLayer>(); }
  std::vector<float> sizes(LayerId id) const {
    std::vector<float> out;
    for (const text::TextRun& r : text(id).runs)
      for (std::uint64_t i = 0; i < r.len; ++i) out.push_back(r.style.size_pt);
    return out;
  }
  json::Value p(std::string t) const {
    for (auto [tag, id] : {std::pair{"{P}", pixel}, {"{A}", a}, {"{B}", b}, {"{C}", c}})
      for (std::size_t at; (at = t.find(tag)) != std::string::npos;) t.replace(at, 3, std::to_string(id.value));
    return parsed(t);
  }
  json::Value set(const std::string& params) {
    const json::Value r = edited(s, "type.setStyle", p(params), "Set Type Style");
    const json::Value* id = r.find("layer");
    EXPECT_NE(id, nullptr);
    if (id != nullptr) EXPECT_EQ(r, *run(s, "type.info", obj({{"layer", *id}})));
    return r;
  }
};

TEST(TypeSetStyle, TargetsAndRanges) {
  Fixture f;
  const json::Value r = f.set(R"({"size":24})");
  EXPECT_EQ(*r.find("layer"), json::Value(f.a.value));
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 24));
  f.set(R"({"range":[3,1],"size":20})");
  ASSERT_EQ(f.text(f.a).runs.size(), 3u);
  EXPECT_EQ(f.sizes(f.a), (std::vector<float>{24, 20, 20, 24, 24}));
  f.set(R"({"range":[1,3],"size":24})");
  EXPECT_EQ(f.text(f.a).runs.size(), 1u);
  // "layers" styles whole layers, "range" or not.
  f.set(R"({"layers":[{B},{P},{A},{B}],"range":[0,2],"size":30})");
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 30));
  EXPECT_EQ(f.sizes(f.b), std::vector<float>(5, 30));
  // With several selected layers a "range" aims at the active layer only.
  f.s.active_state()->selected = {f.a, f.b};
  f.set(R"({"range":[0,2],"size":40})");
  EXPECT_EQ(f.sizes(f.a), (std::vector<float>{40, 40, 30, 30, 30}));
  EXPECT_EQ(f.sizes(f.b), std::vector<float>(5, 30));
  f.set(R"({"size":50})");  // the selected layers
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 50));
  EXPECT_EQ(f.sizes(f.b), std::vector<float>(5, 50));
  // Only target keys: still one step.
  f.set(R"({"layer":{C}})");
}

TEST(TypeSetStyle, Refusals) {
  Fixture f;
  const std::string invalid = "invalid parameters for `type.setStyle`: ";
  struct Case {
    const char* params;
    std::string error;
  };
  const Case cases[] = {
      {R"({"layers":[]})", "select a type layer"},
      {R"({"layers":[{P}]})", "select a type layer"},
      {R"({"layers":{A}})", "layers must be an array of layer IDs"},
      {R"({"layers":[{A},-1]})", "layers must contain layer IDs"},
      {R"({"layers":[{A},999999]})", EngineError::no_such_layer(LayerId{999999}).message()},
      {R"({"layer":{P}})", "layer " + std::to_string(f.pixel.value) + " is a Pixel layer, not a type layer"},
      {R"({"layer":999999})", EngineError::no_such_layer(LayerId{999999}).message()},
      {R"({"size":0.05})", invalid + "size must be between 0.1 and 1296 pt"},
      {R"({"size":"big"})", invalid + "size must be between 0.1 and 1296 pt"},
      {R"({"tracking":20000})", invalid + "tracking must be between -1000 and 10000 (1/1000 em)"},
      {R"({"kerning":20000,"layers":[]})", invalid + "kerning must be between -1000 and 10000 (1/1000 em)"},
      {R"({"baselineShift":1e39})", invalid + "`baselineShift` must be a finite number"},
      {R"({"horizontalScale":1e41})", invalid + "`horizontalScale` must be a finite number"},
      {R"({"variations":{"wght":1e39}})", invalid + "`variations.wght` must be a finite number"},
      {R"({"spaceAfter":-1e39})", invalid + "`spaceAfter` must be a finite number"},
      {R"({"metricsAsShown":true,"size":1e300})", invalid + "shown size and leading must convert to finite point values"},
      {R"({"metricsAsShown":true,"leading":-1e39})", invalid + "shown size and leading must convert to finite point values"},
      {R"({"metricsAsShown":false,"leading":-1e39})", invalid + "`leading` must be a finite number"},
      // The baseline shift keeps the Character panel's range.
      {R"({"baselineShift":1e9})", invalid + "baselineShift must be between -1296 and 1296 pt"},
      {R"({"baselineShift":-1296.5})", invalid + "baselineShift must be between -1296 and 1296 pt"},
      // A family must be one the font database holds; "family" stands in for a missing "font".
      {R"({"font":""})", invalid + "font must name a font family"},
      {R"({"family":""})", invalid + "font must name a font family"},
      {R"({"font":"No Such Family 7"})", invalid + "font family \"No Such Family 7\" is not installed"},
      {R"({"family":"No Such Family 7","size":20})", invalid + "font family \"No Such Family 7\" is not installed"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(f.s, "type.setStyle", f.p(c.params)), c.error) << c.params;
  f.s.active_state()->selected = {f.pixel};
  f.s.active_state()->active_layer = f.pixel;
  EXPECT_EQ(refused(f.s, "type.setStyle", parsed(R"({"size":20})")), "select a type layer");
  EXPECT_EQ(type_cmds::has_format_target(f.s), "select a type layer");
  EXPECT_EQ(f.s.disabled_reason_with("type.setStyle", json::Value()), std::nullopt);  // a document is open
}

TEST(TypeSetStyle, BoundsAndFamiliesThatAreAccepted) {
  Fixture f;
  for (const char* shift : {"1296", "-1296", "0.5"}) {
    f.set(std::string(R"({"baselineShift":)") + shift + "}");
    EXPECT_EQ(f.text(f.a).runs[0].style.baseline_shift_pt, std::stof(shift));
  }
  // Installed families match without regard to case, as missing fonts are found; "font"
  // of another type is refused.
  f.set(R"({"font":"Inter"})");
  f.set(R"({"font":"INTER"})");
  EXPECT_EQ(f.text(f.a).runs[0].style.font_family, "INTER");
  EXPECT_EQ(edit_checks::refused(f.s, "type.setStyle", f.p(R"({"font":3,"family":""})")),
            "invalid parameters for `type.setStyle`: `font`: invalid type: integer `3`, expected a "
            "string");
  EXPECT_EQ(f.text(f.a).runs[0].style.font_family, "INTER");
  // A refused family changes no layer.
  EXPECT_FALSE(run(f.s, "type.setStyle", parsed(R"({"font":"","size":30})")));
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 12));
}

TEST(TypeSetStyle, ShownSizesDivideByTheLayersScale) {
  Fixture f;
  ASSERT_TRUE(run(f.s, "type.edit", f.p(R"({"layer":{A},"transform":[2,0,0,2,10,60]})")));
  f.set(R"({"metricsAsShown":true,"size":24,"leading":30})");
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 12));
  EXPECT_EQ(f.text(f.a).runs[0].style.leading_pt, 15.0f);
  f.set(R"({"metricsAsShown":true,"leading":"auto"})");
  EXPECT_EQ(f.text(f.a).runs[0].style.leading_pt, std::nullopt);
  f.set(R"({"metricsAsShown":false,"size":24})");
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 24));
  // A size within range as shown may leave the range once stored.
  EXPECT_EQ(refused(f.s, "type.setStyle", parsed(R"({"metricsAsShown":true,"size":0.15})")),
            "invalid parameters for `type.setStyle`: size must be between 0.1 and 1296 pt");
  ASSERT_TRUE(run(f.s, "type.edit", f.p(R"({"layer":{A},"transform":[1e-300,0,0,1e-300,10,60]})")));
  f.set(R"({"metricsAsShown":true,"size":10})");  // a degenerate scale counts as 1
  EXPECT_EQ(f.sizes(f.a), std::vector<float>(5, 10));
}

TEST(TypeSetStyle, CaretsAndEmptyLayersStyleWhatIsTypedNext) {
  Fixture f;
  // A caret after the final break formats only the empty last paragraph.
  f.set(R"({"layer":{C},"range":[3,3],"align":"right"})");
  const std::vector<text::ParagraphRun> paras = f.text(f.c).paragraph_runs();
  ASSERT_EQ(paras.size(), 2u);
  EXPECT_EQ(paras[0].style.align, text::TextAlign::Left);
  EXPECT_EQ(paras[1].len, 0u);
  EXPECT_EQ(paras[1].style.align, text::TextAlign::Right);
  // Without a final break the caret at the end formats the last paragraph.
  f.set(R"({"layer":{A},"range":[5,5],"align":"center"})");
  EXPECT_EQ(f.text(f.a).paragraph_runs()[0].style.align, text::TextAlign::Center);
  // An empty layer's one run takes the size.
  ASSERT_TRUE(run(f.s, "type.edit", f.p(R"({"layer":{B},"text":""})")));
  f.set(R"({"layer":{B},"size":30})");
  ASSERT_EQ(f.text(f.b).runs.size(), 1u);
  EXPECT_EQ(f.text(f.b).runs[0], (text::TextRun{0, inter(30)}));
}

}  // namespace type_props_test
}  // namespace brevanto
