// The categories of the Glyphs panel's grid: which code points a named category holds
// ("Basic Latin", "Punctuation", "Numbers", "Ornaments", …). Names are compared exactly
// (case and spaces count); any other name, "Entire Font" among them, holds every code
// point. A pure function.
#pragma once

#include <string_view>

namespace brevanto::text::glyphs {

bool in_category(char32_t c, std::string_view category);

}  // namespace brevanto::text::glyphs
