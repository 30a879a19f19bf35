#include "platform/host/host_console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/char_codes.h"
#include "platform/common/cell_glyphs.h"

namespace rumo::platform {
namespace {

constexpr std::uint8_t kMessageAttribute = 0xE1;

bool writeAll(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

HostConsole::HostConsole(HostTerminal& terminal, HostScreen& screen, KeyboardBios& keyboard,
                         std::string printerPath)
    : terminal_(terminal),
      screen_(screen),
      keyboard_(keyboard),
      printerPath_(std::move(printerPath)),
      inputIsConsole_(isatty(STDIN_FILENO) == 1),
      outputIsConsole_(isatty(STDOUT_FILENO) == 1) {}

HostConsole::~HostConsole() {
    if (printer_ != nullptr) std::fclose(printer_);
}

void HostConsole::writeDirect(std::uint8_t byte) {
    if (!outputIsConsole_) {
        writeAll(STDOUT_FILENO, &byte, 1);
    } else if (collectEscape(byte)) {
        return;
    } else if (screen_.takenOver()) {
        drawOnScreen(byte);
        screen_.present();
    } else {
        writeToTerminal(byte);
    }
}

// The console driver acts on escape sequences instead of showing them: the program hands its
// cursor over this way at the end.
bool HostConsole::collectEscape(std::uint8_t byte) {
    constexpr std::size_t kLongestSequence = 16;
    if (!inEscape_) {
        if (byte != 0x1B) return false;
        inEscape_ = true;
        escape_.clear();
        return true;
    }
    escape_.push_back(static_cast<char>(byte));
    const bool final = escape_.size() > 1 && byte >= 0x40 && byte <= 0x7E;
    if (final || escape_.size() >= kLongestSequence) {
        inEscape_ = false;
        if (final) writeEscapeSequence(escape_);
    }
    return true;
}

void HostConsole::writeToTerminal(std::uint8_t byte) {
    std::string out;
    if (heldLeadByte_ != 0) {
        const shift_jis::JisCode jis = shift_jis::toJis(heldLeadByte_, byte);
        heldLeadByte_ = 0;
        appendUtf8(out, jisGlyph(jis.j1, jis.j2).codePoint);
    } else if (shift_jis::isLeadByte(byte)) {
        heldLeadByte_ = byte;
        return;
    } else if (byte == char_code::kCarriageReturn || byte == char_code::kLineFeed ||
               byte == char_code::kBell || byte == char_code::kBackspace) {
        out.push_back(static_cast<char>(byte));
    } else {
        appendUtf8(out, singleByteGlyph(byte).codePoint);
    }
    terminal_.write(out);
}

void HostConsole::newLine() {
    const int lines = screen_.consoleLines();
    const int windowBottom = lines - 2;  // the row above the bottom row, counted from 0
    int row = screen_.cursorAddress() / kScreenColumns;
    TextMemory& memory = screen_.memory();
    if (row >= windowBottom) {
        const auto rowStart = [&memory](int r) {
            return memory.begin() + static_cast<std::ptrdiff_t>(r * kScreenColumns);
        };
        std::copy(rowStart(1), rowStart(windowBottom + 1), rowStart(0));
        std::fill(rowStart(windowBottom), rowStart(windowBottom + 1), kBlankCell);
        row = windowBottom;
    } else {
        ++row;
    }
    screen_.setCursorAddress(row * kScreenColumns);
}

void HostConsole::putCells(const TextCell* cells, int count) {
    int address = screen_.cursorAddress();
    if (address % kScreenColumns + count > kScreenColumns) {
        newLine();
        address = screen_.cursorAddress();
    }
    TextMemory& memory = screen_.memory();
    const auto index = static_cast<std::size_t>(address);
    // A half of a double-width character left behind becomes a blank.
    if (cellHalf(memory[index]) == CellHalf::Right && index > 0) memory[index - 1] = kBlankCell;
    const std::size_t last = index + static_cast<std::size_t>(count) - 1;
    if (cellHalf(memory[last]) == CellHalf::Left && last + 1 < memory.size()) {
        memory[last + 1] = kBlankCell;
    }
    std::copy(cells, cells + count, memory.begin() + static_cast<std::ptrdiff_t>(index));
    address += count;
    if (address % kScreenColumns == 0) {
        screen_.setCursorAddress(address - kScreenColumns);
        newLine();
    } else {
        screen_.setCursorAddress(address);
    }
    screen_.memoryChanged();
}

void HostConsole::drawOnScreen(std::uint8_t byte) {
    if (heldLeadByte_ != 0) {
        const DoubleWidthWords words = doubleWidthWords(shift_jis::toJis(heldLeadByte_, byte));
        heldLeadByte_ = 0;
        const TextCell pair[2] = {{words.left, kMessageAttribute},
                                  {words.right, kMessageAttribute}};
        putCells(pair, 2);
        return;
    }
    const int address = screen_.cursorAddress();
    switch (byte) {
        case char_code::kCarriageReturn:
            screen_.setCursorAddress(address - address % kScreenColumns);
            return;
        case char_code::kLineFeed:
            newLine();
            screen_.setCursorAddress(screen_.cursorAddress() + address % kScreenColumns);
            return;
        case char_code::kBackspace:
            if (address % kScreenColumns > 0) screen_.setCursorAddress(address - 1);
            return;
        case char_code::kBell:
            screen_.ringBell();
            return;
        default:
            break;
    }
    if (shift_jis::isLeadByte(byte)) {
        heldLeadByte_ = byte;
        return;
    }
    const TextCell cell{byte, kMessageAttribute};
    putCells(&cell, 1);
}

std::optional<std::uint8_t> HostConsole::readDirect() {
    screen_.present();
    return keyboard_.readByte();
}

std::uint8_t HostConsole::readWaiting() {
    for (;;) {
        screen_.present();
        const std::uint32_t seen = inputSignals_.load();
        if (auto byte = keyboard_.readByte()) return *byte;
        if (waitsCancelled_.load()) return char_code::kCarriageReturn;
        inputSignals_.wait(seen);
    }
}

void HostConsole::flushKeyboard() {
    keyboard_.flush();
}

void HostConsole::notifyInput() {
    inputSignals_.fetch_add(1);
    inputSignals_.notify_all();
}

void HostConsole::cancelWaits() {
    waitsCancelled_.store(true);
    notifyInput();
}

bool HostConsole::writeStandardOutput(std::span<const std::uint8_t> bytes) {
    return writeAll(STDOUT_FILENO, bytes.data(), bytes.size());
}

std::optional<std::uint8_t> HostConsole::readStandardInput() {
    if (inputPosition_ == inputBuffer_.size()) {
        if (inputEnded_) return std::nullopt;
        inputBuffer_.resize(4096);
        inputPosition_ = 0;
        ssize_t count = 0;
        do {
            count = ::read(STDIN_FILENO, inputBuffer_.data(), inputBuffer_.size());
        } while (count < 0 && errno == EINTR);
        inputBuffer_.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (count <= 0) {
            inputEnded_ = true;
            return std::nullopt;
        }
    }
    return inputBuffer_[inputPosition_++];
}

void HostConsole::writeEscapeSequence(std::string_view text) {
    // Only the cursor position matters here: it is where the shell continues after the end.
    if (text.size() < 4 || text.front() != '[' || text.back() != 'H') return;
    const std::size_t separator = text.find(';');
    if (separator == std::string_view::npos) return;
    int row = 0;
    int column = 0;
    const char* rowText = text.data() + 1;
    const char* columnText = text.data() + separator + 1;
    if (std::from_chars(rowText, text.data() + separator, row).ec != std::errc{} ||
        std::from_chars(columnText, text.data() + text.size() - 1, column).ec != std::errc{}) {
        return;
    }
    row = std::clamp(row, 1, kMaxScreenRows);
    column = std::clamp(column, 1, kScreenColumns);
    screen_.setCursorAddress((row - 1) * kScreenColumns + column - 1);
}

void HostConsole::writePrinter(std::span<const std::uint8_t> bytes) {
    if (printer_ == nullptr && !printerPath_.empty() && !printerNoticed_) {
        printer_ = std::fopen(printerPath_.c_str(), "wb");
        if (printer_ == nullptr) {
            printerNoticed_ = true;
            terminal_.addNotice("rumo: the printer file " + printerPath_ +
                                " could not be opened; the printer echo was discarded.\n");
        }
    }
    if (printer_ != nullptr) {
        std::fwrite(bytes.data(), 1, bytes.size(), printer_);
        std::fflush(printer_);
        return;
    }
    if (!printerNoticed_) {
        printerNoticed_ = true;
        terminal_.addNotice("rumo: the printer echo was discarded (no printer file was given).\n");
    }
}

}  // namespace rumo::platform
