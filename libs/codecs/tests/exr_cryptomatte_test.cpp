// Cryptomatte layers listed from headers that OpenEXR's own writer made: keys, the rank
// stream rule, manifests (checked against Python's json reading of the same text), the
// order of layers and the size guard.
#include <gtest/gtest.h>

#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfStringAttribute.h>

#include <bit>
#include <cstdio>
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "codecs/exr/exr_cryptomatte.hpp"
#include "fixture_tools.hpp"

namespace brevanto {
namespace exr_cryptomatte_test {

namespace cm = codecs::exr_cryptomatte;
using Bytes = std::vector<std::uint8_t>;
namespace ft = fixture_tools;

// Describes one part of a test file for write. The size and the int attributes have defaults, so
// most table rows give only text attributes and channel names.
struct PartSpec {
  PartSpec(std::vector<std::pair<std::string, std::string>> s, std::vector<std::string> c, int w = 2, int h = 2,
           std::vector<std::string> i = {})
      : strings(std::move(s)), channels(std::move(c)), width(w), height(h), ints(std::move(i)) {}
  std::vector<std::pair<std::string, std::string>> strings;  // attribute name, text
  std::vector<std::string> channels;
  int width = 2, height = 2;
  std::vector<std::string> ints;  // int attributes (any field counts for a key)
};

// The parts written by OpenEXR (a multi-part file when there are several), channels zero.
Bytes write(const std::vector<PartSpec>& parts) {
  // The directory must stay in scope until the file has been read back at the end of the function.
  testing::TempDir dir;
  const std::string path = (dir.path / "c.exr").string();
  std::vector<Imf::Header> headers;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The parts of one file share their display window (OpenEXR insists); the data
    // windows differ.
    const Imath::Box2i display({0, 0}, {63, 63});
    // The box maximum is inclusive, so a width of 2 spans 0 to 1, and a width of 64 just fills the
    // display window.
    const Imath::Box2i data({0, 0}, {parts[i].width - 1, parts[i].height - 1});
    Imf::Header h(display, data);
    for (const auto& c : parts[i].channels) h.channels().insert(c, Imf::Channel(Imf::FLOAT));
    for (const auto& [name, value] : parts[i].strings) h.insert(name, Imf::StringAttribute(value));
    for (const auto& name : parts[i].ints) h.insert(name, Imf::IntAttribute(7));
    // OpenEXR requires every part of a multi-part file to have a type and a unique name; the index
    // supplies the latter.
    if (parts.size() > 1) {
      h.setName("p" + std::to_string(i));
      h.setType(Imf::SCANLINEIMAGE);
    }
    headers.push_back(h);
  }
  // The output object is local to its branch because its destructor completes the file, which has
  // to happen before read_file. The empty frame buffer makes OpenEXR fill the declared channels
  // with zeros.
  if (parts.size() == 1) {
    Imf::OutputFile out(path.c_str(), headers[0]);
    out.setFrameBuffer(Imf::FrameBuffer());
    out.writePixels(parts[0].height);
  } else {
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), static_cast<int>(headers.size()));
    for (std::size_t i = 0; i < parts.size(); ++i) {
      Imf::OutputPart part(out, static_cast<int>(i));
      part.setFrameBuffer(Imf::FrameBuffer());
      part.writePixels(parts[i].height);
    }
  }
  return ft::read_file(path);
}

// Writes the parts and lists their layers under default limits. A failure is recorded and gives an
// empty list, so callers assert the size before indexing.
std::vector<codecs::CryptomatteLayer> listed(const std::vector<PartSpec>& parts) {
  const auto got = cm::layers(write(parts), {});
  EXPECT_TRUE(got) << got.error().message();
  return got ? *got : std::vector<codecs::CryptomatteLayer>{};
}

// Ids are floats holding arbitrary bit patterns, some of them NaN, which never equals itself;
// tests therefore compare the bits.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The table checks which keys produce a layer at all, and the larger example after it checks the
// fields of one.
TEST(Cryptomatte, KeysNamesAndFields) {
  const std::vector<std::string> ranks = {"CryptoObject00.r", "CryptoObject00.g", "CryptoObject00.b", "CryptoObject00.a"};
  struct Case {
    const char* what;
    PartSpec part;
    std::vector<std::string> names;  // listed layers
  };
  // A key is listed only with a text name and at least one matching channel. In the second row
  // neither key qualifies: one has just a hash, the other a name stored as an int attribute. Key
  // and second slash are both required, and the last row shows sorting by layer name rather than
  // key.
  const Case cases[] = {
      {"no Cryptomatte attributes", {{{"comment", "x"}}, ranks}, {}},
      {"no text name", {{{"cryptomatte/abc/hash", "MurmurHash3_32"}}, ranks, 2, 2, {"cryptomatte/def/name"}}, {}},
      {"empty key, no second slash",
       {{{"cryptomatte//name", "CryptoObject"}, {"cryptomatte/abc", "CryptoObject"}}, ranks},
       {}},
      {"one layer", {{{"cryptomatte/abc/name", "CryptoObject"}}, ranks}, {"CryptoObject"}},
      {"upper-case suffixes only",
       {{{"cryptomatte/abc/name", "CryptoObject"}}, {"CryptoObject00.R", "CryptoObject00.G", "CryptoObject00.B"}},
       {}},
      {"a name without channels", {{{"cryptomatte/abc/name", "CryptoMaterial"}}, ranks}, {}},
      {"two keys, sorted by name",
       {{{"cryptomatte/k1/name", "Zeta"}, {"cryptomatte/k2/name", "Alpha"}}, {"Zeta00.r", "Alpha00.r"}},
       {"Alpha", "Zeta"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& l : listed({c.part})) names.push_back(l.name);
    EXPECT_EQ(names, c.names) << c.what;
  }
  // The channels spell the name without the underscore, in lower case and with a hyphen, and all
  // three must match Crypto_Object. The suffix may be .r or .red.
  const auto one = listed({PartSpec{{{"cryptomatte/0a1b2c3/name", "Crypto_Object"},
                                     {"cryptomatte/0a1b2c3/conversion", "uint32_to_float32"},
                                     {"cryptomatte/0a1b2c3/manif_file", "objects.json"}},
                                    {"CryptoObject00.r", "cryptoobject01.red", "CRYPTO-OBJECT02.r"}}});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].name, "Crypto_Object");
  EXPECT_EQ(one[0].key, "0a1b2c3");
  EXPECT_EQ(one[0].conversion, std::optional<std::string>("uint32_to_float32"));
  EXPECT_EQ(one[0].manif_file, std::optional<std::string>("objects.json"));
  // A manif_file only names a side file; its contents are not loaded into the manifest.
  EXPECT_TRUE(one[0].manifest.empty());
  // Streams keep the spelling of the file, since they are needed to find the channels again.
  EXPECT_EQ(one[0].streams, (std::vector<std::string>{"CryptoObject00", "cryptoobject01", "CRYPTO-OBJECT02"}));
  EXPECT_EQ(one[0].part, 0u);
}

TEST(Cryptomatte, StreamRule) {
  struct Case {
    std::vector<std::string> channels;
    std::vector<std::string> streams;
  };
  // Ranks sort as numbers, so 2 comes before 10, where text order would put 10 first. A stream
  // with both .r and .red is listed once. A name needs digits after it and a lower-case suffix,
  // and the rank must fit 32 bits: 4294967295 is taken, 4294967296 is not.
  const Case cases[] = {
      {{"CryptoObject10.r", "CryptoObject2.r", "CryptoObject00.r"}, {"CryptoObject00", "CryptoObject2", "CryptoObject10"}},
      {{"CryptoObject00.r", "CryptoObject00.red", "CryptoObject00.g"}, {"CryptoObject00"}},
      {{"CryptoObject.r", "00.r", "CryptoObject99999999999.r", "CryptoObject00.R", "CryptoObject00.Red"}, {}},
      {{"CryptoObject4294967295.r", "CryptoObject4294967296.r"}, {"CryptoObject4294967295"}},
      {{"Other00.r", "CryptoObject01.red", ".r", "CryptoObject01"}, {"CryptoObject01"}},
  };
  // layer_streams takes the layer name already normalised, so a raw attribute value has to go
  // through normalised first.
  for (const Case& c : cases) EXPECT_EQ(cm::layer_streams(c.channels, cm::normalised("Crypto_Object")), c.streams);
  // Through a file: the same order, and rank 2 before rank 10.
  const auto got = listed({PartSpec{{{"cryptomatte/k/name", "CryptoObject"}}, cases[0].channels}});
  // OpenEXR keeps channels sorted by name, which puts CryptoObject10 before CryptoObject2 in the
  // file, so the numeric order has to be restored on reading.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].streams, cases[0].streams);
}

TEST(Cryptomatte, ManifestIds) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::uint32_t, std::string>> want;
  };
  // Repeated 0x prefixes are stripped, then an optional plus and at least one hex digit must
  // follow. Leading zeros do not count towards overflow: twenty digits ending in 1 give 1, while
  // nine f digits are dropped. A bad entry is skipped alone, but text after the object or a
  // top-level array empties the result. Entries come back ordered by name, and the last duplicate
  // wins.
  const Case cases[] = {
      {R"({"a":"0x1f","b":"+ff","c":"0x0x10","d":"001"})", {{0x1f, "a"}, {0xff, "b"}, {0x10, "c"}, {1, "d"}}},
      {R"({"a":"0X10","b":"-1","c":"fffffffff","d":"","e":16,"f":{},"g":"0x","h":"+"})", {}},
      {R"({"z":"ffffffff","y":"7fc00001","x":"00000000000000000001"})", {{1, "x"}, {0x7fc00001, "y"}, {0xffffffff, "z"}}},
      {R"({"a":"1","a":"2"})", {{2, "a"}}},
      {R"(["0x1f"])", {}},
      {R"({"a":"1"} {"b":"2"})", {}},
      {"not json", {}},
      {"  {\"a\" : \"1\"}  ", {{1, "a"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::uint32_t, std::string>> got;
    for (const auto& [id, name] : cm::manifest(c.text)) got.emplace_back(bits(id), name);
    EXPECT_EQ(got, c.want) << c.text;
  }
  EXPECT_TRUE(cm::manifest(std::string(129, '[') + std::string(129, ']')).empty());
  // 16 MiB is still read; one byte more is not.
  std::string big = R"({"a":"1")";
  // Spaces are legal before the closing brace, so padding to 16777215 bytes and adding the brace
  // gives valid JSON of exactly 16777216.
  big.resize(16'777'216 - 1, ' ');
  big += "}";
  EXPECT_EQ(cm::manifest(big).size(), 1u);
  // A leading space is legal JSON too, so only the extra byte can explain the empty result.
  big.insert(big.begin(), ' ');
  EXPECT_TRUE(cm::manifest(big).empty());
}

// Python's json module reads each manifest of the file to the same names and ids.
TEST(Cryptomatte, ManifestAgreesWithPythonJson) {
  if (!ft::have(ft::kPython)) BREVANTO_TOOL_MISSING() << "python3 is missing";
  const std::string text = R"({"bunny":"13851a76","floor":"0x9a4c3f2e","sky":"+0c3b7d11","dup":"1","dup":"2","bad":"-1","n\u00e9":"ff"})";
  const auto got = listed({PartSpec{{{"cryptomatte/k/name", "CryptoObject"}, {"cryptomatte/k/manifest", text}},
                                    {"CryptoObject00.r"}}});
  ASSERT_EQ(got.size(), 1u);
  std::ostringstream ours;
  for (const auto& [id, name] : got[0].manifest) {
    char hex[16];
    // Eight padded lower-case digits match the script's format: the surviving duplicate prints as
    // 00000002.
    std::snprintf(hex, sizeof hex, "%08x", bits(id));
    ours << name << ' ' << hex << '\n';
  }
  // Restates the id rule independently and sorts names by their UTF-8 bytes, the order the
  // manifest must have for the two outputs to be equal.
  static constexpr const char* kScript = R"PY(
import json, re, sys
m = json.loads(sys.argv[1])
for name in sorted(m, key=lambda s: s.encode('utf-8')):
    v = m[name]
    if not isinstance(v, str): continue
    while v.startswith('0x'): v = v[2:]
    if not re.fullmatch(r'\+?[0-9a-fA-F]+', v) or int(v, 16) > 0xffffffff: continue
    print(name, '%08x' % int(v, 16))
)PY";
  const auto py = testing::run_tool({ft::kPython, "-c", kScript, text});
  ASSERT_EQ(py.status, 0);
  EXPECT_EQ(ours.str(), py.out);
}

TEST(Cryptomatte, PartsOrderAndSizeGuard) {
  const PartSpec a{{{"cryptomatte/k/name", "Z"}}, {"Z00.r"}};
  const PartSpec b{{{"cryptomatte/k/name", "A"}}, {"A00.r"}};
  // The part order wins over the name order: Z in part 0 precedes A in part 1, so sorting by name
  // applies only within a part.
  const auto got = listed({a, b});
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "Z");
  EXPECT_EQ(got[0].part, 0u);
  EXPECT_EQ(got[1].name, "A");
  EXPECT_EQ(got[1].part, 1u);
  // The same key in two parts gives a layer in each.
  const auto twice = listed({a, a});
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[1].part, 1u);
  // A part too large for the limits at 8 bytes per pixel fails the call, layers or not.
  PartSpec large{{}, {"Y"}, 64, 64};
  // The large part has no Cryptomatte attributes and comes second, so the check must cover parts
  // that contribute no layer.
  const Bytes file = write({a, large});
  codecs::Limits small;
  // 64 * 64 * 8 is 32768 bytes. A limit of 32767 fails and 32768 passes, so the limit is
  // inclusive. The part's one float channel needs only 4 bytes per pixel, so the guard does not
  // follow the stored channel size.
  small.max_alloc = 64 * 64 * 8 - 1;
  EXPECT_FALSE(cm::layers(file, small));
  small.max_alloc = 64 * 64 * 8;
  EXPECT_TRUE(cm::layers(file, small));
}

}  // namespace exr_cryptomatte_test
}  // namespace brevanto
