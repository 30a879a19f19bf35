/*
 * Converts text through iconv in pieces of up to 256 bytes.
 */
#include "player/host_text.h"

#include <iconv.h>

#include <cerrno>

namespace rumo {

std::string commandTailToShiftJis(const std::string& utf8) {
    iconv_t converter = iconv_open("CP932", "UTF-8");
    // With no converter to be had, the text goes on as UTF-8.
    if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string result;
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    while (inLeft > 0) {
        char buffer[256];
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        std::size_t done = iconv(converter, &in, &inLeft, &out, &outLeft);
        result.append(buffer, static_cast<std::size_t>(out - buffer));
        // E2BIG only means that the buffer is full: its bytes are already appended, and the next
        // pass goes on where iconv stopped.
        if (done == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // Not convertible here: keep the byte as it is and go on after it.
            result.push_back(*in);
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    return result;
}

}  // namespace rumo
