// Writing and reading the stored form of fills. Fill's serialize/deserialize members are
// declared in doc/model/fill.hpp without the JSON module and defined in fill.cpp; this
// header completes what calling them needs.
#pragma once

#include "base/record.hpp"
#include "doc/model/fill.hpp"
