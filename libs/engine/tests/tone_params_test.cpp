// Levels and Curves read from command parameters: the tone space from the keys, the start
// and the document mode; Levels' composite, "gray" and channel objects with their clamps;
// Curves' composite from "points" or "gray", the channel curves of the space, Cmyk's black
// curve; and "image.adjustments.curves" changing pixels through dispatch.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <variant>

#include "doc/adjust/adjustment.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace tone_params_test {

using edit_checks::parsed;
using adjust::CurvePoint;
using adjust::ToneSpace;

// Curve parameters are given as 0..255 pairs but stored as 0..1 floats. The comparisons with this
// value are exact, so a matching curve has just these two points.
const adjust::Curve kIdentity{{0.0f, 0.0f}, {1.0f, 1.0f}};

// Returns the parsed curves. A refusal is recorded as a test failure and yields default Curves, so
// the caller's comparisons still run instead of reading a missing value.
adjust::Curves curves(std::string_view params, ColorMode mode = ColorMode::Rgb,
                      const std::optional<adjust::Adjustment>& start = std::nullopt) {
  auto a = adjust_params::from_params("curves", parsed(params), start, mode);
  // The streamed message is evaluated only when the check fails, so `error()` is not reached on a
  // successful result.
  EXPECT_TRUE(a) << a.error().message();
  return a ? std::get<adjust::Curves>(a->value) : adjust::Curves{};
}

// The reverse of `curves`: an accepted input gives the empty string and a refused one its message,
// so comparing with "" asserts acceptance.
std::string refusal(std::string_view params, ColorMode mode = ColorMode::Rgb) {
  auto a = adjust_params::from_params("curves", parsed(params), std::nullopt, mode);
  return a ? std::string() : a.error().message();
}

TEST(CurvesParams, TheSpaceFollowsTheKeysTheStartAndTheMode) {
  struct Case {
    std::string_view params;
    ColorMode mode;
    ToneSpace space;
  };
  // Rows with keys of two spaces pin the precedence: cyan beats red, and red beats lightness even
  // in a Lab document. A null key counts as absent, so `"cyan":null` leaves the space to the mode.
  const Case cases[] = {
      {"{}", ColorMode::Rgb, ToneSpace::Rgb},
      {"{}", ColorMode::Cmyk, ToneSpace::Cmyk},
      {"{}", ColorMode::Lab, ToneSpace::Lab},
      {"{}", ColorMode::Grayscale, ToneSpace::Rgb},
      {R"({"cyan":[[0,0],[255,255]],"red":[[0,0],[255,200]]})", ColorMode::Rgb, ToneSpace::Cmyk},
      {R"({"lightness":[[0,0],[255,200]]})", ColorMode::Rgb, ToneSpace::Lab},
      {R"({"lightness":[[0,0],[255,200]],"red":[[0,0],[255,200]]})", ColorMode::Lab, ToneSpace::Rgb},
      {R"({"b":[[0,0],[255,200]]})", ColorMode::Rgb, ToneSpace::Lab},
      {R"({"black":[[0,0],[255,255]]})", ColorMode::Rgb, ToneSpace::Cmyk},
      {R"({"cyan":null})", ColorMode::Rgb, ToneSpace::Rgb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(curves(c.params, c.mode).space, c.space);
  }
  // Without space keys a start in Lab stays Lab.
  adjust::Curves lab;
  // The document mode passed below is Rgb, so a Lab result can only come from the start, which
  // therefore outranks the mode.
  lab.space = ToneSpace::Lab;
  EXPECT_EQ(curves("{}", ColorMode::Rgb, adjust::Adjustment(lab)).space, ToneSpace::Lab);
}

// In the clamp case below, [300,-5] becomes [255,0]. The stable sort leaves it behind the
// [255,255] given earlier, so it is the one dropped as a duplicate, and [0,0],[255,255] remains.
TEST(CurvesParams, CompositeChannelsAndBlack) {
  // JSON null stands for an empty object here: nothing is refused and each part keeps its default.
  const adjust::Curves none = curves("null");
  EXPECT_EQ(none.master, kIdentity);
  EXPECT_EQ(none.per_channel[0], kIdentity);
  EXPECT_TRUE(none.black.empty());
  EXPECT_EQ(none, std::get<adjust::Curves>(adjust_params::defaults_of("curves")->value));

  // Written as divisions by 255 so that the floats equal the reader's results bit for bit; a
  // rounded literal such as 0.502 would fail the exact comparison.
  const adjust::Curve bent{{0.0f, 0.0f}, {128.0f / 255, 200.0f / 255}, {1.0f, 1.0f}};
  EXPECT_EQ(curves(R"({"points":[[0,0],[128,200],[255,255]]})").master, bent);
  EXPECT_EQ(curves(R"({"gray":[[0,0],[128,200],[255,255]]})").master, bent);
  // "points" wins over "gray", which is then not read at all.
  EXPECT_EQ(curves(R"({"points":[[0,0],[128,200],[255,255]],"gray":5})").master, bent);
  // The channels are indexed in the order of the space, so green is 1 in Rgb.
  EXPECT_EQ(curves(R"({"green":[[0,0],[128,200],[255,255]]})").per_channel[1], bent);
  // In Lab the composite is the lightness curve, and a "lightness" key replaces it.
  const adjust::Curves lab = curves(R"({"points":[[0,0],[128,200],[255,255]]})", ColorMode::Lab);
  EXPECT_EQ(lab.per_channel[0], bent);
  // The composite must not be applied twice: once it has gone to lightness, the master stays the
  // identity.
  EXPECT_EQ(lab.master, kIdentity);
  // Clamped, sorted stably, duplicates within half a level dropped.
  EXPECT_EQ(curves(R"({"points":[[255,255],[0,0],[300,-5]]})").master, kIdentity);
  // Black: kept in Cmyk unless it is the identity.
  EXPECT_TRUE(curves(R"({"black":[[0,0],[255,255]]})").black.empty());
  // No mode is passed, so the document is Rgb; the "black" key alone moves the space to Cmyk,
  // where the black curve is kept.
  EXPECT_EQ(curves(R"({"black":[[0,0],[128,200],[255,255]]})").black, bent);
  EXPECT_TRUE(curves(R"({"black":[[0,0],[128,200],[255,255]]})", ColorMode::Rgb).black.size() == 3);
}

TEST(CurvesParams, AChangeOfSpaceResetsTheChannelsButKeepsTheMaster) {
  adjust::Curves start;
  start.space = ToneSpace::Rgb;
  start.master = {{0.0f, 0.1f}, {1.0f, 0.9f}};
  // Every channel gets a curve other than the identity, so that one left out of the reset would
  // show.
  start.per_channel.fill({{0.0f, 0.2f}, {1.0f, 0.8f}});
  const adjust::Curves got =
      curves(R"({"cyan":[[0,0],[255,255]]})", ColorMode::Rgb, adjust::Adjustment(start));
  EXPECT_EQ(got.space, ToneSpace::Cmyk);
  // The master belongs to no single space, so it survives the change that clears the channels.
  EXPECT_EQ(got.master, start.master);
  // Channels 1 and 2 are checked because the parameters don't mention them. Channel 0 is given an
  // identity curve by "cyan" and would look the same without a reset.
  EXPECT_EQ(got.per_channel[1], kIdentity);
  EXPECT_EQ(got.per_channel[2], kIdentity);
  // Without a change of space the starting channels stay.
  EXPECT_EQ(curves("{}", ColorMode::Rgb, adjust::Adjustment(start)).per_channel[2], start.per_channel[2]);
}

TEST(CurvesParams, BadCurvesNameTheirKey) {
  // The doubled backticks are part of the expected text: the id, adjustment `curves`, is itself
  // quoted in backticks. The range 2..=19 includes both ends.
  const std::string points =
      "invalid parameters for `adjustment `curves``: `points` must be an array of 2..=19 "
      "[input, output] pairs in 0..255";
  EXPECT_EQ(refusal(R"({"points":[[0,0]]})"), points);
  // A curve given as "gray" is named `points` by the curve rule; a value that is no list at
  // all is refused by its type, under the key it was given as.
  EXPECT_EQ(refusal(R"({"gray":[[0,0]]})"), points);
  // A value of the wrong JSON type takes the other form of message, with the bare kind as id and
  // the key as the caller wrote it.
  EXPECT_EQ(refusal(R"({"gray":"x"})"),
            "invalid parameters for `curves`: `gray`: invalid type: string \"x\", expected a sequence");
  // The count of two points is fine here; the second pair has one number, and that refuses the
  // whole curve with the same text as a bad count.
  EXPECT_EQ(refusal(R"({"red":[[0,0],[1]]})"),
            "invalid parameters for `adjustment `curves``: `red` must be an array of 2..=19 "
            "[input, output] pairs in 0..255");
  std::string twenty = "[";
  // Builds inputs 0, 13, ... 247. They are all in range and well over half a level apart, so the
  // only thing wrong with the list is its count of 20, one above the limit.
  for (int i = 0; i < 20; ++i) twenty += (i ? "," : "") + std::string("[") + std::to_string(i * 13) + ",0]";
  twenty += "]";
  EXPECT_FALSE(refusal(R"({"points":)" + twenty + "}").empty());
  // Keys of another space are not read, whatever they hold.
  EXPECT_EQ(refusal(R"({"lightness":5,"red":[[0,0],[255,255]]})"), "");
}

// Same contract as `curves`: a refusal fails the test and returns default Levels.
adjust::Levels levels(std::string_view params, ColorMode mode = ColorMode::Rgb,
                      const std::optional<adjust::Adjustment>& start = std::nullopt) {
  auto a = adjust_params::from_params("levels", parsed(params), start, mode);
  EXPECT_TRUE(a) << a.error().message();
  return a ? std::get<adjust::Levels>(a->value) : adjust::Levels{};
}

// Empty when the parameters are accepted, as with `refusal`.
std::string levels_refusal(std::string_view params, ColorMode mode = ColorMode::Rgb) {
  auto a = adjust_params::from_params("levels", parsed(params), std::nullopt, mode);
  return a ? std::string() : a.error().message();
}

TEST(LevelsParams, SpacesPointsAndClamps) {
  // Both keys are present but only cyan's space is chosen, so channel 0 holds cyan's 10 and red's
  // 50 is left unread.
  const adjust::Levels cmyk = levels(R"({"cyan":{"inBlack":10},"red":{"inBlack":50}})");
  EXPECT_EQ(cmyk.space, ToneSpace::Cmyk);
  EXPECT_EQ(cmyk.per_channel[0].in_black, 10.0f / 255);
  // An empty object is enough to choose the space; the key has to be there, not to set anything.
  EXPECT_EQ(levels(R"({"lightness":{}})").space, ToneSpace::Lab);
  EXPECT_EQ(levels(R"({"lightness":{"inBlack":9},"red":{}})").space, ToneSpace::Rgb);
  EXPECT_EQ(levels("{}", ColorMode::Cmyk).space, ToneSpace::Cmyk);
  EXPECT_EQ(levels("{}", ColorMode::Grayscale).space, ToneSpace::Rgb);
  EXPECT_EQ(levels("null"), adjust::Levels{});

  // The input white is kept at least two levels above the input black: with black at 200, the
  // given white of 100 is raised to 202.
  const adjust::Levels pts = levels(R"({"inBlack":200,"inWhite":100})");
  EXPECT_EQ(pts.master.in_black, 200.0f / 255);
  EXPECT_EQ(pts.master.in_white, 202.0f / 255);
  // Black stops at 253 so that white, at most 255, can still lie two levels above it.
  EXPECT_EQ(levels(R"({"inBlack":255})").master.in_black, 253.0f / 255);
  // The output ends have no such order: black 255 with white 0 is kept as an inversion. Gamma 20
  // is cut to 9.99.
  const adjust::Levels inverted = levels(R"({"outBlack":255,"outWhite":0,"gamma":20})");
  EXPECT_EQ(inverted.master.out_black, 1.0f);
  EXPECT_EQ(inverted.master.out_white, 0.0f);
  EXPECT_EQ(inverted.master.gamma, 9.99f);
  // "gray" is read into the composite after the top-level keys, which are its defaults.
  const adjust::Levels gray = levels(R"({"inBlack":10,"gray":{"outWhite":200}})");
  // The "gray" object sets only outWhite, so the 10 read from the top level has to survive.
  EXPECT_EQ(gray.master.in_black, 10.0f / 255);
  EXPECT_EQ(gray.master.out_white, 200.0f / 255);
  // In Lab the top-level keys go to lightness, and a "lightness" object wins per key.
  const adjust::Levels lab = levels(R"({"inBlack":10,"lightness":{"inBlack":20}})", ColorMode::Lab);
  EXPECT_EQ(lab.per_channel[0].in_black, 20.0f / 255);
  EXPECT_EQ(lab.master, adjust::LevelsChannel{});
}

TEST(LevelsParams, AChangeOfSpaceResetsTheChannelsAndKeepsTheMaster) {
  adjust::Levels start;
  start.master.in_black = 0.2f;
  // Set on channel 2 because the empty "cyan" object opens channel 0; a value left here would
  // reveal a missing reset.
  start.per_channel[2].in_black = 0.3f;
  const adjust::Levels got = levels(R"({"cyan":{}})", ColorMode::Rgb, adjust::Adjustment(start));
  EXPECT_EQ(got.space, ToneSpace::Cmyk);
  EXPECT_EQ(got.master.in_black, 0.2f);
  EXPECT_EQ(got.per_channel[2], adjust::LevelsChannel{});
}

TEST(LevelsParams, Refusals) {
  // A value of another JSON type: the record reader's text, naming the key (and the
  // channel's object it sits in) under the kind's id when no command runs.
  const std::string typed = "invalid parameters for `levels`: ";
  EXPECT_EQ(levels_refusal(R"({"gray":5})"), typed + "`gray`: invalid type: integer `5`, expected a map");
  EXPECT_EQ(levels_refusal(R"({"gray":5})", ColorMode::Lab), "");  // not read in Lab
  EXPECT_EQ(levels_refusal(R"({"inBlack":"5"})"), typed + "`inBlack`: invalid type: string \"5\", expected f64");
  // An error inside a channel object is prefixed with the channel's name, without backticks,
  // before the key that failed.
  EXPECT_EQ(levels_refusal(R"({"red":{"gamma":true}})"),
            typed + "red: `gamma`: invalid type: boolean `true`, expected f64");
  // When the channel value itself has the wrong type, there is no inner key to name, so the
  // channel is the quoted key.
  EXPECT_EQ(levels_refusal(R"({"red":[1]})"), typed + "`red`: invalid type: sequence, expected a map");
  EXPECT_EQ(levels_refusal("5"), "invalid parameters for `adjustment `levels``: params must be an object");
}

// The kinds read by one table: each key's default, clamp and refusal.
TEST(SimpleAdjustmentParams, KeysClampsAndMessages) {
  // Reads with no start and in Rgb, so the results below show each kind's own defaults and clamps.
  auto read = [](std::string_view kind, std::string_view params) {
    return adjust_params::from_params(kind, parsed(params), std::nullopt, ColorMode::Rgb);
  };
  // On a refusal this returns an Invert, so the caller's `std::get` for another kind throws and
  // the test ends there, after the message has been recorded.
  auto value = [&](std::string_view kind, std::string_view params) {
    auto a = read(kind, params);
    EXPECT_TRUE(a) << a.error().message();
    return a ? *a : adjust::Adjustment(adjust::Invert{});
  };
  EXPECT_EQ(std::get<adjust::Posterize>(value("posterize", R"({"levels":300})").value).levels, 255u);
  // A half rounds up: 2.5 gives 3, where rounding to even would give 2. The threshold case below
  // does the same with 127.5 and 128.
  EXPECT_EQ(std::get<adjust::Posterize>(value("posterize", R"({"levels":2.5})").value).levels, 3u);
  EXPECT_EQ(std::get<adjust::Posterize>(value("posterize", "null").value).levels, 4u);
  EXPECT_EQ(std::get<adjust::Threshold>(value("threshold", R"({"level":127.5})").value).level, 128.0f / 255);
  // The lowest level is 1, not 0.
  EXPECT_EQ(std::get<adjust::Threshold>(value("threshold", R"({"level":0})").value).level, 1.0f / 255);
  // The lower limit for contrast depends on "legacy": -100 is cut to -50 without it and kept with
  // it.
  EXPECT_EQ(std::get<adjust::BrightnessContrast>(value("brightnessContrast", R"({"contrast":-100})").value).contrast, -50.0f);
  EXPECT_EQ(std::get<adjust::BrightnessContrast>(
                value("brightnessContrast", R"({"contrast":-100,"legacy":true})").value).contrast, -100.0f);
  // Offset 3 is cut to 0.5 and gamma 0 is raised to 0.01; the exposure isn't given and stays 0.
  EXPECT_EQ(std::get<adjust::Exposure>(value("exposure", R"({"gamma":0,"offset":3})").value),
            (adjust::Exposure{0.0f, 0.5f, 0.01f}));
  // A null value reads as a missing key, so saturation takes its default instead of being refused.
  EXPECT_EQ(std::get<adjust::Vibrance>(value("vibrance", R"({"vibrance":-500,"saturation":null})").value),
            (adjust::Vibrance{-100.0f, 0.0f}));
  const auto cb = std::get<adjust::ColorBalance>(
      value("colorBalance", R"({"midtones":[150,-20,0.5],"preserveLuminosity":false})").value);
  // The limits apply to each element, and fractions are kept: 150 becomes 100 while 0.5 stays as
  // it is.
  EXPECT_EQ(cb.midtones, (std::array<float, 3>{100.0f, -20.0f, 0.5f}));
  EXPECT_FALSE(cb.preserve_luminosity);
  // Unknown keys are ignored, even by a kind that has no parameters. The params must still be an
  // object, as the last row of the table below shows.
  EXPECT_TRUE(read("invert", R"({"x":"y"})"));
  // `typed`: a value of another JSON type, refused with the record reader's text under the
  // kind's id; the others are the rules' own texts under "adjustment `{kind}`".
  struct Refusal {
    std::string_view kind, params, message;
    bool typed = false;
  };
  // The two "shadows" rows differ in what is wrong: a list of the wrong length breaks the kind's
  // rule, while a string among three elements is a type error.
  const Refusal refusals[] = {
      {"posterize", R"({"levels":"8"})", "`levels`: invalid type: string \"8\", expected f64", true},
      {"brightnessContrast", R"({"legacy":1})", "`legacy`: invalid type: integer `1`, expected a boolean", true},
      {"colorBalance", R"({"shadows":[1,2]})", "`shadows` must be an array of 3 numbers"},
      {"colorBalance", R"({"shadows":[1,2,"3"]})", "`shadows`: invalid type: string \"3\", expected f64", true},
      {"exposure", "[1]", "params must be an object"},
      {"invert", R"("x")", "params must be an object"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.kind) + " " + std::string(r.params));
    auto a = read(r.kind, r.params);
    // Stops this test if the input is accepted, because the lines below read the error.
    ASSERT_FALSE(a);
    // Gives `posterize` for a typed refusal but adjustment `exposure` for a rule's; the outer
    // backticks are added when the message is put together.
    const std::string id = r.typed ? std::string(r.kind) : "adjustment `" + std::string(r.kind) + "`";
    EXPECT_EQ(a.error().message(), "invalid parameters for `" + id + "`: " + std::string(r.message));
  }
  // Kind names are case-sensitive, and an unknown one is reported under the plain id `adjustment`.
  auto unknown = read("Levels", "{}");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "invalid parameters for `adjustment`: unknown adjustment kind `Levels`");
}

TEST(SimpleAdjustmentParams, PhotoFilterAndBlackWhite) {
  auto read = [](std::string_view kind, std::string_view params) {
    return adjust_params::from_params(kind, parsed(params), std::nullopt, ColorMode::Rgb);
  };
  auto photo = [&](std::string_view params) {
    auto a = read("photoFilter", params);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::get<adjust::PhotoFilter>(a->value) : adjust::PhotoFilter{};
  };
  using C = std::array<float, 3>;
  EXPECT_EQ(photo("{}").color, (C{236 / 255.0f, 138 / 255.0f, 0.0f}));
  EXPECT_EQ(photo("{}").density, 0.25f);
  // An explicit colour wins over the filter's own.
  EXPECT_EQ(photo(R"({"filter":"deepRed","color":[0,0,1]})").color, (C{0, 0, 1}));
  EXPECT_EQ(photo(R"({"filter":"underwater"})").color, (C{0, 194 / 255.0f, 177 / 255.0f}));
  // Leading "#" signs are optional and may be repeated.
  EXPECT_EQ(photo(R"({"color":"##ff0000"})").color, (C{1, 0, 0}));
  EXPECT_EQ(photo(R"({"color":"ff0000"})").color, (C{1, 0, 0}));
  // Eight characters after the "#" pass and the last two are ignored, although they aren't hex
  // digits. Seven or three are refused, as the table below shows.
  EXPECT_EQ(photo(R"({"color":"#ff0000zz"})").color, (C{1, 0, 0}));
  // Each component is clamped to 0..1, and elements after the third are ignored.
  EXPECT_EQ(photo(R"({"color":[2,-1,0.5,9]})").color, (C{1, 0, 0.5f}));
  EXPECT_EQ(photo(R"({"density":150})").density, 1.0f);
  const std::string colour_msg = "must be \"#rrggbb\" or [r, g, b] in 0..1";
  // `typed` as in the table of the simple kinds.
  struct Refusal {
    std::string_view kind, params;
    std::string message;
    bool typed = false;
  };
  // The tintColor row has the tint switched off: the colour is checked even when it would not be
  // used. Filter names, like kind names, are case-sensitive.
  const Refusal refusals[] = {
      {"photoFilter", R"({"filter":"DeepRed"})", "unknown filter `DeepRed`"},
      {"photoFilter", R"({"filter":3})", "`filter`: invalid type: integer `3`, expected a string", true},
      {"photoFilter", R"({"color":"#fff"})", "`color` " + colour_msg},
      {"photoFilter", R"({"color":"#ff00000"})", "`color` " + colour_msg},
      {"blackWhite", R"({"tint":false,"tintColor":"zz"})", "`tintColor` " + colour_msg},
      {"blackWhite", R"({"reds":"1"})", "`reds`: invalid type: string \"1\", expected f64", true},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(std::string(r.kind) + " " + std::string(r.params));
    auto a = read(r.kind, r.params);
    ASSERT_FALSE(a);
    const std::string id = r.typed ? std::string(r.kind) : "adjustment `" + std::string(r.kind) + "`";
    EXPECT_EQ(a.error().message(), "invalid parameters for `" + id + "`: " + r.message);
  }
  auto bw = [&](std::string_view params) {
    auto a = read("blackWhite", params);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::get<adjust::BlackWhite>(a->value) : adjust::BlackWhite{};
  };
  // `tint` tests false when off and otherwise compares equal to its colour, so a single field
  // carries both the switch and the value.
  EXPECT_FALSE(bw("{}").tint);
  EXPECT_EQ(bw(R"({"tint":true})").tint, (C{0.882f, 0.827f, 0.702f}));
  EXPECT_EQ(bw(R"({"tint":true,"tintColor":"#00ff00"})").tint, (C{0, 1, 0}));
  // Weights are limited to -200..300: reds 500 becomes 300 and blues -300 becomes -200. The other
  // four keep their defaults.
  EXPECT_EQ(bw(R"({"reds":500,"blues":-300})").weights,
            (std::array<float, 6>{300, 60, 40, 60, -200, 80}));
}

TEST(SimpleAdjustmentParams, ChannelMixerAndGradientMap) {
  auto read = [](std::string_view kind, std::string_view params,
                 const std::optional<adjust::Adjustment>& start = std::nullopt) {
    return adjust_params::from_params(kind, parsed(params), start, ColorMode::Rgb);
  };
  using Row = std::array<float, 4>;
  auto mixer = [&](std::string_view params, const std::optional<adjust::Adjustment>& start = std::nullopt) {
    auto a = read("channelMixer", params, start);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::get<adjust::ChannelMixer>(a->value) : adjust::ChannelMixer{};
  };
  EXPECT_EQ(mixer(R"({"monochrome":true})").matrix[0], (Row{0.4f, 0.4f, 0.2f, 0.0f}));
  // An explicit null for "gray" differs from leaving the key out: it gives the plain red row, not
  // the 0.4, 0.4, 0.2 default above.
  EXPECT_EQ(mixer(R"({"monochrome":true,"gray":null})").matrix[0], (Row{1, 0, 0, 0}));
  // Rows are given in percent and stored as fractions limited to 2, so 300 becomes 2 and not 3.
  EXPECT_EQ(mixer(R"({"red":[300,0,0,0]})").matrix[0], (Row{2, 0, 0, 0}));
  EXPECT_EQ(mixer(R"({"monochrome":true,"gray":[50,50,0,10]})").matrix[0], (Row{0.5f, 0.5f, 0, 0.1f}));
  adjust::ChannelMixer mono;
  mono.monochrome = true;
  mono.matrix[0] = {0.1f, 0.2f, 0.7f, 0.0f};
  // The start is already monochrome, so its row is kept; the default mix must not overwrite it.
  EXPECT_EQ(mixer(R"({"monochrome":true})", adjust::Adjustment(mono)).matrix[0], mono.matrix[0]);
  auto bad_mixer = read("channelMixer", R"({"green":[1,2,3]})");
  ASSERT_FALSE(bad_mixer);
  EXPECT_EQ(bad_mixer.error().message(),
            "invalid parameters for `adjustment `channelMixer``: `green` must be an array of 4 numbers");

  auto gradient = [&](std::string_view params) {
    auto a = read("gradientMap", params);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::get<adjust::GradientMap>(a->value) : adjust::GradientMap{};
  };
  EXPECT_EQ(gradient("{}").stops.size(), 2u);
  // Stops may be pairs or objects, in any order. Two share location 0.5, and both must remain, red
  // before green as given.
  const auto sorted = gradient(
      R"({"stops":[[1,"#ffffff"],[0.5,[1,0,0]],{"location":0.5,"color":"#00ff00"},[0,"#000000"]]})");
  ASSERT_EQ(sorted.stops.size(), 4u);
  EXPECT_EQ(sorted.stops[0].first, 0.0f);
  EXPECT_EQ(sorted.stops[1].second, (std::array<float, 3>{1, 0, 0}));  // given order kept
  EXPECT_EQ(sorted.stops[2].second, (std::array<float, 3>{0, 1, 0}));
  EXPECT_EQ(sorted.stops[3].first, 1.0f);
  std::string many = R"({"stops":[)";
  // Each of the 65 stops is valid by itself, so only the count, one above the limit of 64, can
  // cause the refusal.
  for (int i = 0; i < 65; ++i) many += std::string(i ? "," : "") + "[0.5,\"#000000\"]";
  many += "]}";
  const std::string stops_msg =
      "invalid parameters for `adjustment `gradientMap``: `stops` must be an array of 2..=64 "
      "[location 0..1, colour] pairs";
  EXPECT_EQ(read("gradientMap", many).error().message(), stops_msg);
  EXPECT_EQ(read("gradientMap", R"({"stops":[[0,"#000000"]]})").error().message(), stops_msg);
  // A bad colour inside a stop is reported under `stops`, with the text of the colour rule instead
  // of the one about the count.
  EXPECT_EQ(read("gradientMap", R"({"stops":[[0,"#000000"],[1,"bad"]]})").error().message(),
            "invalid parameters for `adjustment `gradientMap``: `stops` must be \"#rrggbb\" or [r, g, b] in 0..1");
}

TEST(SimpleAdjustmentParams, HueSaturation) {
  auto hs = [](std::string_view params, const std::optional<adjust::Adjustment>& start = std::nullopt) {
    auto a = adjust_params::from_params("hueSaturation", parsed(params), start, ColorMode::Rgb);
    EXPECT_TRUE(a) << a.error().message();
    return a ? std::get<adjust::HueSaturation>(a->value) : adjust::HueSaturation{};
  };
  EXPECT_EQ(hs(R"({"colorize":true})").saturation, 25.0f);
  adjust::HueSaturation start;
  start.saturation = 10.0f;
  start.hue = -30.0f;
  // Colorize replaces the starting saturation of 10 by 25, yet keeps the 40 set further down.
  EXPECT_EQ(hs(R"({"colorize":true})", adjust::Adjustment(start)).saturation, 25.0f);
  // Colorize measures hue in 0..360, so the starting -30 is carried over as the same angle, 330.
  EXPECT_EQ(hs(R"({"colorize":true})", adjust::Adjustment(start)).hue, 330.0f);
  start.saturation = 40.0f;
  EXPECT_EQ(hs(R"({"colorize":true})", adjust::Adjustment(start)).saturation, 40.0f);
  EXPECT_EQ(hs(R"({"hue":500,"saturation":-300})").hue, 180.0f);
  // A given hue is clamped, not wrapped: 500 becomes 360, where wrapping would give 140. Without
  // colorize the limit is 180.
  EXPECT_EQ(hs(R"({"colorize":true,"hue":500})").hue, 360.0f);
  adjust::HueRange given;
  // The range runs through 0, from 300 up to 60. Comparing with `canonical_bounds` avoids fixing
  // here how such a range is stored.
  given.bounds = {300, 330, 30, 60};
  const auto reds = hs(R"({"reds":{"range":[300,330,30,60],"hue":-500}})").ranges[0];
  EXPECT_EQ(reds.bounds, given.canonical_bounds());
  EXPECT_EQ(reds.hue, -180.0f);
  auto bad = adjust_params::from_params("hueSaturation", parsed(R"({"greens":3})"), std::nullopt, ColorMode::Rgb);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid parameters for `hueSaturation`: `greens`: invalid type: integer `3`, expected a map");
}

TEST(CurvesParams, TheCurvesCommandChangesPixels) {
  Session s;
  Document d = Document::with_background("d", 4, 4, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {0.5f, 0.5f, 0.5f, 0}, 1});
  s.add_document(std::move(d));
  // Must be taken before the dispatch, as a separate Surface object; `after` is read from the
  // active state once the command has run.
  const Surface before = *s.active_state()->doc->layers[0].surface();
  auto r = s.dispatch("image.adjustments.curves",
                      parsed(R"({"points":[[0,0],[128,220],[255,255]]})"), false);
  ASSERT_TRUE(r) << r.error().message();
  const Surface& after = *s.active_state()->doc->layers[0].surface();
  // The grey of 0.5 is about level 128, which the curve lifts to 220, a rise of about 0.36. The
  // margin of 0.2 proves the change without depending on rounding.
  EXPECT_GT(after.read_region(Rect{0, 0, 1, 1})[0], before.read_region(Rect{0, 0, 1, 1})[0] + 0.2f);
}

}  // namespace tone_params_test
}  // namespace brevanto
