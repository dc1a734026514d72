// The stand-in game a benchmark measures against: started from bin/ with a preset, waited for
// until it is ready and until a first snapshot can be captured, stopped when this goes away.
#pragma once

#include "StandinGameProcess.h"
#include "reader/SdkSession.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace tarvo::bench {

class BenchGame
{
public:
    // Starts bin/TarvoRails.exe --preset <preset> (beside the benchmark) and waits for its
    // ready line; prints why on the error output when it cannot.
    bool start(const QString &preset);

    // An SDK session on the game, once a first snapshot can be captured through it (the game
    // publishes its first frame a moment after its ready line); null after 30 s without one.
    std::unique_ptr<SdkSession> openSession();

    std::uint32_t pid() const { return process.pid(); }

private:
    QString presetName;
    standin::StandinGameProcess process;
};

} // namespace tarvo::bench
