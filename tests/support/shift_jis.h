#pragma once
// The Shift-JIS bytes of a UTF-8 text, converted by the C library's iconv, independently of
// the program's own tables: the tests write the system's expected messages in UTF-8.

#include <iconv.h>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace rumo::testing {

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

}  // namespace rumo::testing
