/*
 * Checks the colour value types and their JSON form by comparing results with literal expected
 * values. The type tests cover channel counts, pixel sizes, equality and debug text. The JSON
 * tests write values, read them back through text and through the in-memory value tree, and then
 * feed the reader hand-written input it must accept or refuse. The mode and sample lists drive the
 * table and round-trip loops, while one opaque red colour is the shared answer for many spellings
 * of the same input.
 */
#include "color/color.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "color/color_records.hpp"

namespace brevanto {
namespace color_test {
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The order matters: ChannelTable pairs this list with its expected counts by index, so a mode
// that is inserted or moved needs the same change there.
constexpr std::array<ColorMode, 8> kModes{ColorMode::Bitmap, ColorMode::Grayscale,
                                          ColorMode::Indexed, ColorMode::Rgb,
                                          ColorMode::Cmyk, ColorMode::Lab,
                                          ColorMode::Multichannel, ColorMode::Duotone};
constexpr std::array<SampleType, 3> kSamples{SampleType::U8, SampleType::U16, SampleType::F32};

const Color kRed{ColorMode::Rgb, {1, 0, 0, 0}, 1};

// Gives the reader's message for text that should be refused. If the text is accepted, the result
// is a marker containing none of the message parts the tables look for, so an unexpected success
// shows up as a failed search instead of an access to an error that does not exist.
template <class T>
std::string error_of(std::string_view text) {
  auto r = record::read_text<T>(text);
  if (r) return "<no error>";
  return r.error().msg;
}

// ---- Tables -----------------------------------------------------------------------

TEST(ColorModel, ChannelTable) {
  // Indexed counts three channels, like Rgb, while Duotone counts one, like Grayscale.
  const std::size_t expect[] = {1, 1, 3, 3, 4, 3, 3, 1};
  for (std::size_t i = 0; i < kModes.size(); ++i) EXPECT_EQ(channels(kModes[i]), expect[i]);
  EXPECT_EQ(bytes(SampleType::U8), 1u);
  EXPECT_EQ(bytes(SampleType::U16), 2u);
  EXPECT_EQ(bytes(SampleType::F32), 4u);
  EXPECT_EQ(bit_depth(SampleType::U16), 16u);
  EXPECT_EQ(bit_depth(SampleType::F32), 32u);
}

TEST(ColorModel, PixelFormatSizes) {
  struct Case {
    PixelFormat f;
    std::size_t channels, bytes;
  };
  // Alpha adds one channel of the same sample type, and the pixel size is channels times sample
  // bytes. Cmyk in U16 with alpha has 4 + 1 = 5 channels, and 5 * 2 = 10 bytes. Bitmap gets no
  // packed size: F32 with alpha is 2 * 4 = 8 bytes.
  const Case cases[] = {
      {{ColorMode::Cmyk, SampleType::U16, true}, 5, 10},
      {{ColorMode::Indexed, SampleType::U8, false}, 3, 3},
      {{ColorMode::Multichannel, SampleType::F32, false}, 3, 12},
      {{ColorMode::Bitmap, SampleType::F32, true}, 2, 8},
      {{ColorMode::Duotone, SampleType::U8, false}, 1, 1},
      {{ColorMode::Cmyk, SampleType::F32, true}, 5, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.f.channels(), c.channels) << c.f;
    EXPECT_EQ(c.f.bytes_per_pixel(), c.bytes) << c.f;
  }
}

TEST(ColorModel, LabComponents) {
  // Lab components are stored scaled: L divided by 100, a and b shifted by 128 and divided by 255.
  // A neutral a or b of 0 is therefore stored as 128 / 255, about 0.50196, and not as 0.5.
  const Color lab{ColorMode::Lab, {50.0f / 100.0f, (0 + 128) / 255.0f, (0 + 128) / 255.0f, 0}, 1};
  EXPECT_EQ(lab.c[0], 0.5f);
  EXPECT_EQ(lab.c[1], 128.0f / 255.0f);
  EXPECT_NEAR(lab.c[1], 0.50196f, 1e-5f);
  EXPECT_EQ(100.0f * lab.c[0], 50.0f);
  // Undoing the scaling may leave a small rounding error, because 128 / 255 has no exact binary
  // form. L can be compared exactly since 0.5 has one.
  EXPECT_NEAR(255.0f * lab.c[1] - 128.0f, 0.0f, 1e-5f);
  EXPECT_NEAR(255.0f * lab.c[2] - 128.0f, 0.0f, 1e-5f);
}

TEST(ColorModel, Equality) {
  Color a = kRed;
  Color b = kRed;
  b.c[3] = 0.5f;  // a component without meaning in Rgb still counts
  EXPECT_NE(a, b);
  b = kRed;
  // Components compare as numbers, not as bit patterns, so negative zero equals zero.
  b.c[1] = -0.0f;
  EXPECT_EQ(a, b);
  // NaN is unequal to itself, so a colour holding one does not even equal itself. Code that looks
  // up or compares colours can't rely on a colour matching its own copy.
  a.alpha = kNaN;
  EXPECT_NE(a, a);
  // The components and alpha match here, so the mode alone must make the colours differ.
  EXPECT_NE((Color{ColorMode::Indexed, {1, 0, 0, 0}, 1}), kRed);
  EXPECT_NE((PixelFormat{ColorMode::Rgb, SampleType::U8, true}),
            (PixelFormat{ColorMode::Rgb, SampleType::U8, false}));
}

// ---- Writing ----------------------------------------------------------------------

TEST(ColorJson, WrittenForms) {
  EXPECT_EQ(record::to_text(ColorMode::Multichannel), "\"Multichannel\"");
  EXPECT_EQ(record::to_text(SampleType::U16), "\"U16\"");
  EXPECT_EQ(record::to_text(PixelFormat{ColorMode::Cmyk, SampleType::F32, true}),
            R"({"mode":"Cmyk","sample":"F32","alpha":true})");
  EXPECT_EQ(record::to_text(Color{ColorMode::Rgb, {1, 0, 0.25f, 0}, 0.5f}),
            R"({"mode":"Rgb","c":[1.0,0.0,0.25,0.0],"alpha":0.5})");
  // 32-bit floats in their own shortest form.
  EXPECT_EQ(record::to_text(Color{ColorMode::Grayscale, {0.1f, 0, 0, 0}, 1}),
            R"({"mode":"Grayscale","c":[0.1,0.0,0.0,0.0],"alpha":1.0})");
  // Non-finite values become null, which no reader accepts.
  const std::string t = record::to_text(Color{ColorMode::Rgb, {kNaN, kInf, 0, 0}, 1});
  EXPECT_EQ(t, R"({"mode":"Rgb","c":[null,null,0.0,0.0],"alpha":1.0})");
  EXPECT_FALSE(record::read_text<Color>(t).has_value());
}

TEST(ColorJson, EveryFormatAndColourRoundTrips) {
  for (ColorMode m : kModes) {
    for (SampleType s : kSamples)
      for (bool a : {false, true}) {
        const PixelFormat f{m, s, a};
        EXPECT_EQ(record::read_text<PixelFormat>(record::to_text(f)), f);
        EXPECT_EQ(record::read_value<PixelFormat>(record::to_value(f)), f);
      }
    // The comparison below is exact, so these values show whether writing loses digits or range:
    // 0.1f has no exact binary form, -2.5f lies outside 0 to 1, and 3.4e38f is just under the
    // largest 32-bit float.
    const Color c{m, {0.1f, -2.5f, 1e-30f, 3.4e38f}, 0.3f};
    EXPECT_EQ(record::read_text<Color>(record::to_text(c)), c);
    EXPECT_EQ(record::read_text<Color>(record::to_text(c, true)), c);
    EXPECT_EQ(record::read_value<Color>(record::to_value(c)), c);
  }
}

TEST(ColorJson, InMemoryValueHoldsExactWidening) {
  const json::Value v = record::to_value(Color{ColorMode::Lab, {0.1f, kNaN, 0, 0}, 0.7f});
  const json::Value* c = v.find("c");
  ASSERT_NE(c, nullptr);
  const json::Array& arr = *c->if_array();
  // The value tree holds the float widened to double, about 0.100000001490116, and not the double
  // 0.1. The shorter 0.1 appears when the tree's counterpart is written as text.
  EXPECT_EQ(arr[0].if_number()->as_f64(), static_cast<double>(0.1f));
  // NaN is already null in the tree, before any text is produced.
  EXPECT_TRUE(arr[1].is_null());
  EXPECT_EQ(v.find("alpha")->if_number()->as_f64(), static_cast<double>(0.7f));
  EXPECT_EQ(*v.find("mode"), json::Value("Lab"));
}

// ---- Reading ----------------------------------------------------------------------

TEST(ColorJson, AcceptedColourForms) {
  struct Case {
    const char* text;
    Color expect;
  };
  // A colour may be an object with its keys in any order or an array in field order. Unknown keys
  // are skipped, integers and exponents are fine as numbers, and a mode may be a one-key object
  // holding null. Components and alpha are not limited to 0 to 1. The -0.0 case can expect 0
  // because the two compare equal.
  const Case cases[] = {
      {R"({"mode":"Rgb","c":[1,0,0,0],"alpha":1})", kRed},
      {R"(["Rgb",[1,0,0,0],1])", kRed},
      {R"({"alpha":1,"c":[1.0,0,0,0e0],"mode":"Rgb"})", kRed},
      {R"({"mode":"Rgb","c":[1,0,0,0],"alpha":1,"name":"red"})", kRed},
      {R"({"mode":{"Rgb":null},"c":[1,0,0,0],"alpha":1})", kRed},
      {R"({"mode":"Lab","c":[-1,2.5,-0.0,100],"alpha":-3})",
       Color{ColorMode::Lab, {-1, 2.5f, 0, 100}, -3}},
      {R"({"mode":"Cmyk","c":[0.1,0.2,0.3,0.4],"alpha":0.5})",
       Color{ColorMode::Cmyk, {0.1f, 0.2f, 0.3f, 0.4f}, 0.5f}},
  };
  for (const Case& c : cases) {
    auto r = record::read_text<Color>(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message();
    EXPECT_EQ(*r, c.expect) << c.text;
  }
  // Beyond the 32-bit range: an infinity (which the native writer then refuses).
  auto big = record::read_text<Color>(R"({"mode":"Rgb","c":[1e39,0,0,0],"alpha":1})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->c[0], kInf);
}

TEST(ColorJson, RefusedColourForms) {
  struct Case {
    const char* text;
    const char* message_part;  // text the reader's message contains
  };
  // Numbers are not converted from booleans, strings or null, and mode names are case-sensitive. A
  // repeated key is refused even when both values agree. The array form needs exactly three
  // elements, so an extra one is an error there although an extra object key is not. The object
  // form of a mode needs exactly one key, and its value must be null.
  const Case cases[] = {
      {R"({"mode":"Rgb","c":[1,0,0,0]})", "missing field `alpha`"},
      {R"({"c":[1,0,0,0],"alpha":1})", "missing field `mode`"},
      {R"({"mode":"Rgb","mode":"Rgb","c":[1,0,0,0],"alpha":1})", "duplicate field `mode`"},
      {R"({"mode":"Rgb","c":[1,0,0],"alpha":1})", "invalid length 3"},
      {R"({"mode":"Rgb","c":[1,0,0,0,0],"alpha":1})", "invalid length 5"},
      {R"({"mode":"Rgb","c":[true,0,0,0],"alpha":1})", "invalid type: boolean `true`"},
      {R"({"mode":"Rgb","c":["1",0,0,0],"alpha":1})", "invalid type"},
      {R"({"mode":"Rgb","c":[null,0,0,0],"alpha":1})", "invalid type"},
      {R"({"mode":"Rgb","c":[1,0,0,0],"alpha":"1"})", "invalid type"},
      {R"({"mode":"Rgb","c":[1,0,0,0],"alpha":null})", "invalid type"},
      {R"({"mode":"RGB","c":[1,0,0,0],"alpha":1})",
       "unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, "
       "`Cmyk`, `Lab`, `Multichannel`, `Duotone`"},
      {R"({"mode":"rgb","c":[1,0,0,0],"alpha":1})", "unknown variant `rgb`"},
      {R"({"mode":{"Rgb":1},"c":[1,0,0,0],"alpha":1})", "invalid type"},
      {R"({"mode":{"Rgb":{}},"c":[1,0,0,0],"alpha":1})", "invalid type"},
      {R"({"mode":{},"c":[1,0,0,0],"alpha":1})", "invalid value"},
      {R"({"mode":{"Rgb":null,"Lab":null},"c":[1,0,0,0],"alpha":1})", "invalid value"},
      {R"({"mode":3,"c":[1,0,0,0],"alpha":1})", "invalid type"},
      {R"({"mode":["Rgb"],"c":[1,0,0,0],"alpha":1})", "invalid type"},
      {R"(["Rgb",[1,0,0,0]])", "invalid length 2"},
      {R"(["Rgb",[1,0,0,0],1,1])", "invalid length 4"},
      {R"(5)", "invalid type"},
      {R"("Rgb")", "invalid type"},
  };
  for (const Case& c : cases)
    EXPECT_NE(error_of<Color>(c.text).find(c.message_part), std::string::npos)
        << c.text << " gave: " << error_of<Color>(c.text);
}

TEST(ColorJson, PixelFormatForms) {
  const PixelFormat rgba{ColorMode::Rgb, SampleType::U8, true};
  EXPECT_EQ(record::read_text<PixelFormat>(R"(["Rgb","U8",true])"), rgba);
  // The unknown key holds an array, so skipping it means passing over a whole nested value.
  EXPECT_EQ(record::read_text<PixelFormat>(R"({"sample":"U8","x":[],"alpha":true,"mode":"Rgb"})"),
            rgba);
  EXPECT_EQ(record::read_text<PixelFormat>(R"({"mode":"Rgb","sample":{"U8":null},"alpha":true})"),
            rgba);
  struct Case {
    const char* text;
    const char* message_part;
  };
  // Alpha must be a JSON boolean here, so 1 and 0 are refused, unlike a colour's numeric alpha.
  const Case cases[] = {
      {R"({"mode":"Rgb","sample":"U8","alpha":1})", "invalid type: integer `1`"},
      {R"({"mode":"Rgb","sample":"U8","alpha":0})", "invalid type"},
      {R"({"mode":"Rgb","sample":"U8","alpha":"true"})", "invalid type"},
      {R"({"mode":"Rgb","sample":"U8"})", "missing field `alpha`"},
      {R"({"mode":"Rgb","alpha":true})", "missing field `sample`"},
      {R"({"mode":"Rgb","sample":"U8","alpha":true,"alpha":false})", "duplicate field `alpha`"},
      {R"(["Rgb","U8",true,1])", "invalid length 4"},
      {R"(["Rgb","U8"])", "invalid length 2"},
      {R"({"mode":"Rgb","sample":"u8","alpha":true})",
       "unknown variant `u8`, expected one of `U8`, `U16`, `F32`"},
      {R"({"mode":"Rgb","sample":"U32","alpha":true})", "unknown variant `U32`"},
      {R"(null)", "invalid type"},
  };
  for (const Case& c : cases)
    EXPECT_NE(error_of<PixelFormat>(c.text).find(c.message_part), std::string::npos)
        << c.text << " gave: " << error_of<PixelFormat>(c.text);
}

TEST(ColorJson, EnumerationsAlone) {
  EXPECT_EQ(record::read_text<ColorMode>(R"("Duotone")"), ColorMode::Duotone);
  EXPECT_EQ(record::read_text<ColorMode>(R"({"Lab":null})"), ColorMode::Lab);
  EXPECT_EQ(record::read_text<SampleType>(R"("F32")"), SampleType::F32);
  EXPECT_FALSE(record::read_text<ColorMode>(R"("")").has_value());
  // A sample type can't be given by its position, although 2 would be in range for the three
  // names.
  EXPECT_FALSE(record::read_text<SampleType>(R"(2)").has_value());
  // Buffered manifest parts may also give an empty object in place of null.
  json::Value empty_obj{json::Object{{"Lab", json::Value(json::Object{})}}};
  // The default reading is strict and wants null under the name, so the empty object is refused.
  EXPECT_FALSE(record::read_value<ColorMode>(empty_obj).has_value());
  const auto& info = record::EnumInfo<ColorMode>::entries;
  // With the buffered option the same value is accepted. The result is the zero-based position in
  // the entries table, where Lab follows five other modes, hence 5.
  EXPECT_EQ(record::read_enum_index(empty_obj, "ColorMode", info, {.buffered = true}), 5u);
}

TEST(ColorJson, StopLists) {
  EXPECT_EQ(record::read_text<ColorStops>("[]"), ColorStops{});
  const auto stops = record::read_text<ColorStops>(
      R"([[0.75,{"mode":"Rgb","c":[1,0,0,0],"alpha":1}],[-0.5,["Rgb",[1,0,0,0],1]],[0,["Rgb",[1,0,0,0],1]]])");
  ASSERT_TRUE(stops.has_value()) << stops.error().message();
  // Stops the test before the indexing below if the list is shorter than three.
  ASSERT_EQ(stops->size(), 3u);
  // Order and positions stay as read.
  EXPECT_EQ((*stops)[0].first, 0.75f);
  EXPECT_EQ((*stops)[1].first, -0.5f);
  EXPECT_EQ((*stops)[2].first, 0.0f);
  for (const auto& s : *stops) EXPECT_EQ(s.second, kRed);

  // Colours are written in object form, also when they were read from the array form.
  EXPECT_EQ(record::to_text(ColorStops{{0.5f, kRed}}),
            R"([[0.5,{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0}]])");
  EXPECT_EQ(record::read_text<ColorStops>(record::to_text(*stops)), *stops);

  // A stop is exactly a position and a colour, and a bad colour inside one stop fails the whole
  // list. Null does not stand for an empty list.
  const char* refused[] = {
      R"([[0.5]])",
      R"([[0.5,["Rgb",[1,0,0,0],1],1]])",
      R"([["0.5",["Rgb",[1,0,0,0],1]]])",
      R"([[0.5,["Rgb",[1,0,0],1]]])",
      R"({"stops":[]})",
      R"(null)",
  };
  for (const char* t : refused) EXPECT_FALSE(record::read_text<ColorStops>(t).has_value()) << t;
}

TEST(ColorJson, OptionalColourAndAmount) {
  const auto none = record::read_text<ColorAndAmount>("null");
  ASSERT_TRUE(none.has_value());
  // There are two layers: the outer result says whether reading worked, the inner optional whether
  // a colour was given. Null is a successful read of nothing.
  EXPECT_FALSE(none->has_value());
  const auto some = record::read_text<ColorAndAmount>(R"([["Rgb",[1,0,0,0],1],0.5])");
  ASSERT_TRUE(some.has_value());
  ASSERT_TRUE(some->has_value());
  EXPECT_EQ((*some)->first, kRed);
  EXPECT_EQ((*some)->second, 0.5f);
  EXPECT_EQ(record::to_text(ColorAndAmount{}), "null");
  EXPECT_EQ(record::to_text(ColorAndAmount{std::pair{kRed, 0.5f}}),
            R"([{"mode":"Rgb","c":[1.0,0.0,0.0,0.0],"alpha":1.0},0.5])");
  // The colour and amount must come as a two-element array. A bare colour in array form has three
  // elements and is not taken for a pair, and a colour without an amount is refused.
  const char* refused[] = {
      R"([["Rgb",[1,0,0,0],1]])",
      R"([["Rgb",[1,0,0,0],1],0.5,1])",
      R"(["Rgb",[1,0,0,0],1])",
      R"({"mode":"Rgb","c":[1,0,0,0],"alpha":1})",
      R"([["Rgb",[1,0,0,0],1],true])",
      R"(0.5)",
  };
  for (const char* t : refused)
    EXPECT_FALSE(record::read_text<ColorAndAmount>(t).has_value()) << t;
}

// ---- Debug text -------------------------------------------------------------------

TEST(ColorModel, DebugText) {
  EXPECT_EQ(to_string(ColorMode::Cmyk), "Cmyk");
  EXPECT_EQ(to_string(SampleType::U16), "U16");
  EXPECT_EQ(to_string(PixelFormat{ColorMode::Rgb, SampleType::U8, true}),
            "PixelFormat { mode: Rgb, sample: U8, alpha: true }");
  EXPECT_EQ(to_string(kRed), "Color { mode: Rgb, c: [1.0, 0.0, 0.0, 0.0], alpha: 1.0 }");
  // Debug text spells out NaN and -inf, where the JSON writer would give null for both.
  EXPECT_EQ(to_string(Color{ColorMode::Lab, {0.1f, kNaN, -kInf, 0}, 0.5f}),
            "Color { mode: Lab, c: [0.1, NaN, -inf, 0.0], alpha: 0.5 }");
}

}  // namespace
}  // namespace brevanto
