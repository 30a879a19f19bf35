#include "platform/browser/page_document_name.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/common/text_conversion.h"

namespace rumo::platform {

PageDocumentName pageDocumentName(std::string_view utf8Name) {
    // A name with no Shift-JIS form gives its alias from its ASCII characters alone, as the
    // host's listing does.
    std::string asciiOnly(utf8Name);
    std::erase_if(asciiOnly, [](char c) { return static_cast<std::uint8_t>(c) >= 0x80; });
    const std::vector<std::string> names =
        assignDosNames({hostNameToShiftJis(utf8Name)}, {asciiOnly});
    PageDocumentName name{.dosName = names.front(), .commandTail = names.front()};
    if (name.dosName.find('.') == std::string::npos) name.commandTail += '.';
    return name;
}

}  // namespace rumo::platform
