// Writing and reading the stored form of curve points. CurvePoint's serialize/deserialize
// members are declared in doc/adjust/adjust_curve.hpp without the JSON module and defined
// in adjust_curve.cpp; this header completes what calling them needs.
#pragma once

#include <string>

#include "base/record.hpp"
#include "doc/adjust/adjust_curve.hpp"

namespace brevanto::adjust {
// "CurvePoint { input: 0.25, output: 0.5 }".
void append_debug(std::string& out, const CurvePoint& p);
}  // namespace brevanto::adjust
