/*
 * Joins the parts of the status that apply with " - "; a default status gives just "rumo".
 */
#include "platform/browser/page_status.h"

namespace rumo::platform {

std::string pageTitle(const PageStatus& status) {
    std::string title;
    auto add = [&title](const std::string& part) {
        // The separator goes before a part, so the first has none.
        if (!title.empty()) title += " - ";
        title += part;
    };
    if (!status.document.empty()) add(status.document);
    if (status.tempo > 0) add("tempo " + std::to_string(status.tempo));
    if (status.paused) add("paused");
    if (status.noSound) add("no sound");
    add("rumo");
    return title;
}

}  // namespace rumo::platform
