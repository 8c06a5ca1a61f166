// Random edits of stored texts, shared by the tests of the document annexes' readers.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace brevanto::annex_testing {

// One to three random edits of a text: a character replaced by one of `alphabet`, a run
// of up to six characters erased, or one inserted.
inline std::string mutate(std::string t, std::mt19937_64& rng, std::string_view alphabet) {
  const int edits = 1 + static_cast<int>(rng() % 3);
  for (int e = 0; e < edits && !t.empty(); ++e) {
    const std::size_t at = rng() % t.size();
    switch (rng() % 3) {
      case 0: t[at] = alphabet[rng() % alphabet.size()]; break;
      case 1: t.erase(at, 1 + rng() % 6); break;
      default: t.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
    }
  }
  return t;
}

// The characters that make mutated JSON interesting: digits, signs, structure, literals.
inline constexpr std::string_view kJsonAlphabet = "0123456789-.eE{}[]\",: nulltruefals";

}  // namespace brevanto::annex_testing
