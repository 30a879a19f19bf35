#include "platform/host/window/x11_connection.h"

// The whole of SDL_syswm.h, with the X11 members of the window's information, before the
// loader's header declares only its function.
#include <SDL.h>
#include <SDL_syswm.h>

#include <atomic>
#include <cstdio>

#include "platform/host/libraries/sdl2_library.h"
#include "platform/host/libraries/x11_library.h"

namespace rumo::platform {

struct X11Handlers {
    // The connection being watched; Xlib's handlers are process-wide and take no context.
    static inline std::atomic<X11Connection*> watched{nullptr};
    static inline std::atomic<bool> lostOnce{false};
    static inline std::atomic<bool> refusalTold{false};
    static inline XErrorHandler previousErrorHandler = nullptr;
    static inline XIOErrorHandler previousIoErrorHandler = nullptr;

    // A request the server refused: a fault of the window's drawing, not worth ending the
    // program for. Told once, so that a fault repeated at every frame does not flood.
    static int requestRefused(Display*, XErrorEvent* event) {
        if (!refusalTold.exchange(true)) {
            std::fprintf(stderr,
                         "rumo: the display refused a request of the window (X error %d, "
                         "request %d.%d); the window goes on\n",
                         event->error_code, event->request_code, event->minor_code);
        }
        return 0;
    }

    // Called by the Xlib call that found the connection gone, on any thread, perhaps again by
    // later calls. Returning is safe only with the exit handler below set for the display.
    static int connectionLost(Display*) {
        X11Connection* connection = watched.load();
        if (connection != nullptr && !lostOnce.exchange(true) && connection->lost_) {
            connection->lost_();
        }
        return 0;
    }

    // Xlib's last step after a lost connection, exit(1) by default: returning instead leaves
    // the connection dead, every later call on it returning at once.
    static void connectionLostExit(Display*, void*) {}
};

std::unique_ptr<X11Connection> X11Connection::attach(SDL_Window* window,
                                                     std::function<void()> lost) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl2Library().getWindowWmInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
        return nullptr;
    }
    const X11Library& x11 = x11Library();
    if (!x11.ready || !x11.canOutliveItsDisplay) return nullptr;
    std::unique_ptr<X11Connection> connection(new X11Connection);
    connection->fd_ = x11.connectionNumber(info.info.x11.display);
    connection->lost_ = std::move(lost);
    X11Handlers::lostOnce.store(false);
    X11Handlers::watched.store(connection.get());
    x11.setIoErrorExitHandler(info.info.x11.display, &X11Handlers::connectionLostExit, nullptr);
    X11Handlers::previousErrorHandler = x11.setErrorHandler(&X11Handlers::requestRefused);
    X11Handlers::previousIoErrorHandler = x11.setIoErrorHandler(&X11Handlers::connectionLost);
    return connection;
}

X11Connection::~X11Connection() {
    X11Handlers::watched.store(nullptr);
    // A lost connection keeps these handlers: a call on it must still not end the process.
    if (X11Handlers::lostOnce.load()) return;
    const X11Library& x11 = x11Library();
    x11.setIoErrorHandler(X11Handlers::previousIoErrorHandler);
    x11.setErrorHandler(X11Handlers::previousErrorHandler);
}

}  // namespace rumo::platform
