// Publishes the game's state in /dev/shm/TarvoRails.<PID namespace>.<pid>: the static tables once,
// then one frame slot per tick. A slot is rewritten only where something changed since it was
// last written: train fields and the per-tick lists every time, signal records only when their
// aspect changed.
#pragma once

#include "RailNetwork.h"
#include "SharedFrameLayout.h"

#include <QString>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

class SignalController;
class TrainSimulator;

class SharedFramePublisher
{
public:
    struct Settings {
        std::string preset;
        std::uint64_t seed = 0;
        std::uint32_t tickHz = 0;
        bool platforms = true;
        bool reservations = true;
        bool occupations = true;
        std::vector<std::string> aspectPaths; // indexed by Aspect
        std::string corruptPath;              // empty without corrupt images
    };

    SharedFramePublisher(const RailNetwork &network, const TrainSimulator &simulator,
                         const SignalController &signalController, Settings settings);
    ~SharedFramePublisher();
    SharedFramePublisher(const SharedFramePublisher &) = delete;
    SharedFramePublisher &operator=(const SharedFramePublisher &) = delete;

    // Creates the segment, writes the static tables and the first frame, and marks the game running.
    bool create(QString &error);

    void signalsChanged(const std::vector<std::uint32_t> &signalIndices);
    void publish(std::uint64_t gameTimeMs);

    const std::string &segmentName() const { return name; }
    std::uint64_t segmentSize() const { return size; }

private:
    void planLayout();
    void writeStaticTables();
    void initialiseSlot(std::uint32_t slot);
    void writeSignal(std::byte *slotBase, std::uint32_t signal) const;
    std::uint16_t texturePathIndex(std::uint32_t signal) const;
    template <typename Record>
    Record *slotTable(std::byte *slotBase, SlotTable table) const
    {
        return reinterpret_cast<Record *>(slotBase + slotTables[table].offset);
    }

    const RailNetwork &network;
    const TrainSimulator &simulator;
    const SignalController &signalController;
    Settings settings;

    std::string name;
    std::byte *base = nullptr;
    std::uint64_t size = 0;
    FrameHeader *header = nullptr;

    TableExtent staticTables[StaticTableCount] = {};
    TableExtent slotTables[SlotTableCount] = {};
    std::uint64_t slotStart = 0;
    std::uint64_t slotSize = 0;

    std::uint32_t lastSlot = kFrameSlotCount - 1;
    std::uint64_t frameNumber = 0;
    std::vector<std::uint8_t> pendingMask; // bit per slot: the signal changed since that slot was written
    std::array<std::vector<std::uint32_t>, kFrameSlotCount> pending;
};

} // namespace standin
