#pragma once
// The host's operating system as the program sees it: a DOS version recent enough for every
// service the program uses, and the command tail that main builds from its arguments.

#include <string>

#include "platform/dos.h"

namespace rumo::platform {

class HostSystem : public DosSystem {
  public:
    // commandTail: the document arguments after the options, joined by single blanks, in
    // Shift-JIS.
    explicit HostSystem(std::string commandTail) : commandTail_(std::move(commandTail)) {}

    DosVersion version() override;
    std::string commandTail() override { return commandTail_; }

  private:
    std::string commandTail_;
};

}  // namespace rumo::platform
