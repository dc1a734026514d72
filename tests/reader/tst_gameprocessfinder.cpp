// Finding the game's process: hand-made process trees and the real one.
#include "reader/GameProcessFinder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <stdexcept>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One process entry of a hand-made tree; an empty field leaves that file out.
struct FakeProcess {
    // The directory's name, kept as text so that a row can also make entries such as self or
    // 12abc.
    QString pid;
    // Target of the exe link, which need not exist.
    QString exe;
    QString comm;
    // Arguments separated by NUL bytes, as Linux gives them; a value with a NUL inside needs its
    // length passed.
    QByteArray cmdline;
    // The letter written to stat: S sleeping, T stopped, Z zombie, X dead.
    char state = 'S';
};

// On failure QVERIFY and QCOMPARE record it and return from this function only, so the helper must
// return void and its caller carries on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
}

// Lays out a directory like /proc below root. Optional files follow the fields of each entry, but
// stat is written for every process, being the only file that carries the state.
void makeTree(const QString &root, const QList<FakeProcess> &processes)
{
    for (const FakeProcess &process : processes) {
        const QString directory = root + QLatin1Char('/') + process.pid;
        QVERIFY(QDir().mkpath(directory));
        if (!process.exe.isEmpty())
            QVERIFY(QFile::link(process.exe, directory + QStringLiteral("/exe"))); // dangling is fine
        // The kernel ends comm with a newline, so the finder has to match the name in spite of it.
        if (!process.comm.isEmpty())
            writeFile(directory + QStringLiteral("/comm"), process.comm.toUtf8() + '\n');
        if (!process.cmdline.isEmpty())
            writeFile(directory + QStringLiteral("/cmdline"), process.cmdline);
        // In stat the name stands in parentheses before the state. Process 4242 gets a line
        // starting "4242 (TarvoRails.exe) S"; without a comm the name is x, so stat does not give
        // away a name the row leaves out.
        const QByteArray comm = process.comm.isEmpty() ? QByteArray("x") : process.comm.toUtf8();
        writeFile(directory + QStringLiteral("/stat"),
                  process.pid.toUtf8() + " (" + comm + ") " + process.state + " 1 1 1 0 -1 4194560");
    }
}

// Directory entries come in no promised order, so lists are sorted before they are compared.
QList<std::uint32_t> sorted(QList<std::uint32_t> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

const QString kGame = QStringLiteral("TarvoRails.exe");

} // namespace

using ProcessList = QList<FakeProcess>;
using PidList = QList<std::uint32_t>;
// Test columns hold their values as QVariant, which needs the element type of ProcessList to be a
// known metatype.
Q_DECLARE_METATYPE(FakeProcess)

class GameProcessFinderTest : public QObject
{
    Q_OBJECT

private slots:
    void handMadeTree_data();
    void handMadeTree();
    void missingProcessList();
    void realProcess();
    void zombieIsNoGame();
};

void GameProcessFinderTest::handMadeTree_data()
{
    QTest::addColumn<ProcessList>("processes");
    QTest::addColumn<PidList>("matches");

    // Eleven bytes: the ten characters of /sbin/init and the NUL that ends the argument.
    const FakeProcess other{"1", "/usr/lib/systemd/systemd", "systemd", QByteArray("/sbin/init\0", 11)};
    QTest::newRow("no game") << ProcessList{other} << PidList{};
    QTest::newRow("one game by its executable")
        << ProcessList{other, {"4242", "/opt/jeu/TarvoRails.exe", "TarvoRails.exe", {}}} << PidList{4242};
    QTest::newRow("case ignored") << ProcessList{{"17", "/opt/jeu/tarvorails.EXE", "", {}}} << PidList{17};
    // Linux adds " (deleted)" to the link's target once the running file has been removed or
    // replaced, and the name must still match.
    QTest::newRow("executable replaced while running")
        << ProcessList{{"18", "/opt/jeu/TarvoRails.exe (deleted)", "", {}}} << PidList{18};
    QTest::newRow("unreadable executable: name from comm")
        << ProcessList{{"19", "", "TarvoRails.exe", {}}} << PidList{19};
    // The name ends at the first NUL, so the options after it play no part, and the directory
    // before it is ignored.
    QTest::newRow("no comm either: name from argv[0]")
        << ProcessList{{"20", "", "", QByteArray("/usr/games/TarvoRails.exe\0--preset\0demo\0", 41)}} << PidList{20};
    // Comm is a fallback only: with a readable link to another program, a matching comm does not
    // make it the game.
    QTest::newRow("the executable decides over comm")
        << ProcessList{{"21", "/usr/bin/python3", "TarvoRails.exe", {}}} << PidList{};
    // The comm matches here, so the state alone keeps this process out of the list; the next row
    // does the same for X.
    QTest::newRow("zombie") << ProcessList{{"22", "", "TarvoRails.exe", {}, 'Z'}} << PidList{};
    QTest::newRow("dead") << ProcessList{{"23", "", "TarvoRails.exe", {}, 'X'}} << PidList{};
    QTest::newRow("stopped still counts") << ProcessList{{"24", "/jeu/TarvoRails.exe", "", {}, 'T'}} << PidList{24};
    // The whole file name has to match: a longer ending, a missing extension and a prefix each
    // rule it out.
    QTest::newRow("similar names")
        << ProcessList{{"25", "/jeu/TarvoRails.exe.bak", "", {}}, {"26", "/jeu/TarvoRails", "", {}},
                       {"27", "/jeu/xTarvoRails.exe", "", {}}}
        << PidList{};
    QTest::newRow("two games") << ProcessList{{"30", "/a/TarvoRails.exe", "", {}}, {"31", "/b/TarvoRails.exe", "", {}}}
                               << PidList{30, 31};
    QTest::newRow("two games, one a zombie")
        << ProcessList{{"30", "/a/TarvoRails.exe", "", {}}, {"31", "", "TarvoRails.exe", {}, 'Z'}} << PidList{30};
    // A name that is not a number from start to end is no process, even with digits in front.
    QTest::newRow("entries that are no processes")
        << ProcessList{{"self", "/a/TarvoRails.exe", "", {}}, {"12abc", "/a/TarvoRails.exe", "", {}}} << PidList{};
    // Zero is listed as a match, but handMadeTree() then expects findUnique() to refuse it.
    QTest::newRow("PID 0") << ProcessList{{"0", "/a/TarvoRails.exe", "", {}}} << PidList{0};
}

void GameProcessFinderTest::handMadeTree()
{
    QFETCH(ProcessList, processes);
    QFETCH(PidList, matches);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    makeTree(root.path(), processes);
    const tarvo::GameProcessFinder finder(kGame, root.path());
    QCOMPARE(sorted(finder.matchingProcesses()), matches);

    // Exactly one match other than 0 gives a PID. No match, several matches and PID 0 all end in
    // the same error text.
    if (matches.size() == 1 && matches.first() != 0) {
        QCOMPARE(finder.findUnique(), matches.first());
    } else {
        try {
            finder.findUnique();
            QFAIL("a PID was found");
        } catch (const std::runtime_error &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Aucun jeu unique détecté · démarrer le jeu ou saisir son PID"));
        }
    }
}

void GameProcessFinderTest::missingProcessList()
{
    QTemporaryDir root;
    // A process list that cannot be read is an error for matchingProcesses(), not an empty result,
    // while findUnique() reports it with its usual text.
    const tarvo::GameProcessFinder finder(kGame, root.path() + QStringLiteral("/absent"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, finder.matchingProcesses());
    try {
        finder.findUnique();
        QFAIL("a PID was found");
    } catch (const std::runtime_error &error) {
        QCOMPARE(QString::fromUtf8(error.what()), tarvo::GameProcessFinder::noUniqueGameText());
    }
}

// A copy of `sleep` under a name of its own (not the game's: other programs on this machine may
// be looking for the game at the same time).
void GameProcessFinderTest::realProcess()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // Fifteen characters, the most that comm holds on Linux, so the name is not cut there.
    const QString image = directory.filePath(QStringLiteral("FinderProbe.exe"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), image));
    QVERIFY(QFile::setPermissions(image, QFile::ReadOwner | QFile::ExeOwner));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // Only the parent goes on with the test. If execl fails, _exit ends the child without running
    // the exit handlers it inherited.
    if (child == 0) {
        ::execl(image.toLocal8Bit().constData(), "FinderProbe.exe", "30", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Runs on every return, a failed check included. The wait after the kill collects the child,
    // so no zombie is left behind.
    const auto stop = qScopeGuard([child] {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });
    // The case differs from the file's name on purpose of the match, and without a root the finder
    // uses its default process list.
    const tarvo::GameProcessFinder finder(QStringLiteral("finderprobe.EXE"));
    // Retried, because fork returns before the child has reached execl; until then it still runs
    // the test program's image.
    QTRY_COMPARE(finder.matchingProcesses(), PidList{std::uint32_t(child)});
    QCOMPARE(finder.findUnique(), std::uint32_t(child));
}

void GameProcessFinderTest::zombieIsNoGame()
{
    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    const QString image = directory.filePath(QStringLiteral("ZombieProbe.exe"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), image));
    QVERIFY(QFile::setPermissions(image, QFile::ReadOwner | QFile::ExeOwner));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::execl(image.toLocal8Bit().constData(), "ZombieProbe.exe", "30", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // Set once the test has collected the child itself. After that the system may reuse the PID,
    // and a kill from the guard could hit another process.
    bool reaped = false;
    const auto stop = qScopeGuard([&] {
        if (!reaped) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    });
    const tarvo::GameProcessFinder finder(QStringLiteral("ZombieProbe.exe"));
    // The child must be seen alive first, or the empty list further down could just mean that it
    // had not started yet.
    QTRY_COMPARE(finder.matchingProcesses().size(), 1);

    // Killed but not reaped: the entry stays, as a zombie.
    ::kill(child, SIGKILL);
    siginfo_t info{};
    // Waits for the exit, but WNOWAIT leaves the child uncollected, so it is surely a zombie when
    // the finder looks next.
    QCOMPARE(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    QCOMPARE(finder.matchingProcesses(), PidList{});
    // Shows that the finder skipped an entry that is still there, rather than one that has gone.
    QVERIFY(QFile::exists(QStringLiteral("/proc/%1").arg(child)));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, finder.findUnique());

    QCOMPARE(::waitpid(child, nullptr, 0), child);
    reaped = true;
}

QTEST_GUILESS_MAIN(GameProcessFinderTest)
#include "tst_gameprocessfinder.moc"
