#include "io/layered/psd_services.hpp"

#include "io/pattern_map.hpp"
#include "io/psd/text_import.hpp"
#include "io/psd/tiff_layers.hpp"

namespace brevanto::io::psd_services {

namespace {
void prepare_text(ImportResult& result) { text_import::prepare(result.document); }

// The services of this build: the PSD mapping fills the entries it has built.
constexpr Services kBuilt{
    .prepare_text = prepare_text,
    .map_layered_page = tiff_layers::map_layered_page,
    .layered_tiff_parts = tiff_layers::layered_tiff_parts,
    .read_pat = pattern_map::read_pat,
    .write_pat = pattern_map::write_pat,
};
}  // namespace

const Services& services() { return StandIn<Services, ServicesTag>::get(kBuilt); }

}  // namespace brevanto::io::psd_services
