#include "platform/common/screen_memory.h"

#include <algorithm>

namespace rumo::platform {

void ScreenMemory::memoryChanged() {
    if (watcher_ != nullptr) watcher_->screenWritten();
    ++changeCount_;
}

void ScreenMemory::clearGraphics() {
    // No machine of ours has graphics planes: clearing them only marks the first screen
    // operation.
    if (watcher_ != nullptr) watcher_->screenCleared();
}

int ScreenMemory::consoleLines() {
    if (lines_ == 0) lines_ = linesFound_ ? linesFound_() : kMaxScreenRows;
    return lines_;
}

void ScreenMemory::setCursorAddress(int address) {
    const int clamped = std::clamp(address, 0, kScreenColumns * kMaxScreenRows - 1);
    if (clamped != cursorAddress_) ++changeCount_;
    cursorAddress_ = clamped;
}

void ScreenMemory::setCursorShown(bool shown) {
    if (shown != cursorShown_) ++changeCount_;
    cursorShown_ = shown;
}

}  // namespace rumo::platform
