/*
 * Turns the timeline's alert positions into fractions of its length, again at each change of the
 * timeline.
 */
#include "AlertMarks.h"

#include <algorithm>

namespace tarvo {

AlertMarks::AlertMarks(QObject *parent) : QObject(parent) {}

void AlertMarks::setSource(Backend *source)
{
    if (source == sourceLink.get())
        return;
    // Otherwise the former source's timeline would go on calling place.
    QObject::disconnect(timelineConnection);
    if (source)
        timelineConnection = connect(source->pastTimeline(), &Timeline::changed, this, &AlertMarks::place);
    sourceLink.follow(source, this, &AlertMarks::sourceChanged, &AlertMarks::place);
}

void AlertMarks::place()
{
    QList<qreal> next;
    if (const Backend *backend = source()) {
        const Timeline *timeline = backend->pastTimeline();
        // At least 1, so a single moment gives 0 instead of a division by zero; of 5 moments,
        // position 2 lies at 2 / 4 = 0.5.
        const double last = double(std::max(timeline->count() - 1, 1));
        for (const int position : timeline->alertMarks())
            next.append(qreal(double(position) / last));
    }
    if (next != placed) {
        placed = std::move(next);
        emit fractionsChanged();
    }
}

} // namespace tarvo
