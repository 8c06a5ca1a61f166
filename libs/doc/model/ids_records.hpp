// Writing and reading the stored forms of document and layer identifiers. DocId's and
// LayerId's serialize/deserialize members are declared in doc/model/ids.hpp without the
// JSON module and defined in ids.cpp; this header completes what calling them needs.
#pragma once

#include "base/record.hpp"
#include "doc/model/ids.hpp"
