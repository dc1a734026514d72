/*
 * Counts each table version in the shared ledger from construction to destruction, whether it owns
 * its payload or views a block of the history's memory.
 */
#include "TableVersion.h"

namespace tarvo {

// Members are initialised in declaration order, so `depth` can read the `base` member, the
// parameter being already moved from. A whole version has depth 0, a delta on it 1, the next 2.
TableVersion::TableVersion(std::uint64_t id, HistoryTable table, Kind kind, std::uint32_t recordSize,
                           std::uint64_t size, std::shared_ptr<const TableVersion> base, HistoryCodec codec,
                           std::uint64_t payloadSize, QByteArray payload, HistoryLedger ledger)
    : id(id), table(table), kind(kind), recordSize(recordSize), size(size), base(std::move(base)),
      depth(this->base ? this->base->depth + 1 : 0), codec(codec), payloadSize(payloadSize), payload(std::move(payload)),
      ledger(std::move(ledger))
{
    // Counts compressed bytes, not payloadSize; the destructor subtracts the same sum, as
    // `payload` is const.
    if (this->ledger)
        this->ledger->fetch_add(this->payload.size() + qint64(sizeof(TableVersion)));
}

TableVersion::TableVersion(std::uint64_t id, HistoryTable table, Kind kind, std::uint32_t recordSize,
                           std::uint64_t size, std::shared_ptr<const TableVersion> base, HistoryCodec codec,
                           std::uint64_t payloadSize, PayloadArena::Block payload, HistoryLedger ledger)
    : TableVersion(id, table, kind, recordSize, size, std::move(base), codec, payloadSize,
                   QByteArray::fromRawData(payload.data(), qsizetype(payload.size())), std::move(ledger))
{
    // The payload is a view made without copying, so the block must live as long as the version.
    kept = std::move(payload);
}

TableVersion::~TableVersion()
{
    if (ledger)
        ledger->fetch_sub(payload.size() + qint64(sizeof(TableVersion)));
}

} // namespace tarvo
