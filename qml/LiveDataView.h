// What the documents show of the Backend's live data map, read on the C++ side.
// Reading a QVariantMap property from QML converts the whole map (geometry and every
// signal included) into JavaScript on each update; this object hands the documents only
// the values they show, converting nothing they don't use.
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class LiveDataView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(bool live READ live NOTIFY changed FINAL)
    Q_PROPERTY(QString status READ status NOTIFY changed FINAL)
    Q_PROPERTY(QString updated READ updated NOTIFY changed FINAL)
    Q_PROPERTY(int trainCount READ trainCount NOTIFY changed FINAL)
    Q_PROPERTY(int trackCount READ trackCount NOTIFY changed FINAL)
    Q_PROPERTY(int stationCount READ stationCount NOTIFY changed FINAL)
    Q_PROPERTY(int signalCount READ signalCount NOTIFY changed FINAL)
    Q_PROPERTY(int baliseCount READ baliseCount NOTIFY changed FINAL)
    Q_PROPERTY(qint64 captureMs READ captureMs NOTIFY changed FINAL)
    Q_PROPERTY(int page READ page NOTIFY changed FINAL)
    Q_PROPERTY(int pages READ pages NOTIFY changed FINAL)
    Q_PROPERTY(int filteredCount READ filteredCount NOTIFY changed FINAL)
    Q_PROPERTY(QString selectedTrainId READ selectedTrainId NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList trains READ trains NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList tracks READ tracks NOTIFY changed FINAL)
    Q_PROPERTY(QVariantList stations READ stations NOTIFY changed FINAL)

public:
    explicit LiveDataView(QObject *parent = nullptr);

    QObject *source() const { return sourceObject; }
    void setSource(QObject *source);

    bool live() const;
    QString status() const;
    QString updated() const;
    int trainCount() const;
    int trackCount() const;
    int stationCount() const;
    int signalCount() const;
    int baliseCount() const;
    qint64 captureMs() const;
    int page() const;
    int pages() const;
    int filteredCount() const;
    QString selectedTrainId() const;
    QVariantList trains() const;
    QVariantList tracks() const;
    QVariantList stations() const;

    // The map last read from the source, shared with it.
    QVariantMap map() const { return current; }

signals:
    void sourceChanged();
    void changed();

private slots:
    void reload();

private:
    int intValue(const QString &key, int fallback = 0) const;

    QPointer<QObject> sourceObject;
    QMetaObject::Connection sourceConnection;
    QVariantMap current;
};
