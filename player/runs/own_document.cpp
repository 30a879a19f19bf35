/*
 * Finds the host path of RUMO.DOC by trying three places in turn; the last is returned without a
 * check that it exists.
 */
#include "player/runs/own_document.h"

#include <filesystem>
#include <system_error>

namespace rumo {

std::string ownDocumentPath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        // For /usr/bin/rumo this gives /usr/share/rumo/RUMO.DOC: one parent_path drops the
        // program's name, the other "bin".
        std::filesystem::path installed = self.parent_path().parent_path() / "share/rumo/RUMO.DOC";
        if (std::filesystem::exists(installed, error)) return installed.string();
    }
    const std::filesystem::path configured = std::filesystem::path(RUMO_DATA_DIR) / "RUMO.DOC";
    if (std::filesystem::exists(configured, error)) return configured.string();
    return (std::filesystem::path(RUMO_SOURCE_DATA_DIR) / "RUMO.DOC").string();
}

}  // namespace rumo
