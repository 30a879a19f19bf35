#include "platform/host/libraries/pulse_library.h"

namespace rumo::platform {
namespace {

// libpulse logs to stderr by default, for example when it cannot find a home directory. Its
// own log functions (of its common part, not its public interface) send that nowhere where
// they are there; what matters the program says itself.
void quietenPulse(SharedLibrary& library) {
    struct Target;
    Target* (*parseTarget)(const char*) = nullptr;
    void (*setTarget)(Target*) = nullptr;
    void (*freeTarget)(Target*) = nullptr;
    if (!library.resolve(parseTarget, "pa_log_parse_target") ||
        !library.resolve(setTarget, "pa_log_set_target") ||
        !library.resolve(freeTarget, "pa_log_target_free")) {
        return;
    }
    if (Target* nowhere = parseTarget("null")) {
        setTarget(nowhere);
        freeTarget(nowhere);
    }
}

}  // namespace

const PulseLibrary& pulseLibrary() {
    static PulseLibrary api;
    static const bool quiet = (quietenPulse(api.library), true);
    (void)quiet;
    return api;
}

}  // namespace rumo::platform
