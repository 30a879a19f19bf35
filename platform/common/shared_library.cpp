/*
 * Opens a library with dlopen and finds its functions with dlsym, turning failures into null
 * pointers and a kept error text.
 */
#include "platform/common/shared_library.h"

#include <dlfcn.h>

namespace rumo::platform {

namespace {

std::string lastError() {
    const char* text = dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) {
    handle_ = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (handle_ == nullptr) error_ = lastError();
}

void* SharedLibrary::address(const char* name) {
    if (handle_ == nullptr) return nullptr;
    void* found = dlsym(handle_, name);
    // A later missing name does not overwrite the first failure's text.
    if (found == nullptr && error_.empty()) error_ = lastError();
    return found;
}

}  // namespace rumo::platform
