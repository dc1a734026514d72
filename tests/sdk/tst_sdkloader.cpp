// The SDK gate against real shared libraries. loadSdk runs once per process, so every case
// copies a program and the chosen library into a fresh folder and runs it there.
#include "ProcessRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Compared with the gate's output letter for letter; a change of wording there has to be made here
// too.
const QString kIncompatible = QStringLiteral(
    "SDK incompatible : ce TCO nécessite KorvelSDK 0.7.x (pont 2). Réinstallez le paquet depuis KVL Hub.");
// The text after this prefix comes from the system's loader and differs between systems, so these
// cases compare the beginning only.
const QString kAbsentPrefix = QStringLiteral("SDK absent ou impossible à charger : ");
const QString kSdkFile = QStringLiteral("libKorvelSDK.so");

// Where the fake library is put for a case.
enum class Placement {
    BesideProgram,
    None,
    WorkingDirectoryOnly, // also on LD_LIBRARY_PATH: neither may be searched
    NotALibrary,          // a text file under the library's name
};

// FAKE_SDK_ROOT is a string literal supplied by the build. Each variant has its own folder because
// they all carry the one file name that the gate looks for.
QString fakeLibrary(const QString &variant)
{
    return QStringLiteral(FAKE_SDK_ROOT "/") + variant + QLatin1Char('/') + kSdkFile;
}

// A folder holding a copy of `program` (a symlink would resolve to the build folder) and,
// depending on `placement`, the library; the working directory is a separate sub-folder.
class CaseFolder
{
public:
    // A failed QVERIFY returns from the constructor and cannot stop the test, so ready stays false
    // and every test checks it right after construction.
    CaseFolder(const QString &program, const QString &variant, Placement placement)
    {
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("work")));
        // Canonical, because the temporary folder may be reached through a symlink and a test
        // looks for binDir in the path that the program prints.
        binDir = QFileInfo(root.filePath(QStringLiteral("bin"))).canonicalFilePath();
        workDir = QFileInfo(root.filePath(QStringLiteral("work"))).canonicalFilePath();
        programCopy = binDir + QLatin1Char('/') + QFileInfo(program).fileName();
        // A private runtime folder: Qt warns about any other, and "prints nothing" is checked.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("xdg")));
        QVERIFY(QFile::setPermissions(root.filePath(QStringLiteral("xdg")),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("xdg")));
        // QFile::copy carries the permissions over, so the copy can be executed.
        QVERIFY2(QFile::copy(program, programCopy), qPrintable(program));

        switch (placement) {
        case Placement::BesideProgram:
            QVERIFY(QFile::copy(fakeLibrary(variant), binDir + QLatin1Char('/') + kSdkFile));
            break;
        case Placement::WorkingDirectoryOnly:
            QVERIFY(QFile::copy(fakeLibrary(variant), workDir + QLatin1Char('/') + kSdkFile));
            // The library is now within reach of an ordinary search by name. A gate that searched
            // that way would accept it and exit 0, where the cases expect 3.
            environment.insert(QStringLiteral("LD_LIBRARY_PATH"), workDir);
            break;
        case Placement::NotALibrary: {
            QFile file(binDir + QLatin1Char('/') + kSdkFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The file exists under the right name, so this case tests the refusal of its
            // contents, not of a missing file.
            file.write("not a shared object\n");
            break;
        }
        case Placement::None:
            break;
        }
        // Last statement of the constructor: true means that every step above succeeded.
        ready = true;
    }

#ifdef SDK_ERROR_DISMISSER
    // A shown error window then reports itself on standard error and is pressed away.
    void preloadDismisser()
    {
        // Replaces any LD_PRELOAD inherited from the test's own environment.
        environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(SDK_ERROR_DISMISSER));
        // In a sanitizer build the preloaded module comes before the sanitizer's runtime.
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        // Options already set are kept and the new one is joined with a colon: "detect_leaks=0"
        // becomes "detect_leaks=0:verify_asan_link_order=0".
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                               + QStringLiteral("verify_asan_link_order=0"));
    }
#endif

    // Runs the copy, not the built program, with the working directory away from the program's
    // folder, so a library found through either place can be told apart.
    ProcessResult run(const QStringList &arguments = {}) const
    {
        return runProcess(programCopy, arguments, workDir, environment);
    }

    bool ready = false;
    QString binDir;
    QString workDir;
    QString programCopy;
    // Begins as the test's own environment; the constructor and preloadDismisser then override
    // single variables for the child process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();

private:
    // Deletes the whole folder with this object, so a CaseFolder has to live until its program has
    // finished.
    QTemporaryDir root;
};

QString describe(const ProcessResult &result)
{
    // The two output texts go in through one arg call, which places both in a single pass: a "%4"
    // inside stdout is then not replaced by stderr.
    return QStringLiteral("exit %1 (%2)\nstdout:\n%3\nstderr:\n%4")
        .arg(result.exitCode)
        .arg(result.exitStatus == QProcess::NormalExit ? "normal" : "crash")
        .arg(result.out, result.err);
}

} // namespace

class SdkLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void gate_data();
    void gate();
    void absentTextNamesTheFileBesideTheProgram();
    void checkSdk_data();
    void checkSdk();
    void checkSdkIsMatchedExactly_data();
    void checkSdkIsMatchedExactly();
};

void SdkLoaderTest::gate_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // whole output, or the error's prefix for absent cases

    // 21 is the number of forwarding entry points the probe calls. Adding one means a call in the
    // probe and a new number here.
    const auto ok = [](const char *version) {
        return QStringLiteral("VERSION %1 bridge 2\nROUTED 21\n").arg(QLatin1String(version));
    };
    const auto error = [](const QString &text) { return QStringLiteral("ERROR ") + text + QLatin1Char('\n'); };
    const int beside = int(Placement::BesideProgram);

    // Two patch numbers far apart are accepted, so the patch must play no part in the decision.
    QTest::newRow("0.7.0 accepted") << "v0_7_0" << beside << 0 << ok("0.7.0");
    QTest::newRow("0.7.99 accepted") << "v0_7_99" << beside << 0 << ok("0.7.99");
    QTest::newRow("library calling its own exports") << "selfcall" << beside << 0 << ok("0.7.3");
    // The refused rows vary the minor, the major, the bridge and the returned status in turn, and
    // all must give the same text.
    QTest::newRow("0.8 refused") << "v0_8_0" << beside << 3 << error(kIncompatible);
    QTest::newRow("1.7 refused") << "v1_7_0" << beside << 3 << error(kIncompatible);
    QTest::newRow("bridge 3 refused") << "bridge3" << beside << 3 << error(kIncompatible);
    QTest::newRow("version status not 0") << "status1" << beside << 3 << error(kIncompatible);
    // A library that cannot tell its version counts as incompatible, not as incomplete, although
    // what it lacks is an export.
    QTest::newRow("no GetVersion") << "no_getversion" << beside << 3 << error(kIncompatible);
    // Two exports are missing and the expected text names one: the gate reports the first gap it
    // meets and stops there.
    QTest::newRow("no CopyTracks nor StatusString")
        << "no_copytracks_statusstring" << beside << 3
        << error(QStringLiteral("SDK incomplet : TarvoInternal_CopyTracks"));
    QTest::newRow("no StatusString") << "no_statusstring" << beside << 3
                                     << error(QStringLiteral("SDK incomplet : TarvoInternal_StatusString"));
    // The variant stays empty where no fake library is copied; the constructor does not read it
    // for these placements.
    QTest::newRow("no library") << QString() << int(Placement::None) << 3 << error(kAbsentPrefix);
    QTest::newRow("library only in the working directory")
        << "v0_7_0" << int(Placement::WorkingDirectoryOnly) << 3 << error(kAbsentPrefix);
    QTest::newRow("file that is not a library") << QString() << int(Placement::NotALibrary) << 3
                                                << error(kAbsentPrefix);
}

void SdkLoaderTest::gate()
{
    QFETCH(QString, variant);
    QFETCH(int, placement);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);

    const CaseFolder folder(QStringLiteral(LOADER_PROBE), variant, Placement(placement));
    QVERIFY(folder.ready);
    const ProcessResult result = folder.run();
    // Checked before the exit code, which means nothing if the probe did not finish or crashed.
    QVERIFY2(result.finished && result.exitStatus == QProcess::NormalExit, qPrintable(describe(result)));
    QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));

    // Absent cases are recognised by an expected text that stops right after the prefix. The
    // incompatible and incomplete texts do not end that way and are compared whole.
    if (expected.endsWith(kAbsentPrefix + QLatin1Char('\n'))) {
        // The loader's own error text follows the prefix.
        const QString prefix = expected.chopped(1);
        QVERIFY2(result.out.startsWith(prefix), qPrintable(describe(result)));
        // The 1 stands for the closing newline: the output must be longer than prefix and newline
        // together, so at least one character of explanation is there.
        QVERIFY2(result.out.size() > prefix.size() + 1, qPrintable(describe(result)));
        // The explanation must stay on one line, as a reader of the probe's output takes one line
        // per report.
        QCOMPARE(result.out.count(QLatin1Char('\n')), 1);
    } else {
        QCOMPARE(result.out, expected);
    }
}

void SdkLoaderTest::absentTextNamesTheFileBesideTheProgram()
{
    // A loadable library lies in another folder, so naming the path beside the program shows where
    // the gate looked.
    const CaseFolder folder(QStringLiteral(LOADER_PROBE), QStringLiteral("v0_7_0"), Placement::WorkingDirectoryOnly);
    QVERIFY(folder.ready);
    const ProcessResult result = folder.run();
    QCOMPARE(result.exitCode, 3);
    QVERIFY2(result.out.contains(folder.binDir + QLatin1Char('/') + kSdkFile), qPrintable(describe(result)));
}

// The real executable: the gate's exit codes and the critical-channel reason.
void SdkLoaderTest::checkSdk_data()
{
    QTest::addColumn<QString>("variant");
    QTest::addColumn<int>("placement");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason"); // prefix of stderr; empty: nothing at all is printed

    const int beside = int(Placement::BesideProgram);
    QTest::newRow("good library") << "v0_7_99" << beside << 0 << QString();
    QTest::newRow("library calling its own exports") << "selfcall" << beside << 0 << QString();
    QTest::newRow("no library") << QString() << int(Placement::None) << 3 << kAbsentPrefix;
    QTest::newRow("library only in the working directory")
        << "v0_7_0" << int(Placement::WorkingDirectoryOnly) << 3 << kAbsentPrefix;
    // The newline belongs to the compared prefix, so here the reason has to be the complete first
    // line, with nothing added to it.
    QTest::newRow("0.8") << "v0_8_0" << beside << 3 << kIncompatible + QLatin1Char('\n');
    QTest::newRow("no StatusString") << "no_statusstring" << beside << 3
                                     << QStringLiteral("SDK incomplet : TarvoInternal_StatusString\n");
}

void SdkLoaderTest::checkSdk()
{
#ifndef TARVO_TCO
    QSKIP("TarvoTco is not part of this build");
#else
    QFETCH(QString, variant);
    QFETCH(int, placement);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);

    CaseFolder folder(QStringLiteral(TARVO_TCO), variant, Placement(placement));
    QVERIFY(folder.ready);
    // A shown error window would report itself and close: it must not be shown here.
    folder.preloadDismisser();
    // A separate process again, with the exact switch that asks for the check without a window.
    const ProcessResult result = folder.run({QStringLiteral("--check-sdk")});
    QVERIFY2(result.finished && result.exitStatus == QProcess::NormalExit, qPrintable(describe(result)));
    QVERIFY2(result.exitCode == exitCode, qPrintable(describe(result)));
    // Standard output stays empty whether the library is accepted or refused; the reason belongs
    // on standard error.
    QVERIFY2(result.out.isEmpty(), qPrintable(describe(result)));
    if (reason.isEmpty()) {
        QVERIFY2(result.err.isEmpty(), qPrintable(describe(result)));
    } else {
        QVERIFY2(result.err.startsWith(reason), qPrintable(describe(result)));
        // The preloaded module prints this text when a window opens, so its absence shows that the
        // refusal stayed silent on screen.
        QVERIFY2(!result.err.contains(QStringLiteral("SdkErrorWindow shown")), qPrintable(describe(result)));
    }
#endif
}

// Without the exact "--check-sdk" a refused library shows the error window, once, then exits 3.
void SdkLoaderTest::checkSdkIsMatchedExactly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no switch") << QStringList();
    QTest::newRow("other case") << QStringList{QStringLiteral("--CHECK-SDK")};
    // A program that looked only at how the argument begins would take this for the switch and
    // show no window.
    QTest::newRow("value attached") << QStringList{QStringLiteral("--check-sdk=1")};
}

void SdkLoaderTest::checkSdkIsMatchedExactly()
{
#ifndef TARVO_TCO
    QSKIP("TarvoTco is not part of this build");
#else
    QFETCH(QStringList, arguments);

    // With no library at all every row is refused, so the arguments decide nothing but whether the
    // window appears.
    CaseFolder folder(QStringLiteral(TARVO_TCO), QString(), Placement::None);
    QVERIFY(folder.ready);
    folder.preloadDismisser();
    const ProcessResult result = folder.run(arguments);
    QVERIFY2(result.finished && result.exitStatus == QProcess::NormalExit, qPrintable(describe(result)));
    QVERIFY2(result.exitCode == 3, qPrintable(describe(result)));

    // Caption, separator and reason in the form the preloaded module prints them; the loader's own
    // text would follow.
    const QString shown = QStringLiteral("SdkErrorWindow shown: Tarvo TCO — SDK incompatible | ") + kAbsentPrefix;
    // The reason must come first on standard error, ahead of the window's report, so it is written
    // before the window is shown.
    QVERIFY2(result.err.startsWith(kAbsentPrefix), qPrintable(describe(result)));
    QVERIFY2(result.err.count(QStringLiteral("SdkErrorWindow shown")) == 1, qPrintable(describe(result)));
    QVERIFY2(result.err.contains(shown), qPrintable(describe(result)));
#endif
}

// No GUI application is needed here: any window belongs to the child process.
QTEST_GUILESS_MAIN(SdkLoaderTest)
#include "tst_sdkloader.moc"
