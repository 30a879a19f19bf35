#pragma once
// The music-string player: reads a text of one-letter commands that sound notes and rests and
// change the tempo, the default length, the octave, the articulation and the play mode, and
// hands every note to the tone output as it is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "music/music_settings.h"
#include "music/tone_output.h"
#include "music/variable_store.h"
#include "runtime/byte_string.h"
#include "runtime/service_hooks.h"

namespace rumo {

class MusicPlayer {
  public:
    MusicPlayer(ToneOutput& tone, MusicSettings& settings, BreakChecker& breakChecker,
                const VariableStore& variables)
        : tone_(tone), settings_(settings), breakChecker_(breakChecker), variables_(variables) {}

    // Plays one music string. A bad text raises its error at the failing command: what came
    // before it has taken effect, the rest is dropped, and output is neither started nor
    // waited for. In foreground mode it returns once at most one note is still waiting.
    void playMusic(const ByteString& text);

  private:
    // Where reading stands in one open text.
    struct Cursor {
        std::string_view text;
        std::size_t position = 0;
        std::size_t bytesLeft() const { return text.size() - position; }
    };

    // One cursor for each open text: the call's own and the ones opened by X.
    class SubstringStack {
      public:
        static constexpr std::size_t kCapacity = 6;
        void clear() { size_ = 0; }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }
        void push(const Cursor& cursor);
        Cursor pop();

      private:
        std::array<Cursor, kCapacity> cursors_{};
        std::size_t size_ = 0;
    };

    // A command's number. A missing one is an error for every command that takes one.
    struct Number {
        std::uint16_t value = 0;
        bool present = false;
        std::uint8_t low8() const { return static_cast<std::uint8_t>(value & 0xFF); }
    };

    enum class Outcome : std::uint8_t { Done, QueueFull };

    using CommandFunction = Outcome (MusicPlayer::*)(std::uint8_t character, Number number);
    struct Command {
        std::uint8_t character;
        bool takesNumber;
        CommandFunction run;
    };
    static const std::array<Command, 16> kCommandTable;
    static const Command* findCommand(std::uint8_t byte);

    // Reading.
    std::optional<std::uint8_t> fetchChar();
    void backUp();
    Number numberArgument();
    Number readNumber(std::uint8_t first);
    Number readDigits(std::uint8_t first);
    Number readVariableNumber();
    struct VariableReference {
        std::uint8_t type = 0;
        std::uint16_t location = 0;
    };
    VariableReference readVariableReference();

    // The control loop.
    bool popOpenText();
    Outcome runCommand();
    void waitForRoom();

    // The commands.
    Outcome noteByLetter(std::uint8_t letter, Number);
    Outcome mode(std::uint8_t, Number);
    Outcome noteByNumber(std::uint8_t, Number number);
    Outcome octaveCommand(std::uint8_t, Number number);
    Outcome pause(std::uint8_t, Number number);
    Outcome tempo(std::uint8_t, Number number);
    Outcome length(std::uint8_t, Number number);
    Outcome substring(std::uint8_t, Number);
    Outcome octaveDown(std::uint8_t, Number);
    Outcome octaveUp(std::uint8_t, Number);

    // The length, the dots and the queueing of the tone, shared by the notes and the pause.
    Outcome soundWithLength(std::uint16_t frequencyHz);
    std::uint16_t readDots();
    Outcome queueTone(std::uint16_t frequencyHz, std::uint16_t units);

    ToneOutput& tone_;
    MusicSettings& settings_;
    BreakChecker& breakChecker_;
    const VariableStore& variables_;

    Cursor current_;
    SubstringStack stack_;
    bool noteHanded_ = false;
    bool waited_ = false;
};

}  // namespace rumo
