// Loaded into TarvoTco with LD_PRELOAD by scripts/soak.py: lets the soak type into the window's
// PID field and press its buttons, and reports every change of the connection on stdout.
//
// Commands on stdin, one a line:   type <text>   |   click <objectName>   |   quit
// Lines on stdout:                 STATE <monotonic ms> <live 0|1> <status text>
//                                  READY <monotonic ms>          (window and Backend found)
//                                  DONE <command> | ERROR <reason>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

// Through the visual tree: a window's header and footer have no object parent in the window.
QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (root->objectName() == objectName)
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    }
    return nullptr;
}

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
}

void emitLine(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class SoakHook : public QObject
{
    Q_OBJECT

public:
    SoakHook() : input(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&input, &QSocketNotifier::activated, this, &SoakHook::readInput);
        // The window is created after the application object: look for it until it exists.
        connect(&search, &QTimer::timeout, this, &SoakHook::findWindow);
        search.start(50);
    }

private slots:
    // Every change of the Backend's data, reduced to what the soak measures.
    void onChanged()
    {
        const QVariantMap data = backend->property("data").toMap();
        emitLine(QStringLiteral("STATE %1 %2 %3")
                     .arg(monotonicMs(), 0, 'f', 1)
                     // The last picture kept when the game is lost is no live update.
                     .arg(data.value(QStringLiteral("live")).toBool() && !data.value(QStringLiteral("usageStale")).toBool()
                              ? 1 : 0)
                     .arg(data.value(QStringLiteral("status")).toString()));
    }

private:
    void findWindow()
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        for (QWindow *candidate : windows) {
            auto *quickWindow = qobject_cast<QQuickWindow *>(candidate);
            if (!quickWindow)
                continue;
            QObject *backendObject = quickWindow->property("backend").value<QObject *>();
            if (!backendObject)
                continue;
            window = quickWindow;
            backend = backendObject;
            search.stop();
            connect(backend, SIGNAL(changed()), this, SLOT(onChanged()));
            emitLine(QStringLiteral("READY %1").arg(monotonicMs(), 0, 'f', 1));
            onChanged();
            return;
        }
    }

    void readInput()
    {
        char chunk[4096];
        const ssize_t length = ::read(STDIN_FILENO, chunk, sizeof(chunk));
        if (length <= 0) {
            input.setEnabled(false); // the soak has gone: leave the program as it is
            return;
        }
        pending.append(chunk, length);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            run(line);
        }
    }

    void run(const QString &line)
    {
        const qsizetype space = line.indexOf(QLatin1Char(' '));
        const QString command = space < 0 ? line : line.left(space);
        const QString argument = space < 0 ? QString() : line.mid(space + 1);
        if (command == QLatin1String("quit")) {
            emitLine(QStringLiteral("DONE quit"));
            QCoreApplication::quit();
            return;
        }
        if (!window) {
            emitLine(QStringLiteral("ERROR no window yet"));
            return;
        }
        const QString objectName = command == QLatin1String("type") ? QStringLiteral("pid") : argument;
        QQuickItem *item = findItem(window->contentItem(), objectName);
        if (!item) {
            emitLine(QStringLiteral("ERROR no item ") + objectName);
            return;
        }
        bool done = false;
        if (command == QLatin1String("type"))
            done = item->setProperty("text", argument);
        else if (command == QLatin1String("click"))
            done = QMetaObject::invokeMethod(item, "clicked");
        emitLine(done ? QStringLiteral("DONE ") + line : QStringLiteral("ERROR ") + line);
    }

    QSocketNotifier input;
    QTimer search;
    QByteArray pending;
    QQuickWindow *window = nullptr;
    QObject *backend = nullptr;
};

// Created with the application object, before main() goes on to build the window.
void startSoakHook()
{
    new SoakHook; // lives as long as the program
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startSoakHook)

#include "SoakHook.moc"
