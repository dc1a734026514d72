// What the stand-in tests share: where the built game and library are, a game started with
// options, a private copy of the library loaded under a chosen environment, and sessions that
// close themselves.
#pragma once

#include "CapturedTables.h"
#include "KorvelLibrary.h"
#include "StandinGameProcess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace standin::testing {

QString gameExecutable();
QString libraryPath();

// Starts TarvoRails.exe with `arguments` (demo preset unless given) and waits for its ready line.
QString startGame(StandinGameProcess &game, const QStringList &arguments = {});

using Environment = QList<QPair<QByteArray, QByteArray>>;

// A copy of libKorvelSDK.so under a new file name, loaded while `environment` is set, so that
// it reads its test hooks afresh; the variables are removed again once it is loaded.
class IsolatedLibrary
{
public:
    explicit IsolatedLibrary(const Environment &environment);
    bool isLoaded() const { return loaded; }
    QString error() const { return loadError; }
    const SdkFunctionTable &api() const { return library->api(); }
    KorvelLibrary &korvel() { return *library; }

private:
    QTemporaryDir directory;
    std::unique_ptr<KorvelLibrary> library;
    bool loaded = false;
    QString loadError;
};

class SessionGuard
{
public:
    SessionGuard(const SdkFunctionTable &api, SessionHandle handle)
        : api(api)
        , handle(handle)
    {
    }
    ~SessionGuard()
    {
        if (handle)
            api.CloseSession(handle);
    }
    SessionGuard(const SessionGuard &) = delete;
    SessionGuard &operator=(const SessionGuard &) = delete;

private:
    const SdkFunctionTable &api;
    SessionHandle handle;
};

class SnapshotGuard
{
public:
    SnapshotGuard(const SdkFunctionTable &api, SnapshotHandle handle)
        : api(api)
        , handle(handle)
    {
    }
    ~SnapshotGuard()
    {
        if (handle)
            api.ReleaseSnapshot(handle);
    }
    SnapshotGuard(const SnapshotGuard &) = delete;
    SnapshotGuard &operator=(const SnapshotGuard &) = delete;

private:
    const SdkFunctionTable &api;
    SnapshotHandle handle;
};

// Does the segment /dev/shm/TarvoRails.<pid> exist?
bool segmentExists(std::uint32_t pid);

// A PID that no process has: one of a child that has already exited and been reaped.
std::uint32_t deadPid();

} // namespace standin::testing
