// The running game: generates the network, writes the signal images, then advances trains and
// signals at a steady tick and publishes every tick for libKorvelSDK.so.
#pragma once

#include "GameOptions.h"
#include "RailNetwork.h"
#include "TrainSimulator.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

namespace standin {

class SharedFramePublisher;
class SignalController;
class TrainSimulator;

class RailsGame : public QObject
{
    Q_OBJECT

public:
    explicit RailsGame(const GameOptions &options, QObject *parent = nullptr);
    ~RailsGame() override;

    // Builds everything and publishes the first frame; prints the ready line on success.
    bool start(QString &error);

private:
    void tick();

    GameOptions options;
    RailNetwork network;
    std::unique_ptr<TrainSimulator> simulator;
    std::unique_ptr<SignalController> signalController;
    std::unique_ptr<SharedFramePublisher> publisher;
    QTimer ticker;
    QElapsedTimer clock;
    qint64 lastTickMs = 0;
    double gameSeconds = 0;
    std::vector<TrackMove> moves;
    std::vector<std::uint32_t> touchedTracks;
    std::vector<std::uint32_t> changedSignals;
};

} // namespace standin
