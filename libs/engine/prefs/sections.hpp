// The section records of the preferences, one header per section family. Each is a plain
// record written as a JSON object of its fields in declaration order and read by the
// record reader's rules (an absent key keeps the field's default, an unknown key is
// skipped, a value of the wrong type or an unknown id refuses the whole preferences record;
// messages name the section as "struct <Type>"). Ranges, choices and colour texts are not
// checked while reading: a value of the right type is kept as it is, and the path setter
// (engine/prefs/paths.hpp) validates what is set.
//
// Each section's field list (in the family's .cpp) is its one table: the struct's member
// initialisers give the defaults, and the list gives the keys, their order, the reader, the
// writer and the metadata of the path validation (the ranges of record::Ranged keys and the
// ids of enumeration fields).
#pragma once

#include "engine/prefs/customization.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/files_export.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/performance_plugins.hpp"
#include "engine/prefs/workspace_tools.hpp"
