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
    template <class Function>
    bool resolve(Function*& function, const char* name) {
        function = reinterpret_cast<Function*>(address(name));
        return function != nullptr;
    }

  private:
    void* address(const char* name);

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace rumo::platform
