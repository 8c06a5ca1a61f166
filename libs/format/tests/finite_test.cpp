/*
 * Exercises the search for NaN and infinite numbers in serialized records, and the errors that
 * search turns into. A small tree of record types writes itself field by field through
 * `serialize`, and the tests start from one finite manifest, spoil a value in it and compare the
 * reported location. That location is built from field names, list indexes and variant names, so
 * renaming or reordering fields in the records changes the expected results. Other tests call
 * `Check` directly, compare `is_finite` with `std::isfinite`, and pin the exact message texts of
 * `FormatError`.
 */
#include "format/finite.hpp"
#include "format/tests/finite_test_util.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/record.hpp"
#include "format/format_error.hpp"

namespace brevanto::finite {
namespace finite_test {
// These doubles hide the float constants of the same names that the test helper header puts in the
// enclosing namespace. Inside this namespace `kNaN` and `kInf` are therefore doubles, and the `f`
// suffix marks the float ones.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// A small stand-in for the manifest, shaped like the real records: nested records,
// lists, pairs, optionals, a tagged content record holding an adjustment enumeration,
// a map and a free-form JSON value.

struct BrightnessContrast {
  float brightness = 0;
  float contrast = 0;
  bool legacy = false;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "brightness", brightness);
    record::field(s, "contrast", contrast);
    record::field(s, "legacy", legacy);
    s.end_object();
  }
};

// An enumeration with and without data: "Invert" or {"BrightnessContrast": {...}}.
struct Adjustment {
  std::variant<std::monostate, BrightnessContrast> v;
  void serialize(Sink& s) const {
    // The variant name becomes a step in the location: a bad brightness is reported under
    // `adjustment.BrightnessContrast.brightness`. The case without data writes only a string, so
    // it holds no number that could fail.
    if (const auto* bc = std::get_if<BrightnessContrast>(&v))
      record::variant(s, "BrightnessContrast", *bc);
    else
      s.string("Invert");
  }
};

// Tagged by a "kind" key written first, like the layer content record.
struct Content {
  Adjustment adjustment;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "kind", "adjustment");
    record::field(s, "adjustment", adjustment);
    s.end_object();
  }
};

// A map from string keys to doubles, written as an object.
struct FloatMap {
  std::vector<std::pair<std::string, double>> entries;
  void serialize(Sink& s) const {
    s.begin_object();
    // Entries are written in their stored order and without merging duplicates. Each key becomes a
    // step of the location, as in `style.w`.
    for (const auto& [k, v] : entries) record::field(s, k, v);
    s.end_object();
  }
};

// Writes an object with no keys at all, so the check also meets an opening directly followed by
// its end.
struct Empty {
  void serialize(Sink& s) const {
    s.begin_object();
    s.end_object();
  }
};

// The defaults are all finite, so a default layer passes the check. `fill_opacity` starts absent
// and the lists start empty, which lets one type cover both the filled and the bare case.
struct LayerM {
  std::string name = "Layer";
  std::uint64_t id = 1;
  Content content;
  std::optional<float> fill_opacity;
  std::vector<float> curve;
  std::pair<double, double> offset{0, 0};
  std::vector<std::pair<float, float>> points;
  FloatMap style;
  json::Value attrs;
  Empty nothing;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "name", name);
    record::field(s, "id", id);
    record::field(s, "content", content);
    record::field(s, "fill_opacity", fill_opacity);
    record::field(s, "curve", curve);
    record::field(s, "offset", offset);
    record::field(s, "points", points);
    record::field(s, "style", style);
    record::field(s, "attrs", attrs);
    record::field(s, "nothing", nothing);
    s.end_object();
  }
};

// `angle` is written before `altitude`, and the tests of the first reported value depend on that
// order.
struct GlobalLight {
  double angle = 120;
  double altitude = 30;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "angle", angle);
    record::field(s, "altitude", altitude);
    s.end_object();
  }
};

// Holds the limits of several integer widths. The largest `uint64_t` lies above the `int64_t`
// range, so signed and unsigned values cannot share one signed path without loss.
struct Extremes {
  std::int8_t a = std::numeric_limits<std::int8_t>::min();
  std::int64_t b = std::numeric_limits<std::int64_t>::min();
  std::int64_t c = std::numeric_limits<std::int64_t>::max();
  std::uint64_t d = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t e = std::numeric_limits<std::uint32_t>::max();
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "a", a);
    record::field(s, "b", b);
    record::field(s, "c", c);
    record::field(s, "d", d);
    record::field(s, "e", e);
    s.end_object();
  }
};

// The write order decides which bad value is reported: the resolution comes first, then the light,
// then the layers. A NaN angle therefore wins over an infinity in any layer's curve.
struct DocM {
  double resolution_dpi = 72;
  GlobalLight global_light;
  std::vector<LayerM> layers;
  Extremes extremes;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "resolution_dpi", resolution_dpi);
    record::field(s, "global_light", global_light);
    record::field(s, "layers", layers);
    record::field(s, "extremes", extremes);
    s.end_object();
  }
};

// Root of the tree. The root itself adds no name, so locations begin with `document`.
struct Manifest {
  std::uint32_t format_version = 1;
  DocM document;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "format_version", format_version);
    record::field(s, "document", document);
    s.end_object();
  }
};

// A manifest with every kind of value present and finite.
Manifest full_manifest() {
  Manifest m;
  LayerM l;
  l.content.adjustment.v = BrightnessContrast{10, -5, true};
  l.fill_opacity = 0.5f;
  l.curve = {0.0f, 0.25f, 1.0f};
  l.offset = {1.5, -2.5};
  l.points = {{0, 0}, {1, 1}, {2, 2}};
  // The second key contains a double quote, so its location shows whether keys are escaped.
  l.style.entries = {{"w", 3.0}, {"a\"b", 4.0}};
  l.attrs = json::parse(R"({"w": 1.5, "n": 2, "list": [0.5, -1, null, "s", true]})").value();
  // Layer 0 has its values filled in and layer 1 keeps the defaults. Tests that index `layers[0]`
  // or `layers[1]` rely on both existing.
  m.document.layers = {l, LayerM{}};
  return m;
}

TEST(Finite, AllFiniteManifestPasses) {
  const Manifest m = full_manifest();
  // The text is taken before and after the check, to show that checking leaves what would be
  // written unchanged.
  const std::string before = record::to_text(m);
  EXPECT_TRUE(check(m).has_value());
  EXPECT_EQ(record::to_text(m), before);
}

TEST(Finite, NaNResolutionIsReportedWithTheFormatMessage) {
  Manifest m = full_manifest();
  m.document.resolution_dpi = kNaN;
  auto r = check(m);
  ASSERT_FALSE(r.has_value());
  // The error carries the bare location; the backquotes and the advice to the user are added only
  // when it becomes a `FormatError` message.
  EXPECT_EQ(r.error(), CheckError::NonFinite("document.resolution_dpi"));
  EXPECT_EQ(to_format_error(r.error()).message(),
            "`document.resolution_dpi` is NaN or infinite, which a .qvelt manifest cannot "
            "hold; reset that value and save again");
}

TEST(Finite, OnlyTheFirstNonFiniteValueIsReported) {
  Manifest m = full_manifest();
  // Three values are bad at once, and the expected answer is the one written earliest, not the
  // last one set.
  m.document.global_light.angle = kNaN;
  m.document.global_light.altitude = kNaN;
  m.document.layers[1].curve = {kInff};
  EXPECT_EQ(failure_path(check(m)), "document.global_light.angle");

  // A fresh manifest is needed here, because the NaN angle left in `m` would be reported before
  // the altitude.
  Manifest later = full_manifest();
  later.document.global_light.altitude = -kInf;
  later.document.layers[1].curve = {kInff};
  EXPECT_EQ(failure_path(check(later)), "document.global_light.altitude");
}

TEST(Finite, LocationsOfNestedValues) {
  struct Case {
    // A plain function pointer is enough because the lambdas below capture nothing; each one
    // changes the manifest it is given.
    void (*spoil)(Manifest&);
    const char* path;
  };
  // Pairs are written like two-element lists, so the second half of `offset` is `offset[1]` and
  // the first half of point 1 is `points[1][0]`. In the first case both index 2 and index 3 are
  // bad, and index 2 is reported.
  const Case cases[] = {
      {[](Manifest& m) { m.document.layers[0].curve = {0, 1, kInff, kNaNf}; },
       "document.layers[0].curve[2]"},
      {[](Manifest& m) { m.document.layers[1].offset = {0.0, kNaN}; },
       "document.layers[1].offset[1]"},
      {[](Manifest& m) { m.document.layers[0].points[1].first = -kInff; },
       "document.layers[0].points[1][0]"},
      {[](Manifest& m) { m.document.layers[0].fill_opacity = kNaNf; },
       "document.layers[0].fill_opacity"},
      {[](Manifest& m) {
         // `std::get` throws unless the variant holds `BrightnessContrast`, which `full_manifest`
         // sets for layer 0 but not for layer 1.
         std::get<BrightnessContrast>(m.document.layers[0].content.adjustment.v).brightness =
             kNaNf;
       },
       "document.layers[0].content.adjustment.BrightnessContrast.brightness"},
      {[](Manifest& m) { m.document.layers[0].style.entries[0].second = kNaN; },
       "document.layers[0].style.w"},
      // Keys are shown as JSON writes them inside the quotes.
      {[](Manifest& m) { m.document.layers[0].style.entries[1].second = kInf; },
       "document.layers[0].style.a\\\"b"},
      {[](Manifest& m) { m.document.layers[1].style.entries = {{"back\\slash\n", kNaN}}; },
       "document.layers[1].style.back\\\\slash\\n"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new finite manifest, so an earlier spoiled value cannot hide the one
    // under test.
    Manifest m = full_manifest();
    c.spoil(m);
    EXPECT_EQ(failure_path(check(m)), c.path);
  }
}

TEST(Finite, AbsentOptionalsVariantsWithoutDataAndFreeFormValuesPass) {
  Manifest m = full_manifest();
  m.document.layers[0].fill_opacity.reset();
  m.document.layers[0].content.adjustment.v = std::monostate{};  // "Invert"
  // Free-form values hold only finite floats; integers and floats under "w" pass alike.
  m.document.layers[0].attrs = json::parse(R"({"w": 2, "v": [1e308, -0.0]})").value();
  // Layer 0 holds the integer 2 under `w` and layer 1 the float 2.0, so both number forms go
  // through one check.
  m.document.layers[1].attrs = json::parse(R"({"w": 2.0})").value();
  EXPECT_TRUE(check(m).has_value());
}

TEST(Finite, EmptyContainersPass) {
  // With no layers yet, the list itself is empty; the resize below then adds one layer whose own
  // containers are empty.
  Manifest m;
  EXPECT_TRUE(check(m).has_value());
  m.document.layers.resize(1);  // empty lists, map, free-form null, empty record
  EXPECT_TRUE(check(m).has_value());
  EXPECT_TRUE(check(std::vector<std::vector<float>>{{}, {}}).has_value());
  EXPECT_TRUE(check(json::Value(json::Object{})).has_value());
}

TEST(Finite, IntegerExtremesPass) {
  EXPECT_TRUE(check(Extremes{}).has_value());
  // Feeds the integer calls to `Check` by hand, without a record, at the lowest signed and highest
  // unsigned 64-bit values.
  Check c;
  c.begin_array();
  c.i64(std::numeric_limits<std::int64_t>::min());
  c.u64(std::numeric_limits<std::uint64_t>::max());
  c.end_array();
  EXPECT_TRUE(c.result().has_value());
}

// Builds floats from their bits, so NaN payloads and signs are exact.
float f32_bits(std::uint32_t b) { return std::bit_cast<float>(b); }
double f64_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

TEST(Finite, FiniteTestOfFloats) {
  // A float is NaN when its exponent bits are all ones and its fraction is not zero; with a zero
  // fraction it is an infinity. So 0x7F800001 is the NaN right after positive infinity, and zeros,
  // subnormals and the largest values must still count as finite.
  const std::pair<float, bool> f32_cases[] = {
      {kInff, false},
      {-kInff, false},
      {f32_bits(0x7FC00000u), false},  // quiet NaN
      {f32_bits(0xFFC00000u), false},  // negative quiet NaN
      {f32_bits(0x7F800001u), false},  // signalling NaN, smallest payload
      {f32_bits(0x7FFFFFFFu), false},  // largest payload
      {f32_bits(0xFF812345u), false},
      {0.0f, true},
      {-0.0f, true},
      {std::numeric_limits<float>::denorm_min(), true},
      {-std::numeric_limits<float>::denorm_min(), true},
      {std::numeric_limits<float>::min(), true},
      {std::numeric_limits<float>::max(), true},
      {std::numeric_limits<float>::lowest(), true},
  };
  // The bits are printed on failure because a printed NaN would not show its payload.
  for (const auto& [v, finite] : f32_cases) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    EXPECT_EQ(is_finite(v), finite) << std::hex << bits;
    EXPECT_EQ(is_finite(v), static_cast<bool>(std::isfinite(v))) << std::hex << bits;
    // The finite 1.0 in front puts the tested value at index 1, so a failure must read `[1]`, with
    // no name before it.
    EXPECT_EQ(failure_path(check(std::vector<float>{1.0f, v})), finite ? "(passed)" : "[1]")
        << std::hex << bits;
  }

  // The same classes as for floats, with the wider exponent and fraction of a double.
  const std::pair<double, bool> f64_cases[] = {
      {kInf, false},
      {-kInf, false},
      {f64_bits(0x7FF8000000000000u), false},
      {f64_bits(0xFFF8000000000000u), false},
      {f64_bits(0x7FF0000000000001u), false},
      {f64_bits(0x7FFFFFFFFFFFFFFFu), false},
      {f64_bits(0xFFF0DEADBEEF0000u), false},
      {0.0, true},
      {-0.0, true},
      {std::numeric_limits<double>::denorm_min(), true},
      {-std::numeric_limits<double>::denorm_min(), true},
      {std::numeric_limits<double>::max(), true},
      {std::numeric_limits<double>::lowest(), true},
      // A double that is beyond the float range is still a finite double.
      {1e300, true},
  };
  for (const auto& [v, finite] : f64_cases) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    EXPECT_EQ(is_finite(v), finite) << std::hex << bits;
    EXPECT_EQ(is_finite(v), static_cast<bool>(std::isfinite(v))) << std::hex << bits;
    // `angle` keeps its finite default, so only `altitude` can fail. The light is the top-level
    // value here, which makes its location a bare field name.
    GlobalLight g;
    g.altitude = v;
    EXPECT_EQ(failure_path(check(g)), finite ? "(passed)" : "altitude") << std::hex << bits;
  }
}

// The second argument says whether the value was finite. All leading dots go, so `..a.b` becomes
// `a.b`, while inner dots and a leading index such as `[3]` stay.
TEST(Finite, CheckFloatDropsLeadingDots) {
  EXPECT_TRUE(Check::float_(".document.x", true).has_value());
  EXPECT_EQ(Check::float_(".document.x", false).error(), CheckError::NonFinite("document.x"));
  EXPECT_EQ(Check::float_("..a.b", false).error(), CheckError::NonFinite("a.b"));
  EXPECT_EQ(Check::float_("[3]", false).error(), CheckError::NonFinite("[3]"));
  EXPECT_EQ(Check::float_("", false).error(), CheckError::NonFinite(""));
  // A bare top-level value has the empty location.
  EXPECT_EQ(failure_path(check(kNaN)), "");
  // An optional that holds a value adds no step of its own, so the location stays empty.
  EXPECT_EQ(failure_path(check(std::optional<float>(kInff))), "");
}

// The first failure is final: the NaN under `second` must not replace `first`, and the closing
// calls must not disturb the stored error.
TEST(Finite, CallsAfterAFailureAreIgnored) {
  Check c;
  c.begin_object();
  c.key("first");
  c.f32(kNaNf);
  c.key("second");
  c.f64(kNaN);
  c.end_object();
  c.end_array();  // unbalanced calls after the failure do nothing
  EXPECT_EQ(c.result().error(), CheckError::NonFinite("first"));
}

TEST(Finite, CustomFailureBecomesUnsupported) {
  // Two prefixes are added in turn: the conversion puts `manifest: ` before the text, and the
  // message then puts its own words before that. A non-finite location is passed on unchanged.
  const FormatError e = to_format_error(CheckError::Custom("cannot write that"));
  EXPECT_EQ(e, FormatError::Unsupported("manifest: cannot write that"));
  EXPECT_EQ(e.message(), "unsupported .qvelt feature: manifest: cannot write that");
  EXPECT_EQ(to_format_error(CheckError::NonFinite("a.b")), FormatError::NonFinite("a.b"));
}

TEST(FormatErrorTest, DisplayTexts) {
  // The supported version 4294967295 is the largest 32-bit unsigned value, so it would print as a
  // negative number if it were treated as signed.
  const std::pair<FormatError, const char*> cases[] = {
      {FormatError::Corrupt("invalid tile hash `x`"), "corrupt .qvelt bundle: invalid tile hash `x`"},
      {FormatError::Unsupported("thing"), "unsupported .qvelt feature: thing"},
      {FormatError::NewerVersion(7, 4294967295u),
       "bundle written by a newer version (format 7, this build reads up to 4294967295)"},
      {FormatError::LimitExceeded("bundle expands beyond 10 bytes"),
       "limit exceeded: bundle expands beyond 10 bytes"},
      {FormatError::NonFinite("document.global_light.angle"),
       "`document.global_light.angle` is NaN or infinite, which a .qvelt manifest cannot hold; "
       "reset that value and save again"},
      {FormatError::Io("No such file or directory"), "I/O: No such file or directory"},
      {FormatError::Json("missing field `x`"), "manifest JSON: missing field `x`"},
  };
  for (const auto& [e, want] : cases) EXPECT_EQ(e.message(), want);
  // The variants keep their declared order.
  EXPECT_EQ(static_cast<int>(FormatError::Kind::Corrupt), 0);
  // The first kind is 0 and the last is 6; inserting a kind between them would shift this value.
  EXPECT_EQ(static_cast<int>(FormatError::Kind::Json), 6);
  EXPECT_NE(FormatError::LimitExceeded("a"), FormatError::Corrupt("a"));
}

}  // namespace
}  // namespace brevanto::finite
