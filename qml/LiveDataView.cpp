#include "LiveDataView.h"

#include <QMetaProperty>

LiveDataView::LiveDataView(QObject *parent) : QObject(parent) {}

void LiveDataView::setSource(QObject *source)
{
    if (source == sourceObject)
        return;
    QObject::disconnect(sourceConnection);
    sourceObject = source;
    if (source) {
        const QMetaObject *meta = source->metaObject();
        const int index = meta->indexOfProperty("data");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod slot = staticMetaObject.method(staticMetaObject.indexOfSlot("reload()"));
            sourceConnection = connect(source, meta->property(index).notifySignal(), this, slot);
        }
    }
    emit sourceChanged();
    reload();
}

void LiveDataView::reload()
{
    current = sourceObject ? sourceObject->property("data").toMap() : QVariantMap();
    emit changed();
}

int LiveDataView::intValue(const QString &key, int fallback) const
{
    const auto found = current.constFind(key);
    return found == current.constEnd() ? fallback : found->toInt();
}

bool LiveDataView::live() const { return current.value(QStringLiteral("live")).toBool(); }
QString LiveDataView::status() const { return current.value(QStringLiteral("status")).toString(); }
QString LiveDataView::updated() const { return current.value(QStringLiteral("updated")).toString(); }
int LiveDataView::trainCount() const { return intValue(QStringLiteral("trainCount")); }
int LiveDataView::trackCount() const { return intValue(QStringLiteral("trackCount")); }
int LiveDataView::stationCount() const { return intValue(QStringLiteral("stationCount")); }
int LiveDataView::signalCount() const { return intValue(QStringLiteral("signalCount")); }
int LiveDataView::baliseCount() const { return intValue(QStringLiteral("baliseCount")); }
qint64 LiveDataView::captureMs() const { return current.value(QStringLiteral("captureMs")).toLongLong(); }
int LiveDataView::page() const { return intValue(QStringLiteral("page")); }
int LiveDataView::pages() const { return intValue(QStringLiteral("pages"), 1); }
int LiveDataView::filteredCount() const { return intValue(QStringLiteral("filteredCount")); }
QString LiveDataView::selectedTrainId() const { return current.value(QStringLiteral("selectedTrainId")).toString(); }
QVariantList LiveDataView::trains() const { return current.value(QStringLiteral("trains")).toList(); }
QVariantList LiveDataView::tracks() const { return current.value(QStringLiteral("tracks")).toList(); }
QVariantList LiveDataView::stations() const { return current.value(QStringLiteral("stations")).toList(); }
