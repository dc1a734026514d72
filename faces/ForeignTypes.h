// The C++ objects handed to the window, made known to the QML tools so that the documents
// use them as typed references and their bindings compile ahead of time.
#pragma once

#include "backend/Backend.h"
#include "history/Timeline.h"
#include "live/LiveData.h"
#include "NetworkSearch.h"
#include "updater/Updater.h"

#include <QAbstractItemModel>
#include <QtQml/qqml.h>

namespace tarvo {

struct BackendForeign
{
    Q_GADGET
    QML_FOREIGN(tarvo::Backend)
    QML_NAMED_ELEMENT(Backend)
    QML_UNCREATABLE("The Backend is created by the application.")
};

struct UpdaterForeign
{
    Q_GADGET
    QML_FOREIGN(tarvo::Updater)
    QML_NAMED_ELEMENT(Updater)
    QML_UNCREATABLE("The Updater is created by the application.")
};

struct TimelineForeign
{
    Q_GADGET
    QML_FOREIGN(tarvo::Timeline)
    QML_NAMED_ELEMENT(Timeline)
    QML_UNCREATABLE("The timeline belongs to the Backend.")
};

// The view's scope and the train list's boxes, as LiveData.TracksWithSignals, LiveData.Moving, …
namespace LiveDataForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarvo::LiveData)
QML_NAMED_ELEMENT(LiveData)
} // namespace LiveDataForeign

// The kinds of the find field's hits, as NetworkSearch.Station, …
namespace NetworkSearchForeign {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(tarvo::NetworkSearch)
QML_NAMED_ELEMENT(NetworkSearch)
} // namespace NetworkSearchForeign

// The base of the list models; Qt's own type descriptions lack it.
struct AbstractItemModelForeign
{
    Q_GADGET
    QML_FOREIGN(QAbstractItemModel)
    QML_ANONYMOUS
};

} // namespace tarvo
