/*
 * Holds the process's one opening mutex, built on first call.
 */
#include "gpu/context/x_connections.hpp"

namespace brevanto::gpu {

std::mutex& x_connection_opening() {
  static std::mutex m;
  return m;
}

}  // namespace brevanto::gpu
