#include <gtest/gtest.h>

#include "interface/i18n/catalog.hpp"

namespace brevanto {
namespace i18n_lang_test {

TEST(I18nLang, EnglishIsTheDefaultAndAnswersWithTheSource) {
  EXPECT_EQ(i18n::CURRENT.code(), "en");
  EXPECT_EQ(i18n::t("Save"), "Save");
  EXPECT_EQ(i18n::trn(i18n::CURRENT, 1, "{n} item", "{n} items"), "1 item");
}

}  // namespace i18n_lang_test
}  // namespace brevanto
