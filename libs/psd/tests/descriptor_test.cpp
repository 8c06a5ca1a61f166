// Action descriptors: every OSType and reference form laid out by hand from the format's
// description, read into its value and written back to the same bytes; the depth rules,
// the count checks that come before any reservation, the fixed message texts, the
// builder's and the lookup's rules, and a deterministic mutation loop through the fuzz
// entry point.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "base/splitmix.hpp"
#include "base/testing/scale.hpp"
#include "psd/descriptor.hpp"
#include "psd/file.hpp"
#include "psd/grd.hpp"

namespace brevanto::psd {
namespace descriptor_test {

void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}
void raw(Bytes& o, std::string_view s) { o.insert(o.end(), s.begin(), s.end()); }
// An id of four characters as a Code (length 0), any other as a String.
void id(Bytes& o, std::string_view s) {
  be(o, s.size() == 4 ? 0 : s.size(), 4);
  raw(o, s);
}
void ustr(Bytes& o, std::u16string_view s) {
  be(o, s.size(), 4);
  for (char16_t u : s) be(o, u, 2);
}
void dbl(Bytes& o, double v) { be(o, std::bit_cast<std::uint64_t>(v), 8); }
// A class: name, then id.
void cls(Bytes& o, std::u16string_view name, std::string_view c) {
  ustr(o, name);
  id(o, c);
}
// A descriptor head: empty name, class "null", the item count.
void head(Bytes& o, std::uint32_t count, std::string_view class_id = "null") {
  cls(o, u"", class_id);
  be(o, count, 4);
}

// A descriptor with one item "key " whose value is `ostype` and `payload`.
Bytes one(std::string_view ostype, const Bytes& payload) {
  Bytes o;
  head(o, 1);
  id(o, "key ");
  raw(o, ostype);
  o.insert(o.end(), payload.begin(), payload.end());
  return o;
}

struct Case {
  const char* what;
  std::string_view ostype;
  std::size_t index;  // the Value alternative
  Bytes payload;
};

std::vector<Case> every_kind() {
  std::vector<Case> c;
  auto add = [&](const char* what, std::string_view t, std::size_t index, auto fill) {
    Bytes p;
    fill(p);
    c.push_back({what, t, index, std::move(p)});
  };
  add("reference of every form", "obj ", 0, [](Bytes& p) {
    be(p, 7, 4);
    raw(p, "prop");
    cls(p, u"Layer", "Lyr ");
    id(p, "Opct");
    raw(p, "Clss");
    cls(p, u"", "Dcmn");
    raw(p, "Enmr");
    cls(p, u"", "Lyr ");
    id(p, "Ordn");
    id(p, "Trgt");
    raw(p, "rele");
    cls(p, u"", "Lyr ");
    be(p, static_cast<std::uint32_t>(-3), 4);
    raw(p, "Idnt");
    be(p, 0xDEADBEEF, 4);
    raw(p, "indx");
    be(p, 12, 4);
    raw(p, "name");
    cls(p, u"", "Chnl");
    ustr(p, u"Alpha 1");
  });
  add("object", "Objc", 1, [](Bytes& p) {
    cls(p, u"Point\0", "Pnt ");
    be(p, 2, 4);
    id(p, "Hrzn");
    raw(p, "UntF");
    raw(p, "#Pxl");
    dbl(p, 12.5);
    id(p, "Vrtc");
    raw(p, "doub");
    dbl(p, -0.25);
  });
  add("global object with a long class id", "GlbO", 2, [](Bytes& p) {
    cls(p, u"", "artboardClass");
    be(p, 0, 4);
  });
  add("list of mixed values", "VlLs", 3, [](Bytes& p) {
    be(p, 3, 4);
    raw(p, "long");
    be(p, 7, 4);
    raw(p, "TEXT");
    ustr(p, u"a\xD83D\xDE00");
    raw(p, "VlLs");
    be(p, 0, 4);
  });
  add("double", "doub", 4, [](Bytes& p) { dbl(p, 3.141592653589793); });
  add("unit float", "UntF", 5, [](Bytes& p) {
    raw(p, "#Ang");
    dbl(p, 90.0);
  });
  add("unit floats", "UnFl", 6, [](Bytes& p) {
    raw(p, "#Pxl");
    be(p, 3, 4);
    dbl(p, 1.0);
    dbl(p, -2.5);
    dbl(p, 1e300);
  });
  add("text with its NUL", "TEXT", 7, [](Bytes& p) { ustr(p, std::u16string_view(u"Comp 1\0", 7)); });
  add("enumerated, long type id", "enum", 8, [](Bytes& p) {
    id(p, "sliceOrigin");
    id(p, "layer");
  });
  add("integer", "long", 9, [](Bytes& p) { be(p, 0x80000001u, 4); });
  add("large integer", "comp", 10, [](Bytes& p) { be(p, 0xFFFFFFFFFFFFFFFEull, 8); });
  add("boolean", "bool", 11, [](Bytes& p) { p.push_back(1); });
  add("type", "type", 12, [](Bytes& p) { cls(p, u"Color", "RGBC"); });
  add("global class", "GlbC", 13, [](Bytes& p) { cls(p, u"", "Grdn"); });
  add("alias", "alis", 14, [](Bytes& p) {
    be(p, 5, 4);
    raw(p, std::string_view("ab\0cd", 5));
  });
  add("file path", "Pth ", 15, [](Bytes& p) {
    be(p, 4, 4);
    raw(p, "txtu");
  });
  add("raw data", "tdta", 16, [](Bytes& p) {
    be(p, 3, 4);
    p.insert(p.end(), {0, 0xFF, 0x7F});
  });
  add("object array, count not compared", "ObAr", 17, [](Bytes& p) {
    be(p, 9, 4);
    cls(p, u"", "null");
    be(p, 1, 4);
    id(p, "Hrzn");
    raw(p, "UnFl");
    raw(p, "#Pxl");
    be(p, 1, 4);
    dbl(p, 4.0);
  });
  return c;
}

std::string error_of(const Bytes& b) {
  auto d = Descriptor::from_bytes(b);
  return d ? std::string("ok") : d.error().message();
}

TEST(Descriptor, EveryOsTypeReadsAndWritesBackItsBytes) {
  for (const Case& c : every_kind()) {
    SCOPED_TRACE(c.what);
    const Bytes stored = one(c.ostype, c.payload);
    auto d = Descriptor::from_bytes(stored);
    ASSERT_TRUE(d) << d.error().message();
    ASSERT_EQ(d->items.size(), 1u);
    EXPECT_EQ(d->items[0].value.v.index(), c.index);
    EXPECT_EQ(d->items[0].value.ostype(), (Code{std::uint8_t(c.ostype[0]), std::uint8_t(c.ostype[1]),
                                                std::uint8_t(c.ostype[2]), std::uint8_t(c.ostype[3])}));
    EXPECT_EQ(d->to_bytes(), stored);
    // A copy is deep and equal; the versioned form is the version and the same bytes.
    const Descriptor copy = *d;
    EXPECT_EQ(copy, *d);
    Bytes versioned;
    be(versioned, 16, 4);
    versioned.insert(versioned.end(), stored.begin(), stored.end());
    EXPECT_EQ((VersionedDescriptor{16, copy}.to_bytes()), versioned);
  }
}

TEST(Descriptor, ReadValuesHoldWhatWasStored) {
  const auto cases = every_kind();
  auto value = [&](std::size_t i) {
    return Descriptor::from_bytes(one(cases[i].ostype, cases[i].payload))->items[0].value;
  };
  const Value ref = value(0);
  const auto& items = ref.as<Value::Reference>()->items;
  ASSERT_EQ(items.size(), 7u);
  EXPECT_TRUE(std::get<ReferenceItem::Property>(items[0].v).key.is("Opct"));
  EXPECT_EQ(std::get<ReferenceItem::Offset>(items[3].v).offset, -3);
  EXPECT_EQ(std::get<ReferenceItem::Identifier>(items[4].v).value, 0xDEADBEEFu);
  EXPECT_EQ(std::get<ReferenceItem::Name>(items[6].v).name.to_string_lossy(), "Alpha 1");
  const Value obj = value(1);
  ASSERT_NE(obj.object(), nullptr);
  EXPECT_EQ(obj.object()->get("Hrzn")->as<Value::UnitFloat>()->v, 12.5);
  EXPECT_EQ(obj.object()->get("Vrtc")->as<Value::Double>()->v, -0.25);
  EXPECT_EQ(value(2).object(), nullptr);
  ASSERT_NE(value(2).object(true), nullptr);
  EXPECT_EQ(value(2).object(true)->class_id.form, Id::Form::String);
  EXPECT_EQ(value(3).as<Value::List>()->values[1].text(), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(value(7).text(), "Comp 1");
  EXPECT_EQ(value(9).as<Value::Integer>()->v, -2147483647);
  EXPECT_EQ(value(10).as<Value::LargeInteger>()->v, -2);
  EXPECT_EQ(value(17).as<Value::ObjectArray>()->count, 9u);
}

TEST(Descriptor, NonZeroBooleanIsWrittenAsOne) {
  auto d = Descriptor::from_bytes(one("bool", Bytes{2}));
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->items[0].value.as<Value::Boolean>()->v);
  EXPECT_EQ(d->to_bytes(), one("bool", Bytes{1}));
}

TEST(Descriptor, LittleEndianNumbersAreWrittenBigEndian) {
  Bytes le;
  // name (0 units), class Code "null", 1 item, key "long", value 0x01020304: numbers
  // little-endian, codes as stored.
  for (std::uint8_t b : {0, 0, 0, 0, 0, 0, 0, 0}) le.push_back(b);
  raw(le, "null");
  le.insert(le.end(), {1, 0, 0, 0, 0, 0, 0, 0});
  raw(le, "key long");
  le.insert(le.end(), {4, 3, 2, 1});
  Reader r(le, true);
  auto d = read_descriptor(r, 0);
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->get("key ")->as<Value::Integer>()->v, 0x01020304);
  Bytes payload;
  be(payload, 0x01020304, 4);
  EXPECT_EQ(d->to_bytes(), one("long", payload));
}

// Texts and class names in either byte order, at lengths around the vector widths the
// unit loops may use: read back unit for unit, written big-endian.
TEST(Descriptor, UnicodeUnitsInEitherByteOrder) {
  const std::vector<std::uint16_t> pool{0x1234, 0x0000, 0xFFFF, 0xD800, 0x00E9, 0x8001, 0x0100, 0x7F7F};
  for (std::size_t n : {0u, 1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 33u, 100u}) {
    SCOPED_TRACE(n);
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < n; ++i) units.push_back(static_cast<std::uint16_t>(pool[i % pool.size()] + i));
    // A descriptor whose class name and one "TEXT" item hold the units: once big-endian,
    // once with its numbers little-endian.
    Bytes be_form, le_form;
    auto le = [&](std::uint64_t v, unsigned k) {
      for (unsigned i = 0; i < k; ++i) le_form.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    be(be_form, n, 4);
    le(n, 4);
    for (std::uint16_t u : units) be(be_form, u, 2), le(u, 2);
    be(be_form, 0, 4), le(0, 4);
    raw(be_form, "null"), raw(le_form, "null");
    be(be_form, 1, 4), le(1, 4);
    be(be_form, 0, 4), le(0, 4);
    raw(be_form, "key TEXT"), raw(le_form, "key TEXT");
    be(be_form, n, 4);
    le(n, 4);
    for (std::uint16_t u : units) be(be_form, u, 2), le(u, 2);
    for (bool little : {false, true}) {
      SCOPED_TRACE(little ? "little-endian" : "big-endian");
      Reader r(little ? le_form : be_form, little);
      auto d = read_descriptor(r, 0);
      ASSERT_TRUE(d) << d.error().message();
      EXPECT_EQ(r.remaining(), 0u);
      EXPECT_EQ(d->name.units, units);
      EXPECT_EQ(d->get("key ")->as<Value::Text>()->s.units, units);
      EXPECT_EQ(d->to_bytes(), be_form);
      Reader alone(std::span(little ? le_form : be_form).first(4 + 2 * n), little);
      auto s = UnicodeString::read(alone);
      ASSERT_TRUE(s) << s.error().message();
      EXPECT_EQ(s->units, units);
    }
  }
}

// A chain of descriptors each held by the single "Objc" item of the one before, the
// innermost holding `last_items` integer items, or `list` instead of them.
Bytes chain(unsigned descriptors, unsigned last_items) {
  Bytes o;
  for (unsigned i = 0; i + 1 < descriptors; ++i) {
    head(o, 1);
    id(o, "next");
    raw(o, "Objc");
  }
  head(o, last_items);
  for (unsigned i = 0; i < last_items; ++i) {
    id(o, "long");
    raw(o, "long");
    be(o, i, 4);
  }
  return o;
}

TEST(Descriptor, DepthRules) {
  // Descriptors at depths 0, 2, ..., 64: the one at 64 is accepted only when empty.
  EXPECT_EQ(error_of(chain(33, 0)), "ok");
  EXPECT_EQ(error_of(chain(33, 1)), "limit exceeded: descriptor nesting too deep");
  EXPECT_EQ(error_of(chain(32, 1)), "ok");
  // Refused after the key was read and before the OSType: an unknown OSType there is
  // never looked at.
  Bytes unknown = chain(33, 1);
  std::copy_n("xyzw", 4, unknown.end() - 8);
  EXPECT_EQ(error_of(unknown), "limit exceeded: descriptor nesting too deep");
  unknown = chain(32, 1);
  std::copy_n("xyzw", 4, unknown.end() - 8);
  EXPECT_EQ(error_of(unknown), "unsupported: descriptor OSType \"xyzw\"");
  // A list at depth 63 (the item of the descriptor at 62): empty accepted; one element
  // (at 64) accepted when it is no descriptor, an element descriptor (at 65) refused.
  auto with_list = [](Bytes elements, std::uint32_t count) {
    Bytes o = chain(32, 0);
    o.resize(o.size() - 4);
    be(o, 1, 4);
    id(o, "list");
    raw(o, "VlLs");
    be(o, count, 4);
    o.insert(o.end(), elements.begin(), elements.end());
    return o;
  };
  EXPECT_EQ(error_of(with_list({}, 0)), "ok");
  Bytes integer;
  raw(integer, "long");
  be(integer, 5, 4);
  EXPECT_EQ(error_of(with_list(integer, 1)), "ok");
  Bytes object;
  raw(object, "Objc");
  head(object, 0);
  EXPECT_EQ(error_of(with_list(object, 1)), "limit exceeded: descriptor nesting too deep");
  // A list at depth 64 itself: reached as an element of a list at 63.
  Bytes nested;
  raw(nested, "VlLs");
  be(nested, 0, 4);
  EXPECT_EQ(error_of(with_list(nested, 1)), "ok");
  Bytes nested_full = nested;
  nested_full.resize(nested_full.size() - 4);
  be(nested_full, 1, 4);
  raw(nested_full, "long");
  be(nested_full, 1, 4);
  EXPECT_EQ(error_of(with_list(nested_full, 1)), "limit exceeded: descriptor nesting too deep");
}

// Values and items are built as the aggregates they were: from any alternative (as the
// variant itself would hold it), by default as an empty reference and an empty code key,
// and copied or moved whole, down to nested descriptors.
TEST(Descriptor, ValuesAndItemsBuildFromTheirParts) {
  const Value none{};
  ASSERT_EQ(none.v.index(), 0u);
  EXPECT_TRUE(none.as<Value::Reference>()->items.empty());
  const Item blank{};
  EXPECT_EQ(blank.key.form, Id::Form::Code);
  EXPECT_TRUE(blank.key.bytes.empty());
  EXPECT_EQ(blank.value, none);
  for (const Case& c : every_kind()) {
    SCOPED_TRACE(c.what);
    auto d = Descriptor::from_bytes(one(c.ostype, c.payload));
    ASSERT_TRUE(d) << d.error().message();
    const Value::Variant& held = d->items[0].value.v;
    std::visit(
        [&](const auto& alternative) {
          Value from_variant;
          from_variant.v = held;
          const Value built{alternative};
          EXPECT_EQ(built.v.index(), c.index);
          EXPECT_EQ(built, from_variant);
          Value copied = built;
          EXPECT_EQ(copied, built);
          const Value moved = std::move(copied);
          EXPECT_EQ(moved, built);
          EXPECT_EQ(Descriptor::create("null").with("key ", moved).to_bytes(), one(c.ostype, c.payload));
          const Item item{Id::of("key "), built};
          EXPECT_TRUE(item.key.is("key "));
          EXPECT_EQ(item.value, built);
          Item item_copy = item;
          EXPECT_EQ(item_copy, item);
          const Item item_moved = std::move(item_copy);
          EXPECT_EQ(item_moved, item);
        },
        held);
  }
  // A chain at the deepest accepted nesting: copied and moved whole, written back the same.
  const Bytes deep = chain(33, 0);
  auto d = Descriptor::from_bytes(deep);
  ASSERT_TRUE(d) << d.error().message();
  Descriptor copy = *d;
  EXPECT_EQ(copy, *d);
  const Descriptor moved = std::move(copy);
  EXPECT_EQ(moved.to_bytes(), deep);
}

TEST(Descriptor, HostileCountsFailBeforeAnyReservation) {
  struct Count {
    const char* what;
    Bytes bytes;
    std::uint64_t offset;
    std::uint64_t needed;
  };
  std::vector<Count> cases;
  {
    Bytes o;
    head(o, 0xFFFFFFFF);
    o.insert(o.end(), {1, 2, 3});
    cases.push_back({"items", o, 16, 42949672950ull - 3});
  }
  auto counted = [&](const char* what, std::string_view t, Bytes prefix, std::uint64_t each) {
    Bytes p = std::move(prefix);
    be(p, 0xFFFFFFFF, 4);
    p.insert(p.end(), {9, 9});
    const Bytes b = one(t, p);
    cases.push_back({what, b, b.size() - 2, 0xFFFFFFFFull * each - 2});
  };
  counted("references", "obj ", {}, 8);
  counted("list", "VlLs", {}, 4);
  Bytes unit;
  raw(unit, "#Pxl");
  counted("unit floats", "UnFl", unit, 8);
  counted("text units", "TEXT", {}, 2);
  counted("raw data", "tdta", {}, 1);
  counted("id", "enum", {}, 1);
  for (const Count& c : cases) {
    SCOPED_TRACE(c.what);
    auto d = Descriptor::from_bytes(c.bytes);
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error(), PsdError::eof(c.offset, c.needed));
  }
}

TEST(Descriptor, MessagesOfRefusals) {
  const auto cases = every_kind();
  Bytes extra = one("long", Bytes{0, 0, 0, 1});
  extra.push_back(0);
  EXPECT_EQ(error_of(extra), "invalid data: trailing bytes after descriptor");
  auto prefix = VersionedDescriptor::parse_prefix([&] {
    Bytes v;
    be(v, 16, 4);
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
  }());
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->second, extra.size() + 3);
  Bytes v15;
  be(v15, 15, 4);
  head(v15, 0);
  Reader r(v15);
  EXPECT_EQ(VersionedDescriptor::read(r).error().message(), "invalid data: descriptor version 15, expected 16");
  EXPECT_EQ(error_of(one("xyzw", {})), "unsupported: descriptor OSType \"xyzw\"");
  EXPECT_EQ(error_of(one("a\"\\\n", {})), "unsupported: descriptor OSType \"a\\\"\\\\\\n\"");
  EXPECT_EQ(error_of(one("ab\xFF" "c", {})), "unsupported: descriptor OSType \"ab\xEF\xBF\xBD" "c\"");
  Bytes form;
  be(form, 1, 4);
  raw(form, "Zzzz");
  be(form, 0, 4);
  EXPECT_EQ(error_of(one("obj ", form)), "unsupported: reference item type \"Zzzz\"");
  // Every read cut short anywhere is an end-of-data error, never a crash.
  for (const Case& c : cases) {
    const Bytes full = one(c.ostype, c.payload);
    for (std::size_t n = 0; n < full.size(); ++n)
      EXPECT_TRUE(error_of(Bytes(full.begin(), full.begin() + n)).starts_with("unexpected end of data")) << c.what;
  }
}

// What every failed read reports, down to the offset, the missing count and where the
// Reader is left: every cut of every kind of value (read big- and little-endian), and a
// deterministic run of mutations, each outcome folded into one digest. The digest was taken
// from the reader before it recorded failures in its cursor instead of returning them
// field by field; a change in any one report changes it.
TEST(Descriptor, FailureReportsAndReaderPositionsAreKept) {
  std::uint64_t digest = 1469598103934665603ull;
  std::size_t failures = 0;
  const auto fold = [&](std::string_view s) {
    for (unsigned char ch : s) digest = (digest ^ ch) * 1099511628211ull;
  };
  const auto read = [&](const Bytes& b, bool little_endian) {
    Reader r(b, little_endian);
    auto d = read_descriptor(r, 0);
    fold(d ? std::string("ok") : d.error().message());
    fold(" at " + std::to_string(r.pos()) + ";");
    if (!d) ++failures;
  };
  Bytes all;
  const auto cases = every_kind();
  head(all, static_cast<std::uint32_t>(cases.size()));
  for (const Case& c : cases) {
    id(all, "item");
    raw(all, c.ostype);
    all.insert(all.end(), c.payload.begin(), c.payload.end());
    const Bytes full = one(c.ostype, c.payload);
    for (bool le : {false, true})
      for (std::size_t n = 0; n <= full.size(); ++n) read(Bytes(full.begin(), full.begin() + n), le);
  }
  SplitMix64 rng{202};
  for (int i = 0; i < 3000; ++i) {
    Bytes m = all;
    const unsigned edits = 1 + rng.next() % 3;
    for (unsigned e = 0; e < edits; ++e) {
      const std::size_t at = rng.next() % m.size();
      if (rng.next() % 3 == 0)
        m.resize(std::max<std::size_t>(at, 1));
      else
        m[at] = static_cast<std::uint8_t>(rng.next());
    }
    read(m, rng.next() % 2 == 0);
  }
  EXPECT_GT(failures, 3000u);
  EXPECT_EQ(digest, 6790867759371410106ull);
}

TEST(Descriptor, BuilderAndLookup) {
  Descriptor d = Descriptor::create("null")
                     .with("Nm  ", Value::text_nul("A"))
                     .with("Nm  ", Value::integer(2))
                     .with("sliceID", Value::integer(3));
  EXPECT_EQ(d.class_id.form, Id::Form::Code);
  EXPECT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.get("Nm  ")->text(), "A");
  EXPECT_EQ(d.get("sliceID")->as<Value::Integer>()->v, 3);
  EXPECT_EQ(d.get("slice"), nullptr);
  EXPECT_EQ(Descriptor::create("slice").class_id.form, Id::Form::String);
  // A key stored as a 4-byte String keeps its length of 4 and is found by its bytes.
  Bytes o;
  head(o, 1);
  be(o, 4, 4);
  raw(o, "abcd");
  raw(o, "long");
  be(o, 1, 4);
  auto s = Descriptor::from_bytes(o);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->items[0].key.form, Id::Form::String);
  EXPECT_NE(s->get("abcd"), nullptr);
  EXPECT_EQ(s->to_bytes(), o);
}

// Ids of every length, at the edges of the length held inside the value and far beyond it,
// as keys, class ids, enumerations and reference keys, inside nested lists: each reads
// back to its bytes and its form, writes back the stored bytes, and survives copies,
// moves and assignments between short and long ids.
TEST(Descriptor, IdsOfEveryLengthKeepTheirBytes) {
  const std::size_t edge = IdBytes::kInline;
  const std::vector<std::size_t> lengths{1, 3, 4, 5, edge - 1, edge, edge + 1, 64, 255, 256, 100000};
  for (std::size_t n : lengths) {
    std::string key(n, 'k');
    for (std::size_t i = 0; i < n; ++i) key[i] = static_cast<char>('a' + i % 26);
    SCOPED_TRACE("length " + std::to_string(key.size()));
    Bytes o;
    head(o, 2, key);
    be(o, key.size(), 4);  // a String even at 4 bytes
    raw(o, key);
    raw(o, "VlLs");
    be(o, 2, 4);
    raw(o, "enum");
    id(o, key);
    id(o, key);
    raw(o, "VlLs");
    be(o, 1, 4);
    raw(o, "obj ");
    be(o, 1, 4);
    raw(o, "prop");
    cls(o, u"", key);
    id(o, key);
    id(o, "raw ");
    raw(o, "tdta");
    be(o, key.size(), 4);
    raw(o, key);
    auto d = Descriptor::from_bytes(o);
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(std::string(d->class_id.bytes.begin(), d->class_id.bytes.end()), key);
    EXPECT_EQ(d->class_id.form, key.size() == 4 ? Id::Form::Code : Id::Form::String);
    EXPECT_EQ(d->items[0].key.form, Id::Form::String);
    EXPECT_TRUE(d->items[0].key.is(key));
    const auto* list = d->items[0].value.as<Value::List>();
    ASSERT_NE(list, nullptr);
    const auto* e = list->values[0].as<Value::Enumerated>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type.bytes, (Bytes(key.begin(), key.end())));
    EXPECT_EQ(Bytes(e->value.bytes), (Bytes(key.begin(), key.end())));
    EXPECT_EQ(std::span<const std::uint8_t>(e->value.bytes).size(), key.size());
    EXPECT_EQ(d->get(key), &d->items[0].value);
    EXPECT_EQ(d->to_bytes(), o);
    // Copies and moves keep the bytes; assignments between a short and a long id replace
    // them whole, and assigning an id to itself changes nothing.
    Descriptor copy = *d;
    EXPECT_EQ(copy, *d);
    Descriptor moved = std::move(copy);
    EXPECT_EQ(moved, *d);
    EXPECT_EQ(moved.to_bytes(), o);
    for (std::size_t other : {std::size_t{4}, edge + 9}) {
      Id a = Id::of(std::string(other, 'z'));
      const Id b = d->items[0].key;
      a = b;
      EXPECT_EQ(a, b);
      Id c = Id::of(std::string(other, 'y'));
      c = std::move(a);
      EXPECT_EQ(c, b);
      const Id& self = c;
      c = self;
      EXPECT_EQ(c, b);
      EXPECT_TRUE(c.is(key));
    }
  }
}

// The units of a text against a std::vector of them driven through the same steps: every
// operation the model offers, at lengths from empty across its growth steps, with copies
// and moves taken along the way compared as they were when taken.
TEST(Descriptor, UnitsBehaveAsAVectorOfThem) {
  SplitMix64 rng{7};
  for (int run = 0; run < 200; ++run) {
    Units units;
    std::vector<std::uint16_t> model;
    std::vector<std::pair<Units, std::vector<std::uint16_t>>> kept;
    for (int step = 0; step < 40; ++step) {
      const auto op = rng.next() % 8;
      const auto u = static_cast<std::uint16_t>(rng.next());
      switch (op) {
        case 0:
        case 1: units.push_back(u), model.push_back(u); break;
        case 2: {
          const std::size_t n = rng.next() % (run % 10 == 0 ? 600 : 24);
          units.resize(n), model.resize(n);
          break;
        }
        case 3: kept.emplace_back(units, model); break;  // a copy
        case 4: {  // a move out and back
          Units moved = std::move(units);
          EXPECT_TRUE(units.empty());
          units = std::move(moved);
          break;
        }
        case 5: units = {u, 0, u}, model = {u, 0, u}; break;
        case 6: units = Units(model); break;
        default: {  // copy assignment over a held value, and self-assignment
          Units other{1, 2, 3, 4, 5};
          other = units;
          units = other;
          const Units& self = units;
          units = self;
          break;
        }
      }
      ASSERT_EQ(units.size(), model.size());
      ASSERT_EQ(units.empty(), model.empty());
      ASSERT_TRUE(units == model);
      ASSERT_EQ(static_cast<std::vector<std::uint16_t>>(units), model);
      ASSERT_TRUE(std::equal(units.begin(), units.end(), model.begin(), model.end()));
      const std::span<const std::uint16_t> span(units);
      ASSERT_EQ(span.size(), model.size());
      if (!model.empty()) { ASSERT_EQ(units.back(), model.back()); }
    }
    for (const auto& [copy, then] : kept) EXPECT_TRUE(copy == then);
    // Equal to a copy, unequal after any one unit changes or one is added.
    const Units copy = units;
    EXPECT_TRUE(copy == units);
    Units longer = units;
    longer.push_back(0);
    EXPECT_FALSE(longer == units);
    if (!units.empty()) {
      Units changed = units;
      changed[rng.next() % changed.size()] ^= 0x0100;
      EXPECT_FALSE(changed == units);
    }
  }
  // Shrinking keeps the first units; growing again brings zeros.
  Units u{7, 8, 9};
  u.resize(1);
  u.resize(3);
  EXPECT_TRUE(u == (std::vector<std::uint16_t>{7, 0, 0}));
}

TEST(Descriptor, UnicodeStrings) {
  EXPECT_EQ((UnicodeString{{u'A', 0, 0}}.to_string_lossy()), "A");
  EXPECT_EQ((UnicodeString{{0xD800}}.to_string_lossy()), "\xEF\xBF\xBD");
  EXPECT_EQ(UnicodeString::new_nul("é").units, (std::vector<std::uint16_t>{0xE9, 0}));
}

// Mutations of a descriptor holding every kind: each is read without a crash, and what
// reads writes bytes that read back to the same value.
TEST(Descriptor, MutationsNeverCrash) {
  Bytes base;
  const auto cases = every_kind();
  head(base, static_cast<std::uint32_t>(cases.size()));
  for (const Case& c : cases) {
    id(base, "item");
    raw(base, c.ostype);
    base.insert(base.end(), c.payload.begin(), c.payload.end());
  }
  ASSERT_TRUE(Descriptor::from_bytes(base));
  SplitMix64 rng{135};
  const std::size_t rounds = testing::scaled(20000, 500);
  std::size_t read = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes m = base;
    const unsigned edits = 1 + rng.next() % 4;
    for (unsigned e = 0; e < edits; ++e) {
      const std::size_t at = rng.next() % m.size();
      switch (rng.next() % 4) {
        case 0: m[at] = static_cast<std::uint8_t>(rng.next()); break;
        case 1: m[at] ^= static_cast<std::uint8_t>(1u << (rng.next() % 8)); break;
        case 2: m.resize(at); break;
        default: m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), 0xFF); break;
      }
      if (m.empty()) m.push_back(0);
    }
    auto d = Descriptor::from_bytes(m);
    if (!d) continue;
    ++read;
    auto again = Descriptor::from_bytes(d->to_bytes());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->to_bytes(), d->to_bytes());
  }
  EXPECT_GT(read, 0u);
}

// ---- The library's messages and small readers ----

TEST(PsdErrors, MessagesAndModeNames) {
  EXPECT_EQ(PsdError::eof(12, 4).message(), "unexpected end of data at offset 12 (needed 4 more bytes)");
  Bytes zeros(40, 0);
  auto f = PsdFile::from_bytes(zeros);
  ASSERT_FALSE(f);
  EXPECT_EQ(f.error().message(), "invalid signature [0, 0, 0, 0], expected 8BPS");
  EXPECT_EQ(PsdError::unsupported_version(3).message(), "unsupported file version 3");
  EXPECT_EQ(PsdError::limit("x").message(), "limit exceeded: x");
  EXPECT_EQ(PsdError::invalid("x").message(), "invalid data: x");
  EXPECT_EQ(PsdError::decompression("x").message(), "decompression failed: x");
  EXPECT_EQ(PsdError::unsupported("x").message(), "unsupported: x");
  EXPECT_EQ(color_mode_name(ColorMode::Unknown, 5), "Unknown(5)");
  EXPECT_EQ(samples_u16(Bytes{0x01, 0x02, 0xFF, 0xFE}), (std::vector<std::uint16_t>{258, 65534}));
}

Value colour_stop(Descriptor colour, std::optional<double> location, std::optional<double> midpoint,
                  std::string_view type = "UsrS") {
  Descriptor s = Descriptor::create("Clrt").with("Clr ", Value::obj(std::move(colour))).with("Type", Value::enumerated("Clry", type));
  if (location) s = std::move(s).with("Lctn", Value::integer(static_cast<std::int32_t>(*location)));
  if (midpoint) s = std::move(s).with("Mdpn", Value::dbl(*midpoint));
  return Value::obj(std::move(s));
}

Value entry(Descriptor gradient) { return Value::obj(Descriptor::create("Grdn").with("Grad", Value::obj(std::move(gradient)))); }

TEST(GrdEntries, ConversionRules) {
  using grd::gradient_from_entry;
  const Descriptor rgb = Descriptor::create("RGBC").with("Rd  ", Value::dbl(255)).with("Grn ", Value::integer(51)).with("Bl  ", Value::dbl(0));
  std::vector<Value> stops{colour_stop(rgb, 4096, std::nullopt), colour_stop(rgb, 8192, 25), colour_stop(rgb, -5, 150),
                           colour_stop(Descriptor::create("BkCl"), 0, 50), colour_stop(Descriptor::create("BkCl"), 0, 50, "FrgC"),
                           colour_stop(Descriptor::create("HSBC").with("H   ", Value::dbl(120)).with("Strt", Value::dbl(50)), 0, 50),
                           colour_stop(Descriptor::create("CMYC").with("Blck", Value::dbl(100)), 0, 50),
                           colour_stop(Descriptor::create("LbCl").with("Lmnc", Value::dbl(50)).with("A   ", Value::dbl(-20)), 0, 50),
                           colour_stop(Descriptor::create("Grsc").with("Gry ", Value::dbl(25)), 0, 50),
                           Value::integer(3)};
  const auto g = gradient_from_entry(entry(Descriptor::create("Grdn")
                                               .with("Nm  ", Value::text_nul("Sunset"))
                                               .with("GrdF", Value::enumerated("GrdF", "CstS"))
                                               .with("Clrs", Value::list(stops))
                                               .with("Trns", Value::list({Value::obj(Descriptor::create("TrnS")),
                                                                          Value::obj(Descriptor::create("TrnS")
                                                                                         .with("Lctn", Value::dbl(2048))
                                                                                         .with("Opct", Value::unit_float("#Prc", 40)))}))));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Sunset");
  EXPECT_FALSE(g->noise);
  ASSERT_EQ(g->stops.size(), 8u);  // the unlisted class and the integer are skipped
  EXPECT_EQ(g->stops[0].location, 1.0f);
  EXPECT_EQ(g->stops[0].midpoint, 0.5f);
  EXPECT_EQ(g->stops[0].color, (GrdColor{GrdColor::Kind::Rgb, {1.0f, 0.2f, 0.0f, 0.0f}}));
  EXPECT_EQ(g->stops[1].location, 1.0f);
  EXPECT_EQ(g->stops[1].midpoint, 0.25f);
  EXPECT_EQ(g->stops[2].location, 0.0f);
  EXPECT_EQ(g->stops[2].midpoint, 1.0f);
  EXPECT_EQ(g->stops[3].color.kind, GrdColor::Kind::Foreground);
  EXPECT_EQ(g->stops[4].color, (GrdColor{GrdColor::Kind::Hsb, {120.0f, 0.5f, 0.0f, 0.0f}}));
  EXPECT_EQ(g->stops[5].color, (GrdColor{GrdColor::Kind::Cmyk, {0, 0, 0, 1}}));
  EXPECT_EQ(g->stops[6].color, (GrdColor{GrdColor::Kind::Lab, {50, -20, 0, 0}}));
  EXPECT_EQ(g->stops[7].color, (GrdColor{GrdColor::Kind::Gray, {0.25f, 0, 0, 0}}));
  ASSERT_EQ(g->transparency.size(), 2u);
  EXPECT_EQ(g->transparency[0], (GrdTransparencyStop{0, 1, 0.5f}));
  EXPECT_EQ(g->transparency[1], (GrdTransparencyStop{0.5f, 0.4f, 0.5f}));
  // Noise; no name; no "Grad"; at most the first 1000 values of a list.
  const auto noise = gradient_from_entry(entry(Descriptor::create("Grdn").with("GrdF", Value::enumerated("GrdF", "ClNs"))));
  ASSERT_TRUE(noise);
  EXPECT_TRUE(noise->noise);
  EXPECT_EQ(noise->name, "");
  EXPECT_FALSE(gradient_from_entry(Value::obj(Descriptor::create("Grdn"))));
  EXPECT_FALSE(gradient_from_entry(Value::integer(1)));
  std::vector<Value> many(1500, colour_stop(rgb, 0, 50));
  const auto capped = gradient_from_entry(entry(Descriptor::create("Grdn").with("Clrs", Value::list(many))));
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->stops.size(), 1000u);
}

}  // namespace descriptor_test
}  // namespace brevanto::psd
