#pragma once
// The tone hardware of a machine whose timer and beeper are a ToneCore: everything except the
// clock itself (waiting for ticks and counting them), which each machine provides.

#include <cstdint>

#include "platform/common/tone_core.h"
#include "platform/tone_hardware.h"

namespace rumo::platform {

class CoreToneHardware : public ToneHardware {
  public:
    explicit CoreToneHardware(std::uint32_t timerClockHz) : core_(timerClockHz) {}

    std::uint32_t timerClockHz() override { return core_.timerClockHz(); }
    std::uint16_t readTimerCounter0() override { return core_.timerCounter0(); }
    void setTimerCounter0(std::uint16_t count) override { core_.setTimerCounter0(count); }
    void setTickHandler(TickHandler* handler) override { core_.setTickHandler(handler); }
    void holdTicks() override { core_.holdTicks(); }
    void releaseTicks() override { core_.releaseTicks(); }
    void setBeeperGate(bool on) override { core_.setBeeperGate(on); }
    void setBeeperSquareWaveMode() override { core_.setBeeperSquareWaveMode(); }
    void loadBeeperDivisor(std::uint16_t divisor) override { core_.loadBeeperDivisor(divisor); }

  protected:
    ToneCore core_;
};

}  // namespace rumo::platform
