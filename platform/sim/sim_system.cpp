#include "platform/sim/sim_system.h"

// SimSystem is complete in its header; this unit keeps it part of the simulated machine's
// library so that a change to its header is compiled there too.
