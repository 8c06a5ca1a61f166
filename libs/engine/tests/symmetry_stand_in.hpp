// The painting symmetry record belongs to the symmetry commands, which are not in the
// program yet; the tests that give a document one hold this stand-in until they are.
#pragma once

#include <string>

namespace brevanto {

struct PaintingSymmetry {
  std::string axis;
};

}  // namespace brevanto
