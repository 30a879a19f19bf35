#pragma once
// A shared library opened by its soname when a run first needs it. The sound file and audio
// libraries pull dozens of others with them; loading them only in the runs that use them keeps
// every other run small.

#include <string>

namespace rumo::platform {

class SharedLibrary {
  public:
    // Opens the library; loaded() tells whether it worked. The library stays loaded for the
    // rest of the process: audio libraries start threads and register exit handlers, so
    // unloading them is never safe.
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Why the library did not open or a function is missing; empty while all is well.
    const std::string& error() const { return error_; }

    // Points `function` at the library's function of that name; false when there is none.
    // The type comes from the library's own header, so a call through it is checked as usual.
    // For functions the caller can do without: complete() does not count them.
    template <class Function>
    bool resolve(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(address(name));
        return function != nullptr;
    }

    // The library's function of that name, or nullptr; a function missing here makes the
    // library incomplete. Used through RUMO_LIBRARY_FUNCTION.
    template <class FunctionPointer>
    FunctionPointer require(const char* name) {
        void* found = address(name);
        if (found == nullptr) complete_ = false;
        return reinterpret_cast<FunctionPointer>(found);
    }
    // Whether the library opened and every required function was found.
    bool complete() const { return handle_ != nullptr && complete_; }

  private:
    void* address(const char* name);

    void* handle_ = nullptr;
    bool complete_ = true;
    std::string error_;
};

// A member of a library's table of functions, in a struct whose SharedLibrary member is named
// `library` and comes first: `member` points at the library's function `symbol`, typed by the
// library's header, which names each function once.
#define RUMO_LIBRARY_FUNCTION(member, symbol) \
    decltype(&::symbol) member = library.require<decltype(&::symbol)>(#symbol)

}  // namespace rumo::platform
