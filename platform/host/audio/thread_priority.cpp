#include "platform/host/audio/thread_priority.h"

#include <sys/resource.h>

namespace rumo::platform {

namespace {

// PulseAudio's own threads run at this nice level. A real-time class is not asked for: the
// audio thread may wait, yielding, for a tick the program's thread is running, and a
// real-time waiter would keep a program thread on its processor from ever finishing it.
constexpr long kAudioNiceLevel = -11;

}  // namespace

bool raiseAudioThreadPriority(pid_t threadId) {
    if (threadId <= 0) return false;
    // An unprivileged process may go down to 20 - RLIMIT_NICE; a privileged one (root,
    // CAP_SYS_NICE) all the way. Where the limit allows part of the way, that part is taken.
    long level = kAudioNiceLevel;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        const long allowed = 20 - static_cast<long>(limit.rlim_cur);
        if (allowed > level && allowed < 0) level = allowed;
    }
    return setpriority(PRIO_PROCESS, static_cast<id_t>(threadId), static_cast<int>(level)) == 0;
}

}  // namespace rumo::platform
