// Standard Base64 (RFC 4648, section 4): the alphabet A-Z, a-z, 0-9, "+", "/", padded
// with "=" to a multiple of four characters.
//
// Decoding skips ASCII spaces, tabs, line feeds, form feeds and carriage returns anywhere.
// The other characters must number a multiple of four and are read in groups of four; the "="
// characters that end a group stand for missing bytes (a group gives 3 bytes, 2 with one
// "=", 1 with two or more), and every other character must be in the alphabet. An empty
// or all-whitespace text gives no bytes. Bits beyond the last whole byte are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brevanto::base64 {

std::string encode(std::span<const std::uint8_t> bytes);

// The number of bytes `text` decodes to, or nullopt when it is not valid. Allocates
// nothing, so a reader can judge the decoded size before it decodes.
std::optional<std::size_t> decoded_size(std::string_view text);

// The decoded bytes, or nullopt when the text is not valid.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace brevanto::base64
