#include "platform/host/host_system.h"

namespace rumo::platform {

DosVersion HostSystem::version() {
    // Late enough for everything the program opens and reads, and below 10, the first
    // version without the beeper.
    return DosVersion{.major = 5, .minor = 0};
}

}  // namespace rumo::platform
