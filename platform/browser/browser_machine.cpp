/*
 * Joins the page to the system services a program runs on. The tone output calls back into the
 * machine: before a tick to fetch the page's keys, and through the presenter to bring title and
 * screen up to date. run hands the services to the program, then finishes the tone output and
 * shows the last screen, even when the program throws.
 */
#include "platform/browser/browser_machine.h"

#include "platform/browser/page_keys.h"

namespace rumo::platform {

BrowserMachine::BrowserMachine(PageLink& link, PageDocument& document,
                               BrowserMachineOptions options)
    : link_(link),
      options_(std::move(options)),
      system_(options_.commandTail),
      files_(options_.documentName, document, options_.encoding),
      tone_(link, options_.timerClockHz, options_.volume, options_.timing),
      console_(screen_, keyboard_, tone_, [this] { present(false); }) {
    // Both hooks hold this, so the machine must stay at its address as long as tone_ can call
    // them.
    tone_.setBeforeTick([this](std::uint64_t tick) { return pressPageKeys(tick); });
    tone_.setPresenter([this](bool sleeping) { present(sleeping); });
}

int BrowserMachine::run(const std::function<int(Machine&)>& program) {
    Machine machine{system_, files_, console_, screen_, tone_, keyboard_};
    int result = 0;
    try {
        result = program(machine);
    } catch (...) {
        tone_.finish();
        present(true);
        throw;
    }
    tone_.finish();
    present(true);
    return result;
}

bool BrowserMachine::pressPageKeys(std::uint64_t tick) {
    bool pressed = false;
    // The end request is passed on once; cancelWaits also frees a program waiting in readWaiting,
    // which then gets CR.
    if (link_.endRequested() && !endPassedOn_) {
        endPassedOn_ = true;
        keyboard_.requestEnd();
        console_.cancelWaits();
        pressed = true;
    }
    while (link_.keysWaiting()) {
        std::optional<PageKeyRecord> record = link_.takeKey();
        if (!record) break;
        for (const KeyPress& key : pageKeyPresses(*record)) keyboard_.press(key);
        // The record is moved from here, so its key presses must be worked out first.
        pressedKeys_.push_back({tick, std::move(*record)});
        pressed = true;
    }
    return pressed;
}

void BrowserMachine::setPlayStatus(const std::string& utf8Document, int tempo) {
    status_.document = utf8Document;
    status_.tempo = tempo;
}

void BrowserMachine::setPaused(bool paused) {
    status_.paused = paused;
}

void BrowserMachine::present(bool force) {
    status_.noSound = tone_.silent();
    if (const std::string title = pageTitle(status_); title != shownTitle_) {
        shownTitle_ = title;
        link_.showTitle(title);
    }
    const std::uint64_t changes = screen_.changeCount();
    // Even a forced call sends no screen when nothing changed; the title above is compared on its
    // own.
    if (anyScreenShown_ && changes == shownChanges_) return;
    const double nowMs = link_.nowMs();
    // A change held back here is not lost: shownChanges_ keeps its old value, so the first call
    // after the interval, or a forced one, shows it.
    if (!force && anyScreenShown_ && nowMs - screenShownMs_ < options_.screenIntervalMs) return;
    anyScreenShown_ = true;
    shownChanges_ = changes;
    screenShownMs_ = nowMs;
    link_.showScreen(PageScreen{.memory = &screen_.cells(),
                                .lines = screen_.consoleLines(),
                                .cursorAddress = screen_.cursorAddress(),
                                .cursorShown = screen_.cursorShown()});
}

}  // namespace rumo::platform
