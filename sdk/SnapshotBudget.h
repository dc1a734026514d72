// What one capture may hold: a number of records per table and a number of bytes in all. The
// limits lie far above the largest networks the game builds (the "huge" stand-in network, itself
// beyond them, holds 100,000 tracks, 40,000 signals and 2,000 trains in 91 MiB of records); a library
// that hands over more is broken or hostile, and its capture is refused before anything is
// allocated for the table that goes over.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace tarvo {

class SnapshotBudget
{
public:
    // Bytes of records in one capture, every table together.
    static constexpr std::uint64_t kMaxBytes = 384ull * 1024 * 1024;

    // A capture refused: which table, how much it claimed and what was allowed.
    class Exceeded : public std::runtime_error
    {
    public:
        Exceeded(const char *operation, std::uint64_t claimed, std::uint64_t limit, bool bytes);
        const char *operation() const noexcept { return operationName; }
        std::uint64_t claimed() const noexcept { return claimedAmount; }
        std::uint64_t limit() const noexcept { return allowed; }
        // True when the whole capture's bytes went over; false for one table's records.
        bool bytes() const noexcept { return overBytes; }

    private:
        const char *operationName;
        std::uint64_t claimedAmount;
        std::uint64_t allowed;
        bool overBytes;
    };

    // The most records the table of `operation` ("CopySignals", …) may hold; for the per-train
    // tables, the most for one train.
    static std::uint32_t recordLimit(const char *operation);
    // The table's name as the user reads it ("signaux"), for the refusal's status.
    static QString tableName(const char *operation);

    // Counts `count` records of `recordSize` bytes for `operation`, or throws Exceeded (the
    // counted amount is then unchanged).
    void admit(const char *operation, std::uint32_t count, std::size_t recordSize);
    std::uint64_t bytes() const { return used; }

private:
    std::uint64_t used = 0;
};

} // namespace tarvo
