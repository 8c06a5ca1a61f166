// Room for a duplicated artboard beside the existing boards.
#pragma once

#include <expected>

#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;

namespace artboard_cmds {

// When `copy` (a freshly inserted duplicate still lying on its source) is an artboard,
// moves it and its contents beside the existing boards, widening the canvas to reach it;
// any other layer is left alone. NoSuchLayer when no layer has the id; Failed "no room
// for a copy of artboard ..." when no place fits the coordinate range.
std::expected<void, EngineError> place_copy(Document& doc, LayerId copy);

}  // namespace artboard_cmds
}  // namespace brevanto
