#pragma once
// libpulse (libpulse.so.0), opened when a live play first talks to a PulseAudio server
// directly: one table of the functions the program calls, each named once; libpulse's own
// header gives them their types. Opening it also sends the library's own logging nowhere.

#include <pulse/pulseaudio.h>

#include "platform/common/shared_library.h"

namespace rumo::platform {

struct PulseLibrary {
    SharedLibrary library{"libpulse.so.0"};
    RUMO_LIBRARY_FUNCTION(mainloopNew, pa_threaded_mainloop_new);
    RUMO_LIBRARY_FUNCTION(mainloopFree, pa_threaded_mainloop_free);
    RUMO_LIBRARY_FUNCTION(mainloopStart, pa_threaded_mainloop_start);
    RUMO_LIBRARY_FUNCTION(mainloopStop, pa_threaded_mainloop_stop);
    RUMO_LIBRARY_FUNCTION(lock, pa_threaded_mainloop_lock);
    RUMO_LIBRARY_FUNCTION(unlock, pa_threaded_mainloop_unlock);
    RUMO_LIBRARY_FUNCTION(wait, pa_threaded_mainloop_wait);
    RUMO_LIBRARY_FUNCTION(signal, pa_threaded_mainloop_signal);
    RUMO_LIBRARY_FUNCTION(mainloopApi, pa_threaded_mainloop_get_api);
    RUMO_LIBRARY_FUNCTION(contextNew, pa_context_new);
    RUMO_LIBRARY_FUNCTION(contextSetStateCallback, pa_context_set_state_callback);
    RUMO_LIBRARY_FUNCTION(contextConnect, pa_context_connect);
    RUMO_LIBRARY_FUNCTION(contextGetState, pa_context_get_state);
    RUMO_LIBRARY_FUNCTION(contextGetServerInfo, pa_context_get_server_info);
    RUMO_LIBRARY_FUNCTION(contextDisconnect, pa_context_disconnect);
    RUMO_LIBRARY_FUNCTION(contextUnref, pa_context_unref);
    RUMO_LIBRARY_FUNCTION(operationUnref, pa_operation_unref);
    RUMO_LIBRARY_FUNCTION(streamNew, pa_stream_new);
    RUMO_LIBRARY_FUNCTION(streamSetStateCallback, pa_stream_set_state_callback);
    RUMO_LIBRARY_FUNCTION(streamSetWriteCallback, pa_stream_set_write_callback);
    RUMO_LIBRARY_FUNCTION(streamConnectPlayback, pa_stream_connect_playback);
    RUMO_LIBRARY_FUNCTION(streamGetState, pa_stream_get_state);
    RUMO_LIBRARY_FUNCTION(streamBeginWrite, pa_stream_begin_write);
    RUMO_LIBRARY_FUNCTION(streamCancelWrite, pa_stream_cancel_write);
    RUMO_LIBRARY_FUNCTION(streamWrite, pa_stream_write);
    RUMO_LIBRARY_FUNCTION(streamSetUnderflowCallback, pa_stream_set_underflow_callback);
    RUMO_LIBRARY_FUNCTION(streamDisconnect, pa_stream_disconnect);
    RUMO_LIBRARY_FUNCTION(streamUnref, pa_stream_unref);
    bool ready = library.complete();
};

// The process's one instance, opened on first use.
const PulseLibrary& pulseLibrary();

}  // namespace rumo::platform
