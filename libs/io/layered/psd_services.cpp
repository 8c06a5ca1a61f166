#include "io/layered/psd_services.hpp"

#include <mutex>

namespace brevanto::io::psd_services {

namespace {
std::mutex g_services_mutex;
Services g_services;
}  // namespace

void install(const Services& services) {
  std::lock_guard lock(g_services_mutex);
  g_services = services;
}

Services installed() {
  std::lock_guard lock(g_services_mutex);
  return g_services;
}

}  // namespace brevanto::io::psd_services
