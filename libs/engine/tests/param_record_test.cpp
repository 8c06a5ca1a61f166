// Parameter records: the summary made from a field list, and the reading at the door with
// the readers' leniency and refusals.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/json.hpp"
#include "color/blend.hpp"
#include "color/blend_names.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace param_record_test {

using commands::Param;

// One record holding plain members with defaults, optionals, an enum and raw JSON. The same field
// list drives both the summary and the reading, so a change to a key, range, initializer or the
// order here must be matched in the expected strings of the two tests below.
struct Sample {
  std::optional<LayerId> layer;
  // The initializer is what a reader leaves in place when the key is missing or unreadable, and
  // the summary prints it after the range: `0..100=25`.
  float amount = 25.0f;
  double gamma = 1.0;
  bool legacy = false;
  std::optional<bool> visible;
  std::int32_t x = 0;
  std::optional<std::string> name;
  BlendMode blend = BlendMode::Normal;
  json::Value extra;
  std::optional<double> opacity;
  // Printed after the closing brace of the summary, separated by one space.
  static constexpr std::string_view kNote = "(no layer: every selected layer)";
  // Self is deduced, so one list can be written for both a const and a mutable record, and V lets
  // different visitors walk it.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
    // The two bounds only feed the summary. The reading test passes 250 and gets 250.0f back, so
    // code that needs 0..100 has to check or clamp for itself.
    v.opt(Param{"amount", 0, 100}, self.amount);
    v.opt(Param{"gamma", 0.01, 9.99}, self.gamma);
    v.opt("legacy", self.legacy);
    v.opt("visible", self.visible);
    // Listed with v(...) but not optional, so leaving it out is no error: `{}` reads and x stays
    // 0. The summary shows neither "?" nor a default for it, only the type and the note in
    // parentheses.
    v(Param{.key = "x", .note = "pixels"}, self.x);
    v.opt("name", self.name);
    v.opt("blend", self.blend);
    v.opt("extra", self.extra);
    v.opt(Param{"opacity", 0, 1}, self.opacity);
  }
};

// For literals known to be valid JSON: the parse result is dereferenced without a check. The value
// is returned by copy, so it does not depend on the temporary result.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Only the start and the end of the summary are compared, because the middle is the list of blend
// names joined by "|". A mode added after Normal therefore does not break this test.
TEST(ParamRecord, SummaryComesFromTheFieldList) {
  const std::string& s = commands::schema_of<Sample>()->summary;
  // An optional member gets "?", a plain one listed with v.opt gets "=" and its default, and a
  // default of 1.0 prints as `1`.
  EXPECT_TRUE(s.starts_with(
      R"({"layer":id?,"amount":0..100=25,"gamma":0.01..9.99=1,"legacy":bool=false,"visible":bool?,"x":i32 (pixels),"name":str?,"blend":"PassThrough|Normal|)"))
      << s;
  // The blend default closes the list of names as `="Normal"`. A raw JSON field shows neither "?"
  // nor a default, while an optional number shows its range followed by "?".
  EXPECT_TRUE(s.ends_with(R"(="Normal","extra":json,"opacity":0..1?} (no layer: every selected layer))"))
      << s;
  EXPECT_EQ(commands::no_params_schema()->summary, "{}");
  EXPECT_EQ(commands::schema_of<commands::LayerParams>()->summary, R"({"layer":id?})");
}

TEST(ParamRecord, ReadsLenientlyAndRefusesOutOfRangeCoordinates) {
  struct Case {
    std::string_view params;
    std::optional<std::string_view> error;
  };
  // Missing keys and values of another type keep the defaults; numbers are taken as given
  // (no range is enforced at the door).
  auto r = commands::read_params<Sample>(
      parse(R"({"layer": 7, "amount": 250, "gamma": "x", "legacy": true, "visible": 1,
                "x": 2.5, "name": "n", "blend": "Multiply", "extra": [1], "opacity": 0.5})"),
      "test.cmd");
  // Stops the test here on a refusal, since the lines below dereference the result.
  ASSERT_TRUE(r);
  EXPECT_EQ(r->layer, LayerId{7});
  EXPECT_EQ(r->amount, 250.0f);
  EXPECT_EQ(r->gamma, 1.0);
  EXPECT_TRUE(r->legacy);
  // The number 1 is not taken as true, so the optional stays unset.
  EXPECT_EQ(r->visible, std::nullopt);
  // A fractional coordinate is rounded, not refused: 2.5 becomes 3.
  EXPECT_EQ(r->x, 3);
  EXPECT_EQ(r->name, "n");
  EXPECT_EQ(r->blend, BlendMode::Multiply);
  EXPECT_EQ(r->extra, parse("[1]"));
  EXPECT_EQ(r->opacity, 0.5);
  // A row without an error must read. A negative layer id and an unknown blend name are dropped
  // silently, but a coordinate that does not fit 32 bits is refused: 2147483648 is one past the
  // largest value. The text repeats the number, so -1e300 keeps its exponent form.
  const Case cases[] = {
      {"null", std::nullopt},
      {"{}", std::nullopt},
      {R"({"layer": -1, "blend": "nope"})", std::nullopt},
      {R"({"x": 2147483648})",
       "invalid parameters for `test.cmd`: `x` = 2147483648 is outside the 32-bit coordinate range"},
      {R"({"x": -1e300})",
       "invalid parameters for `test.cmd`: `x` = -1e300 is outside the 32-bit coordinate range"},
  };
  for (const Case& c : cases) {
    // Adds the row's JSON to a failure message; without it a failing row could not be told from
    // the others.
    SCOPED_TRACE(c.params);
    auto got = commands::read_params<Sample>(parse(c.params), "test.cmd");
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), *c.error);
    } else {
      ASSERT_TRUE(got);
      // These two checks suit every accepted row, because none of them carries a usable layer or
      // blend, so both members must still hold their defaults.
      EXPECT_EQ(got->layer, std::nullopt);
      EXPECT_EQ(got->blend, BlendMode::Normal);
    }
  }
}

// A field with its own notation is shown by it alone (no "?" for an optional one); an
// optional coordinate is read as the plain one is, and stays unset when left out.
struct Noted {
  std::optional<std::int32_t> x;
  std::optional<double> width;
  std::optional<bool> bpc;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "x", .shown = "px", .bare = true}, self.x);
    v.opt(Param{.key = "width", .shown = "px", .bare = true}, self.width);
    // The `=true` is display text only. The member has no initializer and the reader does not fill
    // one in, so a missing or mistyped `bpc` arrives as nullopt and not as true.
    v.opt(Param{.key = "bpc", .shown = "bool=true", .bare = true}, self.bpc);
  }
};

TEST(ParamRecord, OwnNotationsAndOptionalCoordinates) {
  EXPECT_EQ(commands::schema_of<Noted>()->summary, R"({"x":px,"width":px,"bpc":bool=true})");
  auto r = commands::read_params<Noted>(parse(R"({"x": -2.5, "bpc": "yes"})"), "test.cmd");
  ASSERT_TRUE(r);
  // Halves round away from zero: -2.5 gives -3, just as 2.5 gives 3 in Sample.
  EXPECT_EQ(r->x, -3);
  EXPECT_EQ(r->width, std::nullopt);
  EXPECT_EQ(r->bpc, std::nullopt);
  // A value of the wrong type leaves an optional coordinate unset, with no error.
  EXPECT_EQ(commands::read_params<Noted>(parse(R"({"x": "left"})"), "test.cmd")->x, std::nullopt);
  // One below the smallest 32-bit value. Being optional does not soften the range check: a number
  // that does not fit refuses the whole record, where a string would merely be ignored.
  const auto far = commands::read_params<Noted>(parse(R"({"x": -2147483649})"), "test.cmd");
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().message(),
            "invalid parameters for `test.cmd`: `x` = -2147483649 is outside the 32-bit coordinate range");
}

// The fields a command cannot do without: an optional listed with v(...) is refused when
// left out or of another type, in list order; shown without "?".
struct Needed {
  // Optional so that the reader can tell a missing coordinate from one read as 0; that difference
  // is what makes the refusal possible.
  std::optional<std::int32_t> x;
  std::optional<std::string> name;
  // A plain member has no unset state, so v(...) does not make it needed: left out, or given as
  // the string "7", it stays 0.
  std::int32_t dx = 0;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("x", self.x);
    v("name", self.name);
    v("dx", self.dx);
  }
};

TEST(ParamRecord, RefusesANeededFieldLeftOut) {
  EXPECT_EQ(commands::schema_of<Needed>()->summary, R"({"x":i32,"name":str,"dx":i32})");
  struct Case {
    std::string_view params;
    std::string_view error;  // empty: read
  };
  // A needed value of the wrong type is reported as missing, not as mistyped. In the last row both
  // fields are bad and `name` comes first in the JSON, yet `x` is reported, because the field list
  // sets the order. There 3e9 is printed as 3000000000.
  const Case cases[] = {
      {R"({"x": 1, "name": "n"})", ""},
      {R"({"x": 1.4, "name": "n", "dx": "7"})", ""},
      {"null", "invalid parameters for `test.cmd`: missing `x`"},
      {R"({"name": "n"})", "invalid parameters for `test.cmd`: missing `x`"},
      {R"({"x": "1", "name": "n"})", "invalid parameters for `test.cmd`: missing `x`"},
      {R"({"x": 1, "name": 2})", "invalid parameters for `test.cmd`: missing `name`"},
      {R"({"name": 2, "x": 3e9})",
       "invalid parameters for `test.cmd`: `x` = 3000000000 is outside the 32-bit coordinate range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto got = commands::read_params<Needed>(parse(c.params), "test.cmd");
    // The accepted rows are built to give the same record: 1.4 rounds to 1, and dx is 0 whether
    // absent or a string.
    if (c.error.empty()) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->x, 1);
      EXPECT_EQ(got->name, "n");
      EXPECT_EQ(got->dx, 0);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

// A field whose presence matters: given whatever the value, the value read as its type.
struct Keyed {
  // The wrapper adds flags beside the value, so a handler can treat `"layer": null` differently
  // from no layer key. A bare optional would be nullopt in both cases.
  commands::Given<std::optional<LayerId>> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layer", self.layer);
  }
};

TEST(ParamRecord, GivenTellsAPresentKeyFromAMissingOne) {
  // Wrapping a field in Given does not change how the summary shows it.
  EXPECT_EQ(commands::schema_of<Keyed>()->summary, R"({"layer":id?})");
  struct Case {
    std::string_view params;
    bool given;
    std::optional<LayerId> value;
  };
  // A null value under the key counts as given, but null in place of the whole parameters counts
  // as no keys at all. The string "3" and the id -3 are given without yielding a value.
  const Case cases[] = {
      {"null", false, std::nullopt},
      {"{}", false, std::nullopt},
      {R"({"layer": null})", true, std::nullopt},
      {R"({"layer": "3"})", true, std::nullopt},
      {R"({"layer": -3})", true, std::nullopt},
      {R"({"layer": 3})", true, LayerId{3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto got = commands::read_params<Keyed>(parse(c.params), "test.cmd");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->layer.given, c.given);
    EXPECT_EQ(got->layer.value, c.value);
    // `taken` is narrower than `given`: it is set only when the value could be read as the field's
    // type. For `{"layer": "3"}` given is true and taken is false.
    EXPECT_EQ(got->layer.taken, c.value.has_value());
  }
}

// ParamKeys lists every key given, unknown ones included, and adds nothing to the summary.
struct KeysListed {
  bool flag = false;
  commands::ParamKeys keys;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The key collector is chained onto the visitor that v.opt returns, and it is not itself a
    // field.
    v.opt("flag", self.flag).keys(self.keys);
  }
};

TEST(ParamRecord, ParamKeysListsEveryKeyGiven) {
  EXPECT_EQ(commands::schema_of<KeysListed>()->summary, R"({"flag":bool=false})");
  struct Case {
    std::string_view params;
    // Compared as a vector, so order matters: the names come back sorted, not in the order
    // written. zeta, flag, alpha is expected as alpha, flag, zeta.
    std::vector<std::string> names;
    bool only_flag;
  };
  // A key is listed whatever its value: `"flag": 1` is no boolean and still appears.
  const Case cases[] = {
      {"null", {}, true},
      {"{}", {}, true},
      {R"({"flag": 1})", {"flag"}, true},
      {R"({"zeta": null, "flag": true, "alpha": 2})", {"alpha", "flag", "zeta"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto got = commands::read_params<KeysListed>(parse(c.params), "test.cmd");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->keys.names, c.names);
    // True when no key lies outside the given set, so an empty list of keys passes too.
    EXPECT_EQ(got->keys.only({"flag"}), c.only_flag);
  }
}

// A Given field's refusal text is kept for the handler, not raised at the door; a record with
// kNotAnObject refuses parameters that are not an object.
struct Strict {
  static constexpr std::string_view kNotAnObject = "expected an object";
  // Lets null parameters read as an empty object despite kNotAnObject, while `[]` and `7` are
  // still refused.
  static constexpr bool kNullIsEmpty = true;
  // Unsigned 64-bit, and the largest value, 18446744073709551615, must come through exactly; a
  // detour through double would lose digits.
  commands::Given<std::optional<std::uint64_t>> job;
  commands::Given<std::optional<bool>> on;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // The refusal text is copied into `job.refused` when a value is given that is no whole
    // non-negative number. The reading still succeeds, so a handler that needs the job must look
    // at `refused` itself.
    v.opt(Param{.key = "job", .shown = "u64", .refusal = "`job` must be a job id"}, self.job);
    v.opt("on", self.on);
  }
};

TEST(ParamRecord, GivenKeepsItsRefusalForTheHandler) {
  EXPECT_EQ(commands::schema_of<Strict>()->summary, R"({"job":u64?,"on":bool?})");
  struct Case {
    std::string_view params;
    std::string_view error;  // of the reading
    std::optional<std::uint64_t> job;
    bool refused;
  };
  // A null job counts as unset and leaves no refusal, whereas -1, 1.5 and the string "7" each
  // leave the text. Only parameters of the wrong overall shape make the reading itself fail.
  const Case cases[] = {
      {"null", "", std::nullopt, false},
      {"{}", "", std::nullopt, false},
      {R"({"job": null, "on": 3})", "", std::nullopt, false},
      {R"({"job": 18446744073709551615})", "", 18446744073709551615u, false},
      {R"({"job": -1})", "", std::nullopt, true},
      {R"({"job": 1.5})", "", std::nullopt, true},
      {R"({"job": "7"})", "", std::nullopt, true},
      {"[]", "invalid parameters for `test.cmd`: expected an object", std::nullopt, false},
      {"7", "invalid parameters for `test.cmd`: expected an object", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto got = commands::read_params<Strict>(parse(c.params), "test.cmd");
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
      // A refused reading holds no record, so the member checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(got->job.value, c.job);
    EXPECT_EQ(got->job.refused, c.refused ? "`job` must be a job id" : "");
    EXPECT_TRUE(got->on.refused.empty());  // no refusal text: lenient
  }
}

// A routed command's "target": read as the plane it names, whether the summary shows it
// (v.opt) or not (v.hidden, which leaves it out of the schema too).
struct Routed {
  double amount = 1;
  channel_cmds::TargetParam target;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    // `hidden` still reads the key into the member but registers no field, which is why the schema
    // below has one field and not two.
    v.opt(Param{"amount", 0, 2}, self.amount).hidden("target", self.target);
  }
};

TEST(ParamRecord, ReadsTheChannelTarget) {
  using K = channel_cmds::Target::Kind;
  // Names are case-sensitive, so "Mask" gives the default target, as do "pixels", null, a negative
  // channel and an object without `channel`. `given` stays true for those, so it does not prove
  // that a plane was recognized. A fractional channel rounds like a coordinate, 2.5 to 3, and the
  // largest 64-bit index is kept exactly.
  struct Case {
    const char* params;
    bool given;
    channel_cmds::Target want;
  } cases[] = {
      {"{}", false, {}},
      {R"({"target": "mask"})", true, {K::Mask, 0}},
      {R"({"target": "Mask"})", true, {}},
      {R"({"target": "quickMask"})", true, {K::QuickMask, 0}},
      {R"({"target": "pixels"})", true, {}},
      {R"({"target": null})", true, {}},
      {R"({"target": {"channel": 2}})", true, {K::Alpha, 2}},
      {R"({"target": {"channel": 2.5}})", true, {K::Alpha, 3}},
      {R"({"target": {"channel": -1}})", true, {}},
      {R"({"target": {"channel": 18446744073709551615}})", true, {K::Alpha, 18446744073709551615u}},
      {R"({"target": {"index": 1}})", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto p = commands::read_params<Routed>(*json::parse(c.params), "x.routed");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->target.given, c.given);
    EXPECT_EQ(p->target.value, c.want);
  }
  const commands::ParamSchema* schema = commands::schema_of<Routed>();
  ASSERT_EQ(schema->fields.size(), 1u);
  EXPECT_EQ(schema->summary, R"({"amount":0..2=1})");
}

// Keys of the layer-list and document kinds, with the kinds' own texts and with a command's
// own wording: read at the door, then resolved against the session. A preset name is read
// as given, whatever its type, for its library to look up.
struct ListAndDocument {
  commands::LayersKey layers;
  commands::LayersKey worded;
  commands::DocumentKey document;
  // Changes the answer for an index beyond the open documents: `tab` 5 reports "no active
  // document", where `document` 2 reports "no document at index 2".
  commands::DocumentKey tab = commands::DocumentKey::past_end_is_no_active();
  commands::TargetValue<commands::TargetKind::Preset> preset;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("layers", self.layers);
    // Two texts for two failures: `refusal` when the value is no list, as with `{}`, and `unknown`
    // when a list holds something that is no id, as with `["7"]`. The plain `layers` key answers
    // both with one text.
    v.opt(Param{.key = "worded", .refusal = "`worded` must be a list", .unknown = "every id must be whole"},
          self.worded);
    v.opt(Param{.key = "document", .shown = "index"}, self.document);
    v.opt(Param{.key = "tab", .refusal = "`tab` must be a tab index"}, self.tab);
    // The stated string type is not enforced for a preset: 7 and `[true]` pass even the strict
    // reading.
    v.opt(Param{.key = "preset", .shown = "name", .takes = record::json_type::string}, self.preset);
  }
};

TEST(ParamRecord, LayerListsAndDocumentIndexesResolveOrAreRefused) {
  // Resolving needs real state. With two documents open, indexes 0 and 1 exist and 2 is the first
  // one past the end.
  Session s;
  s.add_document(Document::create("a", 4, 4, ColorMode::Rgb, SampleType::U8));
  s.add_document(Document::with_background("b", 4, 4, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 1, 1, 1}, 1}));
  ASSERT_NE(s.active_state(), nullptr);
  // Taken from the document and not written as a literal, so the rows do not depend on how ids are
  // handed out. The id 424242 stands for a layer that must not exist.
  const std::string layer = std::to_string(s.active_state()->doc->layers.at(0).id.value);
  const std::string bad = "invalid parameters for `x.kinds`: ";
  // Malformed values are refused with the command prefix in `bad`; well-formed ones that match
  // nothing, such as 424242, get the bare lookup text. A repeated id and an empty list are
  // accepted, but one bad element refuses the whole list.
  struct Case {
    std::string params;
    std::string error;  // empty: accepted
  } cases[] = {
      {"{}", ""},
      {R"({"layers":null,"document":null,"tab":null})", ""},
      {R"({"layers":[]})", ""},
      {R"({"layers":[)" + layer + "," + layer + "]}", ""},
      {R"({"layers":)" + layer + "}", bad + "`layers` must be an array of layer ids"},
      {R"({"layers":"zz"})", bad + "`layers` must be an array of layer ids"},
      {R"({"layers":[)" + layer + ",-1]}", bad + "`layers` must be an array of layer ids"},
      {R"({"layers":[)" + layer + ",1.5]}", bad + "`layers` must be an array of layer ids"},
      {R"({"layers":[)" + layer + ",424242]}", "no such layer 424242"},
      {R"({"worded":{}})", bad + "`worded` must be a list"},
      {R"({"worded":["7"]})", bad + "every id must be whole"},
      {R"({"worded":[424242]})", "no such layer 424242"},
      {R"({"document":1})", ""},
      {R"({"document":2})", "no document at index 2"},
      {R"({"document":18446744073709551615})", "no document at index 18446744073709551615"},
      {R"({"document":-1})", bad + "`document` must be an index"},
      {R"({"document":0.5})", bad + "`document` must be an index"},
      {R"({"document":"0"})", bad + "`document` must be an index"},
      {R"({"tab":true})", bad + "`tab` must be a tab index"},
      {R"({"tab":5})", "no active document"},
      {R"({"preset":7})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    auto p = commands::read_params<ListAndDocument>(*json::parse(c.params), "x.kinds", true);
    // Reading must succeed even for the malformed rows: these key kinds hold back their refusal
    // until resolve_targets is called, so a caller that skips that call would miss it.
    ASSERT_TRUE(p) << p.error().message();
    const std::optional<EngineError> refused = commands::resolve_targets(s, "x.kinds", *p);
    // No error maps to an empty string, which is how the accepted rows are written.
    EXPECT_EQ(refused ? refused->message() : std::string(), c.error);
  }
  auto p = commands::read_params<ListAndDocument>(
      *json::parse(R"({"layers":[)" + layer + R"(],"document":1,"preset":[true]})"), "x.kinds", true);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->layers, (std::vector<LayerId>{s.active_state()->doc->layers.at(0).id}));
  EXPECT_EQ(p->document, std::optional<std::size_t>(1));
  EXPECT_TRUE(p->layers.given);
  EXPECT_FALSE(p->worded.given);
  ASSERT_TRUE(p->preset.has_value());
  // The preset is kept as raw JSON, so an array comes back unchanged.
  EXPECT_EQ(json::write_compact(*p->preset), "[true]");
  auto unset = commands::read_params<ListAndDocument>(*json::parse(R"({"preset":null})"), "x.kinds", true);
  ASSERT_TRUE(unset);
  EXPECT_FALSE(unset->preset.has_value());
  // Every key of these kinds is listed for the registry fuzz test.
  const commands::ParamSchema* schema = commands::schema_of<ListAndDocument>();
  // Targets are recorded in list order, so positions 0, 2 and 4 are `layers`, `document` and
  // `preset`. Reordering the field list means changing these indexes.
  ASSERT_EQ(schema->targets.size(), 5u);
  EXPECT_EQ(schema->targets[0].kind, commands::TargetKind::Layers);
  EXPECT_EQ(schema->targets[2].kind, commands::TargetKind::Document);
  EXPECT_EQ(schema->targets[4].kind, commands::TargetKind::Preset);
  EXPECT_EQ(schema->summary, R"({"layers":json?,"worded":json?,"document":index?,"tab":json?,"preset":name?})");
}

// A record of plain JSON values with stated types: the strict reading at the door refuses a
// value of another type with the record reader's text and leaves every other value as
// given; null still reads as left out; the lenient reading (by hand) takes anything.
struct PlainValues {
  json::Value point;
  json::Value size;
  json::Value any;
  // Wrapped so that an explicit null can be told from a missing key, which a plain JSON value
  // cannot show.
  commands::Given<json::Value> color;
  std::optional<json::Value> needed;
  json::Value kernel;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "point", .shown = "[x,y]", .takes = record::json_type::sequence},
          self.point);
    // The types are bit flags joined with `|`; this field takes a number or a string and refuses a
    // boolean, a list or a map.
    v.opt(Param{.key = "size", .takes = record::json_type::number | record::json_type::string},
          self.size);
    // No stated type is stored as 0, which means that nothing is refused, not that everything is.
    v.opt("any", self.any);
    v.opt(Param{.key = "color",
                .shown = R"("#rrggbb"|[r,g,b])",
                .takes = record::json_type::string | record::json_type::sequence},
          self.color);
    v(Param{.key = "needed", .shown = "{…}", .takes = record::json_type::map}, self.needed);
    v.opt(Param{.key = "kernel", .shown = "int[9]", .takes = record::json_type::string},
          self.kernel);
  }
};

TEST(ParamRecord, AStrictReadingRefusesAPlainValueOfATypeItsFieldDoesNotTake) {
  namespace t = record::json_type;
  const commands::ParamSchema* schema = commands::schema_of<PlainValues>();
  EXPECT_EQ(
      schema->summary,
      R"({"point":[x,y],"size":json,"any":json,"color":"#rrggbb"|[r,g,b],"needed":{…},"kernel":int[9]})");
  ASSERT_EQ(schema->fields.size(), 6u);
  // One entry per field, in list order. The last is 0 although `kernel` states a string, because
  // the schema marks that field as a grid.
  const std::uint8_t takes[] = {
      t::sequence, t::number | t::string, 0, t::string | t::sequence, t::map, 0};
  for (std::size_t i = 0; i < 6; ++i)
    EXPECT_EQ(schema->fields[i].takes, takes[i]) << schema->fields[i].name;
  EXPECT_EQ(schema->fields[5].kind,
            commands::ParamField::Kind::IntGrid);  // judged as a grid, not by `takes`
  EXPECT_EQ(commands::expected_text(t::sequence), "a sequence");
  // The names come out in a fixed order, whatever the order of the flags in the expression, and
  // the number flag is worded as "f64".
  EXPECT_EQ(commands::expected_text(t::map | t::boolean | t::number | t::string | t::sequence),
            "a boolean or f64 or a string or a sequence or a map");
  // Two error columns are needed because the strict reading and the dispatch check disagree in two
  // rows: `"needed":[1]` is refused only by dispatch, and `{}` only by the reading.
  struct Case {
    std::string_view params;
    std::string_view error;  // of the strict reading, after "invalid parameters for `test.cmd`: "
    std::string_view dispatch;  // the check dispatch makes for a row of any reading
  };
  const Case cases[] = {
      {R"({"needed":{}})", "", ""},
      {R"({"needed":{"a":1},"point":[1,2],"size":"12 px","any":true,"color":[1,0,0]})", "", ""},
      {R"({"needed":{},"point":null,"size":null,"color":null})", "", ""},
      {R"({"needed":{},"size":4.5,"color":"#102030","any":{"x":[]},"kernel":"x"})", "", ""},
      {R"({"needed":{},"point":{"x":1,"y":2}})", "`point`: invalid type: map, expected a sequence",
       "`point`: invalid type: map, expected a sequence"},
      {R"({"needed":{},"point":"1,2"})",
       "`point`: invalid type: string \"1,2\", expected a sequence",
       "`point`: invalid type: string \"1,2\", expected a sequence"},
      {R"({"needed":{},"size":true})",
       "`size`: invalid type: boolean `true`, expected f64 or a string",
       "`size`: invalid type: boolean `true`, expected f64 or a string"},
      {R"({"needed":{},"size":[12]})", "`size`: invalid type: sequence, expected f64 or a string",
       "`size`: invalid type: sequence, expected f64 or a string"},
      {R"({"needed":{},"color":5})",
       "`color`: invalid type: integer `5`, expected a string or a sequence",
       "`color`: invalid type: integer `5`, expected a string or a sequence"},
      {R"({"needed":{},"color":{"r":1}})",
       "`color`: invalid type: map, expected a string or a sequence",
       "`color`: invalid type: map, expected a string or a sequence"},
      // A needed field read by itself keeps its own refusal ("missing"); dispatch judges
      // its stated type first.
      {R"({"needed":[1]})", "", "`needed`: invalid type: sequence, expected a map"},
      {"{}", "missing `needed`", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    // Held in a local because `o` below is a reference into it, and so that the check and both
    // readings judge the same value.
    const json::Value params = parse(c.params);
    const std::optional<std::string> checked =
        commands::schema_type_refusal(*schema, params, false);
    EXPECT_EQ(checked.value_or(""), c.dispatch);
    // By hand, every value is taken as it is (a needed field left out is still refused).
    EXPECT_EQ(commands::read_params<PlainValues>(params, "test.cmd").has_value(),
              params.find("needed") != nullptr);
    // The third argument turns on the strict reading; the call just above omits it and gets the
    // lenient one.
    auto got = commands::read_params<PlainValues>(params, "test.cmd", true);
    if (!c.error.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(),
                "invalid parameters for `test.cmd`: " + std::string(c.error));
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    // Every value given reaches the record unchanged.
    const json::Object& o = *params.if_object();
    // Returns a default JSON value for an absent key, which is also what an untouched member
    // holds, so one comparison serves both given and omitted fields.
    auto given = [&](const std::string& key) {
      return o.count(key) != 0 ? o.at(key) : json::Value();
    };
    EXPECT_EQ(got->point, given("point"));
    EXPECT_EQ(got->size, given("size"));
    EXPECT_EQ(got->any, given("any"));
    // Separates `"color": null` from no color at all, which the value comparison on the next line
    // cannot do.
    EXPECT_EQ(got->color.given, o.count("color") != 0);
    EXPECT_EQ(got->color.value, given("color"));
    ASSERT_TRUE(got->needed.has_value());
    EXPECT_EQ(*got->needed, given("needed"));
    EXPECT_EQ(got->kernel, given("kernel"));
  }
}

}  // namespace param_record_test
}  // namespace brevanto
