#pragma once
// The page link and the document as the page's workers hold them (web/player-worker.js and
// web/save-worker.js): shared memory for the sound ring, the wake word and the key ring,
// messages for what the page shows, and FileReaderSync for the document's bytes.

#include <string_view>

#include "platform/browser/page_link.h"

namespace rumo::platform {

class JsPageLink : public PageLink {
  public:
    std::uint32_t playedFrames() override;
    std::uint32_t ringFrames() override;
    void writeFrames(std::span<const std::int16_t> frames) override;
    void wakeAtFrame(std::uint32_t frame) override;
    void endSound() override;
    std::uint32_t wakeSequence() override;
    void waitForWake(std::uint32_t seen, double timeoutMs) override;
    double nowMs() override;
    bool keysWaiting() override;
    std::optional<PageKeyRecord> takeKey() override;
    bool endRequested() override;
    void showScreen(const PageScreen& screen) override;
    void showTitle(const std::string& utf8Title) override;
};

class JsPageDocument : public PageDocument {
  public:
    std::uint64_t size() override;
    std::optional<std::size_t> read(std::uint64_t offset, std::span<std::uint8_t> buffer) override;
};

// Hands a result to the worker's script: the tone log, the screen dump, the keys pressed, a
// block of a saved file, or the save's progress.
enum class PageResult {
    ToneLog = 1,
    ScreenDump = 2,
    PressedKeys = 3,
    SaveBlock = 4,
    SaveHeader = 5
};
void giveToPage(PageResult kind, std::string_view bytes);
void reportProgress(double fraction);

}  // namespace rumo::platform
