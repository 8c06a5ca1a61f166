// Every field of every stored document record survives a save and a load. The records
// and their fields are not listed here: the walk follows the field lists of
// doc/model/document_fields.hpp from Document down, so a field added to a record is
// checked as soon as it is in its list. The sample document must set each field away
// from its default somewhere (else the round trip could not tell a lost field from a
// default one), and a record that compares unequal while all its listed fields match has
// a field its list leaves out.
//
// The same walk compares the packages kept under tests/data, written by an earlier build
// of the store, with the sample document they were made from, so documents saved before a
// change to the store keep loading equal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

#include "doc/model/document_fields.hpp"
#include "doc/model/ids.hpp"
#include "format/store/reader.hpp"
#include "format/store/writer.hpp"
#include "format/tests/sample_doc_util.hpp"
#include "format/tests/store_test_util.hpp"

namespace brevanto {
namespace store_fields_test {

namespace fs = std::filesystem;

// Records walked field by field: those with a field list and no stored form of their own.
// A record with its own stored form (guides, paths, text styles ...) is compared whole.
struct Addresses;
template <class T>
concept Walked = requires(const T& t, Addresses& v) {
  T::fields(t, v);
} && !requires(const T& t, Sink& s) { t.serialize(s); };

template <class T>
bool same(const T& a, const T& b) {
  if constexpr (std::is_same_v<T, SharedBytes>)
    return shared_bytes_equal(a, b);
  else if constexpr (std::is_same_v<T, Document>)
    return true;  // no equality of its own: its fields decide
  else
    return a == b;
}

std::string key_name(std::string_view k) { return std::string(k); }
std::string key_name(const record::Renamed& k) { return std::string(k.debug); }

// The address of each field, in list order.
struct Addresses {
  std::vector<const void*>& out;
  template <class K, class T>
  Addresses& operator()(const K&, const T& m) {
    out.push_back(&m);
    return *this;
  }
  template <class K, class T>
  Addresses& opt(const K& k, const T& m) { return (*this)(k, m); }
  template <class K, class T>
  Addresses& omit_empty(const K& k, const T& m) { return (*this)(k, m); }
  template <class K, class T, class P>
  Addresses& omit_if(const K& k, const T& m, const P&) { return (*this)(k, m); }
  template <class K, class T, class F>
  Addresses& with(const K& k, const T& m, const F&) { return (*this)(k, m); }
  template <class K, class T, class F>
  Addresses& opt_with(const K& k, const T& m, const F&) { return (*this)(k, m); }
};

template <class T>
std::vector<const void*> addresses(const T& r) {
  std::vector<const void*> out;
  Addresses a{out};
  T::fields(r, a);
  return out;
}

class Walk {
 public:
  std::vector<std::string> differences;
  // "record type.field" -> whether a sample record held it away from its default, and
  // the path where it was first met.
  std::map<std::string, std::pair<bool, std::string>> fields;
  std::set<std::string> kinds;  // layer content kinds and smart-object sources met

  template <class T>
  void value(const std::string& path, const T& a, const T& b) {
    if constexpr (std::is_same_v<T, LayerContent>) {
      if (a.kind() != b.kind()) return differ(path + " (kind)");
      a.visit([&](const auto& ra) {
        using R = std::remove_cvref_t<decltype(ra)>;
        const std::string kind(kind_name(a.kind()));
        kinds.insert(kind);
        value(path + "<" + kind + ">", ra, *b.template get_if<R>());
      });
    } else if constexpr (std::is_same_v<T, SmartSource>) {
      if (a.value.index() != b.value.index()) return differ(path + " (kind)");
      std::visit(
          [&](const auto& ra) {
            using R = std::remove_cvref_t<decltype(ra)>;
            const std::string kind = std::is_same_v<R, SmartEmbedded> ? "embedded" : "linked";
            kinds.insert(kind);
            value(path + "<" + kind + ">", ra, std::get<R>(b.value));
          },
          a.value);
    } else if constexpr (Walked<T>) {
      fields_of(path, a, b);
    } else if constexpr (requires { *a; } && !std::is_same_v<T, SharedBytes>) {
      // An optional or a shared holder (one that always holds a value has no has_value).
      if constexpr (requires { a.has_value(); }) {
        if (a.has_value() != b.has_value()) return differ(path + " (presence)");
        if (!a.has_value()) return;
      }
      value(path, *a, *b);
    } else if constexpr (requires { a.size(); a[0]; typename T::value_type; } &&
                         !std::is_same_v<T, std::string> && !std::is_same_v<T, Surface>) {
      if (a.size() != b.size()) return differ(path + " (length)");
      for (std::size_t i = 0; i < a.size(); ++i)
        value(path + "[" + std::to_string(i) + "]", a[i], b[i]);
    } else {
      if (!same(a, b)) differ(path);
    }
  }

 private:
  void differ(const std::string& path) { differences.push_back(path); }

  template <class T>
  struct Pairs {
    Walk& w;
    const std::string& path;
    std::vector<const void*> loaded;
    std::vector<const void*> blank;
    std::size_t i = 0;

    template <class K, class U>
    Pairs& operator()(const K& k, const U& a) {
      const U& b = *static_cast<const U*>(loaded.at(i));
      const U& d = *static_cast<const U*>(blank.at(i));
      ++i;
      const std::string name = key_name(k);
      auto [it, fresh] =
          w.fields.try_emplace(std::string(typeid(T).name()) + "." + name, false, path + "." + name);
      if (!same(a, d)) it->second.first = true;
      w.value(path + "." + name, a, b);
      return *this;
    }
    template <class K, class U>
    Pairs& opt(const K& k, const U& a) { return (*this)(k, a); }
    template <class K, class U>
    Pairs& omit_empty(const K& k, const U& a) { return (*this)(k, a); }
    template <class K, class U, class P>
    Pairs& omit_if(const K& k, const U& a, const P&) { return (*this)(k, a); }
    template <class K, class U, class F>
    Pairs& with(const K& k, const U& a, const F&) { return (*this)(k, a); }
    template <class K, class U, class F>
    Pairs& opt_with(const K& k, const U& a, const F&) { return (*this)(k, a); }
  };

  template <class T>
  void fields_of(const std::string& path, const T& a, const T& b) {
    const std::size_t before = differences.size();
    const T blank = T();
    Pairs<T> p{*this, path, addresses(b), addresses(blank)};
    T::fields(a, p);
    if (differences.size() == before && !same(a, b))
      differ(path + " (a member its field list leaves out)");
  }
};

// Loaded into a process whose identifier counter may have passed the stored ones, a
// package's identifiers can be fresh: both sides are renumbered before they are compared.
Walk compare_apart_from_ids(Document expected, Document loaded) {
  sample_doc::renumber(expected, 1);
  sample_doc::renumber(loaded, 1);
  Walk w;
  w.value("document", expected, loaded);
  return w;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += "\n  " + s;
  return out;
}

TEST(StoreFields, EveryFieldOfEveryRecordSurvivesASaveAndALoad) {
  Document doc = sample_doc::sample_document();
  // Identifiers a little ahead of the counter are kept by the load, so they are compared
  // as they are.
  sample_doc::renumber(doc, NEXT_ID.load() + 100);
  auto bytes = save_to_bytes(doc, {});
  ASSERT_TRUE(bytes) << bytes.error().message();
  auto back = load_from_bytes_with(*bytes, {});
  ASSERT_TRUE(back) << back.error().message();

  Walk w;
  w.value("document", doc, *back);
  EXPECT_TRUE(w.differences.empty()) << "not carried through save and load:"
                                     << joined(w.differences);

  std::vector<std::string> at_default;
  for (const auto& [field, seen] : w.fields)
    if (!seen.first) at_default.push_back(seen.second);
  EXPECT_TRUE(at_default.empty())
      << "at their defaults everywhere in the sample document, so not checked (set them in "
         "sample_doc_util.hpp):"
      << joined(at_default);
  for (std::string_view kind : kLayerKindNames) EXPECT_TRUE(w.kinds.contains(std::string(kind))) << kind;
  EXPECT_TRUE(w.kinds.contains("embedded"));
  EXPECT_TRUE(w.kinds.contains("linked"));
}

// The walk itself notices a lost field: a surface, a byte block, a float inside a content
// record, a list element and an identifier each changed after the load.
TEST(StoreFields, TheWalkNamesAChangedField) {
  const Document doc = sample_doc::sample_document();
  struct Case {
    const char* expected;
    void (*change)(Document&);
  };
  const Case cases[] = {
      {"document.layers[0].mask.surface",
       [](Document& d) { d.layers[0].mask->surface = Surface(sample_doc::kGrey); }},
      {"document.layers[0].psd_blocks[0].data",
       [](Document& d) { d.layers[0].psd_blocks[0].data = sample_doc::bytes({0}); }},
      {"document.layers[4].content<text>.size_pt",
       [](Document& d) { d.layers[4].content.get<TextLayer>().size_pt = 12.0f; }},
      {"document.layers[4].video.original_frames[0]",
       [](Document& d) { d.layers[4].video->original_frames->front() = Surface(sample_doc::kGrey); }},
      {"document.layers[1].content<group>.children[0].id",
       [](Document& d) { d.layers[1].content.get<LayerContent::Group>().children[0].id = LayerId{7}; }},
      {"document.metadata.psd_global_blocks[0].key[0]",
       [](Document& d) { d.metadata.psd_global_blocks[0].key[0] = 'X'; }},
  };
  for (const Case& c : cases) {
    Document changed = doc;
    c.change(changed);
    Walk w;
    w.value("document", doc, changed);
    EXPECT_EQ(w.differences, std::vector<std::string>{c.expected});
  }
}

// ---- Packages written by an earlier build -------------------------------------------------

const fs::path kData = BREVANTO_FORMAT_TEST_DATA;

TEST(StoreFields, PackagesWrittenEarlierStillLoadEqual) {
  const Document expected = sample_doc::sample_document();
  for (const char* name : {"sample.qvelt", "sample-folder.qvelt"}) {
    SCOPED_TRACE(name);
    auto loaded = load_path_with(kData / name, {});
    ASSERT_TRUE(loaded) << loaded.error().message();
    const Walk w = compare_apart_from_ids(expected, *loaded);
    EXPECT_TRUE(w.differences.empty()) << joined(w.differences);
  }
}

// The same document is written as the same manifest text as by the earlier build: a change
// to how the manifest records are made must not move a key, a value or a blank.
TEST(StoreFields, TheSampleIsWrittenAsTheKeptManifestText) {
  const auto kept = store_test::get_file(kData / "sample-folder.qvelt" / "manifest.json");
  ASSERT_TRUE(kept);
  store_test::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  store::QveltWriter writer;
  auto stats = writer.save_dir(sample_doc::sample_document(), dir.path / "s.qvelt", {});
  ASSERT_TRUE(stats) << stats.error().message();
  const auto written = store_test::get_file(dir.path / "s.qvelt" / "manifest.json");
  ASSERT_TRUE(written);
  EXPECT_EQ(std::string(written->begin(), written->end()), std::string(kept->begin(), kept->end()));
}

// Writes the packages above from the sample document when BREVANTO_WRITE_FORMAT_FIXTURES
// names a folder. Run it once when the sample document gains fields, with the store of
// the commit before a change to the stored form, and commit the packages.
TEST(StoreFields, WriteFixtures) {
  const char* out = std::getenv("BREVANTO_WRITE_FORMAT_FIXTURES");
  if (out == nullptr) GTEST_SKIP() << "BREVANTO_WRITE_FORMAT_FIXTURES not set";
  const Document doc = sample_doc::sample_document();
  auto bytes = save_to_bytes(doc, {});
  ASSERT_TRUE(bytes) << bytes.error().message();
  store_test::put_file(fs::path(out) / "sample.qvelt", *bytes);
  store::QveltWriter writer;
  auto stats = writer.save_dir(doc, fs::path(out) / "sample-folder.qvelt", {});
  ASSERT_TRUE(stats) << stats.error().message();
}

}  // namespace store_fields_test
}  // namespace brevanto
