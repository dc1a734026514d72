// Stands in for the Updater in the window: the same interface, with the calls counted.
#pragma once

#include <QObject>

class FakeUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status MEMBER status NOTIFY changed)
    Q_PROPERTY(bool ready MEMBER ready NOTIFY changed)

public:
    Q_INVOKABLE void check() { ++checks; }
    Q_INVOKABLE void restart() { ++restarts; }

    QString status = QStringLiteral("Mises à jour : serveur non configuré");
    bool ready = false;
    int checks = 0;
    int restarts = 0;

Q_SIGNALS:
    void changed();
};
