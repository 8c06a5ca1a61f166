// The theme tokens; see interface/kit/theme/tokens.hpp.
#pragma once

#include "interface/kit/theme/tokens.hpp"
