#include "platform/common/plain_text.h"

#include "platform/char_codes.h"
#include "platform/common/cell_glyphs.h"
#include "platform/shift_jis.h"

namespace rumo::platform {
namespace {

void appendSingleByte(std::string& out, std::uint8_t byte) {
    if (byte == char_code::kLineFeed || byte == '\t' || (byte >= 0x20 && byte < 0x7F)) {
        out.push_back(static_cast<char>(byte));
    } else if (byte != char_code::kCarriageReturn) {
        // The other control codes and the machine's own characters as the screen shows them.
        appendUtf8(out, singleByteGlyph(byte).codePoint);
    }
}

}  // namespace

std::string ConsoleTextToPlainUtf8::convert(std::uint8_t byte) {
    std::string out;
    if (escape_.open()) {
        escape_.take(byte);
        return out;
    }
    if (heldLeadByte_ != 0) {
        const std::uint8_t lead = heldLeadByte_;
        heldLeadByte_ = 0;
        // A line end after a lead byte ends the line; the lead byte stands alone.
        if (byte != char_code::kCarriageReturn && byte != char_code::kLineFeed) {
            const shift_jis::JisCode jis = shift_jis::toJis(lead, byte);
            appendUtf8(out, jisGlyph(jis.j1, jis.j2).codePoint);
            return out;
        }
        appendSingleByte(out, lead);
    }
    if (byte == char_code::kEscape) {
        escape_.begin();
    } else if (shift_jis::isLeadByte(byte)) {
        heldLeadByte_ = byte;
    } else {
        appendSingleByte(out, byte);
    }
    return out;
}

std::string ConsoleTextToPlainUtf8::convert(std::string_view bytes) {
    std::string out;
    for (char byte : bytes) out += convert(static_cast<std::uint8_t>(byte));
    return out;
}

}  // namespace rumo::platform
