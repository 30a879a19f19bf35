/*
 * Plays a music text by running its commands one after another. The loop in playMusic takes the
 * innermost open text off the stack, runCommand looks up the next command byte, and the command
 * reads its own operands, then changes the settings or hands a tone to the tone output. The
 * readers share one cursor, current_, and return an unwanted byte with backUp. When the tone queue
 * is full, the loop puts the cursor back to the command's start, waits and runs it again, so a
 * command that queues a tone must not change the settings first.
 */
#include "music/music_player.h"

#include <cassert>
#include <cmath>
#include <variant>

#include "music/tone_timing.h"
#include "platform/char_codes.h"
#include "runtime/error.h"
#include "runtime/single.h"

namespace rumo {

namespace char_code = platform::char_code;

namespace {

constexpr std::uint8_t kLowestTempo = 32;
constexpr std::uint8_t kLongestLength = 64;
// Seven octaves of twelve notes: noteByNumber turns 84 into octave 6, semitone 11.
constexpr std::uint8_t kHighestNoteNumber = 84;
constexpr std::size_t kMaxDigits = 5;
// One type byte and a two-byte location.
constexpr std::size_t kReferenceBytes = 3;
// Type bytes from this one up name nothing.
constexpr std::uint8_t kFirstInvalidType = 9;

bool isDigit(std::uint8_t c) {
    return c >= '0' && c <= '9';
}
bool isLetter(std::uint8_t c) {
    return c >= 'A' && c <= 'Z';
}

[[noreturn]] void illegalFunctionCall() {
    raiseError(kIllegalFunctionCall);
}

// The order is the column order of kSemitones, which noteByLetter indexes with the value.
enum class Accidental : std::uint8_t { Flat, Natural, Sharp };

// Semitones of the letters A..G, flat, natural and sharp; -1 where the accidental would
// cross into another octave.
constexpr std::int8_t kSemitones[7][3] = {
    {8, 9, 10},    // A
    {10, 11, -1},  // B
    {-1, 0, 1},    // C
    {1, 2, 3},     // D
    {3, 4, -1},    // E
    {-1, 5, 6},    // F
    {6, 7, 8},     // G
};

// A variable's rounded value as a command's number: the low 16 bits, with bit 15 set for a
// negative value.
std::uint16_t numberOfRounded(std::int32_t rounded) {
    // 70000 becomes 4464. For -65536 the low 16 bits are 0, and bit 15 turns that into 0x8000.
    auto value = static_cast<std::uint16_t>(static_cast<std::uint32_t>(rounded) & 0xFFFF);
    if (rounded < 0) value = static_cast<std::uint16_t>(value | 0x8000);
    return value;
}

// Nearest, ties to even, as the single-precision rounding does; error 6 outside 32 bits.
std::int32_t roundDoubleToInt32(double value) {
    const double rounded = std::nearbyint(value);
    // Written as a negated range test so that a NaN, which fails both comparisons, raises the
    // error too.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) raiseError(kOverflow);
    return static_cast<std::int32_t>(rounded);
}

}  // namespace

// Commands marked false get an empty Number. Apart from < and >, which take nothing, they read
// their own operands: an accidental and a length, a mode letter or a variable reference.
const std::array<MusicPlayer::Command, 16> MusicPlayer::kCommandTable = {{
    {'A', false, &MusicPlayer::noteByLetter},
    {'B', false, &MusicPlayer::noteByLetter},
    {'C', false, &MusicPlayer::noteByLetter},
    {'D', false, &MusicPlayer::noteByLetter},
    {'E', false, &MusicPlayer::noteByLetter},
    {'F', false, &MusicPlayer::noteByLetter},
    {'G', false, &MusicPlayer::noteByLetter},
    {'M', false, &MusicPlayer::mode},
    {'N', true, &MusicPlayer::noteByNumber},
    {'O', true, &MusicPlayer::octaveCommand},
    {'P', true, &MusicPlayer::pause},
    {'T', true, &MusicPlayer::tempo},
    {'L', true, &MusicPlayer::length},
    {'X', false, &MusicPlayer::substring},
    {'<', false, &MusicPlayer::octaveDown},
    {'>', false, &MusicPlayer::octaveUp},
}};

// Only the low 7 bits count: a byte 128 + c acts as c.
const MusicPlayer::Command* MusicPlayer::findCommand(std::uint8_t byte) {
    // fetchChar has already folded lower case, but on the full byte: 0xC3 becomes C here, while
    // 0xE3 becomes a small c and matches no entry.
    const auto character = static_cast<std::uint8_t>(byte & 0x7F);
    for (const Command& command : kCommandTable) {
        if (command.character == character) return &command;
    }
    return nullptr;
}

void MusicPlayer::SubstringStack::push(const Cursor& cursor) {
    // Holds because substring checks the room before it opens a text, and playMusic otherwise
    // pushes back no more than it popped.
    assert(size_ < kCapacity);
    cursors_[size_++] = cursor;
}

MusicPlayer::Cursor MusicPlayer::SubstringStack::pop() {
    assert(size_ > 0);
    return cursors_[--size_];
}

// ---- Reading ----

std::optional<std::uint8_t> MusicPlayer::fetchChar() {
    while (current_.position < current_.text.size()) {
        auto c = static_cast<std::uint8_t>(current_.text[current_.position++]);
        if (c == char_code::kBlank || c == char_code::kTab) continue;
        if (c >= 'a' && c <= 'z') c = static_cast<std::uint8_t>(c - ('a' - 'A'));
        return c;
    }
    return std::nullopt;
}

void MusicPlayer::backUp() {
    // Valid only after a fetchChar that returned a byte, which is then the byte just before the
    // position. Blanks skipped ahead of it stay consumed.
    assert(current_.position > 0);
    --current_.position;
}

MusicPlayer::Number MusicPlayer::numberArgument() {
    const std::optional<std::uint8_t> c = fetchChar();
    if (!c) return {};
    if (isLetter(*c)) {
        // The letter is the next command.
        backUp();
        return {};
    }
    // A byte that starts no number, such as "<", is put back by readDigits, so the result is again
    // a missing number.
    return readNumber(*c);
}

MusicPlayer::Number MusicPlayer::readNumber(std::uint8_t first) {
    // Signs are read in a loop rather than by recursion, so that a long run of them cannot
    // exhaust the stack.
    bool negated = false;
    // Set by a minus only: "O+0" selects octave 0, while "O-0" counts as having no number and
    // raises the error.
    bool signSeen = false;
    std::uint8_t c = first;
    while (c == '+' || c == '-') {
        if (c == '-') {
            negated = !negated;
            signSeen = true;
        }
        const std::optional<std::uint8_t> next = fetchChar();
        if (!next) illegalFunctionCall();
        c = *next;
    }
    Number number = c == '=' ? readVariableNumber() : readDigits(c);
    // Negation wraps at 16 bits, and the commands then look at the low 8 bits: "T-136" gives
    // 65400, whose low byte sets tempo 120.
    if (negated) number.value = static_cast<std::uint16_t>(0x10000u - number.value);
    // A negated value of 0 counts as no number.
    if (signSeen && number.value == 0) number.present = false;
    return number;
}

MusicPlayer::Number MusicPlayer::readDigits(std::uint8_t first) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    std::optional<std::uint8_t> c = first;
    while (c && isDigit(*c)) {
        // The value wraps at 16 bits without an error: "65537" at the end of the text gives 1.
        value = (value * 10 + (*c - '0')) & 0xFFFF;
        ++digits;
        // Blanks are skipped between digits as well, so "1 2" reads as 12.
        c = fetchChar();
        // Five digits are taken only at the very end of the text.
        if (digits == kMaxDigits && c) illegalFunctionCall();
    }
    if (c) {
        // A ";" ends a number and is consumed; anything else is left for the next command.
        if (*c != ';') backUp();
    }
    if (digits == 0) return {};
    return {static_cast<std::uint16_t>(value), true};
}

MusicPlayer::VariableReference MusicPlayer::readVariableReference() {
    // The reference is binary, so its bytes are taken directly from the text. Through fetchChar, a
    // byte equal to a blank would be lost and one equal to a small letter changed.
    if (current_.bytesLeft() < kReferenceBytes) illegalFunctionCall();
    const auto byteAt = [this](std::size_t offset) {
        return static_cast<std::uint8_t>(current_.text[current_.position + offset]);
    };
    // The location is stored low byte first: 0x34 0x12 is 0x1234.
    VariableReference reference{byteAt(0), static_cast<std::uint16_t>(byteAt(1) | byteAt(2) << 8)};
    current_.position += kReferenceBytes;
    if (reference.type >= kFirstInvalidType) illegalFunctionCall();
    return reference;
}

MusicPlayer::Number MusicPlayer::readVariableNumber() {
    const VariableReference reference = readVariableReference();
    const auto type = static_cast<VariableType>(reference.type);
    // Tested before the lookup, so a string reference is a type mismatch even if no variable is
    // found at its location.
    if (type == VariableType::String) raiseError(kTypeMismatch);
    if (type != VariableType::Integer && type != VariableType::Single &&
        type != VariableType::Double) {
        // Type bytes that name no kind of variable.
        illegalFunctionCall();
    }
    const VariableValue* variable = variables_.find(reference.location);
    if (variable == nullptr) illegalFunctionCall();
    // A reference counts as a number even when its value is 0.
    switch (type) {
        case VariableType::Integer:
            if (const auto* integer = std::get_if<std::int16_t>(variable)) {
                // The cast keeps the bit pattern: -1 becomes 65535.
                return {static_cast<std::uint16_t>(*integer), true};
            }
            break;
        case VariableType::Single:
            if (const auto* single = std::get_if<Single>(variable)) {
                return {numberOfRounded(roundToInt32(*single)), true};
            }
            break;
        case VariableType::Double:
            if (const auto* real = std::get_if<double>(variable)) {
                return {numberOfRounded(roundDoubleToInt32(*real)), true};
            }
            break;
        case VariableType::String:
            break;
    }
    // The reference's type does not match the variable stored there.
    raiseError(kTypeMismatch);
}

// ---- The control loop ----

void MusicPlayer::playMusic(const ByteString& text) {
    noteHanded_ = false;
    waited_ = false;
    stack_.clear();
    // The cursor is only a view, so the caller's text must stay alive and unchanged until the call
    // ends.
    current_ = Cursor{text.view(), 0};
    stack_.push(current_);
    while (popOpenText()) {
        const Cursor remembered = current_;
        if (runCommand() == Outcome::QueueFull) {
            // The whole command runs again once there is room.
            current_ = remembered;
            stack_.push(current_);
            waitForRoom();
            continue;
        }
        // After X this is the new text, which goes on top of the outer one and is therefore read
        // first.
        stack_.push(current_);
    }
    breakChecker_.checkBreak();
    // A text that only changes settings does not start the output. Rests count as notes here.
    if (noteHanded_) tone_.startOutput();
    tone_.foregroundWait();
}

// Makes the innermost text that still has bytes left current; finished texts are dropped.
bool MusicPlayer::popOpenText() {
    while (!stack_.empty()) {
        current_ = stack_.pop();
        // A text with nothing but blanks left still counts as open; runCommand then reads it to
        // its end.
        if (current_.bytesLeft() > 0) return true;
    }
    return false;
}

MusicPlayer::Outcome MusicPlayer::runCommand() {
    const std::optional<std::uint8_t> c = fetchChar();
    // Only blanks were left: the text is finished.
    if (!c) return Outcome::Done;
    const Command* command = findCommand(*c);
    if (command == nullptr) illegalFunctionCall();
    const Number number = command->takesNumber ? numberArgument() : Number{};
    // The table's character is passed, not the byte read, so the letter is plain A..G for
    // noteByLetter's table index even if bit 7 was set in the text.
    return (this->*command->run)(command->character, number);
}

void MusicPlayer::waitForRoom() {
    breakChecker_.checkBreak();
    if (!waited_) {
        waited_ = true;
        if (noteHanded_) tone_.startOutput();
    }
    // With the output stopped nothing would empty the queue. startOutput leaves a running output
    // as it is, so calling it twice in one wait does no harm.
    if (!tone_.isBusy()) tone_.startOutput();
    tone_.waitForRoom();
}

// ---- The commands ----

MusicPlayer::Outcome MusicPlayer::tempo(std::uint8_t, Number number) {
    // Only the low byte is tested and kept: "T300" sets tempo 44, and "T256" raises the error.
    if (!number.present || number.low8() < kLowestTempo) illegalFunctionCall();
    // Applies to later tones only, since queued entries already hold their length in ticks.
    settings_.musicTempo = number.low8();
    return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::length(std::uint8_t, Number number) {
    if (!number.present || number.low8() == 0 || number.low8() > kLongestLength) {
        illegalFunctionCall();
    }
    settings_.defaultLength = number.low8();
    return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::octaveCommand(std::uint8_t, Number number) {
    if (!number.present || number.low8() > kHighestOctave) illegalFunctionCall();
    settings_.octave = number.low8();
    return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::octaveDown(std::uint8_t, Number) {
    // The steps stop silently at the lowest and highest octave, whereas O with a number out of
    // range raises an error.
    if (settings_.octave > 0) --settings_.octave;
    return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::octaveUp(std::uint8_t, Number) {
    if (settings_.octave < kHighestOctave) ++settings_.octave;
    return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::mode(std::uint8_t, Number) {
    const std::optional<std::uint8_t> c = fetchChar();
    if (!c) illegalFunctionCall();
    switch (*c) {
        case 'F':
            // The tone output reads the play mode in foregroundWait, after the whole text, so the
            // last MF or MB decides whether this call waits. Articulation is read for every note
            // and affects those that follow.
            settings_.playMode = PlayMode::Foreground;
            break;
        case 'B':
            settings_.playMode = PlayMode::Background;
            break;
        case 'N':
            settings_.articulation = Articulation::Normal;
            break;
        case 'L':
            settings_.articulation = Articulation::Legato;
            break;
        case 'S':
            settings_.articulation = Articulation::Staccato;
            break;
        default:
            illegalFunctionCall();
    }
    return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::noteByLetter(std::uint8_t letter, Number) {
    Accidental accidental = Accidental::Natural;
    if (const std::optional<std::uint8_t> c = fetchChar()) {
        if (*c == '#' || *c == '+') {
            accidental = Accidental::Sharp;
        } else if (*c == '-') {
            accidental = Accidental::Flat;
        } else {
            backUp();
        }
    }
    // C sharp is row 2, column 2, which gives semitone 1.
    const std::int8_t semitone = kSemitones[letter - 'A'][static_cast<int>(accidental)];
    if (semitone < 0) illegalFunctionCall();
    return soundWithLength(frequencyOf(settings_.octave, static_cast<std::uint8_t>(semitone)));
}

MusicPlayer::Outcome MusicPlayer::noteByNumber(std::uint8_t, Number number) {
    if (!number.present || number.low8() > kHighestNoteNumber) illegalFunctionCall();
    const std::uint8_t n = number.low8();
    // N0 is a rest that still takes a length and dots. It must leave before the arithmetic below,
    // where n - 1 would be negative.
    if (n == 0) return soundWithLength(0);
    // Numbers start at 1, and the octave setting is not used: 37 gives octave 3, semitone 0. In
    // "N37;8" the semicolon ends the note number and 8 is the length.
    const auto octave = static_cast<std::uint8_t>((n - 1) / 12);
    const auto semitone = static_cast<std::uint8_t>((n - 1) % 12);
    return soundWithLength(frequencyOf(octave, semitone));
}

MusicPlayer::Outcome MusicPlayer::pause(std::uint8_t, Number number) {
    if (!number.present || number.low8() > kLongestLength) illegalFunctionCall();
    // Returns before any dots are read, so a dot after "P0" is taken as a command and raises an
    // error.
    if (number.low8() == 0) return Outcome::Done;
    const std::uint16_t dots = readDots();
    return queueTone(0, durationUnits(settings_.musicTempo, number.low8(), dots));
}

MusicPlayer::Outcome MusicPlayer::substring(std::uint8_t, Number) {
    const VariableReference reference = readVariableReference();
    if (reference.type != static_cast<std::uint8_t>(VariableType::String)) {
        raiseError(kTypeMismatch);
    }
    const VariableValue* variable = variables_.find(reference.location);
    if (variable == nullptr) illegalFunctionCall();
    const auto* text = std::get_if<ByteString>(variable);
    if (text == nullptr) raiseError(kTypeMismatch);
    // The current text is off the stack while its command runs; with the outer cursor and
    // the new text pushed, no more than six texts may be open.
    if (stack_.size() + 2 > SubstringStack::kCapacity) raiseError(kOutOfMemory);
    // Already past the reference, so the outer text resumes behind it. Five nested X commands fit:
    // the fifth finds four cursors on the stack, and the two added here and in playMusic make six.
    stack_.push(current_);
    // Views the variable's own bytes, which must not change while this text is open.
    current_ = Cursor{text->view(), 0};
    return Outcome::Done;
}

// ---- Length, dots and the queued tone ----

MusicPlayer::Outcome MusicPlayer::soundWithLength(std::uint16_t frequencyHz) {
    std::uint8_t noteLength = settings_.defaultLength;
    if (const std::optional<std::uint8_t> c = fetchChar()) {
        // A byte that is no digit is left for the dots or the next command, except a semicolon,
        // which is consumed: "C;" plays the default length.
        const Number number = readDigits(*c);
        // A low byte of 0 also selects the default length, as in "C0".
        if (number.present && number.low8() != 0) {
            if (number.low8() > kLongestLength) illegalFunctionCall();
            noteLength = number.low8();
        }
    }
    const std::uint16_t dots = readDots();
    return queueTone(frequencyHz, durationUnits(settings_.musicTempo, noteLength, dots));
}

std::uint16_t MusicPlayer::readDots() {
    std::uint16_t dots = 0;
    while (const std::optional<std::uint8_t> c = fetchChar()) {
        if (*c != '.') {
            backUp();
            break;
        }
        ++dots;
    }
    return dots;
}

MusicPlayer::Outcome MusicPlayer::queueTone(std::uint16_t frequencyHz, std::uint16_t units) {
    // Set even when the queue turns out to be full, because waitForRoom relies on it to start the
    // output.
    noteHanded_ = true;
    // A full queue may have taken the tone but not its gap. The tone output remembers that, so the
    // repeated command adds only the gap and the note does not sound twice.
    return tone_.soundNote(frequencyHz, units) == SoundResult::QueueFull ? Outcome::QueueFull
                                                                         : Outcome::Done;
}

}  // namespace rumo
