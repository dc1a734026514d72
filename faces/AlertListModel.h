// The alerts that hold at the moment shown ("Alertes"), newest first, each once: a row per alert,
// keyed by its cause and trains, that stays while its cause lasts and goes with it.
#pragma once

#include "KeyedListModel.h"
#include "LiveDataView.h"
#include "SourceLink.h"

#include <QtQml/qqmlregistration.h>

namespace tarvo {

class AlertListModel : public tarvo::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)

public:
    // In the order of the model's role table.
    enum Role {
        KindRole = Qt::UserRole + 1, // an AlertKind
        StartRole,                   // "HH:mm:ss", local time
        TextRole,                    // WaitText::alert
        TrainIdRole,                 // the first train's id text
    };
    Q_ENUM(Role)

    explicit AlertListModel(QObject *parent = nullptr);

    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);

    // Asks for the alert's first train to be selected and shown (see `chosen`).
    Q_INVOKABLE void choose(int row);

signals:
    void sourceChanged();
    // The train as the find field's hit of it (FindModel::entry).
    void chosen(const QVariantMap &entry);

private:
    void refresh();

    SourceLink<LiveDataView> sourceLink;
};

} // namespace tarvo
