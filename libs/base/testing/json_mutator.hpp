// Mutations of JSON text for the deterministic mutation tests of JSON readers: any byte or a
// structural byte replaced or inserted, short ranges deleted or copied elsewhere, the text
// cut short, or a range replaced by one of the caller's snippets (fragments that steer the
// mutations towards the reader's decisions). The generator is std::mt19937_64, which the
// standard specifies fully, so a seed gives the same cases everywhere.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <string_view>

namespace brevanto::testing {

class JsonMutator {
 public:
  JsonMutator(std::uint64_t seed, std::span<const std::string_view> snippets)
      : rng_(seed), snippets_(snippets) {}

  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }

  void mutate(std::string& s) {
    static constexpr std::string_view kStructural = "{}[]\":,0123456789-.eE\\ntfu \n";
    const std::size_t pos = below(s.size() + 1);
    switch (below(7)) {
      case 0:  // any byte replaced by any byte
        if (!s.empty()) s[below(s.size())] = static_cast<char>(below(256));
        break;
      case 1:  // a byte replaced by a structural one
        if (!s.empty()) s[below(s.size())] = kStructural[below(kStructural.size())];
        break;
      case 2:  // a structural byte inserted
        s.insert(pos, 1, kStructural[below(kStructural.size())]);
        break;
      case 3:  // a short range deleted
        if (pos < s.size()) s.erase(pos, 1 + below(8));
        break;
      case 4: {  // a range copied elsewhere
        if (s.empty()) break;
        const std::size_t from = below(s.size());
        const std::string piece = s.substr(from, 1 + below(32));
        s.insert(below(s.size() + 1), piece);
        break;
      }
      case 5:  // cut short
        s.resize(pos);
        break;
      default: {  // a range replaced by a snippet
        if (snippets_.empty()) break;
        const std::string_view snip = snippets_[below(snippets_.size())];
        if (pos < s.size()) s.erase(pos, below(6));
        s.insert(std::min(pos, s.size()), snip);
        break;
      }
    }
  }

 private:
  std::mt19937_64 rng_;
  std::span<const std::string_view> snippets_;
};

}  // namespace brevanto::testing
