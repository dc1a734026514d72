/*
 * Wires the generator, simulator, signal controller and publisher into one game driven by a Qt
 * timer. Startup builds them in dependency order: the network first, then the simulator on it,
 * then the signal controller on both, and last the publisher, which keeps references to all three.
 * After that each timer tick passes data one way: elapsed time becomes train moves, moves become
 * changed signals, and those go out with the next frame. The tick uses these objects without null
 * checks, so the timer starts only once all of them exist.
 */
#include "RailsGame.h"

#include "NetworkGenerator.h"
#include "SharedFramePublisher.h"
#include "SignalController.h"
#include "SignalImageStore.h"
#include "TrainSimulator.h"

#include <QDir>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace standin {

RailsGame::RailsGame(const GameOptions &options, QObject *parent)
    : QObject(parent)
    , options(options)
{
    // Qt's default coarse timer may drift by about 5% of the interval; the precise type aims at
    // millisecond accuracy.
    ticker.setTimerType(Qt::PreciseTimer);
    connect(&ticker, &QTimer::timeout, this, &RailsGame::tick);
}

// Defined here because the header only forward-declares some of the types held by unique_ptr, and
// deleting them needs the complete types.
RailsGame::~RailsGame() = default;

// Returns false at the first step that fails, before the timer runs; exceptions from the generator
// and the simulator are turned into error text here.
bool RailsGame::start(QString &error)
{
    QElapsedTimer startup;
    startup.start();
    const std::optional<NetworkPreset> preset = NetworkPreset::byName(options.preset);
    if (!preset) {
        error = QStringLiteral("unknown preset %1").arg(options.preset);
        return false;
    }
    GenerationOptions generation;
    generation.missingStates = options.missingStates;
    generation.missingTextures = options.missingTextures;
    generation.corruptTexture = options.corruptTexture;
    try {
        // The publisher refers to this member rather than to a copy, so it must not be replaced
        // once the objects below are built.
        network = NetworkGenerator(*preset, options.seed, generation).generate();
    } catch (const std::exception &failure) {
        error = QStringLiteral("cannot generate the network: %1").arg(QString::fromUtf8(failure.what()));
        return false;
    }

    SignalImageStore images(options.textureDirectory.isEmpty() ? SignalImageStore::defaultDirectory()
                                                              : options.textureDirectory);
    if (!images.prepare(options.corruptTexture, error))
        return false;

    TrainSimulator::Options simulation;
    simulation.paths = !options.noPaths;
    simulation.deadlock = options.deadlock;
    simulation.stuckTrain = options.stuckTrain;
    try {
        simulator = std::make_unique<TrainSimulator>(network, simulation);
    } catch (const std::exception &failure) {
        error = QStringLiteral("cannot set up the trains: %1").arg(QString::fromUtf8(failure.what()));
        return false;
    }
    SignalController::Options signalOptions;
    signalOptions.blinkMilliseconds = options.blinkMilliseconds;
    signalOptions.blinking = !options.noBlink;
    signalOptions.blinkStuck = options.blinkStuck;
    clock.start();
    signalController = std::make_unique<SignalController>(network, signalOptions, *simulator);

    SharedFramePublisher::Settings settings;
    settings.preset = options.preset.toStdString();
    settings.seed = options.seed;
    settings.tickHz = std::uint32_t(options.tickHz);
    settings.platforms = !options.noPlatforms;
    settings.reservations = !options.noReservations;
    settings.occupations = !options.noOccupations;
    // Pushed in enum order, so that a path's position equals its aspect's value.
    for (int aspect = 0; aspect < AspectCount; ++aspect)
        settings.aspectPaths.push_back(images.aspectPath(Aspect(aspect)).toStdString());
    if (options.corruptTexture)
        settings.corruptPath = images.corruptPath().toStdString();
    publisher = std::make_unique<SharedFramePublisher>(network, *simulator, *signalController, std::move(settings));
    if (!publisher->create(error))
        return false;

    // Taken after the segment is created, so the first tick doesn't count setup time as travel.
    lastTickMs = clock.elapsed();
    // Whole milliseconds: 60 Hz gives 16 ms, and rates above 1000 Hz would give 0, hence the
    // minimum of 1.
    ticker.start(std::max(1, 1000 / options.tickHz));
    // The provoked faults, with the ids as the TCO writes them, before the ready line: whoever
    // waits for that line has them too.
    auto hexId = [this](std::uint32_t train) {
        // Pads to 16 digits: id 0x2a prints as 000000000000002A.
        return QStringLiteral("%1").arg(network.trains[train].id, 16, 16, QLatin1Char('0')).toUpper();
    };
    if (options.deadlock) {
        QStringList ids;
        for (std::uint32_t train : simulator->deadlockedTrains())
            ids << hexId(train);
        std::printf("TarvoRails.exe deadlock trains=%s\n", qPrintable(ids.join(QLatin1Char(','))));
    }
    if (const std::optional<std::uint32_t> train = simulator->stuckTrain())
        std::printf("TarvoRails.exe stuck train=%s\n", qPrintable(hexId(*train)));
    std::printf("TarvoRails.exe ready pid=%d preset=%s seed=%llu stations=%zu tracks=%zu signals=%zu trains=%zu "
                "junctions=%d tick_hz=%d shm=%s bytes=%llu textures=%s startup_ms=%lld\n",
                int(::getpid()), qPrintable(options.preset), (unsigned long long)options.seed, network.stations.size(),
                network.tracks.size(), network.signalRecords.size(), network.trains.size(), network.junctionCount,
                options.tickHz, publisher->segmentName().c_str(), (unsigned long long)publisher->segmentSize(),
                qPrintable(QDir::toNativeSeparators(images.directory())), (long long)startup.elapsed());
    // Stdout is fully buffered when piped, so a waiting reader might not see the ready line
    // without this.
    std::fflush(stdout);
    return true;
}

void RailsGame::tick()
{
    const qint64 now = clock.elapsed();
    // A stalled event loop must not teleport the trains.
    const double seconds = std::min(0.5, double(now - lastTickMs) / 1000.0) * options.timeScale;
    // Moves on by the full elapsed time even when the step was capped: after a 2 s stall at time
    // scale 4, trains advance 0.5 × 4 = 2 game seconds and the rest is dropped, not caught up
    // later.
    lastTickMs = now;
    gameSeconds += seconds;

    moves.clear();
    touchedTracks.clear();
    simulator->advance(seconds, gameSeconds, moves, touchedTracks);
    signalController->applyMoves(moves);
    signalController->touchTracks(touchedTracks);
    changedSignals.clear();
    // Signals get real milliseconds, unaffected by the time scale, while the published time is
    // game time.
    signalController->update(std::uint64_t(now), changedSignals);
    // Must precede the publish call, so that this tick's frame already carries the new aspects.
    publisher->signalsChanged(changedSignals);
    publisher->publish(std::uint64_t(gameSeconds * 1000.0));
}

} // namespace standin
