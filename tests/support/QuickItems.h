// Finding the window's items by object name, as the window tests do. Header only: the test
// support library itself does not link Qt Quick.
#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTest>
#include <QtQuickTest/quicktest.h>

namespace testsupport {

// Searches the visual tree: the delegates of views have no object parent.
inline QQuickItem *findItem(QQuickItem *parent, const QString &name)
{
    for (QQuickItem *child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The item named `name` in `window`. Views make their delegates when they are polished, so an
// item may appear a frame later: this waits up to 2 s, then stops the test run naming the item.
inline QQuickItem *waitForItem(QQuickWindow *window, const QString &name)
{
    if (!QQuickTest::qWaitForPolish(window))
        qWarning("the window was not polished in time");
    QQuickItem *found = nullptr;
    if (!QTest::qWaitFor([&] { return (found = findItem(window->contentItem(), name)) != nullptr; }, 2000))
        qFatal("the window has no item named %s", qPrintable(name));
    return found;
}

} // namespace testsupport
