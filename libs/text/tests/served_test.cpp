// The served-fonts registry: empty by default, requests of registered families only,
// script fallbacks requested once per script of a text, and the script tags of characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/served/served.hpp"

namespace brevanto::text::served {
namespace served_test {

// Each test starts from the registry's initial state and leaves it so.
class ServedFonts : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // Assigning a fresh State through with_state clears families, fallbacks, requests and the
  // generation together. The registry outlives a single test, so a family left behind would change
  // what the next test sees.
  static void reset() {
    with_state([](State& s) { s = State{}; });
  }
  // Copies the list inside the callback, so the assertions compare a copy and never touch the
  // state outside with_state.
  static std::vector<std::string> requested() {
    std::vector<std::string> out;
    with_state([&](State& s) { out = s.requested_families; });
    return out;
  }
};

TEST_F(ServedFonts, EmptyRegistryChangesNothing) {
  EXPECT_EQ(generation(), 0u);
  EXPECT_TRUE(families().empty());
  EXPECT_TRUE(script_fallback_families().empty());
  request("Noto Sans");
  request_for_text("สวัสดี 中文");
  EXPECT_TRUE(requested().empty());
  EXPECT_EQ(generation(), 0u);
}

TEST_F(ServedFonts, RequestsRegisteredFamiliesOnce) {
  // The state is written directly, which fixes the generation at a known number that the requests
  // below can be checked against.
  with_state([](State& s) {
    s.registered_families = {"Served Sans", "Served Serif"};
    s.generation = 7;
  });
  request("Served Serif");
  request("Served Serif");
  request("served sans");  // letter case counts
  request("Unknown");
  request("Served Sans");
  // Requests keep the order in which they were first made, while families() keeps the order of
  // registration.
  EXPECT_EQ(requested(), (std::vector<std::string>{"Served Serif", "Served Sans"}));
  EXPECT_EQ(families(), (std::vector<std::string>{"Served Sans", "Served Serif"}));
  EXPECT_EQ(generation(), 7u);  // requests never change it
}

TEST_F(ServedFonts, TextRequestsEachScriptsFallbackOnce) {
  with_state([](State& s) {
    s.registered_families = {"Thai Served", "Hebrew Served", "Also Thai"};
    // Thai is listed twice, and a Thai text requests only the first entry, Thai Served. That
    // family also serves Arab, so four entries give three distinct names below.
    s.script_fallbacks = {{"Thai", "Thai Served"}, {"Hebr", "Hebrew Served"}, {"Thai", "Also Thai"},
                          {"Arab", "Thai Served"}};
  });
  EXPECT_EQ(script_fallback_families(), (std::vector<std::string>{"Thai Served", "Hebrew Served", "Also Thai"}));
  // Seven Thai letters lead to one request, and the Latin letters lead to none.
  request_for_text("ab กขคงจฉช");
  EXPECT_EQ(requested(), std::vector<std::string>{"Thai Served"});
  // Thai Served is already in the list, so only the Hebrew family is appended.
  request_for_text("שלום กข");
  EXPECT_EQ(requested(), (std::vector<std::string>{"Thai Served", "Hebrew Served"}));
}

TEST(ServedScripts, TagsOfCharacters) {
  using C = CjkScript;
  // Han characters are shared between the languages, so the first entry of the order decides their
  // tag: U'中' is Jpan here and Kore under the Korean order. Kana, Hangul and Bopomofo keep their
  // own tag under the orders tried.
  const CjkOrder japanese{C::Japanese, C::SimplifiedChinese, C::TraditionalChinese, C::Korean};
  const CjkOrder simplified{C::SimplifiedChinese, C::TraditionalChinese, C::Japanese, C::Korean};
  const CjkOrder traditional{C::TraditionalChinese, C::SimplifiedChinese, C::Japanese, C::Korean};
  const CjkOrder korean{C::Korean, C::TraditionalChinese, C::SimplifiedChinese, C::Japanese};
  const struct {
    char32_t c;
    // Refers to one of the four orders above, which therefore have to outlive the table.
    const CjkOrder& order;
    std::optional<std::string_view> tag;
  } cases[] = {
      {U'中', japanese, "Jpan"},    {U'中', simplified, "Hans"},  {U'中', traditional, "Hant"},
      {U'中', korean, "Kore"},      {U'ア', simplified, "Jpan"},  {U'ア', korean, "Jpan"},
      {U'한', japanese, "Kore"},    {U'ㄅ', japanese, "Hant"},    {0x05D0, japanese, "Hebr"},
      {0xFB1D, japanese, "Hebr"},   {0x0627, japanese, "Arab"},   {0x1EE00, japanese, "Arab"},
      {0x1EEFF, japanese, "Arab"},  {0xFEFF, japanese, "Arab"},   {0x0905, japanese, "Deva"},
      {0xA8E0, japanese, "Deva"},   {0x0E01, japanese, "Thai"},   {0x0E80, japanese, std::nullopt},
      {U'A', japanese, std::nullopt}, {0x1EF00, japanese, std::nullopt}, {0x3001, simplified, "Hans"},
  };
  // The cast prints a failing character as a hexadecimal number. Several rows sit at the edge of a
  // range, such as 0x1EEFF, which is still Arab, and 0x1EF00, which has no tag.
  for (const auto& c : cases) EXPECT_EQ(script_of(c.c, c.order), c.tag) << std::hex << std::uint32_t(c.c);
}

}  // namespace served_test
}  // namespace brevanto::text::served
