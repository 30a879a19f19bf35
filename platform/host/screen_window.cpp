/*
 * Shows the machine's text screen in an SDL2 window that lives on a thread of its own. open()
 * starts that thread and waits until run() has opened the window or failed. After that show() and
 * setTitle() only leave the newest frame or title under mutex_ and post a wake event, and the loop
 * in run() picks them up and draws. Keys go the other way: handle() turns SDL's events into key
 * presses and passes them to the callbacks on the window's thread. The destructor sets quit_,
 * wakes the loop and joins the thread, which draws what is still waiting, writes the snapshot if
 * one was asked for and closes SDL's video.
 */
#include "platform/host/screen_window.h"

#include <SDL.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/common/key_presses.h"
#include "platform/common/shared_library.h"
#include "platform/host/host_input.h"
#include "platform/host/png_file.h"

namespace rumo::platform {

// SDL2's video and event functions, from the library a live play opens for its sound too.
struct ScreenWindow::Sdl {
    SharedLibrary library{"libSDL2-2.0.so.0"};
    decltype(&::SDL_SetHint) setHint = nullptr;
    decltype(&::SDL_InitSubSystem) initSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) quitSubSystem = nullptr;
    decltype(&::SDL_GetError) getError = nullptr;
    decltype(&::SDL_CreateWindow) createWindow = nullptr;
    decltype(&::SDL_DestroyWindow) destroyWindow = nullptr;
    decltype(&::SDL_SetWindowTitle) setWindowTitle = nullptr;
    decltype(&::SDL_CreateRenderer) createRenderer = nullptr;
    decltype(&::SDL_DestroyRenderer) destroyRenderer = nullptr;
    decltype(&::SDL_RenderSetLogicalSize) renderSetLogicalSize = nullptr;
    decltype(&::SDL_RenderSetIntegerScale) renderSetIntegerScale = nullptr;
    decltype(&::SDL_SetRenderDrawColor) setRenderDrawColor = nullptr;
    decltype(&::SDL_RenderClear) renderClear = nullptr;
    decltype(&::SDL_RenderCopy) renderCopy = nullptr;
    decltype(&::SDL_RenderPresent) renderPresent = nullptr;
    decltype(&::SDL_RenderReadPixels) renderReadPixels = nullptr;
    decltype(&::SDL_GetRendererOutputSize) getRendererOutputSize = nullptr;
    decltype(&::SDL_CreateTexture) createTexture = nullptr;
    decltype(&::SDL_DestroyTexture) destroyTexture = nullptr;
    decltype(&::SDL_UpdateTexture) updateTexture = nullptr;
    decltype(&::SDL_WaitEventTimeout) waitEventTimeout = nullptr;
    decltype(&::SDL_PollEvent) pollEvent = nullptr;
    decltype(&::SDL_PushEvent) pushEvent = nullptr;
    decltype(&::SDL_RegisterEvents) registerEvents = nullptr;
    decltype(&::SDL_GetModState) getModState = nullptr;
    decltype(&::SDL_StartTextInput) startTextInput = nullptr;
    // Members are initialised in the order they are declared, so this must stay below the library
    // and every pointer it fills: a pointer declared after it would be set back to null once
    // resolved. The chain stops at the first name that is not found, which leaves the later
    // pointers null, so nothing may be called unless ready is true.
    bool ready = library.resolve(setHint, "SDL_SetHint") &&
                 library.resolve(initSubSystem, "SDL_InitSubSystem") &&
                 library.resolve(quitSubSystem, "SDL_QuitSubSystem") &&
                 library.resolve(getError, "SDL_GetError") &&
                 library.resolve(createWindow, "SDL_CreateWindow") &&
                 library.resolve(destroyWindow, "SDL_DestroyWindow") &&
                 library.resolve(setWindowTitle, "SDL_SetWindowTitle") &&
                 library.resolve(createRenderer, "SDL_CreateRenderer") &&
                 library.resolve(destroyRenderer, "SDL_DestroyRenderer") &&
                 library.resolve(renderSetLogicalSize, "SDL_RenderSetLogicalSize") &&
                 library.resolve(renderSetIntegerScale, "SDL_RenderSetIntegerScale") &&
                 library.resolve(setRenderDrawColor, "SDL_SetRenderDrawColor") &&
                 library.resolve(renderClear, "SDL_RenderClear") &&
                 library.resolve(renderCopy, "SDL_RenderCopy") &&
                 library.resolve(renderPresent, "SDL_RenderPresent") &&
                 library.resolve(renderReadPixels, "SDL_RenderReadPixels") &&
                 library.resolve(getRendererOutputSize, "SDL_GetRendererOutputSize") &&
                 library.resolve(createTexture, "SDL_CreateTexture") &&
                 library.resolve(destroyTexture, "SDL_DestroyTexture") &&
                 library.resolve(updateTexture, "SDL_UpdateTexture") &&
                 library.resolve(waitEventTimeout, "SDL_WaitEventTimeout") &&
                 library.resolve(pollEvent, "SDL_PollEvent") &&
                 library.resolve(pushEvent, "SDL_PushEvent") &&
                 library.resolve(registerEvents, "SDL_RegisterEvents") &&
                 library.resolve(getModState, "SDL_GetModState") &&
                 library.resolve(startTextInput, "SDL_StartTextInput");

    // Set last when the window opens and cleared first when it closes, both under mutex_:
    // wakeWindow() takes a window that is not null as the sign that events can be posted.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    Uint32 wakeEvent = 0;
    // The height last given to SDL as the logical size; 0 makes the first draw set it.
    int logicalHeight = 0;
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
// Some keys stand in for ones a PC keyboard lacks: End gives "help", F11 "copy", and F12 and Pause
// both "stop". Each name must be one that keyPressByName() knows, or handle() drops the key.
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
    // Prefixes come in a fixed order, ctrl, shift, grph: CTRL+SHIFT+Up gives "ctrl-shift-up".
    // SHIFT counts only for the keys in the table; with letters it is left out, so CTRL+SHIFT+A
    // gives "ctrl-a".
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
    // SDL's codes for letter keys are the lower-case ASCII letters, so the code itself ends the
    // name: CTRL+ALT+A gives "ctrl-grph-a". A letter without CTRL or ALT falls through and arrives
    // as typed text.
    if ((ctrl || alt) && key >= SDLK_a && key <= SDLK_z) {
        return std::string(ctrl ? "ctrl-" : "") + (alt ? "grph-" : "") +
               static_cast<char>(key);
    }
    return std::nullopt;
}

// Tells run() whether the picture changes by itself with time. A shown cursor is enough; otherwise
// only the lines in use are searched, so cells below them cannot keep the window waking.
bool anyBlinking(const TextMemory& memory, const RasterFrame& frame) {
    if (frame.cursorShown) return true;
    for (int i = 0; i < frame.lines * kScreenColumns; ++i) {
        const std::uint8_t attribute = memory[static_cast<std::size_t>(i)].attribute;
        // Both low bits must be set: 0x07 counts, while 0x01 or 0x02 alone does not.
        if ((attribute & 0x03) == 0x03) return true;  // visible and blinking
    }
    return false;
}

}  // namespace

std::unique_ptr<ScreenWindow> ScreenWindow::open(const ScreenWindowOptions& options,
                                                 ScreenWindowEvents events, std::string& error) {
    std::unique_ptr<ScreenWindow> window(new ScreenWindow(options, std::move(events)));
    // The font is loaded on the caller's thread before the window's thread exists, so a failure
    // here has nothing to stop or join.
    window->font_ = MachineFont::load(options.fonts, error);
    if (!window->font_) return nullptr;
    window->raster_ = std::make_unique<ScreenRaster>(*window->font_);

    std::mutex openMutex;
    std::condition_variable opened;
    bool openDone = false;
    std::string openError;
    // The window's thread takes no signal: they are the program's thread's to handle, and a
    // thread started before the program's handling is set up would otherwise receive them.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A new thread inherits the signal mask of the one that starts it, so everything is blocked
    // just around the start and the caller's own mask is put back after it.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    window->thread_ = std::thread([&, w = window.get()] {
        w->run(openError, openMutex, opened, openDone);
    });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    std::unique_lock lock(openMutex);
    // The condition is tested before sleeping, so it does not matter if the thread finishes
    // opening first.
    opened.wait(lock, [&] { return openDone; });
    // An empty openError means success, so every failure in openOnThread() must set a text. On
    // failure run() returns by itself, and the join here leaves the destructor only sdl_ to free.
    if (!openError.empty()) {
        lock.unlock();
        window->thread_.join();
        error = openError;
        return nullptr;
    }
    return window;
}

ScreenWindow::ScreenWindow(const ScreenWindowOptions& options, ScreenWindowEvents events)
    : options_(options), events_(std::move(events)) {}

// The order matters: quit_ is set before the wake so that the loop sees it when it comes round,
// and sdl_ is freed only after the join, since the thread uses it until its end. It is also freed
// here when opening failed.
ScreenWindow::~ScreenWindow() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wakeWindow();
    if (thread_.joinable()) thread_.join();
    delete sdl_;
}

// Only the newest frame is kept: three calls before the thread wakes lead to one draw, of the
// third. The lock is released before wakeWindow(), which takes the same mutex.
void ScreenWindow::show(const TextMemory& memory, const RasterFrame& frame) {
    {
        std::lock_guard lock(mutex_);
        pending_ = memory;
        pendingFrame_ = frame;
        frameWaiting_ = true;
    }
    wakeWindow();
}

void ScreenWindow::setTitle(const std::string& utf8Title) {
    {
        std::lock_guard lock(mutex_);
        // Compared with the last title given, so repeating it does not wake the window.
        if (pendingTitle_ == utf8Title) return;
        pendingTitle_ = utf8Title;
        titleWaiting_ = true;
    }
    wakeWindow();
}

void ScreenWindow::wakeWindow() {
    {
        std::lock_guard lock(mutex_);
        // One wake event in the queue is enough for any number of changes, so wakePosted_ holds
        // back further ones until run() clears it. Before the window opens, after it closes or
        // when it failed to open there is nothing to wake.
        if (wakePosted_ || sdl_ == nullptr || sdl_->window == nullptr) return;
        wakePosted_ = true;
    }
    SDL_Event event{};
    event.type = sdl_->wakeEvent;
    sdl_->pushEvent(&event);
}

// Runs on the window's thread, which then makes the drawing and event calls too. Each failure
// undoes the steps before it in reverse and leaves sdl_->window null; the table itself stays in
// sdl_ for the destructor.
bool ScreenWindow::openOnThread(std::string& error) {
    auto* sdl = new Sdl;
    {
        std::lock_guard lock(mutex_);
        sdl_ = sdl;
    }
    if (!sdl->ready) {
        error = "--window needs SDL2 (libSDL2-2.0.so.0): " + sdl->library.error();
        return false;
    }
    // Hints come before the video starts and before the texture is made, as SDL reads them then.
    // Without the first, SDL would take SIGINT and SIGTERM for itself; "nearest" keeps scaled dots
    // from blurring; and SDL2 would otherwise hold off the screen saver.
    sdl->setHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    sdl->setHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    sdl->setHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a display SDL would fall back to drivers that show nothing, and its probes
    // would write their own complaints: say so plainly instead.
    auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as not set. Setting SDL_VIDEODRIVER passes the
        // check below even without a display, so a driver can still be chosen by hand.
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
    // The window and the texture are made for the tallest screen; redraw() shows only the upper
    // part when the raster is lower.
    const int height = kMaxScreenRows * kCellHeightDots;
    SDL_Window* window = sdl->createWindow("rumo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                           kScreenWidthDots * scale, height * scale,
                                           SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window == nullptr) {
        error = std::string("cannot open a window: ") + sdl->getError();
        sdl->quitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    SDL_Renderer* renderer = sdl->createRenderer(window, -1, 0);
    // A renderer that could not be made gives a null texture too, so one test below covers both
    // failures.
    SDL_Texture* texture =
        renderer == nullptr ? nullptr
                            : sdl->createTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                 SDL_TEXTUREACCESS_STREAMING, kScreenWidthDots, height);
    if (texture == nullptr) {
        error = std::string("cannot draw in a window: ") + sdl->getError();
        if (renderer != nullptr) sdl->destroyRenderer(renderer);
        sdl->destroyWindow(window);
        sdl->quitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // The machine's dots stay square and sharp: a whole scale factor, the rest letterboxed.
    sdl->renderSetIntegerScale(renderer, SDL_TRUE);
    // SDL sends the SDL_TEXTINPUT events that handle() reads for printable characters only while
    // text input is on.
    sdl->startTextInput();
    sdl->wakeEvent = sdl->registerEvents(1);
    // The wake event's number is stored before the window is published under the lock, so a thread
    // that sees the window in wakeWindow() also sees that number.
    std::lock_guard lock(mutex_);
    sdl->renderer = renderer;
    sdl->texture = texture;
    sdl->window = window;
    return true;
}

void ScreenWindow::closeOnThread() {
    Sdl& sdl = *sdl_;
    // quit_ ends the loop before a frame that came with it is drawn, so one still waiting is drawn
    // here.
    redraw(false);
    if (!options_.snapshotPath.empty()) {
        int width = 0;
        int height = 0;
        sdl.getRendererOutputSize(sdl.renderer, &width, &height);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        std::string error;
        if (sdl.renderReadPixels(sdl.renderer, nullptr, SDL_PIXELFORMAT_RGB888, pixels.data(),
                                 width * 4) != 0) {
            std::fprintf(stderr, "rumo: cannot read the window back: %s\n", sdl.getError());
        } else {
            // The top byte of this format carries no colour, so it is cleared: 0xFF102030 becomes
            // 0x102030.
            for (std::uint32_t& p : pixels) p &= 0xFFFFFF;
            if (!writePng(options_.snapshotPath, width, height, pixels, error)) {
                std::fprintf(stderr, "rumo: %s\n", error.c_str());
            }
        }
    }
    SDL_Window* window = nullptr;
    {
        std::lock_guard lock(mutex_);
        window = sdl.window;
        sdl.window = nullptr;  // no more wake events are posted
    }
    // The texture belongs to the renderer and the renderer to the window, so they go in that
    // order; destroying the renderer first would already free the texture.
    sdl.destroyTexture(sdl.texture);
    sdl.destroyRenderer(sdl.renderer);
    sdl.destroyWindow(window);
    sdl.quitSubSystem(SDL_INIT_VIDEO);
}

// Copies the frame under the lock and draws without it, so show() never waits for drawing. With
// everything set the picture is presented again even if no dot changed, as an uncovered or resized
// window needs.
void ScreenWindow::redraw(bool everything) {
    Sdl& sdl = *sdl_;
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
    // The phase comes from the clock, not from the caller's frame: at 1200 ms the division gives
    // 2, even, so blinking cells show; at 1700 ms it gives 3 and they are hidden. run() reckons
    // its timeout from the same clock and period.
    frame.blinkOn = (now / kBlinkHalfPeriod) % 2 == 0;
    const std::optional<ChangedRows> changed = raster_->draw(memory, frame);
    if (changed) {
        // Rows are counted in character cells and both ends are included: rows 3 to 5 start three
        // cells down and are 5 - 3 + 1 = 3 cells high.
        const SDL_Rect rows{0, changed->first * kCellHeightDots, kScreenWidthDots,
                            (changed->last - changed->first + 1) * kCellHeightDots};
        // The raster has no gaps between its lines, so the first changed dot lies y full lines in,
        // and a line takes four bytes for each dot.
        sdl.updateTexture(sdl.texture, &rows,
                          raster_->pixels().data() + rows.y * kScreenWidthDots,
                          kScreenWidthDots * 4);
    }
    if (!changed && !everything) return;
    if (sdl.logicalHeight != raster_->height()) {
        sdl.logicalHeight = raster_->height();
        sdl.renderSetLogicalSize(sdl.renderer, kScreenWidthDots, sdl.logicalHeight);
    }
    // Only the part of the texture that the raster fills is copied; the lines below it may hold
    // dots of an earlier, taller screen.
    const SDL_Rect source{0, 0, kScreenWidthDots, raster_->height()};
    sdl.setRenderDrawColor(sdl.renderer, 0, 0, 0, 255);
    sdl.renderClear(sdl.renderer);
    sdl.renderCopy(sdl.renderer, sdl.texture, &source, nullptr);
    sdl.renderPresent(sdl.renderer);
}

void ScreenWindow::run(std::string& openError, std::mutex& openMutex,
                       std::condition_variable& opened, bool& openDone) {
    std::string error;
    const bool ok = openOnThread(error);
    {
        std::lock_guard lock(openMutex);
        openError = ok ? std::string() : error;
        openDone = true;
    }
    opened.notify_one();
    if (!ok) return;

    // Draws once whether or not a frame has come, so the window does not start with undefined
    // contents.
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
        // Sleeps until the next change of phase: 200 ms into one, 300 ms remain and the timeout is
        // 301. The extra millisecond makes up for the fraction cut off; waking just before the
        // turn would draw the same phase again.
        if (blinking) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            const auto intoPhase = now % kBlinkHalfPeriod;
            timeoutMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(kBlinkHalfPeriod - intoPhase)
                    .count()) + 1;
        }
        SDL_Event event{};
        bool redrawAll = false;
        if (sdl_->waitEventTimeout(&event, timeoutMs) != 0) {
            // Empties the queue before drawing, so a burst of events costs one redraw.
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
            // Marks the same frame as new; redraw(false) would otherwise return before working out
            // the new phase.
            frameWaiting_ = true;
        }
        std::string title;
        {
            std::lock_guard lock(mutex_);
            // Cleared after the queue is emptied and before the title and frame are read. A change
            // made before this posts no event but is picked up below, or by the test of quit_ at
            // the top of the loop; one made after it posts a new event.
            wakePosted_ = false;
            if (titleWaiting_) title = pendingTitle_;
            titleWaiting_ = false;
        }
        // An empty text stands for no new title, so an empty title leaves the window's title as it
        // is.
        if (!title.empty()) sdl_->setWindowTitle(sdl_->window, title.c_str());
        redraw(redrawAll);
    }
    closeOnThread();
}

void ScreenWindow::handle(const void* rawEvent) {
    const SDL_Event& event = *static_cast<const SDL_Event*>(rawEvent);
    std::vector<KeyPress> keys;
    switch (event.type) {
        case SDL_QUIT:
            // This only tells the program; the window stays open and the loop goes on until the
            // destructor sets quit_.
            if (events_.closed) events_.closed();
            return;
        case SDL_KEYDOWN: {
            const std::optional<std::string> name =
                windowKeyName(event.key.keysym.sym, event.key.keysym.mod);
            if (!name) return;
            // A name the key table does not know leaves keys empty, and the press is dropped
            // below.
            if (std::optional<KeyPress> key = keyPressByName(*name)) keys.push_back(*key);
            break;
        }
        case SDL_TEXTINPUT: {
            // Text typed with CTRL or ALT held came as a key press already.
            if ((sdl_->getModState() & (KMOD_CTRL | KMOD_ALT)) != 0) return;
            // The decoder is new for each event, so nothing is carried from one text to the next;
            // what expire() still gives goes after the keys from feed(), which keeps the typing
            // order.
            KeyDecoder decoder;
            const std::string_view text(event.text.text);
            keys = decoder.feed(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
            std::vector<KeyPress> rest = decoder.expire();
            keys.insert(keys.end(), rest.begin(), rest.end());
            break;
        }
        default:
            return;
    }
    if (keys.empty()) return;
    // Three typed characters make three calls of press and then a single wake. mutex_ is not held
    // here, so the callbacks may call show() or setTitle(). Unlike closed and wake, press is
    // called without a test and must be set.
    for (const KeyPress& key : keys) events_.press(key);
    if (events_.wake) events_.wake();
}

}  // namespace rumo::platform
