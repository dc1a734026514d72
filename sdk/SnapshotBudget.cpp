/*
 * Caps what one capture may copy. A fixed table gives each copy operation its record limit and its
 * French display name, while a running byte total spans all the tables. copyRecords calls admit()
 * between the sizing call and the resize, so a refused count allocates nothing. Each capture
 * starts with a fresh budget, whose total only grows.
 */
#include "SnapshotBudget.h"

#include <cstring>
#include <string>

namespace tarvo {

namespace {

struct TableBudget
{
    const char *operation;
    // Checked per call, so a per-train limit applies to each train anew; only the byte total adds
    // up across trains.
    std::uint32_t maxRecords;
    const char *name; // UTF-8
};

// Tens of times the largest networks for the tables that grow with them; the per-train tables
// are per train.
constexpr TableBudget kTables[] = {
    {"CopyTrains", 100'000, "trains"},
    {"CopyTrainServices", 100'000, "services des trains"},
    {"CopyTrainDetails", 100'000, "détails des trains"},
    {"CopyTracks", 1'000'000, "voies"},
    {"CopyStations", 100'000, "gares"},
    {"CopyPlatforms", 500'000, "quais"},
    {"CopySignals", 400'000, "signaux"},
    {"CopyTrackNodes", 1'000'000, "nœuds de voie"},
    {"CopySignalStates", 400'000, "états des signaux"},
    {"CopySignalTextures", 400'000, "images des signaux"},
    {"CopyTrainLineStops", 10'000, "arrêts d’un train"},
    {"CopyTrainPathTracks", 100'000, "parcours d’un train"},
    {"CopyTrackReservations", 500'000, "réservations"},
    {"CopyTrackOccupations", 500'000, "occupations"},
};

const TableBudget *tableOf(const char *operation)
{
    // A null operation matches no row.
    for (const TableBudget &table : kTables)
        if (operation && std::strcmp(table.operation, operation) == 0)
            return &table;
    return nullptr;
}

std::string describe(const char *operation, std::uint64_t claimed, std::uint64_t limit, bool bytes)
{
    return std::string(operation ? operation : "?") + ": " + std::to_string(claimed)
        + (bytes ? " bytes in the capture, budget " : " records, budget ") + std::to_string(limit);
}

} // namespace

// Keeps the operation pointer without copying the text, so it must outlive the exception; the
// callers pass string literals.
SnapshotBudget::Exceeded::Exceeded(const char *operation, std::uint64_t claimed, std::uint64_t limit, bool bytes)
    : std::runtime_error(describe(operation, claimed, limit, bytes)),
      operationName(operation),
      claimedAmount(claimed),
      allowed(limit),
      overBytes(bytes)
{
}

std::uint32_t SnapshotBudget::recordLimit(const char *operation)
{
    const TableBudget *table = tableOf(operation);
    // An unlisted operation gets the largest 32-bit count, which leaves only the byte budget to
    // stop it.
    return table ? table->maxRecords : 0xffffffffu;
}

QString SnapshotBudget::tableName(const char *operation)
{
    const TableBudget *table = tableOf(operation);
    return table ? QString::fromUtf8(table->name) : QString::fromUtf8(operation);
}

void SnapshotBudget::admit(const char *operation, std::uint32_t count, std::size_t recordSize)
{
    const std::uint32_t limit = recordLimit(operation);
    if (count > limit)
        throw Exceeded(operation, count, limit, false);
    // Widened to 64 bits before multiplying. With 300 MiB used, a 100 MiB table makes 400 MiB,
    // over the 384 allowed, and the exception reports that sum.
    const std::uint64_t total = used + std::uint64_t(count) * recordSize;
    if (total > kMaxBytes)
        throw Exceeded(operation, total, kMaxBytes, true);
    used = total;
}

} // namespace tarvo
