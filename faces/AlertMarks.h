// Where alerts started, as marks on the timeline: one fraction (0 at the oldest kept moment, 1
// at the newest) per kept moment at which an alert began. The history says which moments those
// are (each kept capture carries the kinds of alert that began with it, and so does a replayed
// file's); the marks move with their moments and go with them.
#pragma once

#include "SourceLink.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "backend/Backend.h"

namespace tarvo {

class AlertMarks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::Backend *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    // Increasing, each once; notified only when they change.
    Q_PROPERTY(QList<qreal> fractions READ fractions NOTIFY fractionsChanged FINAL)

public:
    explicit AlertMarks(QObject *parent = nullptr);

    Backend *source() const { return sourceLink.get(); }
    void setSource(Backend *source);
    QList<qreal> fractions() const { return placed; }

signals:
    void sourceChanged();
    void fractionsChanged();

private:
    void place();

    SourceLink<Backend> sourceLink;
    QMetaObject::Connection timelineConnection;
    QList<qreal> placed;
};

} // namespace tarvo
