// The roles of a list model over one table of the live snapshot, each declared once: its name,
// how an entry shows it, and how two entries compare for it. The rows the model reads through
// TableRows are positions in the shared table; nothing is copied out of it.
#pragma once

#include "live/LiveDataMap.h"
#include "live/LiveSnapshot.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <utility>

namespace tarvo {

template <typename Entry>
struct EntryRole {
    QByteArray name;
    // How the entry shows the role in the snapshot it belongs to; null for a role the model works
    // out itself (a selection, the models of a track's parts).
    QVariant (*value)(const LiveSnapshot &snapshot, const Entry &entry) = nullptr;
    // Whether `a` in `was` shows the role as `b` in `now` does; null: compare the values shown.
    bool (*same)(const LiveSnapshot &was, const Entry &a, const LiveSnapshot &now, const Entry &b) = nullptr;
};

namespace entryroles {

template <typename Member>
struct MemberOf;
template <typename Entry, typename Type>
struct MemberOf<Type Entry::*> {
    using EntryType = Entry;
};

template <auto Member>
using EntryOf = typename MemberOf<decltype(Member)>::EntryType;

// A member shown as it is, compared as its type compares.
template <auto Member>
EntryRole<EntryOf<Member>> field(const char *name)
{
    using Entry = EntryOf<Member>;
    return {name, [](const LiveSnapshot &, const Entry &entry) { return QVariant::fromValue(entry.*Member); },
            [](const LiveSnapshot &, const Entry &a, const LiveSnapshot &, const Entry &b) {
                return a.*Member == b.*Member;
            }};
}

// An id member, compared as a number and turned into its text only when a row is shown.
template <auto Member>
EntryRole<EntryOf<Member>> idText(const char *name)
{
    using Entry = EntryOf<Member>;
    return {name, [](const LiveSnapshot &, const Entry &entry) { return QVariant(formatId(entry.*Member)); },
            [](const LiveSnapshot &, const Entry &a, const LiveSnapshot &, const Entry &b) {
                return a.*Member == b.*Member;
            }};
}

// A role the model works out itself.
template <typename Entry>
EntryRole<Entry> derived(const char *name)
{
    return {name, nullptr, nullptr};
}

} // namespace entryroles

// The key of an entry's row: its id. A wait is keyed by its train; an alert by its kind and its
// trains, which make it the one alert of that cause.
template <typename Entry>
std::uint64_t rowKey(const Entry &entry)
{
    return entry.id;
}
inline std::uint64_t rowKey(const TrainWait &wait) { return wait.train; }
inline std::uint64_t rowKey(const WaitAlert &alert)
{
    std::uint64_t key = 0xcbf29ce484222325ull ^ std::uint64_t(alert.kind); // FNV-1a over the words
    for (const std::uint64_t train : alert.trains)
        key = (key ^ train) * 0x100000001b3ull;
    return key;
}

// Columns of a role table as bits, bit n for column n: a table has at most 64 roles.
using ColumnSet = std::uint64_t;
constexpr int kMaxColumns = 64;

// What KeyedListModel reads its rows from: the snapshot shown and, while an update is applied,
// the one before it, so that rows not yet brought up to date still read what they showed.
class RowSource
{
public:
    virtual ~RowSource() = default;

    virtual int roleCount() const = 0;
    virtual QByteArray roleName(int column) const = 0;
    // False for a role the model works out itself.
    virtual bool shows(int column) const = 0;
    virtual QVariant value(bool previous, std::uint32_t position, int column) const = 0;
    virtual std::uint64_t id(std::uint32_t position) const = 0;
    // Columns whose values differ between `before` (previous table) and `after` (current one),
    // bit `column` set for each.
    virtual ColumnSet changedColumns(std::uint32_t before, std::uint32_t after) const = 0;

    // The table of `snapshot` is the one shown and shows it as it is shown now: the rows need no
    // update, only the snapshot is kept instead of the previous one.
    virtual bool unchangedFor(const LiveSnapshot &snapshot) const = 0;
    // Makes `snapshot` the current one, keeping the current one as the previous.
    virtual void stage(LiveSnapshotPtr snapshot) = 0;
    virtual void dropPrevious() = 0;
    virtual const LiveSnapshot &snapshot() const = 0;
};

template <typename Entry>
class TableRows final : public RowSource
{
public:
    using Table = LiveTable<Entry> LiveSnapshot::*;
    // Whether two snapshots show the same entry the same way (their headers may differ).
    using SameShowing = bool (*)(const LiveSnapshot &, const LiveSnapshot &);

    TableRows(QList<EntryRole<Entry>> roles, Table table, SameShowing sameShowing = nullptr)
        : roles(std::move(roles)), table(table), sameShowing(sameShowing), current(makeStatusSnapshot(QString()))
    {
        Q_ASSERT(this->roles.size() <= kMaxColumns);
    }

    const Entry &entry(bool fromPrevious, std::uint32_t position) const
    {
        const LiveSnapshot &from = fromPrevious && previous ? *previous : *current;
        return (*(from.*table))[position];
    }

    int roleCount() const override { return int(roles.size()); }
    QByteArray roleName(int column) const override { return roles.at(column).name; }
    bool shows(int column) const override { return roles.at(column).value != nullptr; }

    QVariant value(bool fromPrevious, std::uint32_t position, int column) const override
    {
        const LiveSnapshot &from = fromPrevious && previous ? *previous : *current;
        return roles.at(column).value(from, entry(fromPrevious, position));
    }

    std::uint64_t id(std::uint32_t position) const override { return rowKey(entry(false, position)); }

    ColumnSet changedColumns(std::uint32_t before, std::uint32_t after) const override
    {
        const LiveSnapshot &was = previous ? *previous : *current;
        const Entry &a = entry(true, before), &b = entry(false, after);
        ColumnSet changed = 0;
        for (int column = 0; column < roles.size(); ++column) {
            const EntryRole<Entry> &role = roles.at(column);
            if (!role.value)
                continue;
            const bool same = role.same ? role.same(was, a, *current, b) : role.value(was, a) == role.value(*current, b);
            if (!same)
                changed |= ColumnSet(1) << column;
        }
        return changed;
    }

    bool unchangedFor(const LiveSnapshot &snapshot) const override
    {
        return snapshot.*table == current.get()->*table && (!sameShowing || sameShowing(*current, snapshot));
    }

    void stage(LiveSnapshotPtr snapshot) override { previous = std::exchange(current, std::move(snapshot)); }
    void dropPrevious() override { previous.reset(); }
    const LiveSnapshot &snapshot() const override { return *current; }

private:
    QList<EntryRole<Entry>> roles;
    Table table;
    SameShowing sameShowing;
    LiveSnapshotPtr current;
    LiveSnapshotPtr previous;
};

} // namespace tarvo
