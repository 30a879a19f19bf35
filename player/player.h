#pragma once
// The player: completes the document name, opens the document, prints the banner, then for
// every character of every line sounds a note, prints the character and polls the tempo and
// quit keys. Every step is one statement of the player's code unit, run through the
// statement runner so that the error trap and the break check apply to each.

#include <cstddef>
#include <functional>

#include "console/console.h"
#include "console/keyboard.h"
#include "document/documents.h"
#include "music/music_player.h"
#include "platform/dos.h"
#include "runtime/byte_string.h"
#include "runtime/error_state.h"
#include "runtime/single.h"

namespace rumo {

// The statements of the player's code unit, in program order.
enum class PlayerStep : std::size_t {
    // Main flow: start-up.
    TakeCommandTail,
    ResolveName,
    OpenDocument,
    InstallTrap,
    ClearScreen,
    BannerColour,
    PrintBanner,
    TextColour,
    SetTempo,
    SetUpMusic,
    // Line loop.
    ReadLine,
    CountCharacters,
    LoopStart,
    TakeCharacter,
    TakeCode,
    TestSounding,
    ComputePitchStep,
    SetNoteLetters,
    ComputeOctave,
    ChooseLetter,
    PlayNote,
    SoundingEnd,
    TestBlank,
    BlankEnd,
    PlayControl,
    ControlEnd,
    PrintCharacter,
    PollKeys,
    LoopStep,
    PlayLineEnd,
    EndLine,
    TestEndOfDocument,
    // The handler, which is also the normal end.
    HandlerTest,
    HandlerEnd,
    // resolveDocumentName.
    TrimName,
    TestEmptyName,
    UseOwnDocument,
    EmptyNameEnd,
    TestDot,
    AppendExtension,
    DotEnd,
    NameReturn,
    // pollTempoKeys.
    TakeKey,
    CopyKey,
    TestUp,
    RaiseTempo,
    TestTooFast,
    ClampFast,
    TooFastEnd,
    PlayFasterTempo,
    UpEnd,
    TestDown,
    LowerTempo,
    TestTooSlow,
    ClampSlow,
    TooSlowEnd,
    PlaySlowerTempo,
    DownEnd,
    TestEscape,
    Quit,
    EscapeEnd,
    KeysReturn,
    Count
};

// The player's code unit: its name and statement table.
const CodeUnit& playerCodeUnit();

// The banner's title: 45 bytes of Shift-JIS, starting at byte 36 of the banner.
extern const ByteString kBannerTitle;

struct PlayerServices {
    platform::DosSystem& system;
    Documents& documents;
    Console& console;
    Keyboard& keyboard;
    MusicPlayer& music;
    StatementRunner& runner;
};

// Told of the document's name (Shift-JIS) and the tempo once the play starts, and again after
// every tempo change.
using PlayStatusListener = std::function<void(const ByteString& document, int tempo)>;

class Player {
  public:
    // startTempo: the tempo the play starts with (120 unless the user chose another).
    explicit Player(PlayerServices services, PlayStatusListener statusListener = {},
                    int startTempo = 120)
        : services_(services),
          statusListener_(std::move(statusListener)),
          startTempo_(static_cast<std::int16_t>(startTempo)) {}

    // Runs the whole document; ends through the orderly end (ProgramEnd), never returns.
    [[noreturn]] void runPlayer();

    // The player's variables, for the tests.
    Single tempo() const { return tempo_; }

    // What the host tells after the end, read off the run without changing it: the
    // document's name as completed, the error the handler was last entered for, and whether
    // the play came to the end of its document.
    const ByteString& documentName() const { return documentName_; }
    ErrorCode handledError() const { return handledError_; }
    bool reachedDocumentEnd() const { return reachedDocumentEnd_; }

  private:
    void resolveDocumentName(ByteString& name);
    void noteForCharacter();
    void pollTempoKeys(Single& tempo);
    void handler();
    void playLine();
    void tellStatus();

    PlayerServices services_;
    PlayStatusListener statusListener_;
    Single startTempo_;
    ErrorCode handledError_ = 0;
    bool reachedDocumentEnd_ = false;
    Single toldTempo_;
    ByteString documentName_;
    Single tempo_;
    ByteString line_;
    Single lineLength_;
    Single position_;
    ByteString character_;
    Single code_;
    Single pitchStep_;
    ByteString noteLetters_;
    ByteString octaveText_;
    ByteString noteLetter_;
};

}  // namespace rumo
