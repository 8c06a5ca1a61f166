// The object stream: header versions, every value kind, objects by id and inline, arrays,
// the failure messages from the smallest input that gives them, and the nesting limit on a
// small thread stack.
#include <pthread.h>

#include <gtest/gtest.h>

#include <cmath>

#include "affinity/stream.hpp"
#include "bytes_builder.hpp"

namespace brevanto::affinity::stream_test {
namespace {

using namespace testing;

// The signature, version and root tag take 4 + 2 + 4 = 10 bytes. Zeros then fill the header up to
// 16 bytes for version 2 and up to 12 for versions 0 and 1, and the root's field list starts right
// after.
Out head(std::uint16_t version = 2) {
  Out o;
  o.u8(0x00).u8(0xFF).u8(0x4B).u8(0x53).u16(version).tag("Root");
  o.b.resize(version == 2 ? 16 : 12, 0);
  return o;
}

// Folds success and failure into one string, so that a table can expect "ok" or an exact message.
std::string error_of(const Bytes& b) {
  auto s = stream::parse(b);
  return s ? "ok" : s.error().message();
}

TEST(AfFileStream, Headers) {
  for (const std::uint16_t v : {0, 1, 2}) {
    Out o = head(v);
    // A field is a kind byte, a four-character tag and a payload whose form depends on the kind. A
    // zero in place of a kind byte ends the list.
    o.u8(3).tag("Numb").u32(7).u8(0);
    auto s = stream::parse(o.b);
    ASSERT_TRUE(s) << v;
    ASSERT_EQ(s->objects.size(), 1u);
    EXPECT_EQ(s->objects[0].class_, tag("Root"));
    EXPECT_EQ(s->objects[0].origin, 0);
    ASSERT_EQ(s->objects[0].fields.size(), 1u);
    EXPECT_EQ(s->objects[0].fields[0].tag, tag("Numb"));
  }
  Out o3 = head(2);
  // Byte 4 is the low byte of the version, just after the signature. Patching it keeps the 16-byte
  // layout, so the version is the one thing wrong with this input.
  o3.b[4] = 3;
  o3.u8(0);
  struct Case {
    Bytes bytes;
    const char* want;
  };
  // A header followed by the end marker is the smallest stream that parses; the table also holds
  // the bare header, which counts as truncated.
  Out empty = head();
  empty.u8(0);
  Out end80 = head();
  end80.u8(0x80).u8(9);  // bytes after the end marker are not examined
  const Case cases[] = {
      {Bytes{0, 0xFF, 0x4B}, "damaged Affinity file: truncated data"},
      {Bytes{0, 0xFF, 0x4B, 0x54, 0, 0}, "damaged Affinity file: document stream signature"},
      {o3.b, "unsupported Affinity file: document stream version"},
      {head().b, "damaged Affinity file: truncated data"},
      {empty.b, "ok"},
      {end80.b, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.bytes), c.want);
}

// The fields are written back to back with no separators, so a kind that consumed a wrong number
// of bytes would also spoil the fields after it. The expectations index the fields in the order
// written here.
TEST(AfFileStream, ScalarKinds) {
  Out o = head();
  o.u8(1).tag("u8  ").u8(200);
  o.u8(2).tag("u16 ").u16(60000);
  o.u8(4).tag("u64 ").u64(1ull << 40);
  // Signed kinds are sign-extended from their own width: 0xFE in one byte is -2, and 0xFFFD in two
  // bytes is -3.
  o.u8(5).tag("i8  ").u8(0xFE);
  o.u8(6).tag("i16 ").u16(0xFFFD);
  o.u8(8).tag("i64 ").u64(static_cast<std::uint64_t>(-5));
  // The payload is the bit pattern of a single-precision float: 0x3FC00000 is 1.5. In the pair
  // below, 0x3F800000 is 1 and 0x40000000 is 2.
  o.u8(9).tag("f32 ").u32(0x3FC00000);
  o.u8(10).tag("f64 ").f64(2.25);
  o.u8(21).tag("int2").u32(1).u32(static_cast<std::uint32_t>(-2));
  o.u8(31).tag("flt2").u32(0x3F800000).u32(0x40000000);
  o.u8(38).tag("dbl4").f64(1).f64(2).f64(3).f64(4);
  // A byte of 3 must read as true, so the parser may not compare with 1.
  o.u8(41).tag("bool").u8(3);
  o.u8(42).tag("enum").u16(7).u16(1);
  // The literal is split because "\xFFb" would be read as one longer hex escape. The lone 0xFF is
  // invalid UTF-8 and must come back as U+FFFD, which is EF BF BD in the expectation.
  o.u8(43).tag("text").u32(3).raw("a\xFF" "b");
  // Byte strings carry a 16-bit length, while the blob below carries a 32-bit one.
  o.u8(44).tag("byts").u16(2).u8(1).u8(2);
  o.u8(45).tag("blob").u32(1).u8(9);
  o.u8(47).tag("k47 ").u32(5);
  o.u8(51).tag("ptxt").u32(0).u32(2).raw("hi");
  // This kind has no length at all: its three bytes follow the tag directly.
  o.u8(55).tag("fix3").u8(1).u8(2).u8(3);
  o.u8(117).tag("flg0").u16(0).u8(0);
  // After a 16-bit number comes the count of value bytes, then the bytes, lowest first: 0x34, 0x12
  // gives 0x1234. A count of 0, as in the field above, gives the value 0.
  o.u8(117).tag("flg2").u16(0).u8(2).u8(0x34).u8(0x12);
  o.u8(0);
  auto s = stream::parse(o.b);
  ASSERT_TRUE(s) << s.error().message();
  const auto& f = s->objects[0].fields;
  ASSERT_EQ(f.size(), 21u);
  EXPECT_EQ(f[0].value.get<value::UInt>()->v, 200u);
  EXPECT_EQ(f[1].value.get<value::UInt>()->v, 60000u);
  EXPECT_EQ(f[2].value.get<value::UInt>()->v, 1ull << 40);
  EXPECT_EQ(f[3].value.get<value::Int>()->v, -2);
  EXPECT_EQ(f[4].value.get<value::Int>()->v, -3);
  EXPECT_EQ(f[5].value.get<value::Int>()->v, -5);
  EXPECT_EQ(f[6].value.get<value::Float>()->v, 1.5);
  EXPECT_EQ(f[7].value.get<value::Float>()->v, 2.25);
  EXPECT_EQ(f[8].value.get<value::Ints>()->v, (std::vector<std::int64_t>{1, -2}));
  EXPECT_EQ(f[9].value.get<value::Floats>()->v, (std::vector<double>{1, 2}));
  EXPECT_EQ(f[10].value.get<value::Floats>()->v, (std::vector<double>{1, 2, 3, 4}));
  EXPECT_TRUE(f[11].value.get<value::Bool>()->v);
  EXPECT_EQ(f[12].value.get<value::Enum>()->variant, 7);
  EXPECT_EQ(f[12].value.get<value::Enum>()->sub, 1);
  EXPECT_EQ(f[13].value.get<value::Text>()->v, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(f[14].value.get<value::Bytes>()->v, (Bytes{1, 2}));
  EXPECT_EQ(f[15].value.get<value::Blob>()->v, (Bytes{9}));
  EXPECT_EQ(f[16].value.get<value::UInt>()->v, 5u);
  EXPECT_EQ(f[17].value.get<value::PrefixedText>()->v, "hi");
  EXPECT_EQ(f[18].value.get<value::Bytes>()->v, (Bytes{1, 2, 3}));
  EXPECT_EQ(f[19].value.get<value::Flags>()->v, 0u);
  EXPECT_EQ(f[20].value.get<value::Flags>()->v, 0x1234u);
}

TEST(AfFileStream, Objects) {
  Out o = head();
  // Definition of id 5 whose field refers to itself, then a reference to it.
  o.u8(49).tag("Defn").u8(1).u32(5).u8(0).tag("Base").u16(0).u8(49).tag("Self").u8(2).u32(5).u8(0)
      .u8(1).tag("Leaf").u8(3).tag("Numb").u32(1).u8(0);
  // For kind 49 the byte after the tag is a marker: 1 defines an object under the id that follows,
  // 2 refers to a defined id, and 0 is null.
  o.u8(49).tag("Refr").u8(2).u32(5);
  o.u8(49).tag("Null").u8(0);
  // An inline object has no id: marker 1 is followed by its class tag, a 16-bit number and its
  // field list.
  o.u8(50).tag("Inln").u8(1).tag("InCl").u16(0).u8(0);
  o.u8(50).tag("NoIn").u8(0);
  // Kind 48 goes straight to a field list with neither marker nor class. The fields inside it
  // carry no tags either, which is why the 3 is followed at once by its value and the tag is
  // expected to be 0.
  o.u8(48).tag("Untg").u8(3).u32(4).u8(0);
  o.u8(0);
  auto s = stream::parse(o.b);
  ASSERT_TRUE(s) << s.error().message();
  // The root, the definition, the inline object and the untagged one make four; references and
  // nulls add no object.
  ASSERT_EQ(s->objects.size(), 4u);
  const auto def = s->obj(0, "Defn");
  ASSERT_TRUE(def);
  EXPECT_EQ(*def, 1u);
  // A definition may chain several classes, each with its own field list. The first one becomes
  // class_, and the fields of all of them end up in the same object, so Self and Numb make two.
  EXPECT_EQ(s->objects[1].classes, (std::vector<Tag>{tag("Base"), tag("Leaf")}));
  EXPECT_EQ(s->objects[1].class_, tag("Base"));
  EXPECT_EQ(s->objects[1].origin, 1);
  // The object refers to itself from within its own fields, so its id must be registered before
  // those fields are read.
  EXPECT_EQ(s->obj(1, "Self"), 1u);
  EXPECT_EQ(s->objects[1].fields.size(), 2u);
  EXPECT_EQ(s->obj(0, "Refr"), 1u);
  EXPECT_FALSE(s->obj(0, "Null"));
  EXPECT_FALSE(s->obj(0, "NoIn"));
  const auto in = s->obj(0, "Inln");
  ASSERT_TRUE(in);
  EXPECT_EQ(s->objects[*in].class_, tag("InCl"));
  EXPECT_EQ(s->objects[*in].origin, 2);
  const auto un = s->obj(0, "Untg");
  ASSERT_TRUE(un);
  EXPECT_EQ(s->objects[*un].class_, tag("Root"));  // the class of the list that holds it
  EXPECT_EQ(s->objects[*un].origin, 3);
  EXPECT_TRUE(s->objects[*un].classes.empty());
  EXPECT_EQ(s->objects[*un].fields[0].tag, 0u);
}

TEST(AfFileStream, Arrays) {
  Out o = head();
  // The high bit of the kind byte marks an array. Booleans are packed eight to a byte, lowest bit
  // first: nine values take two bytes, and 0x01, 0x01 sets elements 0 and 8.
  o.u8(41 | 0x80).tag("bits").u32(9).u8(0x01).u8(0x01);
  // The count is followed by one sub value, 4, shared by the whole array, and then by a variant
  // for each element.
  o.u8(42 | 0x80).tag("enms").u32(3).u16(4).u16(1).u16(2).u16(3);
  // Text arrays have an extra number ahead of the count: the 99 is not the number of elements, the
  // 2 after it is.
  o.u8(43 | 0x80).tag("txts").u32(99).u32(2).u32(1).raw("a").u32(2).raw("bc");
  // The elements share one length, 3, so the six bytes split into "abc" and "def".
  o.u8(44 | 0x80).tag("byts").u32(2).u16(3).raw("abcdef");
  // The class is stated once for the array. Each element then has just a marker and, when that is
  // 1, a field list.
  o.u8(50 | 0x80).tag("objs").u32(3).tag("ElCl").u16(0).u8(1).u8(0).u8(0).u8(1).u8(3).tag("Numb").u32(2).u8(0);
  o.u8(49 | 0x80).tag("refs").u32(3).u8(1).u32(9).u8(2).u8(0).u8(0).u8(2).u32(9);
  o.u8(3 | 0x80).tag("u32s").u32(2).u32(10).u32(20);
  o.u8(0);
  auto s = stream::parse(o.b);
  ASSERT_TRUE(s) << s.error().message();
  // The tag must exist in the root object, since the result of get is dereferenced unchecked.
  const auto arr = [&](const char* t) { return s->get(0, t)->get<value::Array>(); };
  const auto* bits = arr("bits");
  ASSERT_EQ(bits->v.size(), 9u);
  EXPECT_TRUE(bits->v[0].get<value::Bool>()->v);
  EXPECT_FALSE(bits->v[1].get<value::Bool>()->v);
  EXPECT_TRUE(bits->v[8].get<value::Bool>()->v);
  const auto* enms = arr("enms");
  ASSERT_EQ(enms->v.size(), 3u);
  EXPECT_EQ(enms->v[2].get<value::Enum>()->variant, 3);
  EXPECT_EQ(enms->v[2].get<value::Enum>()->sub, 4);
  EXPECT_EQ(arr("txts")->v[1].get<value::Text>()->v, "bc");
  EXPECT_EQ(arr("byts")->v[1].get<value::Bytes>()->v, (Bytes{'d', 'e', 'f'}));
  const auto objs = s->objs(0, "objs");
  ASSERT_EQ(objs.size(), 2u);  // the null element is skipped
  EXPECT_EQ(s->objects[objs[0]].class_, tag("ElCl"));
  const auto refs = s->objs(0, "refs");
  ASSERT_EQ(refs.size(), 2u);
  // The first element defines id 9 and the last refers to it, so both must resolve to the same
  // object index.
  EXPECT_EQ(refs[0], refs[1]);
  EXPECT_EQ(arr("u32s")->v[1].get<value::UInt>()->v, 20u);
}

TEST(AfFileStream, Failures) {
  struct Case {
    const char* name;
    std::function<void(Out&)> body;
    const char* want;
  };
  // Array lengths are checked against the data that is left: three 32-bit values need 12 bytes,
  // and the input has 8. The 16 million empty byte strings would take no bytes at all, so their
  // count itself must be refused.
  const Case cases[] = {
      {"cut kind", [](Out&) {}, "damaged Affinity file: truncated data"},
      {"cut payload", [](Out& o) { o.u8(4).tag("x   ").u32(1); }, "damaged Affinity file: truncated data"},
      {"cut text", [](Out& o) { o.u8(43).tag("x   ").u32(0xFFFFFFFF).raw("ab"); }, "damaged Affinity file: truncated data"},
      {"unknown kind", [](Out& o) { o.u8(11).tag("x   "); }, "unsupported Affinity file: unknown field type in document stream"},
      {"unknown kind 118", [](Out& o) { o.u8(118).tag("x   "); }, "unsupported Affinity file: unknown field type in document stream"},
      {"wide flags", [](Out& o) { o.u8(117).tag("x   ").u16(0).u8(9); }, "damaged Affinity file: flags wider than 64 bits"},
      {"untagged definition", [](Out& o) { o.u8(48).tag("x   ").u8(49).u8(0).u8(0); },
       "damaged Affinity file: object without a field tag"},
      {"untagged inline", [](Out& o) { o.u8(48).tag("x   ").u8(50).u8(0).u8(0); },
       "damaged Affinity file: object without a field tag"},
      {"inline marker", [](Out& o) { o.u8(50).tag("x   ").u8(2); }, "damaged Affinity file: object marker"},
      {"id marker", [](Out& o) { o.u8(49).tag("x   ").u8(3).u32(1); }, "damaged Affinity file: object marker"},
      {"defined twice", [](Out& o) {
         // A chain byte of 2 means that no class follows, and the zero after it is an empty field
         // list, which makes this the shortest definition.
         o.u8(49).tag("x   ").u8(1).u32(1).u8(2).u8(0);
         o.u8(49).tag("y   ").u8(1).u32(1).u8(2).u8(0);
       }, "damaged Affinity file: object defined twice"},
      {"forward reference", [](Out& o) {
         o.u8(49).tag("x   ").u8(2).u32(4);
         o.u8(49).tag("y   ").u8(1).u32(4).u8(2).u8(0);
       }, "damaged Affinity file: reference to an undefined object"},
      {"class chain marker", [](Out& o) { o.u8(49).tag("x   ").u8(1).u32(1).u8(7); }, "damaged Affinity file: object class chain"},
      {"class chain too long", [](Out& o) {
         o.u8(49).tag("x   ").u8(1).u32(1);
         // Each link is a 0 byte, a class tag, a 16-bit number and an empty field list, and the 0
         // says that the chain goes on.
         for (int i = 0; i < 65; ++i) o.u8(0).tag("Cls ").u16(0).u8(0);
       }, "Affinity file exceeds a safety limit: object class chain too long"},
      {"array longer than data", [](Out& o) { o.u8(3 | 0x80).tag("x   ").u32(3).u32(1).u32(2); },
       "damaged Affinity file: array longer than its data"},
      {"bit array longer than data", [](Out& o) { o.u8(41 | 0x80).tag("x   ").u32(1000).u8(1); },
       "damaged Affinity file: array longer than its data"},
      {"empty byte strings beyond the data", [](Out& o) { o.u8(44 | 0x80).tag("x   ").u32(16000000).u16(0).u8(0); },
       "damaged Affinity file: array longer than its data"},
      {"unarrayable", [](Out& o) { o.u8(45 | 0x80).tag("x   ").u32(0); }, "damaged Affinity file: array of an unarrayable type"},
      {"unarrayable flags", [](Out& o) { o.u8(117 | 0x80).tag("x   ").u32(0); }, "damaged Affinity file: array of an unarrayable type"},
      {"too many values", [](Out& o) { o.u8(41 | 0x80).tag("x   ").u32(16777216).raw(Bytes(2097152, 0)); },
       "Affinity file exceeds a safety limit: too many values in the document stream"},
  };
  for (const Case& c : cases) {
    Out o = head();
    c.body(o);
    EXPECT_EQ(error_of(o.b), c.want) << c.name;
  }
  // A bit array of 16777215 values (one value is the array's own field) is read.
  Out ok = head();
  // 2097152 bytes hold 16777216 bits, so one bit is left over here. With the array's own field the
  // total is 16777216 values; the last case in the table has one more and is refused.
  ok.u8(41 | 0x80).tag("x   ").u32(16777215).raw(Bytes(2097152, 0)).u8(0);
  EXPECT_EQ(error_of(ok.b), "ok");
}

TEST(AfFileStream, Lookups) {
  Out o = head();
  // f64 gives a value just for a finite Float: NaN and infinity are treated as absent, and an
  // integer is not converted.
  o.u8(10).tag("nan ").f64(NAN).u8(10).tag("inf ").f64(INFINITY).u8(7).tag("int ").u32(3).u8(10).tag("ok  ").f64(1.5);
  o.u8(10).tag("ok  ").f64(7.0);
  o.u8(41).tag("bool").u8(0);
  o.u8(49).tag("ref ").u8(1).u32(1).u8(2).u8(0);
  o.u8(0);
  auto s = stream::parse(o.b);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->f64(0, "nan "));
  EXPECT_FALSE(s->f64(0, "inf "));
  EXPECT_FALSE(s->f64(0, "int "));
  EXPECT_EQ(s->f64(0, "ok  "), 1.5);  // the first field with the tag
  // Comparing with false also proves that the field was found, since an empty optional is not
  // equal to false.
  EXPECT_EQ(s->bool_(0, "bool"), false);
  EXPECT_FALSE(s->bool_(0, "ok  "));
  EXPECT_EQ(s->obj(0, "ref "), 1u);
  // An object index past the end gives an empty result, not an out-of-range access.
  EXPECT_FALSE(s->f64(9, "ok  "));
  EXPECT_TRUE(s->objs(0, "ref ").empty());
}

// Field lists nested `depth` deep (the root's list is depth 1).
Bytes nested(std::size_t depth) {
  Out o = head();
  // The first nested list is a field of the root and so needs a tag. Those below it sit in
  // untagged lists and are a bare kind byte. For depth 3 this writes two lists, closed by two
  // zeros, and a third zero for the root.
  o.u8(48).tag("Nest");
  for (std::size_t i = 2; i < depth; ++i) o.u8(48);
  for (std::size_t i = 1; i < depth; ++i) o.u8(0);
  o.u8(0);
  return o.b;
}

// Carries the depth into the thread and the result back out; the test reads the result after the
// join.
struct Nesting {
  std::size_t depth;
  std::string result;
};

void* parse_nested(void* arg) {
  auto* n = static_cast<Nesting*>(arg);
  n->result = error_of(nested(n->depth));
  return nullptr;
}

TEST(AfFileStream, NestingOnASmallStack) {
  // 384 is the deepest nesting that is accepted and 385 the first that is refused, so the two
  // together fix the limit exactly.
  for (const std::size_t depth : {384u, 385u}) {
    Nesting n{depth, ""};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // With 512 KiB for 384 levels, parsing may use about 1365 bytes of stack per level. A larger
    // frame in the recursive code would overflow here, so raising the limit or the frame size
    // needs this test.
    pthread_attr_setstacksize(&attr, 512 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr, parse_nested, &n), 0);
    // The thread writes into n, which lives in this loop iteration, so it must have ended before
    // the result is read or n goes away.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(n.result, depth == 384 ? "ok" : "Affinity file exceeds a safety limit: objects nested too deeply") << depth;
  }
}

}  // namespace
}  // namespace brevanto::affinity::stream_test
