#include "build_settings.hpp"

// The one file that differs between the programs of one build tree: the
// shipped program's copy is compiled with the service's real origin, the
// copy of the programs that talk to the loopback stand-in with the stand-in's.
namespace velaro::build {

const char service_base_address[] = VELARO_SERVICE_BASE_ADDRESS;

}  // namespace velaro::build
