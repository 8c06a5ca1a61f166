#include "io/layered/psd_services.hpp"

#include "io/psd/tiff_layers.hpp"

namespace brevanto::io::psd_services {

namespace {
// The services of this build: the PSD mapping fills the entries it has built.
constexpr Services kBuilt{
    .prepare_text = nullptr,
    .map_layered_page = tiff_layers::map_layered_page,
    .layered_tiff_parts = tiff_layers::layered_tiff_parts,
    .read_pat = nullptr,
    .write_pat = nullptr,
};
}  // namespace

const Services& services() { return StandIn<Services, ServicesTag>::get(kBuilt); }

}  // namespace brevanto::io::psd_services
