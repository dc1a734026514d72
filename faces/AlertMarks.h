// Where alerts started, as marks on the timeline: one fraction (0 at the oldest kept moment, 1
// at the newest) per moment at which an alert began. The starts are gathered from the alerts of
// the history's timeline (the moments kept, and a replayed file's, at which an alert began) and
// from the alerts of every snapshot the window shows, placed on the moments the history keeps;
// those older than the kept past go, those newer than its last moment are not shown.
#pragma once

#include "SourceLink.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <set>
#include <utility>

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
    // Starts kept at most, the oldest dropped first: more marks than that would fill the bar.
    static constexpr std::size_t kMaxStarts = 4096;

    explicit AlertMarks(QObject *parent = nullptr);

    Backend *source() const { return sourceLink.get(); }
    void setSource(Backend *source);
    QList<qreal> fractions() const { return placed; }

signals:
    void sourceChanged();
    void fractionsChanged();

private:
    void noteShown();
    // The kept moments (their positions on the timeline, increasing, each once) at which an
    // alert began: the one place that says where the marks go.
    QList<int> keptPositions();
    // Those of the alerts seen in the snapshots shown.
    QList<int> collectedPositions();
    void place();

    SourceLink<Backend> sourceLink;
    QMetaObject::Connection timelineConnection;
    // (start in ms since the epoch, the alert's key): an alert seen again adds nothing.
    std::set<std::pair<qint64, std::uint64_t>> starts;
    QList<qreal> placed;
};

} // namespace tarvo
