#pragma once
// The window's connection to its X server, when SDL drives the window through X11. Xlib ends
// the process at once (exit(1)) when the server refuses a request or the connection is lost,
// the server gone or the window's client killed: no fade, no last tone logged. Here both
// are the program's: a refused request is told once and the window goes on; a lost connection
// is reported to the window, which ends the program in order, and Xlib's calls on the dead
// connection return instead of ending the process. The connection's descriptor lets the
// window's thread wait on it together with its own wake-up, so that no other thread ever
// talks to the X server (SDL's own wake-up would, on a connection of its own).

#include <functional>
#include <memory>

struct SDL_Window;

namespace rumo::platform {

class X11Connection {
  public:
    // For a window SDL opened on X11, with `lost` called (on the thread whose Xlib call found
    // it, once) when the connection is lost; nothing for another video driver, or where Xlib
    // cannot outlive a lost connection (before libX11 1.7). One at a time.
    static std::unique_ptr<X11Connection> attach(SDL_Window* window, std::function<void()> lost);
    // Gives Xlib its own handlers back.
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // The connection's descriptor, readable when the server has sent something (or gone).
    int fd() const { return fd_; }

  private:
    X11Connection() = default;
    friend struct X11Handlers;

    int fd_ = -1;
    std::function<void()> lost_;
};

}  // namespace rumo::platform
