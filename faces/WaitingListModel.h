// The trains standing still, longest wait first, that pass the train list's search text and
// boxes: "Trains en attente". Rows are keyed by train, so a train keeps its row (and the view its
// scroll) while its wait goes on; only the waited time changes from one capture to the next.
#pragma once

#include "FilteredTrainsModel.h"

#include <QtQml/qqmlregistration.h>

namespace tarvo {

class WaitingListModel : public tarvo::FilteredTrainsModel
{
    Q_OBJECT
    QML_ELEMENT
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

    int totalCount() const { return total; }

    // Asks for the train of `row` to be selected and shown (see `chosen`).
    Q_INVOKABLE void choose(int row);

signals:
    void totalCountChanged();
    // The train as the find field's hit of it (FindModel::entry).
    void chosen(const QVariantMap &entry);

protected:
    QVariant derivedData(int row, int role) const override;

private:
    void refresh() override;

    int total = 0;
};

} // namespace tarvo
