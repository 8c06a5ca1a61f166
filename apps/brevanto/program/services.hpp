// The program's composition root: every service the libraries need from above them is
// built here, once, and handed to the object that uses it. Nothing else in the program
// installs a service.
//
// The services report lists each one with the subsystem that fills it and whether this
// build has it; the start-up test fails when a required one is empty, and the program
// logs the absent ones when it starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/session/host_services.hpp"
#include "interface/core/seams.hpp"
#include "shell/startup/run.hpp"

namespace brevanto {
class CmykEngine;
}

namespace brevanto::program {

struct ProgramServices {
  // The colour model's CMYK conversions through the colour-management engine.
  const CmykEngine* cmyk_engine = nullptr;
  // What the desktop does for the engine (the file manager).
  HostServices engine_host;
  // The interface features joining the application object.
  interface::Seams features;
};

// The services of this build.
ProgramServices build_services();

// One service: its plain-words name, the subsystem that fills it, whether the program
// cannot run as built without it, and whether it is there.
struct ServiceState {
  std::string name;
  std::string filled_by;
  bool required = false;
  bool present = false;
};
std::vector<ServiceState> service_report(const ProgramServices& services);

// "<name> — <filled by>" for every absent service of the report, in its order.
std::vector<std::string> absent_services(const std::vector<ServiceState>& report);

// Registers the services that must be process-wide (the CMYK engine: colour conversions
// run deep inside pixel code, on any thread, with no object to hand it to) and answers
// what the start-up sequence takes: the application factory and the absent services.
startup::StartupServices wire(ProgramServices services);

}  // namespace brevanto::program
