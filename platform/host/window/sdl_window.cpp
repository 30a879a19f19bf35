#include "platform/host/window/sdl_window.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <span>
#include <vector>

#include "platform/common/key_presses.h"
#include "platform/common/shared_library.h"
#include "platform/host/terminal/terminal_input.h"
#include "platform/host/window/png_file.h"

namespace rumo::platform {

// SDL2's video and event functions, from the library a live play opens for its sound too.
struct SdlWindow::Sdl {
    SharedLibrary library{"libSDL2-2.0.so.0"};
    decltype(&::SDL_SetHint) setHint = nullptr;
    decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&::SDL_GetError) getError = nullptr;
    decltype(&::SDL_CreateWindow) createWindow = nullptr;
    decltype(&::SDL_DestroyWindow) destroyWindow = nullptr;
    decltype(&::SDL_SetWindowTitle) setWindowTitle = nullptr;
    decltype(&::SDL_GetWindowSurface) getWindowSurface = nullptr;
    decltype(&::SDL_UpdateWindowSurfaceRects) updateWindowSurfaceRects = nullptr;
    decltype(&::SDL_LockSurface) lockSurface = nullptr;
    decltype(&::SDL_UnlockSurface) unlockSurface = nullptr;
    decltype(&::SDL_MapRGB) mapRgb = nullptr;
    decltype(&::SDL_GetRGB) getRgb = nullptr;
    decltype(&::SDL_WaitEventTimeout) waitEventTimeout = nullptr;
    decltype(&::SDL_PollEvent) pollEvent = nullptr;
    decltype(&::SDL_PushEvent) pushEvent = nullptr;
    decltype(&::SDL_RegisterEvents) registerEvents = nullptr;
    decltype(&::SDL_GetModState) getModState = nullptr;
    decltype(&::SDL_StartTextInput) startTextInput = nullptr;
    bool ready = library.resolve(setHint, "SDL_SetHint") &&
                 library.resolve(initSubSystem, "SDL_InitSubSystem") &&
                 library.resolve(quitSubSystem, "SDL_QuitSubSystem") &&
                 library.resolve(getError, "SDL_GetError") &&
                 library.resolve(createWindow, "SDL_CreateWindow") &&
                 library.resolve(destroyWindow, "SDL_DestroyWindow") &&
                 library.resolve(setWindowTitle, "SDL_SetWindowTitle") &&
                 library.resolve(getWindowSurface, "SDL_GetWindowSurface") &&
                 library.resolve(updateWindowSurfaceRects, "SDL_UpdateWindowSurfaceRects") &&
                 library.resolve(lockSurface, "SDL_LockSurface") &&
                 library.resolve(unlockSurface, "SDL_UnlockSurface") &&
                 library.resolve(mapRgb, "SDL_MapRGB") && library.resolve(getRgb, "SDL_GetRGB") &&
                 library.resolve(waitEventTimeout, "SDL_WaitEventTimeout") &&
                 library.resolve(pollEvent, "SDL_PollEvent") &&
                 library.resolve(pushEvent, "SDL_PushEvent") &&
                 library.resolve(registerEvents, "SDL_RegisterEvents") &&
                 library.resolve(getModState, "SDL_GetModState") &&
                 library.resolve(startTextInput, "SDL_StartTextInput");

    SDL_Window* window = nullptr;
    Uint32 wakeEvent = 0;
};

namespace {

// Characters with the blink attribute, and the cursor, change every half period.
constexpr auto kBlinkHalfPeriod = std::chrono::milliseconds(500);

// The window's keys by the names the machine's key table knows; printable characters come as
// typed text instead.
// clang-format off
struct WindowKey {
    SDL_Keycode key;
    std::string_view name;
};
constexpr WindowKey kWindowKeys[] = {
    {SDLK_UP, "up"},           {SDLK_DOWN, "down"},         {SDLK_LEFT, "left"},
    {SDLK_RIGHT, "right"},     {SDLK_ESCAPE, "esc"},        {SDLK_RETURN, "enter"},
    {SDLK_KP_ENTER, "enter"},  {SDLK_TAB, "tab"},           {SDLK_BACKSPACE, "bs"},
    {SDLK_INSERT, "ins"},      {SDLK_DELETE, "del"},        {SDLK_HOME, "home"},
    {SDLK_END, "help"},        {SDLK_PAGEUP, "rolldown"},   {SDLK_PAGEDOWN, "rollup"},
    {SDLK_F1, "f1"},           {SDLK_F2, "f2"},             {SDLK_F3, "f3"},
    {SDLK_F4, "f4"},           {SDLK_F5, "f5"},             {SDLK_F6, "f6"},
    {SDLK_F7, "f7"},           {SDLK_F8, "f8"},             {SDLK_F9, "f9"},
    {SDLK_F10, "f10"},         {SDLK_F11, "copy"},          {SDLK_F12, "stop"},
    {SDLK_PAUSE, "stop"},
};
// clang-format on

// The name of a key press in the window, or nothing for keys that arrive as typed text.
std::optional<std::string> windowKeyName(SDL_Keycode key, Uint16 modifiers) {
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    std::string prefix;
    if (shift) prefix += "shift-";
    if (alt) prefix += "grph-";
    for (const WindowKey& entry : kWindowKeys) {
        if (entry.key == key) return (ctrl ? "ctrl-" : "") + prefix + std::string(entry.name);
    }
    if (ctrl && key == SDLK_BACKSLASH) return "stop";
    if ((ctrl || alt) && key >= SDLK_a && key <= SDLK_z) {
        return std::string(ctrl ? "ctrl-" : "") + (alt ? "grph-" : "") + static_cast<char>(key);
    }
    return std::nullopt;
}

bool anyBlinking(const TextMemory& memory, const RasterFrame& frame) {
    if (frame.cursorShown) return true;
    for (int i = 0; i < frame.lines * kScreenColumns; ++i) {
        const std::uint8_t attribute = memory[static_cast<std::size_t>(i)].attribute;
        constexpr std::uint8_t kShownBlinking = attribute_bit::kVisible | attribute_bit::kBlink;
        if ((attribute & kShownBlinking) == kShownBlinking) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(const WindowOptions& options, WindowEvents events,
                                           std::string& error) {
    std::unique_ptr<SdlWindow> window(new SdlWindow(options, std::move(events)));
    window->font_ = MachineFont::load(options.fonts, error);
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
    {
        std::lock_guard lock(mutex_);
        if (wakePosted_ || sdl_ == nullptr || sdl_->window == nullptr) return;
        wakePosted_ = true;
    }
    SDL_Event event{};
    event.type = sdl_->wakeEvent;
    sdl_->pushEvent(&event);
}

bool SdlWindow::openOnThread(std::string& error) {
    auto* sdl = new Sdl;
    {
        std::lock_guard lock(mutex_);
        sdl_ = sdl;
    }
    if (!sdl->ready) {
        error = "--window needs SDL2 (libSDL2-2.0.so.0): " + sdl->library.error();
        return false;
    }
    sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->setHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The window's surface is the display's own framebuffer (on X11, shared memory): no GPU
    // renderer in between, which would also make SDL create the window a second time.
    sdl->setHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Without a display SDL would fall back to drivers that show nothing, and its probes
    // would write their own complaints: say so plainly instead.
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (!isSet("SDL_VIDEODRIVER") && !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
        error = "--window needs a display, and neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (sdl->initSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("--window needs a display: ") + sdl->getError();
        return false;
    }
    const int scale = std::max(1, options_.scale);
    const int height = kMaxScreenRows * kCellHeightDots;
    SDL_Window* window = sdl->createWindow("rumo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                           kScreenWidthDots * scale, height * scale,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + sdl->getError();
        sdl->quitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    sdl->startTextInput();
    sdl->wakeEvent = sdl->registerEvents(1);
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
    sdl.destroyWindow(window);
    sdl.quitSubSystem(SDL_INIT_VIDEO);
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
    SDL_Surface* surface = sdl.getWindowSurface(sdl.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) return;
    const int height = raster_->height();
    // The largest whole scale that fits, the rest of the window black around the screen.
    const int scale = std::max(1, std::min(surface->w / kScreenWidthDots, surface->h / height));
    const int left = std::max(0, (surface->w - kScreenWidthDots * scale) / 2);
    const int top = std::max(0, (surface->h - height * scale) / 2);
    std::array<Uint32, 8> colours{};
    for (std::size_t index = 0; index < colours.size(); ++index) {
        colours[index] = sdl.mapRgb(surface->format, (index & 1) != 0 ? 0xFF : 0,
                                    (index & 2) != 0 ? 0xFF : 0, (index & 4) != 0 ? 0xFF : 0);
    }
    auto mapped = [&](std::uint32_t rgb) {
        return colours[((rgb >> 23) & 1) | ((rgb >> 14) & 2) | ((rgb >> 5) & 4)];
    };
    if (SDL_MUSTLOCK(surface) && sdl.lockSurface(surface) != 0) return;
    auto* base = static_cast<std::uint8_t*>(surface->pixels);
    if (wholeWindow) {
        for (int y = 0; y < surface->h; ++y) {
            auto* row =
                reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(y) * surface->pitch);
            std::fill(row, row + surface->w, colours[0]);
        }
    }
    const std::vector<std::uint32_t>& pixels = raster_->pixels();
    const int firstDot = firstRow * kCellHeightDots;
    const int endDot = std::min(height, (lastRow + 1) * kCellHeightDots);
    for (int y = firstDot; y < endDot; ++y) {
        const std::uint32_t* source =
            pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidthDots;
        for (int repeat = 0; repeat < scale; ++repeat) {
            const int windowY = top + y * scale + repeat;
            if (windowY >= surface->h) break;
            auto* out = reinterpret_cast<Uint32*>(base + static_cast<std::ptrdiff_t>(windowY) *
                                                             surface->pitch) +
                        left;
            const int columns = std::min(kScreenWidthDots, (surface->w - left) / scale);
            for (int x = 0; x < columns; ++x) {
                const Uint32 value = mapped(source[x]);
                for (int i = 0; i < scale; ++i) *out++ = value;
            }
        }
    }
    if (SDL_MUSTLOCK(surface)) sdl.unlockSurface(surface);
    // Only the rows drawn go to the display.
    SDL_Rect rect{0, 0, surface->w, surface->h};
    if (!wholeWindow) {
        rect = SDL_Rect{left, top + firstDot * scale, kScreenWidthDots * scale,
                        (endDot - firstDot) * scale};
    }
    sdl.updateWindowSurfaceRects(sdl.window, &rect, 1);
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
    SDL_Surface* surface = sdl.getWindowSurface(sdl.window);
    if (surface == nullptr || surface->format->BytesPerPixel != 4) {
        std::fprintf(stderr, "rumo: cannot read the window back\n");
        return;
    }
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(surface->w) *
                                       static_cast<std::size_t>(surface->h));
    if (SDL_MUSTLOCK(surface) && sdl.lockSurface(surface) != 0) return;
    for (int y = 0; y < surface->h; ++y) {
        const auto* row =
            reinterpret_cast<const Uint32*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                            static_cast<std::ptrdiff_t>(y) * surface->pitch);
        for (int x = 0; x < surface->w; ++x) {
            Uint8 r = 0, g = 0, b = 0;
            sdl.getRgb(row[x], surface->format, &r, &g, &b);
            picture[static_cast<std::size_t>(y * surface->w + x)] =
                static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
        }
    }
    if (SDL_MUSTLOCK(surface)) sdl.unlockSurface(surface);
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

    redraw(true);
    for (;;) {
        bool blinking = false;
        {
            std::lock_guard lock(mutex_);
            if (quit_) break;
            blinking = anyBlinking(pending_, pendingFrame_);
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
        SDL_Event event{};
        bool redrawAll = false;
        if (sdl_->waitEventTimeout(&event, timeoutMs) != 0) {
            do {
                if (event.type == SDL_WINDOWEVENT &&
                    (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
                    redrawAll = true;
                }
                handle(&event);
            } while (sdl_->pollEvent(&event) != 0);
        } else if (blinking) {
            // The blink phase turned: the blinking cells look different now.
            std::lock_guard lock(mutex_);
            frameWaiting_ = true;
        }
        std::string title;
        {
            std::lock_guard lock(mutex_);
            wakePosted_ = false;
            if (titleWaiting_) title = pendingTitle_;
            titleWaiting_ = false;
        }
        if (!title.empty()) sdl_->setWindowTitle(sdl_->window, title.c_str());
        redraw(redrawAll);
    }
    closeOnThread();
}

void SdlWindow::handle(const void* rawEvent) {
    const SDL_Event& event = *static_cast<const SDL_Event*>(rawEvent);
    std::vector<KeyPress> keys;
    switch (event.type) {
        case SDL_QUIT:
            if (events_.closed) events_.closed();
            return;
        case SDL_KEYDOWN: {
            const std::optional<std::string> name =
                windowKeyName(event.key.keysym.sym, event.key.keysym.mod);
            if (!name) return;
            if (std::optional<KeyPress> key = keyPressByName(*name)) keys.push_back(*key);
            break;
        }
        case SDL_TEXTINPUT: {
            // Text typed with CTRL or ALT held came as a key press already.
            if ((sdl_->getModState() & (KMOD_CTRL | KMOD_ALT)) != 0) return;
            KeyDecoder decoder;
            const std::string_view text(event.text.text);
            keys = decoder.feed(
                std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            std::vector<KeyPress> rest = decoder.expire();
            keys.insert(keys.end(), rest.begin(), rest.end());
            break;
        }
        default:
            return;
    }
    if (keys.empty()) return;
    for (const KeyPress& key : keys) events_.press(key);
    if (events_.wake) events_.wake();
}

}  // namespace rumo::platform
