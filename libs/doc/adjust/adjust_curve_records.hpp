// Writing and reading the stored form of curve points. CurvePoint's serialize/deserialize
// members are declared in doc/adjust/adjust_curve.hpp without the JSON module and defined
// in adjust_curve.cpp; this header completes what calling them needs.
#pragma once

#include "base/record.hpp"
#include "doc/adjust/adjust_curve.hpp"
