// The stable-row models of the window: each update is applied as the changes that turn the old
// rows into the new ones, keyed by "id", and the rows always equal the map's list.
#include "EntryListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using tarvo::EntryListModel;
using tarvo::KeyedListModel;

namespace {

// The fraction defaults to 0, so two lists built from ids alone differ only in which rows they
// hold and in what order.
QVariantMap entry(const QString &id, double fraction = 0)
{
    return {{"id", id}, {"fraction", fraction}};
}

QVariantList entries(const QStringList &ids)
{
    QVariantList list;
    for (const QString &id : ids)
        list << entry(id);
    return list;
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

// The order of the keys fixes the role numbers: "id" is read with Qt::UserRole + 1 and "fraction"
// with Qt::UserRole + 2. The third value of a key is what its role gives when the entry has
// nothing usable. maxRows is the most rows the model will hold.
std::unique_ptr<EntryListModel> makeModel(int maxRows = 1000)
{
    using Key = EntryListModel::Key;
    return std::make_unique<EntryListModel>(
        QList<Key>{Key{QStringLiteral("id"), "entryId", QString()}, Key{QStringLiteral("fraction"), "fraction", 0.0}},
        maxRows);
}

} // namespace

class ListModelsTest : public QObject
{
    Q_OBJECT

private slots:
    // The three numbers count signals, not rows: neighbouring rows inserted or removed together
    // count once. A row here therefore fixes how the model groups its changes, not just the list
    // it ends with.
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
        // The rows a, b and d, e go as two runs, because c stays between them.
        QTest::newRow("runs removed") << QStringList{"a", "b", "c", "d", "e"} << QStringList{"c"} << 0 << 2 << 0;
        QTest::newRow("inserted between") << QStringList{"a", "c"} << QStringList{"a", "b", "c", "d"} << 2 << 0 << 0;
        QTest::newRow("moved to the front") << QStringList{"a", "b", "c"} << QStringList{"c", "a", "b"} << 0 << 0 << 1;
        // Two moves are enough: c to the front gives c, a, b, then b before a gives c, b, a.
        QTest::newRow("reversed") << QStringList{"a", "b", "c"} << QStringList{"c", "b", "a"} << 0 << 0 << 2;
        QTest::newRow("replaced, in one insertion") << QStringList{"a", "b"} << QStringList{"x", "y"} << 1 << 1 << 0;
        // a and c go in two removals, since b lies between them. That leaves b, d; moving d to the
        // front and inserting x between them gives d, x, b.
        QTest::newRow("mixed") << QStringList{"a", "b", "c", "d"} << QStringList{"d", "x", "b"} << 1 << 2 << 1;
        // An id may come twice in a list. The first a keeps the old row; the second a and b are
        // expected as two insertions although they end up side by side.
        QTest::newRow("repeated id") << QStringList{"a"} << QStringList{"a", "a", "b"} << 2 << 0 << 0;
    }

    void updatesBecomeChanges()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(int, inserted);
        QFETCH(int, removed);
        QFETCH(int, moved);

        auto model = makeModel();
        // Checks the model's signals and indexes on each change and fails the test when they
        // contradict each other, which comparing the final rows alone would not notice.
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        model->setEntries(entries(before));
        QCOMPARE(idsOf(*model), before);

        // The spies are attached after the first fill, so they count only what the second call
        // does.
        QSignalSpy inserts(model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removals(model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(model.get(), &QAbstractItemModel::rowsMoved);
        QSignalSpy resets(model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy counts(model.get(), &KeyedListModel::countChanged);
        model->setEntries(entries(after));
        QCOMPARE(idsOf(*model), after);
        QCOMPARE(model->count(), after.size());
        QCOMPARE(inserts.size(), inserted);
        QCOMPARE(removals.size(), removed);
        QCOMPARE(moves.size(), moved);
        // A reset would give the right rows too, but views drop their items and their place on
        // one, so the model must never fall back on it here.
        QCOMPARE(resets.size(), 0);
        // The count is announced once for a whole update, and only if it differs at the end.
        // Replacing a, b by x, y removes two rows and inserts two, and announces nothing.
        QCOMPARE(counts.size(), before.size() == after.size() ? 0 : 1);
    }

    void aChangedEntryChangesOnlyItsRoles()
    {
        auto model = makeModel();
        model->setEntries({entry("a", 0.1), entry("b", 0.2)});
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        // Entry a is built anew with equal contents, so only row 1 may be reported. Entries are
        // compared by value.
        model->setEntries({entry("a", 0.1), entry("b", 0.7)});
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(changes.first().at(2).value<QList<int>>(), QList<int>{Qt::UserRole + 2});
        QCOMPARE(model->data(model->index(1), Qt::UserRole + 2).toDouble(), 0.7);
    }

    // The roles a change names are those whose key differs, in role order, whatever else the
    // entry holds; keys that are no role change nothing.
    void changedRolesFollowTheKeys_data()
    {
        QTest::addColumn<QVariantMap>("before");
        QTest::addColumn<QVariantMap>("after");
        QTest::addColumn<QList<int>>("roles");
        // This model has three keys, so the fraction is role 3 here and not role 2 as in
        // makeModel().
        const int name = Qt::UserRole + 2, fraction = Qt::UserRole + 3;
        const QVariantMap base{{"id", "a"}, {"name", "Nord"}, {"fraction", 0.5}, {"zone", 1}};
        const auto with = [&](const QString &key, const QVariant &value) {
            QVariantMap changed = base;
            changed.insert(key, value);
            return changed;
        };
        QVariantMap withoutName = base;
        withoutName.remove("name");
        QTest::newRow("nothing") << base << QVariantMap(base) << QList<int>{};
        QTest::newRow("a key no role reads") << base << with("zone", 2) << QList<int>{};
        // A QVariantMap is sorted by key, so "aaa" comes before all the others and shifts them by
        // one. Comparing the two maps position by position would report changes that are not
        // there.
        QTest::newRow("a key no role reads, added") << base << with("aaa", 2) << QList<int>{};
        QTest::newRow("one role") << base << with("fraction", 0.75) << QList<int>{fraction};
        // In the map "fraction" sorts before "name", while the roles run the other way. The row
        // expects the order of the roles.
        QVariantMap twoChanged = with("fraction", 0.75);
        twoChanged.insert("name", "Sud");
        QTest::newRow("two roles, in role order") << base << twoChanged << QList<int>{name, fraction};
        QTest::newRow("a role's key gone") << base << withoutName << QList<int>{name};
        QTest::newRow("a role's key back") << withoutName << base << QList<int>{name};
    }

    void changedRolesFollowTheKeys()
    {
        QFETCH(QVariantMap, before);
        QFETCH(QVariantMap, after);
        QFETCH(QList<int>, roles);
        using Key = EntryListModel::Key;
        EntryListModel model(QList<Key>{Key{QStringLiteral("id"), "entryId", QString()},
                                        Key{QStringLiteral("name"), "name", QString()},
                                        Key{QStringLiteral("fraction"), "fraction", 0.0}},
                             10);
        model.setEntries({before});
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setEntries({after});
        if (roles.isEmpty()) {
            QCOMPARE(changes.size(), 0);
        } else {
            QCOMPARE(changes.size(), 1);
            QCOMPARE(changes.first().at(2).value<QList<int>>(), roles);
        }
        // With the key gone, the role must read as an empty text again and not keep the old name.
        QCOMPARE(model.data(model.index(0), Qt::UserRole + 2).toString(), after.value("name").toString());
    }

    // When most rows of a long list change, the changes come as runs naming every role with a
    // key; the rows still equal the entries, and the unchanged rows are left out of the runs.
    void manyChangedRowsComeAsRuns()
    {
        // Four times the threshold, so the changed rows exceed it by far. The list must also be
        // longer than 101 rows, or the third run below would not exist.
        const int rows = 4 * KeyedListModel::kRolesComparedUpTo;
        auto model = makeModel(rows);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVariantList before;
        for (int row = 0; row < rows; ++row)
            before << entry(QString::number(row), row);
        model->setEntries(before);
        QVariantList after = before;
        // Every row moves but two, which keep the very entry they had: three runs.
        for (int row = 0; row < rows; ++row)
            if (row != 10 && row != 11 && row != 100)
                after[row] = entry(QString::number(row), row + 0.5);
        QSignalSpy changes(model.get(), &QAbstractItemModel::dataChanged);
        model->setEntries(after);
        QCOMPARE(changes.size(), 3);
        // Rows 10 and 11 together make one gap and row 100 makes another, which leaves rows 0 to
        // 9, 12 to 99 and 101 to the end.
        const QList<QPair<int, int>> runs{{0, 9}, {12, 99}, {101, rows - 1}};
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(changes.at(run).at(0).toModelIndex().row(), runs.at(run).first);
            QCOMPARE(changes.at(run).at(1).toModelIndex().row(), runs.at(run).second);
            // Only the fraction differs, yet the id role is named too: above the threshold the
            // roles are not compared one by one.
            QCOMPARE(changes.at(run).at(2).value<QList<int>>(), (QList<int>{Qt::UserRole + 1, Qt::UserRole + 2}));
        }
        for (int row = 0; row < rows; ++row)
            QCOMPARE(model->data(model->index(row), Qt::UserRole + 2).toDouble(),
                     after.at(row).toMap().value("fraction").toDouble());
    }

    // However many entries a track holds, its model has at most its limit of rows (the first
    // ones) and counts the rest.
    void rowsStopAtTheLimitAndTheRestIsCounted()
    {
        auto model = makeModel(3);
        QSignalSpy hiddenChanged(model.get(), &EntryListModel::hiddenCountChanged);
        QVariantList many;
        for (int i = 0; i < 100000; ++i)
            many << entry(QString::number(i));
        model->setEntries(many);
        QCOMPARE(idsOf(*model), (QStringList{"0", "1", "2"}));
        // 100000 entries less the 3 that have rows.
        QCOMPARE(model->hiddenCount(), 99997);
        QCOMPARE(hiddenChanged.size(), 1);
        // The new list is shorter than the limit, so the hidden count must return to 0 and be
        // announced a second time.
        model->setEntries(entries({"a", "b"}));
        QCOMPARE(idsOf(*model), (QStringList{"a", "b"}));
        QCOMPARE(model->hiddenCount(), 0);
        QCOMPARE(hiddenChanged.size(), 2);
    }

    // Reordering a long list: bounded work, the rows still equal the new list.
    void aLongListReorderedEndsEqual()
    {
        // The limit lies well above the 5000 entries, so none is hidden and the rows can be
        // compared with the whole list.
        auto model = makeModel(100000);
        QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList ids;
        for (int i = 0; i < 5000; ++i)
            ids << QString::number(i);
        model->setEntries(entries(ids));
        std::reverse(ids.begin(), ids.end());
        ids.insert(5, QStringLiteral("new"));
        model->setEntries(entries(ids));
        QCOMPARE(idsOf(*model), ids);
        // A small change after the large one: one row removed and the first two exchanged. It
        // checks that the model's record of its rows is still right after the reordering.
        ids.removeAt(100);
        std::swap(ids[0], ids[1]);
        model->setEntries(entries(ids));
        QCOMPARE(idsOf(*model), ids);
        QStringList everyOther;
        // Dropping every second row leaves no two removed rows side by side, the worst case for
        // grouping removals into runs.
        for (int i = 0; i < ids.size(); i += 2)
            everyOther << ids.at(i);
        model->setEntries(entries(everyOther));
        QCOMPARE(idsOf(*model), everyOther);
    }

    void aMissingKeyReadsAsItsFallback()
    {
        auto model = makeModel();
        // One entry has no fraction at all and the other has a text that is no number. Both must
        // read as the fallback 0.0, so a delegate always gets a number.
        model->setEntries({QVariantMap{{"id", "a"}}, QVariantMap{{"id", "b"}, {"fraction", QStringLiteral("x")}}});
        QCOMPARE(model->data(model->index(0), Qt::UserRole + 2), QVariant(0.0));
        QCOMPARE(model->data(model->index(1), Qt::UserRole + 2), QVariant(0.0));
        // A role beyond the two keys gives an invalid value, not a fallback.
        QCOMPARE(model->data(model->index(0), Qt::UserRole + 7), QVariant());
    }
};

QTEST_GUILESS_MAIN(ListModelsTest)
#include "tst_listmodels.moc"
