// Hostile values inside the stored forms of effects, adjustments and live shapes: every
// float leaf of every kind set beyond the 32-bit range, and every member (and the whole
// payload) replaced by an array nested far deeper than any record. Each read either
// refuses with a message or gives a record whose stored form reads back to itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effect.hpp"
#include "doc/tests/fx_effects_test_util.hpp"

namespace brevanto {
namespace hostile_records_test {

// Visits every float leaf of `v` (depth first, in written order) with the key of the
// object member it sits in.
void each_float(json::Value& v, const std::function<void(json::Value&, std::string_view)>& f,
                std::string_view key = {}) {
  if (const json::Number* n = v.if_number(); n && n->is_float()) {
    f(v, key);
  } else if (json::Array* a = v.if_array()) {
    for (json::Value& e : *a) each_float(e, f, key);
  } else if (json::Object* o = v.if_object()) {
    for (auto& [k, e] : *o) each_float(e, f, k);
  }
}

std::size_t float_count(const json::Value& v) {
  json::Value copy = v;
  std::size_t n = 0;
  each_float(copy, [&](json::Value&, std::string_view) { ++n; });
  return n;
}

// `v` with its float leaf number `index` replaced by `by`; `key` names the member it sits in.
json::Value with_float(const json::Value& v, std::size_t index, const json::Value& by,
                       std::string& key) {
  json::Value copy = v;
  std::size_t i = 0;
  each_float(copy, [&](json::Value& leaf, std::string_view k) {
    if (i++ != index) return;
    leaf = by;
    key = k;
  });
  return copy;
}

json::Value nested_arrays(std::size_t depth) {
  json::Value v{json::Array{}};
  for (std::size_t i = 0; i < depth; ++i) {
    json::Array a;
    a.push_back(std::move(v));
    v = json::Value(std::move(a));
  }
  return v;
}

// The payload of a one-key variant form ({"Name": payload}), else the object itself.
json::Value& payload_of(json::Value& tree) {
  json::Object* o = tree.if_object();
  if (o && o->size() == 1 && o->begin()->second.if_object()) return o->begin()->second;
  return tree;
}

struct Subject {
  std::string what;
  json::Value tree;
  // "(read)" plus whether the result's stored form reads back to an equal record, or the
  // error message.
  std::function<std::string(const json::Value&)> read;
};

template <class T>
Subject subject(std::string what, const T& r) {
  return {std::move(what), record::to_value(r), [](const json::Value& v) -> std::string {
            auto got = T::deserialize(v);
            if (!got) return got.error().message();
            auto again = record::read_text<T>(record::to_text(*got));
            return again && *again == *got ? "(read)" : "(read, not written back)";
          }};
}

std::vector<Subject> subjects() {
  std::vector<Subject> out;
  for (const effects::Effect& e : effects::testing::rich_effects())
    out.push_back(subject(record::to_text(e).substr(0, 24), e));
  using namespace adjust;
  GradientMap gm;
  gm.stops = {{0.25f, {1.0f, 0.5f, 0.0f}}};
  BlackWhite bw;
  bw.tint = std::array{0.5f, 0.25f, 1.0f};
  const Adjustment adjustments[] = {
      BrightnessContrast{1.5f, 2.5f, false},
      Levels{},
      Curves{{{0.5f, 0.25f}}, {}, ToneSpace::Rgb, {}},
      Exposure{0.5f, 0.25f, 1.5f},
      Vibrance{},
      HueSaturation{},
      ColorBalance{},
      bw,
      PhotoFilter{{1.0f, 0.5f, 0.0f}, 0.25f, true},
      ChannelMixer{},
      Threshold{0.5f},
      gm,
      SelectiveColor{},
  };
  for (const Adjustment& a : adjustments) out.push_back(subject(record::to_text(a).substr(0, 24), a));
  using vector::LiveShape;
  out.push_back(subject("rect", LiveShape(LiveShape::Rect{{0.5, 1.5, 2.5, 3.5}, {0.5, 0.5, 0.5, 0.5}})));
  out.push_back(subject("ellipse", LiveShape(LiveShape::Ellipse{{0.5, 1.5, 2.5, 3.5}})));
  out.push_back(subject("polygon", LiveShape(LiveShape::Polygon{{0.5, 1.5, 2.5, 3.5}, 5, 0.5})));
  out.push_back(subject("line", LiveShape(LiveShape::Line{{0.5, 1.5}, {2.5, 3.5}, 1.5})));
  return out;
}

TEST(HostileRecords, FloatsBeyondTheFloatRangeAreRefusedOrKept) {
  const char* const f32_refusal = "invalid type: floating point `1e39`, expected f32";
  for (const Subject& s : subjects()) {
    SCOPED_TRACE(s.what);
    ASSERT_EQ(s.read(s.tree), "(read)");
    const std::size_t n = float_count(s.tree);
    EXPECT_GT(n, 0u);
    for (std::size_t i = 0; i < n; ++i) {
      for (const double big : {1e39, -1e39}) {
        std::string key;
        const std::string got = s.read(with_float(s.tree, i, json::Value(big), key));
        const std::string refusal = big > 0 ? f32_refusal
                                            : "invalid type: floating point `-1e39`, expected f32";
        // A double field keeps the value and writes it back; a float field refuses it; a
        // colour's component alone reads as an infinity, which no writer takes back.
        if (key == "c")
          EXPECT_EQ(got, "(read, not written back)") << "float leaf " << i;
        else
          EXPECT_TRUE(got == "(read)" || got == refusal) << key << " (float leaf " << i << "): " << got;
      }
    }
  }
}

TEST(HostileRecords, DeepArraysAnywhereAreRefused) {
  const json::Value deep = nested_arrays(testing::scaled(20000, 2000));
  for (const Subject& s : subjects()) {
    SCOPED_TRACE(s.what);
    json::Value whole = s.tree;
    payload_of(whole) = deep;
    EXPECT_NE(s.read(whole).find("invalid "), std::string::npos);
    json::Value base = s.tree;
    const json::Object* members = payload_of(base).if_object();
    ASSERT_NE(members, nullptr);
    for (const auto& [key, value] : *members) {
      json::Value one = s.tree;
      (*payload_of(one).if_object())[key] = deep;
      const std::string got = s.read(one);
      EXPECT_TRUE(got.starts_with("invalid type: sequence") || got.starts_with("invalid length"))
          << key << ": " << got;
    }
  }
}

}  // namespace hostile_records_test
}  // namespace brevanto
