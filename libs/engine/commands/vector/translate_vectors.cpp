/*
 * Defines translate_vectors with an empty body, so calling it changes nothing.
 */
#include "engine/commands/vector/translate_vectors.hpp"

namespace brevanto::vector_cmds {

void translate_vectors(const Document&, Layer&, std::int32_t, std::int32_t) {}

}  // namespace brevanto::vector_cmds
