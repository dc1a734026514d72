// The trains of the live data map that pass the window's search text and filter boxes, in the
// map's order, with stable rows keyed by train id. Which trains pass is decided by the
// module's train filter (`matcher`, the script's `matches`), which is handed only the keys its
// `trainKeys` names.
#pragma once

#include "KeyedListModel.h"
#include "SourceLink.h"

#include <QHash>
#include <QJSValue>
#include <QtQml/qqmlregistration.h>

namespace tarvo {

class LiveDataView;

class TrainListModel : public tarvo::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QJSValue matcher READ matcher WRITE setMatcher NOTIFY filterChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filterChanged FINAL)
    // A LiveData::Location.
    Q_PROPERTY(int location READ location WRITE setLocation NOTIFY filterChanged FINAL)
    // A LiveData::Motion.
    Q_PROPERTY(int motion READ motion WRITE setMotion NOTIFY filterChanged FINAL)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged FINAL)

public:
    // In the order of the model's role table.
    enum Role {
        TrainIdRole = Qt::UserRole + 1,
        NameRole,
        LineRole,
        PositionedRole,
        SpeedAvailableRole,
        SpeedDefaultedRole,
        SpeedRole,
        TrackRole,
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit TrainListModel(QObject *parent = nullptr);

    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);
    QJSValue matcher() const { return filterFunction; }
    void setMatcher(const QJSValue &matcher);
    QString query() const { return queryText; }
    void setQuery(const QString &query);
    int location() const { return locationIndex; }
    void setLocation(int location);
    int motion() const { return motionIndex; }
    void setMotion(int motion);
    int totalCount() const { return total; }

    // Asks for the train-card selection of the train in `row` (see `chosen`).
    Q_INVOKABLE void choose(int row);
    // Row of a train among those the filters keep; -1 when they leave it out.
    Q_INVOKABLE int rowOf(const QString &trainId) const;

signals:
    void sourceChanged();
    void filterChanged();
    void totalCountChanged();
    void chosen(const QString &trainId, const QString &track, bool positioned);

protected:
    QVariant derivedData(const QVariantMap &entry, int role) const override;

private:
    void refresh();
    void refilter();
    // Whether the filter's keys hold the same values in both entries.
    bool sameForFilter(const QVariantMap &before, const QVariantMap &after) const;
    // The train's entry as the filter sees it: only the keys it reads.
    QVariantMap filterView(const QVariantMap &train) const;
    bool keepsEveryTrain() const;
    bool passes(const QVariantMap &train);

    SourceLink<LiveDataView> sourceLink;
    QJSValue filterFunction;
    QStringList filterKeys; // the matcher's `trainKeys`; empty: the whole entry
    QString queryText;
    int locationIndex = 0;
    int motionIndex = 0;
    int total = 0;
    QString selectedTrainId;

    // The filter's last answer per train id, with the entry it was given: a train whose filter
    // keys did not change is not asked again until the filter changes.
    struct Verdict {
        QVariantMap train;
        bool passes = false;
    };
    QHash<QString, Verdict> verdicts;
};

} // namespace tarvo
