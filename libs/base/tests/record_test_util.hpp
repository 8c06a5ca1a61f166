// Helpers shared by the tests of stored record forms.
#pragma once

#include <string>
#include <string_view>

#include "base/record.hpp"

namespace brevanto::test {

// The message of reading a T from `text` (by the rules of `o`), or "(read)" when the read succeeds.
template <class T>
std::string error_of(std::string_view text, const record::ReadOptions& o = {}) {
  auto r = record::read_text<T>(text, o);
  return r ? "(read)" : r.error().message();
}

// A text and the message reading it must give.
struct ErrorCase {
  std::string_view text;
  std::string_view error;
};

}  // namespace brevanto::test
