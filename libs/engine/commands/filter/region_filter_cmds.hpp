// Filter › Render › Clouds and Difference Clouds, Filter › Blur › Average and Image ›
// Adjustments › Equalize (filter/region_filter_cmds.cpp). Their rows are part of the
// edit-menu table of module extra_cmds (commands/families.cpp puts them in its order).
#pragma once

#include <cstdint>
#include <vector>

namespace brevanto {

struct CommandSpec;

namespace extra_cmds {

// The rows of these commands.
std::vector<CommandSpec> region_filter_rows();

// The cloud pattern's value (0: foreground, 1: background) at document pixel (x, y).
float cloud_value(std::uint32_t seed, float scale, std::int32_t x, std::int32_t y);

}  // namespace extra_cmds
}  // namespace brevanto
