#pragma once
// The simulated machine's operating system: its version and the command tail, both set by
// the test.

#include <string>

#include "platform/dos.h"

namespace rumo::platform {

class SimSystem : public DosSystem {
  public:
    SimSystem() = default;
    explicit SimSystem(std::string commandTail) : commandTail_(std::move(commandTail)) {}

    DosVersion version() override { return version_; }
    std::string commandTail() override { return commandTail_; }

    void setVersion(DosVersion version) { version_ = version; }
    void setCommandTail(std::string tail) { commandTail_ = std::move(tail); }

  private:
    DosVersion version_{};
    std::string commandTail_;
};

}  // namespace rumo::platform
