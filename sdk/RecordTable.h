// A table of SDK records with an index by id, shared between copies.
#pragma once

#include "live/IdIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tarvo {

// Records in the library's order plus an index by their first field. Copies share the records and
// the index (moments rebuilt from the history keep the tables that did not change without copying
// them); refilling one copy leaves the others as they were.
template <typename Record>
class RecordTable
{
public:
    RecordTable() = default;
    explicit RecordTable(std::vector<Record> &&copied) { assign(std::move(copied)); }

    // Takes `copied` as the records and indexes them. A recycled table whose records come back
    // with the same ids in the same order (the usual case from one capture to the next) keeps
    // its index: checking the ids costs a fraction of rebuilding it.
    void assign(std::vector<Record> &&copied)
    {
        if (!shared || shared.use_count() != 1)
            shared = std::make_shared<Data>();
        Data &table = *shared;
        table.records = std::move(copied);
        if (table.sameIdsAsIndexed())
            return;
        table.indexedIds.resize(table.records.size());
        table.index.reserve(table.records.size());
        table.duplicates = false;
        for (std::size_t i = 0; i < table.records.size(); ++i) {
            table.indexedIds[i] = table.records[i].id;
            const bool inserted = table.index.insert(table.records[i].id, static_cast<std::uint32_t>(i));
            table.duplicates = !inserted || table.duplicates;
        }
    }

    // Takes `copied` as the records, unless they are byte for byte those of `previous`: then the
    // table becomes a copy of `previous`, so that two captures of a table that did not change hold
    // one set of records and one index, and later comparisons see one table. Returns what is left
    // of `copied`: its memory when it was not taken, nothing otherwise.
    std::vector<Record> assignUnlessSame(std::vector<Record> &&copied, const RecordTable &previous)
    {
        const std::size_t bytes = copied.size() * sizeof(Record);
        if (previous.shared && copied.size() == previous.size()
            && (bytes == 0 || std::memcmp(copied.data(), previous.data(), bytes) == 0)) {
            shared = previous.shared;
            return std::move(copied);
        }
        assign(std::move(copied));
        return std::vector<Record>();
    }

    // Empties the table and hands its records' memory over for refilling (nothing when another
    // copy shares them).
    std::vector<Record> release()
    {
        if (!shared || shared.use_count() != 1) {
            shared.reset();
            return std::vector<Record>();
        }
        return std::exchange(shared->records, std::vector<Record>());
    }

    const Record *find(std::uint64_t id) const
    {
        const std::uint32_t position = contents().index.find(id);
        return position == IdIndex::npos ? nullptr : &contents().records[position];
    }

    // Whether some id appears more than once (find() then gives the first).
    bool hasDuplicateIds() const { return contents().duplicates; }
    // Whether both are copies of one filling (then they hold the same records).
    bool sharesRecordsWith(const RecordTable &other) const { return shared && shared == other.shared; }

    std::size_t size() const { return contents().records.size(); }
    bool empty() const { return contents().records.empty(); }
    const Record &operator[](std::size_t i) const { return contents().records[i]; }
    const Record *data() const { return contents().records.data(); }
    auto begin() const { return contents().records.begin(); }
    auto end() const { return contents().records.end(); }

private:
    struct Data {
        bool sameIdsAsIndexed() const
        {
            if (records.size() != indexedIds.size() || records.empty())
                return false;
            bool same = true;
            for (std::size_t i = 0; i < records.size(); ++i) // no early exit: the loop vectorises
                same &= records[i].id == indexedIds[i];
            return same;
        }

        std::vector<Record> records;
        std::vector<std::uint64_t> indexedIds; // the ids `index` was built from, by position
        IdIndex index;
        bool duplicates = false;
    };

    const Data &contents() const
    {
        static const Data none;
        return shared ? *shared : none;
    }

    // Never changed while another copy holds it. Null: no records.
    std::shared_ptr<Data> shared;
};

} // namespace tarvo
