// The theme tokens; see interface/theme/tokens.hpp.
#pragma once

#include "interface/theme/tokens.hpp"
