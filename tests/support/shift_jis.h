#pragma once
// The Shift-JIS bytes of a UTF-8 text, converted by the C library's iconv, independently of
// the program's own tables: the tests write the system's expected messages in UTF-8. Compiled
// to wasm, where the C library's iconv has no CP932, the tests ask the JavaScript engine they
// run in instead (Node.js's Shift_JIS decoder, which is CP932's table).

#include <cstddef>
#include <stdexcept>
#include <string>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#else
#include <iconv.h>
#endif

namespace rumo::testing {

#if defined(__EMSCRIPTEN__)
inline std::string shiftJis(const std::string& utf8) {
    std::string out(utf8.size() * 2 + 8, '\0');
    // clang-format off
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wdollar-in-identifier-extension"
    const int length = EM_ASM_INT({
        if (!globalThis.rumoTestCp932) {
            // Every pair the decoder reads, the first pair of a character winning, without the
            // NEC-selected copies of the IBM extensions (EDh, EEh), as CP932's encoders do.
            const decoder = new TextDecoder("shift_jis");
            const table = new Map();
            for (let b = 0; b < 0x80; b++) table.set(String.fromCharCode(b), [b]);
            for (let b = 0xA1; b <= 0xDF; b++) table.set(String.fromCharCode(0xFF61 + b - 0xA1), [b]);
            for (let lead = 0x81; lead <= 0xFC; lead++) {
                if ((lead >= 0xA0 && lead <= 0xDF) || lead === 0xED || lead === 0xEE) continue;
                for (let trail = 0x40; trail <= 0xFC; trail++) {
                    if (trail === 0x7F) continue;
                    const c = decoder.decode(new Uint8Array([lead, trail]));
                    if (c !== "\uFFFD" && !table.has(c)) table.set(c, [lead, trail]);
                }
            }
            globalThis.rumoTestCp932 = table;
        }
        const bytes = [];
        for (const c of UTF8ToString($0)) {
            const code = globalThis.rumoTestCp932.get(c);
            if (code === undefined) return -1;
            bytes.push(...code);
        }
        if (bytes.length > $2) return -1;
        HEAPU8.set(bytes, $1);
        return bytes.length;
    }, utf8.c_str(), out.data(), static_cast<int>(out.size()));
#pragma clang diagnostic pop
    // clang-format on
    if (length < 0) throw std::runtime_error("not convertible");
    out.resize(static_cast<std::size_t>(length));
    return out;
}
#else
inline std::string shiftJis(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932");
    std::string in = utf8;
    std::string out(in.size() * 2 + 8, '\0');
    char* inPointer = in.data();
    char* outPointer = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    std::size_t done = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1)) throw std::runtime_error("not convertible");
    out.resize(out.size() - outLeft);
    return out;
}
#endif

}  // namespace rumo::testing
