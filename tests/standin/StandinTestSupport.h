// What the stand-in tests share: where the built game and library are, a game started with
// options, a private copy of the library loaded under a chosen environment, sessions and
// snapshots that close themselves.
#pragma once

#include "standin/support/CapturedTables.h"
#include "standin/support/KorvelLibrary.h"
#include "standin/support/StandinGameProcess.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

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

// A session opened on a running game through `library`, closed again when this goes away.
class GameSession
{
public:
    GameSession(const KorvelLibrary &library, std::uint32_t pid);
    ~GameSession();
    GameSession(const GameSession &) = delete;
    GameSession &operator=(const GameSession &) = delete;

    // Empty once the session is open; otherwise why it is not.
    QString error() const { return openError; }
    SessionHandle handle() const { return session; }
    const SdkFunctionTable &api() const { return sdk.api(); }
    // Every table through this session: empty, or the operation that failed with its status.
    QString capture(CapturedTables &tables) const;

private:
    const KorvelLibrary &sdk;
    SessionHandle session = 0;
    QString openError;
};

// TarvoRails.exe started as startGame does, with a session opened on it; the session is closed
// before the game is stopped.
class AttachedGame
{
public:
    explicit AttachedGame(const KorvelLibrary &library, const QStringList &arguments = {});

    // Empty once the game runs and the session is open; otherwise the first step that failed.
    QString error() const;
    StandinGameProcess &process() { return game; }
    std::uint32_t pid() const { return game.pid(); }
    SessionHandle handle() const { return session ? session->handle() : 0; }
    const SdkFunctionTable &api() const { return sdk.api(); }
    QString capture(CapturedTables &tables) const;

private:
    const KorvelLibrary &sdk;
    StandinGameProcess game;
    QString startError;
    std::optional<GameSession> session; // declared after the game: closed before it stops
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

// A whole table in the two-call form: sizing, then a buffer of exactly that many records.
// The first status other than StatusOk, or StatusOk.
template <typename Record>
SdkStatus copyAll(SdkStatus (*copy)(SnapshotHandle, Record *, std::uint32_t, std::uint32_t *),
                  SnapshotHandle snapshot, std::vector<Record> &records)
{
    std::uint32_t count = 0;
    const SdkStatus sized = copy(snapshot, nullptr, 0, &count);
    if (sized != korvel::StatusOk)
        return sized;
    records.resize(count);
    return copy(snapshot, records.data(), count, &count);
}

// Does the segment /dev/shm/TarvoRails.<PID namespace>.<pid> exist?
bool segmentExists(std::uint32_t pid);

// A PID that no process has: one of a child that has already exited and been reaped.
std::uint32_t deadPid();

} // namespace standin::testing
