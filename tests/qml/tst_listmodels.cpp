// The stable-row models of the window: each update is applied as the changes that turn the old
// rows into the new ones, keyed by id, and the rows always equal the table's entries they index.
#include "EntryListModel.h"
#include "EntryRoles.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using tarvo::EntryListModel;
using tarvo::KeyedListModel;
using tarvo::LiveSnapshot;
using tarvo::LiveSnapshotPtr;
using tarvo::TrainEntry;

namespace {

// Test ids are short texts ("a", "x", "17"), packed into the 64-bit id.
std::uint64_t idOf(const QString &text)
{
    std::uint64_t id = 0;
    for (const char c : text.toLatin1())
        id = (id << 8) | std::uint8_t(c);
    return id;
}

QString textOf(std::uint64_t id)
{
    QByteArray text;
    for (; id; id >>= 8)
        text.prepend(char(id & 0xff));
    return QString::fromLatin1(text);
}

TrainEntry entry(const QString &id, double fraction = 0)
{
    TrainEntry train;
    train.id = idOf(id);
    train.fraction = fraction;
    return train;
}

std::vector<TrainEntry> entries(const QStringList &ids)
{
    std::vector<TrainEntry> list;
    for (const QString &id : ids)
        list.push_back(entry(id));
    return list;
}

// A snapshot whose train table holds `trains`, and the positions of all of them.
struct Table {
    LiveSnapshotPtr snapshot;
    std::vector<std::uint32_t> positions;
};

Table tableOf(std::vector<TrainEntry> trains)
{
    auto snapshot = std::make_shared<LiveSnapshot>();
    Table table;
    for (std::size_t i = 0; i < trains.size(); ++i)
        table.positions.push_back(std::uint32_t(i));
    snapshot->trains = std::make_shared<const std::vector<TrainEntry>>(std::move(trains));
    table.snapshot = snapshot;
    return table;
}

void show(EntryListModel &model, std::vector<TrainEntry> trains)
{
    const Table table = tableOf(std::move(trains));
    model.setEntries(table.snapshot, table.positions);
}

// The id role shows the packed text back.
QVariant idShown(const LiveSnapshot &, const TrainEntry &train)
{
    return textOf(train.id);
}

// Reads the ids through data() and the first role, as a view would, so a row whose contents do not
// follow its position shows up in the comparison.
QStringList idsOf(const EntryListModel &model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.data(model.index(row), Qt::UserRole + 1).toString();
    return ids;
}

std::unique_ptr<EntryListModel> makeModel(int maxRows = 1000)
{
    using namespace tarvo::entryroles;
    return std::make_unique<EntryListModel>(
        std::make_unique<tarvo::TableRows<TrainEntry>>(
            QList<tarvo::EntryRole<TrainEntry>>{
                {"entryId", &idShown,
                 [](const LiveSnapshot &, const TrainEntry &a, const LiveSnapshot &, const TrainEntry &b) { return a.id == b.id; }},
                field<&TrainEntry::fraction>("fraction"), field<&TrainEntry::speed>("speed")},
            &LiveSnapshot::trains),
        maxRows);
}

} // namespace

Q_DECLARE_METATYPE(tarvo::TrainEntry)

class ListModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void updatesBecomeChanges_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<int>("inserted");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("moved");

        QTest::newRow("same rows") << QStringList{"a", "b", "c"} << QStringList{"a", "b", "c"} << 0 << 0 << 0;
        QTest::newRow("from nothing, in one insertion") << QStringList{} << QStringList{"a", "b"} << 1 << 0 << 0;
        QTest::newRow("to nothing") << QStringList{"a", "b"} << QStringList{} << 0 << 1 << 0;
        QTest::newRow("one removed") << QStringList{"a", "b", "c"} << QStringList{"a", "c"} << 0 << 1 << 0;
        QTest::newRow("runs removed") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"c"} << 0 << 2 << 0;
        QTest::newRow("inserted between") << QStringList{"a", "c"} << QStringList{"a", "b", "c", "d"} << 2 << 0 << 0;
        QTest::newRow("moved to the front") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << 0 << 0 << 1;
        QTest::newRow("reversed") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"} << 0 << 0 << 2;
        QTest::newRow("replaced, in one insertion") << QStringList{"a", "b"} << QStringList{"x", "y"} << 1 << 1 << 0;
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "x", "b"} << 1 << 2 << 1;
        QTest::newRow("repeated id") << QStringList{"a"} << QStringList{"a", "a", "b"} << 2 << 0 << 0;
        QTest::newRow("repeated id, fewer") << QStringList{"a", "a", "b"} << QStringList{"a", "b"} << 0 << 1 << 1;
    }

    void updatesBecomeChanges()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);

        auto model = makeModel();
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        show(*model, entries(before));
        QCOMPARE(idsOf(*model), before);

        QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(model.get(), &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy counts(model.get(), &KeyedListModel::countChanged);
        show(*model, entries(after));
        QCOMPARE(idsOf(*model), after);
        QCOMPARE(model->count(), after.size());
        QCOMPARE(inserts.size(), inserted);
        QCOMPARE(removals.size(), removed);
        QCOMPARE(moves.size(), moved);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(counts.size(), before.size() == after.size() ? 0 : 1);
    }

    void aChangedEntryChangesOnlyItsRoles()
    {
        auto model = makeModel();
        show(*model, {entry("a", 0.1), entry("b", 0.2)});
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        show(*model, {entry("a", 0.1), entry("b", 0.7)});
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 2});
        QCOMPARE(model->data(model->index(1), Qt::UserRole + 2).toDouble(), 0.7);
    }

    // The roles a change names are those whose member differs, in role order, whatever else the
    // entry holds; members that are no role change nothing.
    void changedRolesFollowTheMembers_data()
    {
        QTest::addColumn<TrainEntry>("before");
        QTest::addColumn<TrainEntry>("after");
        QTest::addColumn<QList<int>>("roles");
        const int name = Qt::UserRole + 2, fraction = Qt::UserRole + 3;
        TrainEntry base = entry("a", 0.5);
        base.name = QStringLiteral("Nord");
        base.direction = 1;
        const auto with = [&](auto member, auto value) {
            TrainEntry changed = base;
            changed.*member = value;
            return changed;
        };
        QTest::newRow("nothing") << base << TrainEntry(base) << QList<int>{};
        QTest::newRow("a member no role reads") << base << with(&TrainEntry::direction, -1) << QList<int>{};
        QTest::newRow("another member no role reads") << base << with(&TrainEntry::line, QStringLiteral("L2"))
                                                      << QList<int>{};
        QTest::newRow("one role") << base << with(&TrainEntry::fraction, 0.75) << QList<int>{fraction};
        TrainEntry twoChanged = with(&TrainEntry::fraction, 0.75);
        twoChanged.name = QStringLiteral("Sud");
        QTest::newRow("two roles, in role order") << base << twoChanged << QList<int>{name, fraction};
        QTest::newRow("a role's text emptied") << base << with(&TrainEntry::name, QString()) << QList<int>{name};
        QTest::newRow("a role's text back") << with(&TrainEntry::name, QString()) << base << QList<int>{name};
    }

    void changedRolesFollowTheMembers()
    {
        QFETCH(TrainEntry, before);
        QFETCH(TrainEntry, after);
        QFETCH(QList<int>, roles);
        using namespace tarvo::entryroles;
        EntryListModel model(std::make_unique<tarvo::TableRows<TrainEntry>>(
                                 QList<tarvo::EntryRole<TrainEntry>>{idText<&TrainEntry::id>("entryId"),
                                                                     field<&TrainEntry::name>("name"),
                                                                     field<&TrainEntry::fraction>("fraction")},
                                 &LiveSnapshot::trains),
                             10);
        show(model, {before});
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        show(model, {after});
        if (roles.isEmpty()) {
            QCOMPARE(changes.size(), 0);
        } else {
            QCOMPARE(changes.size(), 1);
            QCOMPARE(changes.first().at(2).value<QList<int>>(), roles);
        }
        QCOMPARE(model.data(model.index(0), Qt::UserRole + 2).toString(), after.name);
    }

    // An update whose table is the one shown, shown the same way, is no work: no change at all,
    // and the rows read the new snapshot.
    void theSameTableIsNoWork()
    {
        auto model = makeModel();
        const Table table = tableOf({entry("a", 0.1), entry("b", 0.2)});
        model->setEntries(table.snapshot, table.positions);
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        const LiveSnapshotPtr stale = tarvo::withStale(table.snapshot);
        QCOMPARE(stale->trains, table.snapshot->trains);
        model->setEntries(stale, table.positions);
        QCOMPARE(changes.size(), 0);
        QCOMPARE(resets.size(), 0);
        QCOMPARE(idsOf(*model), (QStringList{"a", "b"}));
        // A table with equal entries under another pointer is compared entry by entry: no change.
        show(*model, {entry("a", 0.1), entry("b", 0.2)});
        QCOMPARE(changes.size(), 0);
    }

    // Ids are compared as numbers: two ids whose texts compare equally in a case-insensitive or
    // textual sense but differ as numbers are two rows.
    void rowsAreKeyedByTheNumber()
    {
        auto model = makeModel();
        TrainEntry small = entry("a"), wide = entry("a");
        wide.id |= std::uint64_t(1) << 63;
        show(*model, {small});
        QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(model.get(), &QAbstractItemModel::rowsRemoved);
        show(*model, {wide});
        QCOMPARE(inserts.size(), 1);
        QCOMPARE(removals.size(), 1);
    }

    // When most rows of a long list change, the changes come as runs naming the roles that changed
    // in them; the rows still equal the entries, and the unchanged rows are left out of the runs.
    void manyChangedRowsComeAsRuns()
    {
        const int rows = 4 * KeyedListModel::kRolesComparedUpTo;
        auto model = makeModel(rows);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        std::vector<TrainEntry> before;
        for (int row = 0; row < rows; ++row)
            before.push_back(entry(QString::number(row), row));
        show(*model, before);
        std::vector<TrainEntry> after = before;
        // Every row moves but three, which keep the entry they had: three runs.
        for (int row = 0; row < rows; ++row)
            if (row != 10 && row != 11 && row != 100)
                after[std::size_t(row)] = entry(QString::number(row), row + 0.5);
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        show(*model, after);
        QCOMPARE(changes.size(), 3);
        const QList<QPair<int, int>> runs{{0, 9}, {12, 99}, {101, rows - 1}};
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(changes.at(run).at(0).toModelIndex().row(), runs.at(run).first);
            QCOMPARE(changes.at(run).at(1).toModelIndex().row(), runs.at(run).second);
            QCOMPARE(changes.at(run).at(2).value<QList<int>>(), (QList<int>{Qt::UserRole + 2}));
        }
        for (int row = 0; row < rows; ++row)
            QCOMPARE(model->data(model->index(row), Qt::UserRole + 2).toDouble(), after[std::size_t(row)].fraction);
    }

    // A run of many changed rows names the roles changed in any of its rows, and only those: a
    // view then rereads nothing that stayed. Each row's change is a letter: f its fraction, s its
    // speed, b both, . nothing; a run is written first-last:roles, roles as offsets from UserRole.
    void aRunNamesTheRolesChangedInIt_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QStringList>("runs");
        const int rows = 4 * KeyedListModel::kRolesComparedUpTo;
        const auto last = QString::number(rows - 1);
        QTest::newRow("one role everywhere") << QString(rows, u'f') << QStringList{"0-" + last + ":2"};
        QTest::newRow("another role in one row")
            << QString(50, u'f') + u'b' + QString(rows - 51, u'f') << QStringList{"0-" + last + ":2,3"};
        QTest::newRow("each run its own roles")
            << QString(100, u'f') + u'.' + QString(rows - 101, u's') << QStringList{"0-99:2", "101-" + last + ":3"};
        QTest::newRow("the last row alone")
            << QString(rows - 2, u'f') + u'.' + u's' << QStringList{"0-" + QString::number(rows - 3) + ":2", last + "-" + last + ":3"};
    }

    void aRunNamesTheRolesChangedInIt()
    {
        QFETCH(QString, changed);
        QFETCH(QStringList, runs);
        const int rows = int(changed.size());
        auto model = makeModel(rows);
        std::vector<TrainEntry> before;
        for (int row = 0; row < rows; ++row)
            before.push_back(entry(QString::number(row), row));
        show(*model, before);
        std::vector<TrainEntry> after = before;
        for (int row = 0; row < rows; ++row) {
            TrainEntry &train = after[std::size_t(row)];
            const QChar change = changed.at(row);
            if (change == u'f' || change == u'b')
                train.fraction += 0.5;
            if (change == u's' || change == u'b')
                train.speed += 10;
        }
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        show(*model, after);
        QStringList seen;
        for (const QList<QVariant> &change : changes) {
            QStringList roles;
            for (const int role : change.at(2).value<QList<int>>())
                roles << QString::number(role - Qt::UserRole);
            seen << QStringLiteral("%1-%2:%3")
                        .arg(change.at(0).toModelIndex().row())
                        .arg(change.at(1).toModelIndex().row())
                        .arg(roles.join(u','));
        }
        QCOMPARE(seen, runs);
        for (int row = 0; row < rows; ++row) {
            QCOMPARE(model->data(model->index(row), Qt::UserRole + 2).toDouble(), after[std::size_t(row)].fraction);
            QCOMPARE(model->data(model->index(row), Qt::UserRole + 3).toDouble(), after[std::size_t(row)].speed);
        }
    }

    // However many entries a track holds, its model has at most its limit of rows (the first
    // ones) and counts the rest.
    void rowsStopAtTheLimitAndTheRestIsCounted()
    {
        auto model = makeModel(3);
        QSignalSpy hiddenChanged(model.get(), &EntryListModel::hiddenCountChanged);
        std::vector<TrainEntry> many;
        for (int i = 0; i < 100000; ++i)
            many.push_back(entry(QString::number(i)));
        show(*model, many);
        QCOMPARE(idsOf(*model), (QStringList{"0", "1", "2"}));
        QCOMPARE(model->hiddenCount(), 99997);
        QCOMPARE(hiddenChanged.size(), 1);
        show(*model, entries({"a", "b"}));
        QCOMPARE(idsOf(*model), (QStringList{"a", "b"}));
        QCOMPARE(model->hiddenCount(), 0);
        QCOMPARE(hiddenChanged.size(), 2);
    }

    // Reordering a long list: bounded work, the rows still equal the new list.
    void aLongListReorderedEndsEqual()
    {
        auto model = makeModel(100000);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList ids;
        for (int i = 0; i < 5000; ++i)
            ids << QString::number(i);
        show(*model, entries(ids));
        std::reverse(ids.begin(), ids.end());
        ids.insert(5, QStringLiteral("new"));
        show(*model, entries(ids));
        QCOMPARE(idsOf(*model), ids);
        ids.removeAt(100);
        std::swap(ids[0], ids[1]);
        show(*model, entries(ids));
        QCOMPARE(idsOf(*model), ids);
        QStringList everyOther;
        for (int i = 0; i < ids.size(); i += 2)
            everyOther << ids.at(i);
        show(*model, entries(everyOther));
        QCOMPARE(idsOf(*model), everyOther);
    }

    // Rows index the table: a row reads its entry's values, a role outside the table reads nothing.
    void rowsReadTheirEntriesAndNothingElse()
    {
        auto model = makeModel();
        show(*model, {entry("a"), entry("b", 0.25)});
        QCOMPARE(model->data(model->index(0), Qt::UserRole + 2), QVariant(0.0));
        QCOMPARE(model->data(model->index(1), Qt::UserRole + 2), QVariant(0.25));
        QCOMPARE(model->data(model->index(0), Qt::UserRole + 7), QVariant());
    }
};

QTEST_GUILESS_MAIN(ListModelsTest)
#include "tst_listmodels.moc"
