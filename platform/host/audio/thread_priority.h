#pragma once
// The priority a thread that feeds the sound gets on Linux where the system grants it.

#include <sys/types.h>

namespace rumo::platform {

// Gives the thread `threadId` (a kernel thread id) the raised nice level that sound servers
// give their own threads, where the process may (root, CAP_SYS_NICE, or an RLIMIT_NICE that
// allows it); otherwise it stays as it is. True when it was raised.
bool raiseAudioThreadPriority(pid_t threadId);

}  // namespace rumo::platform
