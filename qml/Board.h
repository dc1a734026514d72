// What the list-mode board's signal marks share with the window: the symbol size of the slider,
// the high-contrast choice, and the clicks on a signal. One per engine; the marks sit inside
// Repeaters on the cards' rails, where the window's own properties are out of reach.
#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class Board : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(double signalSize MEMBER size NOTIFY changed FINAL)
    Q_PROPERTY(bool highContrast MEMBER contrast NOTIFY changed FINAL)

public:
    explicit Board(QObject *parent = nullptr) : QObject(parent) {}

    // A signal mark was clicked.
    Q_INVOKABLE void chooseSignal(const QString &signalId) { emit signalChosen(signalId); }

signals:
    void changed();
    void signalChosen(const QString &signalId);

private:
    double size = 20;
    bool contrast = false;
};
