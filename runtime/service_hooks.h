#pragma once
// The two places where services below the player call each other without linking to each
// other: the music player's waits run the break check of the keyboard, and the console's
// bell waits while the tone output runs.

#include <cstdint>

namespace rumo {

class BreakChecker {
public:
    virtual ~BreakChecker() = default;
    // Acts on the break, pause and echo requests; does not return after a break.
    virtual void checkBreak() = 0;
};

class ToneActivity {
public:
    virtual ~ToneActivity() = default;
    virtual bool outputRunning() const = 0;
    // The first tick at which the running output can stop, by what is queued now: a wait for
    // the output's end needs to look again no sooner.
    virtual std::uint64_t earliestStopTick() const = 0;
};

}  // namespace rumo
