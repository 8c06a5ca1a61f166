#include "io/layered/psd_services.hpp"

namespace brevanto::io::psd_services {

namespace {
// The services of this build: the PSD library fills its entries here when it lands.
constexpr Services kBuilt{
    .prepare_text = nullptr,
    .map_layered_page = nullptr,
    .layered_tiff_parts = nullptr,
    .read_pat = nullptr,
    .write_pat = nullptr,
};
}  // namespace

const Services& services() { return StandIn<Services, ServicesTag>::get(kBuilt); }

}  // namespace brevanto::io::psd_services
