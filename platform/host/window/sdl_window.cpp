#include "platform/host/window/sdl_window.h"

#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <future>
#include <vector>

#include "platform/common/typed_text.h"
#include "platform/display/palette.h"
#include "platform/host/libraries/sdl2_library.h"
#include "platform/host/window/font_files.h"
#include "platform/host/window/png_file.h"
#include "platform/host/window/video_drivers.h"
#include "platform/host/window/window_keys.h"
#include "platform/host/window/window_layout.h"
#include "platform/host/window/x11_connection.h"

namespace rumo::platform {

// The window's own SDL state, on the library the process opens once (a live play's sound
// through SDL uses it too).
struct SdlWindow::Sdl {
    const Sdl2Library& api = sdl2Library();
    SDL_Window* window = nullptr;
    Uint32 wakeEvent = 0;
    // On X11: the connection the window's thread waits on, with `wakeFd` (an eventfd) that the
    // program's thread writes to wake it. On other drivers the program's thread posts `wakeEvent`.
    std::unique_ptr<X11Connection> x11;
    int wakeFd = -1;
    ~Sdl() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

std::unique_ptr<SdlWindow> SdlWindow::open(const WindowOptions& options, WindowEvents events,
                                           std::string& error) {
    std::unique_ptr<SdlWindow> window(new SdlWindow(options, std::move(events)));
    window->font_ = loadMachineFont(options.fonts, error);
    if (!window->font_) return nullptr;
    window->raster_ = std::make_unique<ScreenRaster>(*window->font_);

    // The thread reports how the opening went through a promise, whose shared state lives
    // as long as either side needs it.
    std::promise<std::string> opened;
    std::future<std::string> openResult = opened.get_future();
    // The window's thread takes no signal: they are the program's thread's to handle, and a
    // thread started before the program's handling is set up would otherwise receive them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    window->thread_ =
        std::thread([w = window.get(), opened = std::move(opened)]() mutable { w->run(opened); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    const std::string openError = openResult.get();
    if (!openError.empty()) {
        window->thread_.join();
        error = openError;
        return nullptr;
    }
    return window;
}

SdlWindow::SdlWindow(const WindowOptions& options, WindowEvents events)
    : options_(options), events_(std::move(events)) {}

SdlWindow::~SdlWindow() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    lostDisplayWait_.notify_all();
    wakeWindow();
    if (thread_.joinable()) thread_.join();
    delete sdl_;
}

void SdlWindow::show(const TextMemory& memory, const RasterFrame& frame) {
    {
        std::lock_guard lock(mutex_);
        pending_ = memory;
        pendingFrame_ = frame;
        frameWaiting_ = true;
    }
    wakeWindow();
}

void SdlWindow::setTitle(const std::string& utf8Title) {
    {
        std::lock_guard lock(mutex_);
        if (pendingTitle_ == utf8Title) return;
        pendingTitle_ = utf8Title;
        titleWaiting_ = true;
    }
    wakeWindow();
}

void SdlWindow::wakeWindow() {
    int wakeFd = -1;
    {
        std::lock_guard lock(mutex_);
        if (wakePosted_ || displayLost_ || sdl_ == nullptr || sdl_->window == nullptr) return;
        wakePosted_ = true;
        if (sdl_->x11) wakeFd = sdl_->wakeFd;
    }
    if (wakeFd >= 0) {
        const std::uint64_t one = 1;
        // A full counter already wakes the thread: a failed write loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
        return;
    }
    SDL_Event event{};
    event.type = sdl_->wakeEvent;
    sdl_->api.pushEvent(&event);
}

bool SdlWindow::waitForActivity(int timeoutMs) {
    Sdl& sdl = *sdl_;
    if (!sdl.x11) return sdl.api.waitEventTimeout(nullptr, timeoutMs) != 0;
    pollfd waited[2] = {{sdl.x11->fd(), POLLIN, 0}, {sdl.wakeFd, POLLIN, 0}};
    const int ready = ::poll(waited, 2, timeoutMs);
    if ((waited[1].revents & POLLIN) != 0) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t read = ::read(sdl.wakeFd, &count, sizeof count);
    }
    return ready != 0;
}

void SdlWindow::displayWentAway() {
    {
        std::lock_guard lock(mutex_);
        displayLost_ = true;
    }
    std::fprintf(stderr, "rumo: the window's display went away%s\n",
                 options_.snapshotPath.empty() ? "" : "; no snapshot is written");
    if (events_.closed) events_.closed();
}

bool SdlWindow::openOnThread(std::string& error) {
    auto* sdl = new Sdl;
    {
        std::lock_guard lock(mutex_);
        sdl_ = sdl;
    }
    const Sdl2Library& api = sdl->api;
    if (!api.ready) {
        error = "--window needs SDL2 (libSDL2-2.0.so.0): " + api.library.error();
        return false;
    }
    api.setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    api.setHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's surface is the display's own framebuffer (on X11, shared memory): no GPU
    // renderer in between, which would also make SDL create the window a second time.
    api.setHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only the drivers of the displays the environment names are tried, and one that shows
    // nothing is refused unless asked for: see video_drivers.h.
    const VideoEnvironment environment = videoEnvironment();
    const VideoDriverChoice choice = chooseVideoDrivers(environment);
    if (!choice.error.empty()) {
        error = choice.error;
        return false;
    }
    if (!choice.drivers.empty()) api.setHint(SDL_HINT_VIDEODRIVER, choice.drivers.c_str());
    if (api.initSubSystem(SDL_INIT_VIDEO) != 0) {
        error = displayDidNotAnswer(environment) + " (" + api.getError() + ")";
        return false;
    }
    const char* driver = api.getCurrentVideoDriver();
    if (driver == nullptr || showsNothingUnasked(environment, driver)) {
        api.quitSubSystem(SDL_INIT_VIDEO);
        error = displayDidNotAnswer(environment);
        return false;
    }
    const int scale = std::max(1, options_.scale);
    const int height = kMaxScreenRows * kCellHeightDots;
    SDL_Window* window = api.createWindow("rumo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          kScreenWidthDots * scale, height * scale,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + api.getError();
        api.quitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    api.startTextInput();
    sdl->wakeEvent = api.registerEvents(1);
    // On X11 the window's thread alone talks to the server (see x11_connection.h); a lost
    // connection is noted here and acted on by the thread's loop, outside Xlib's call.
    sdl->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (sdl->wakeFd >= 0) {
        sdl->x11 = X11Connection::attach(window, [this] {
            std::lock_guard lock(mutex_);
            connectionLost_ = true;
        });
    }
    std::lock_guard lock(mutex_);
    sdl->window = window;
    return true;
}

void SdlWindow::closeOnThread() {
    Sdl& sdl = *sdl_;
    redraw(false);
    if (!options_.snapshotPath.empty()) writeSnapshot();
    SDL_Window* window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = sdl.window;
        sdl.window = nullptr;  // no more wake events are posted
    }
    sdl.api.destroyWindow(window);
    sdl.api.quitSubSystem(SDL_INIT_VIDEO);
}

void SdlWindow::redraw(bool everything) {
    TextMemory memory;
    RasterFrame frame;
    bool fresh = false;
    {
        std::lock_guard lock(mutex_);
        fresh = frameWaiting_;
        frameWaiting_ = false;
        memory = pending_;
        frame = pendingFrame_;
    }
    if (!fresh && !everything) return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    frame.blinkOn = blinkPhaseOverride_.value_or((now / kBlinkHalfPeriod) % 2 == 0);
    const std::optional<ChangedRows> changed = raster_->draw(memory, frame);
    if (everything) {
        blit(0, raster_->height() / kCellHeightDots - 1, true);
    } else if (changed) {
        blit(changed->first, changed->last, false);
    }
}

void SdlWindow::blit(int firstRow, int lastRow, bool wholeWindow) {
    Sdl& sdl = *sdl_;
    // The surface is the window's own and changes with its size: ask for it each time.
    SDL_Surface* surface = sdl.api.getWindowSurface(sdl.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    const int height = raster_->height();
    const ScreenPlacement placement = placeScreen(surface->w, surface->h, kScreenWidthDots, height);
    const int scale = placement.scale;
    const int left = placement.left;
    const int top = placement.top;
    std::array<Uint32, kPaletteSize> colours{};
    for (std::size_t index = 0; index < colours.size(); ++index) {
        const Rgb& rgb = kPalette[index];
        colours[index] = sdl.api.mapRgb(surface->format, rgb.red, rgb.green, rgb.blue);
    }
    if (SDL_MUSTLOCK(surface) && sdl.api.lockSurface(surface) != 0) return;
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    if (wholeWindow) {
        for (int y = 0; y < surface->h; ++y) {
            auto* row =
                reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(y) * surface->pitch);
            std::fill(row, row + surface->w, colours[kBlackIndex]);
        }
    }
    const std::vector<PaletteIndex>& dots = raster_->dots();
    const int firstDot = firstRow * kCellHeightDots;
    const int endDot = std::min(height, (lastRow + 1) * kCellHeightDots);
    for (int y = firstDot; y < endDot; ++y) {
        const PaletteIndex* source =
            dots.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidthDots;
        for (int repeat = 0; repeat < scale; ++repeat) {
            const int windowY = top + y * scale + repeat;
            if (windowY >= surface->h) break;
            auto* out = reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(windowY) *
                                                             surface->pitch) +
                        left;
            const int columns = std::min(kScreenWidthDots, (surface->w - left) / scale);
            for (int x = 0; x < columns; ++x) {
                const Uint32 value = colours[source[x]];
                for (int i = 0; i < scale; ++i) *out++ = value;
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) sdl.api.unlockSurface(surface);
    // Only the rows drawn go to the display, and only what of them lies within the window: a
    // rectangle reaching outside it makes X11's shared-memory path ask for an image of a
    // negative size, which the server refuses.
    WindowRect drawn{0, 0, surface->w, surface->h};
    if (!wholeWindow) {
        drawn = clipToWindow(
            {left, top + firstDot * scale, kScreenWidthDots * scale, (endDot - firstDot) * scale},
            surface->w, surface->h);
    }
    if (drawn.empty()) return;
    const SDL_Rect rect{drawn.x, drawn.y, drawn.width, drawn.height};
    sdl.api.updateWindowSurfaceRects(sdl.window, &rect, 1);
}

void SdlWindow::writeSnapshot() {
    Sdl& sdl = *sdl_;
    // The picture is read back from the window's surface: what the window shows, scale and
    // margins included. The blink phase is fixed for it, so that the picture is the same at
    // any moment.
    blinkPhaseOverride_ = true;
    {
        std::lock_guard lock(mutex_);
        frameWaiting_ = true;
    }
    redraw(true);
    SDL_Surface* surface = sdl.api.getWindowSurface(sdl.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        std::fprintf(stderr, "rumo: cannot read the window back\n");
        return;
    }
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(surface->w) *
                                       static_cast<std::size_t>(surface->h));
    if (SDL_MUSTLOCK(surface) && sdl.api.lockSurface(surface) != 0) return;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                            static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            Uint8 r = 0, g = 0, b = 0;
            sdl.api.getRgb(row[x], surface->format, &r, &g, &b);
            picture[static_cast<std::size_t>(y * surface->w + x)] =
                static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
        }
    }
    if (SDL_MUSTLOCK(surface)) sdl.api.unlockSurface(surface);
    std::string error;
    if (!writePng(options_.snapshotPath, surface->w, surface->h, picture, error)) {
        std::fprintf(stderr, "rumo: %s\n", error.c_str());
    }
}

void SdlWindow::run(std::promise<std::string>& opened) {
    std::string error;
    const bool ok = openOnThread(error);
    opened.set_value(ok ? std::string() : error);
    if (!ok) return;

    // Each turn takes every event SDL has, then draws what changed, and sleeps only when a
    // turn found nothing to do: what SDL read from the display while drawing is taken first.
    bool drawAll = true;
    for (;;) {
        SDL_Event event{};
        bool busy = false;
        while (sdl_->api.pollEvent(&event) != 0) {
            busy = true;
            if (event.type == SDL_WINDOWEVENT &&
                (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                drawAll = true;
            }
            handle(&event);
        }
        bool blinking = false;
        bool lost = false;
        std::string title;
        {
            std::lock_guard lock(mutex_);
            if (quit_) break;
            lost = connectionLost_;
            wakePosted_ = false;
            if (titleWaiting_) title = pendingTitle_;
            titleWaiting_ = false;
            busy = busy || frameWaiting_ || drawAll || !title.empty();
            blinking = anythingBlinks(pending_, pendingFrame_);
        }
        if (lost) {
            endWithoutDisplay();
            return;
        }
        if (!title.empty()) sdl_->api.setWindowTitle(sdl_->window, title.c_str());
        if (busy) {
            redraw(drawAll);
            drawAll = false;
            continue;
        }
        // Without blinking cells the window sleeps until an event or a frame comes.
        int timeoutMs = -1;
        if (blinking) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const auto intoPhase = now % kBlinkHalfPeriod;
            timeoutMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             kBlinkHalfPeriod - intoPhase)
                                             .count()) +
                        1;
        }
        if (!waitForActivity(timeoutMs) && blinking) {
            // The blink phase turned: the blinking cells look different now.
            std::lock_guard lock(mutex_);
            frameWaiting_ = true;
        }
    }
    closeOnThread();
}

void SdlWindow::endWithoutDisplay() {
    // Nothing more is asked of SDL: its every call would go to the dead connection. The
    // program is asked to end as at a hang-up, and the thread waits for the window's end.
    displayWentAway();
    std::unique_lock lock(mutex_);
    lostDisplayWait_.wait(lock, [this] { return quit_; });
}

void SdlWindow::handle(const void* rawEvent) {
    const SDL_Event& event = *static_cast<const SDL_Event*>(rawEvent);
    std::vector<KeyPress> keys;
    switch (event.type) {
        case SDL_QUIT:
            if (events_.closed) events_.closed();
            return;
        case SDL_KEYDOWN: {
            const std::optional<KeyPress> key =
                windowKeyPress(event.key.keysym.sym, event.key.keysym.mod);
            if (!key) return;
            keys.push_back(*key);
            break;
        }
        case SDL_TEXTINPUT:
            // Text typed with CTRL or ALT held came as a key press already.
            if ((sdl_->api.getModState() & (KMOD_CTRL | KMOD_ALT)) != 0) return;
            keys = typedTextKeyPresses(event.text.text);
            break;
        default:
            return;
    }
    if (keys.empty()) return;
    for (const KeyPress& key : keys) events_.press(key);
    if (events_.wake) events_.wake();
}

}  // namespace rumo::platform
