// The trains standing still, longest wait first, that pass the train list's search text and
// boxes: "Trains en attente". Rows are keyed by train, so a train keeps its row (and the view its
// scroll) while its wait goes on; only the waited time changes from one capture to the next.
#pragma once

#include "KeyedListModel.h"
#include "LiveDataView.h"
#include "SourceLink.h"
#include "TrainFilter.h"

#include <QtQml/qqmlregistration.h>

#include <optional>

namespace tarvo {

class WaitingListModel : public tarvo::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY filterChanged FINAL)
    Q_PROPERTY(int location READ location WRITE setLocation NOTIFY filterChanged FINAL) // a LiveData::Location
    Q_PROPERTY(int motion READ motion WRITE setMotion NOTIFY filterChanged FINAL)       // a LiveData::Motion
    // Every waiting train, whatever the filters.
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged FINAL)

public:
    // In the order of the model's role table.
    enum Role {
        TrainIdRole = Qt::UserRole + 1,
        DisplayNameRole, // WaitText::trainName
        SpeedTextRole,
        CauseRole,       // a WaitCause
        ReasonRole,      // WaitText::reason
        WaitedRole,      // "3 min 05 s", empty when not known
        DistanceRole,    // "à 120 m", empty when not known
        SelectedRole,
    };
    Q_ENUM(Role)

    explicit WaitingListModel(QObject *parent = nullptr);

    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);
    QString query() const { return queryText; }
    void setQuery(const QString &query);
    int location() const { return locationIndex; }
    void setLocation(int location);
    int motion() const { return motionIndex; }
    void setMotion(int motion);
    int totalCount() const { return total; }

    // Asks for the train of `row` to be selected and shown (see `chosen`).
    Q_INVOKABLE void choose(int row);
    // Row of a train among those listed; -1 when it is not.
    Q_INVOKABLE int rowOf(const QString &trainId) const;

signals:
    void sourceChanged();
    void filterChanged();
    void totalCountChanged();
    // The train as the find field's hit of it (FindModel::entry).
    void chosen(const QVariantMap &entry);

protected:
    QVariant derivedData(int row, int role) const override;

private:
    void refresh();
    void refilter();

    SourceLink<LiveDataView> sourceLink;
    QString queryText;
    int locationIndex = 0;
    int motionIndex = 0;
    int total = 0;
    TrainFilter filter;
    bool filterApplied = false; // the rows follow `filter`
    std::optional<std::uint64_t> selectedTrainId;
};

} // namespace tarvo
