/*
 * Turns a document into music: a character's code picks the note, the character is printed, and
 * the tempo and quit keys are polled once. runPlayer prepares the name, the screen and the music,
 * then calls playLine until the document reports its end. The routines share the member variables,
 * so a code or tempo left by one step is what the next works with. Errors after start-up go to
 * handler, which skips the failed statement or ends the program.
 */
#include "player/player.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "document/command_tail.h"
#include "document/strings.h"

namespace rumo {
namespace {

using S = PlayerStep;

constexpr auto kStatements = makeStatementTable<static_cast<std::size_t>(S::Count)>();
const CodeUnit kPlayerUnit{"RUMO    ", kPlayerCodeSegment, kStatements};

ByteString join(std::initializer_list<ByteString> parts) {
    ByteString result;
    for (const ByteString& part : parts) result = concatenate(result, part);
    return result;
}

bool equal(const ByteString& a, const ByteString& b) {
    return compareStrings(a, b) == std::strong_ordering::equal;
}

// The player's own integer arithmetic ends in an overflow test.
std::int16_t checkedInt16(std::int32_t value) {
    // Tested while still 32 bits wide, because the cast alone would wrap: 40000 would become
    // -25536.
    if (value < INT16_MIN || value > INT16_MAX) raiseError(kOverflow);
    return static_cast<std::int16_t>(value);
}

// The title at the right of the banner, in Shift-JIS (45 bytes).
#include "player/banner_title.inc"

}  // namespace

const ByteString kBannerTitle(kBannerTitleBytes);

const CodeUnit& playerCodeUnit() {
    return kPlayerUnit;
}

// The trap is set only once the document is open, so a failure to take, complete or open the name
// does not go to handler.
void Player::runPlayer() {
    StatementRunner& run = services_.runner;
    run.run(S::TakeCommandTail, [&] { documentName_ = commandTail(services_.system); });
    run.run(S::ResolveName, [&] { resolveDocumentName(documentName_); });
    run.run(S::OpenDocument, [&] { services_.documents.openForInput(documentName_, 1, 10000); });
    run.run(S::InstallTrap, [&] { run.setErrorTrap([this] { handler(); }); });
    run.run(S::ClearScreen, [&] { services_.console.clearScreen(); });
    run.run(S::BannerColour, [&] { services_.console.setTextColor(11); });
    run.run(S::PrintBanner, [&] {
        // Pads the name to 35 bytes so that the title starts at byte 36: RUMO.DOC has 8 bytes and
        // gets 27 blanks.
        std::int16_t blanks = checkedInt16(35 - byteLength(documentName_));
        services_.console.printText(join({documentName_, blankString(blanks), kBannerTitle}),
                                    LineEnd::Add);
    });
    run.run(S::TextColour, [&] { services_.console.setTextColor(7); });
    run.run(S::SetTempo, [&] { tempo_ = startTempo_; });
    run.run(S::SetUpMusic, [&] {
        services_.music.playMusic(join({"T", formatNumber(tempo_), "MFMNl16"}));
    });
    tellStatus();
    bool another = true;
    while (another) {
        playLine();
        run.run(S::TestEndOfDocument, [&] { another = services_.documents.atEndOfFile(1) != -1; });
    }
    // Set here, before handler ends the program, so that an end by an error or the quit key during
    // the play leaves it false.
    reachedDocumentEnd_ = true;
    handler();
    // The handler ends the program when it does not resume; it cannot return here.
    run.endProgram();
}

void Player::playLine() {
    StatementRunner& run = services_.runner;
    run.run(S::ReadLine, [&] { line_ = services_.documents.readLine(1); });
    run.run(S::CountCharacters,
            [&] { lineLength_ = static_cast<std::int16_t>(characterCount(line_)); });
    run.run(S::LoopStart, [&] { position_ = 1; });
    // An empty line has length 0 and skips the loop, but the closing music string and the line end
    // still follow.
    while (position_ <= lineLength_) {
        run.run(S::TakeCharacter,
                [&] { character_ = characterSubstring(line_, roundToInt16(position_), 1); });
        // A bad pair leaves code as it was: the character sounds as the one before it.
        run.run(S::TakeCode, [&] { code_ = static_cast<std::int16_t>(characterCode(character_)); });
        noteForCharacter();
        run.run(S::PrintCharacter, [&] { services_.console.printText(character_, LineEnd::None); });
        run.run(S::PollKeys, [&] { pollTempoKeys(tempo_); });
        // pollTempoKeys changes tempo_ in place. Comparing it with the last told value keeps a key
        // pressed at a limit from calling the listener again.
        if (tempo_ != toldTempo_) tellStatus();
        run.run(S::LoopStep, [&] { position_ += 1; });
    }
    run.run(S::PlayLineEnd, [&] { services_.music.playMusic("n0n0"); });
    run.run(S::EndLine, [&] { services_.console.printText("", LineEnd::Add); });
}

void Player::tellStatus() {
    toldTempo_ = tempo_;
    if (statusListener_) {
        statusListener_(documentName_, static_cast<int>(std::lround(tempo_.toFloat())));
    }
}

// Codes 33 to 1011 sound a note, 32 adds no music, and any other code, negative ones included,
// plays one fixed string.
void Player::noteForCharacter() {
    StatementRunner& run = services_.runner;
    // A test that cannot be made goes on with the statement after it, the branch's first.
    bool sounding = true;
    run.run(S::TestSounding, [&] { sounding = code_ >= 33 && code_ <= 1011; });
    if (sounding) {
        // Dropping the fraction lets two neighbouring codes share a step. Code 65 gives (1011 -
        // 65) / 2 = 473: octave 6 from 473 / 70, and remainder 4 from 473 / 7, so the fifth
        // letter, g. Steps run from 489 (code 33) down to 0 (code 1011), which keeps the octave
        // within 0 to 6.
        run.run(S::ComputePitchStep, [&] { pitchStep_ = integerPart((1011 - code_) / 2); });
        run.run(S::SetNoteLetters, [&] { noteLetters_ = "cdefgab"; });
        run.run(S::ComputeOctave,
                [&] { octaveText_ = formatNumber(integerPart(pitchStep_ / 70)); });
        run.run(S::ChooseLetter, [&] {
            std::int64_t index = std::int64_t{remainder32(roundToInt32(pitchStep_), 7)} + 1;
            if (index > INT32_MAX) raiseError(kOverflow);
            noteLetter_ =
                byteSubstring(noteLetters_, checkedInt16(static_cast<std::int32_t>(index)), 1);
        });
        run.run(S::PlayNote, [&] {
            services_.music.playMusic(join({"o", octaveText_, noteLetter_}));
        });
        run.branchEnd(S::SoundingEnd);
        return;
    }
    bool blank = true;
    run.run(S::TestBlank, [&] { blank = code_ == 32; });
    if (blank) {
        run.branchEnd(S::BlankEnd);
        return;
    }
    run.run(S::PlayControl, [&] { services_.music.playMusic("n1"); });
    run.branchEnd(S::ControlEnd);
}

// Works on the caller's variable, so the banner and the listener show the completed name. A blank
// name becomes RUMO.DOC and SONG becomes SONG.TXT; a dot anywhere, even in a directory part, keeps
// the extension from being added.
void Player::resolveDocumentName(ByteString& name) {
    StatementRunner& run = services_.runner;
    run.run(S::TrimName, [&] { name = trimLeadingBlanks(name); });
    bool empty = true;
    run.run(S::TestEmptyName, [&] { empty = equal(name, ""); });
    if (empty) {
        run.run(S::UseOwnDocument, [&] { name = "RUMO.DOC"; });
        run.branchEnd(S::EmptyNameEnd);
    } else {
        bool noDot = true;
        run.run(S::TestDot, [&] { noDot = findSubstring(name, ".") == 0; });
        if (noDot) {
            run.run(S::AppendExtension, [&] { name = concatenate(name, ".TXT"); });
            run.branchEnd(S::DotEnd);
        }
    }
    run.branchEnd(S::NameReturn);
}

// Takes one key per call. Each test's flag starts true, so a test that cannot be made goes on into
// its branch, as in noteForCharacter.
void Player::pollTempoKeys(Single& tempo) {
    StatementRunner& run = services_.runner;
    ByteString key;
    ByteString copy;
    run.run(S::TakeKey, [&] { key = services_.keyboard.pollKey(); });
    run.run(S::CopyKey, [&] { copy = key; });
    bool up = true;
    run.run(S::TestUp, [&] { up = equal(copy, stringFromCodes({0, 72})); });
    if (up) {
        run.run(S::RaiseTempo, [&] { tempo += 5; });
        bool tooFast = true;
        run.run(S::TestTooFast, [&] { tooFast = tempo > 255; });
        // The limit is applied before the tempo is played, so the music never gets the excess: 253
        // + 5 = 258 is sent as 255.
        if (tooFast) {
            run.run(S::ClampFast, [&] { tempo = 255; });
            run.branchEnd(S::TooFastEnd);
        }
        run.run(S::PlayFasterTempo, [&] {
            services_.music.playMusic(join({"t", formatNumber(tempo)}));
        });
        run.branchEnd(S::UpEnd);
    } else {
        bool down = true;
        run.run(S::TestDown, [&] { down = equal(copy, stringFromCodes({0, 80})); });
        if (down) {
            run.run(S::LowerTempo, [&] { tempo -= 5; });
            bool tooSlow = true;
            run.run(S::TestTooSlow, [&] { tooSlow = tempo < 32; });
            if (tooSlow) {
                run.run(S::ClampSlow, [&] { tempo = 32; });
                run.branchEnd(S::TooSlowEnd);
            }
            run.run(S::PlaySlowerTempo, [&] {
                services_.music.playMusic(join({"t", formatNumber(tempo)}));
            });
            run.branchEnd(S::DownEnd);
        } else {
            bool escape = true;
            run.run(S::TestEscape, [&] { escape = equal(copy, stringFromCodes({27})); });
            if (escape) {
                run.run(S::Quit, [&] { run.endProgram(EndCall::Procedure); });
                run.branchEnd(S::EscapeEnd);
            }
        }
    }
    run.branchEnd(S::KeysReturn);
}

// Serves both as the error trap and, called by runPlayer, as the normal end.
void Player::handler() {
    StatementRunner& run = services_.runner;
    handledError_ = run.currentError();
    // Only an illegal function call lets the play go on, after the statement that failed. With any
    // other error, or none, HandlerEnd ends the program.
    run.run(S::HandlerTest, [&] {
        if (run.currentError() == kIllegalFunctionCall) run.resumeAfterStatement();
    });
    run.run(S::HandlerEnd, [&] { run.endProgram(); });
}

}  // namespace rumo
