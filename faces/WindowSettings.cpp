/*
 * Keeps the window's place, the map's camera and the view choices in an INI file between runs. The
 * constructor loads the file at once: values are checked one by one, a refused one gives way to
 * its default, and the file is then created or written again where needed. The restore methods
 * apply the window's place and the camera afterwards, and save() gathers the current state and
 * writes it whole. Loading and saving share the choices, the two places and the mark of another
 * version's file, which makes writing merge into the file instead of replacing it.
 */
#include "WindowSettings.h"

#include "MapPalette.h"

#include "MapItem.h"
#include "history/FileChecks.h"
#include "live/LiveDataMap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QScreen>
#include <QSettings>

#include <cmath>
#include <optional>

namespace tarvo {

namespace {

Q_LOGGING_CATEGORY(lcSettings, "tarvo.settings")

// Raised whenever a key is renamed or a value changes meaning. A file of another version keeps
// what this one does not know: only the keys read here are written into it.
constexpr int kFormat = 1;

// A value as read: its text must parse fully, and a number be finite and within its bounds.
struct Reader {
    // Keys are read relative to the group open on this object at that moment, so load() opens and
    // closes groups around its reads.
    QSettings &file;
    bool unusable = false;

    // The value at `key` as `parse` reads it; `fallback` when absent, or when `parse` refuses it
    // (then the file is noted as holding unusable values).
    template <typename T, typename Parse>
    T value(const QString &key, T fallback, Parse parse)
    {
        const QVariant stored = file.value(key);
        if (!stored.isValid())
            return fallback;
        if (std::optional<T> parsed = parse(stored))
            return *std::move(parsed);
        unusable = true;
        return fallback;
    }
    bool flag(const QString &key, bool fallback)
    {
        return value(key, fallback, [](const QVariant &stored) -> std::optional<bool> {
            const QString text = stored.toString();
            // Only these two spellings count: 1 or TRUE is refused and noted.
            if (text == QLatin1String("true") || text == QLatin1String("false"))
                return text == QLatin1String("true");
            return std::nullopt;
        });
    }
    double number(const QString &key, double fallback, double low, double high)
    {
        return value(key, fallback, [low, high](const QVariant &stored) -> std::optional<double> {
            bool ok = false;
            const double read = stored.toString().toDouble(&ok);
            // A value out of bounds is refused, not clamped: 500 with an upper bound of 40 gives
            // the fallback, not 40.
            if (ok && std::isfinite(read) && read >= low && read <= high)
                return read;
            return std::nullopt;
        });
    }
    int integer(const QString &key, int fallback, int low, int high)
    {
        return value(key, fallback, [low, high](const QVariant &stored) -> std::optional<int> {
            bool ok = false;
            const int read = stored.toString().toInt(&ok);
            if (ok && read >= low && read <= high)
                return read;
            return std::nullopt;
        });
    }
    QString text(const QString &key, qsizetype maxLength)
    {
        return value(key, QString(), [maxLength](const QVariant &stored) -> std::optional<QString> {
            // QSettings reads an unquoted text with commas as a list, which the type test refuses.
            if (stored.typeId() == QMetaType::QString && stored.toString().size() <= maxLength)
                return stored.toString();
            return std::nullopt;
        });
    }
};

QString userFile()
{
    return userSettingsFile(QSettings::IniFormat);
}

// Whether what has the file's name may be opened: QSettings blocks on a named pipe.
bool usableFile(const QString &path, QString &what)
{
    int error = 0;
    const PathKind kind = pathKind(path, true, &error);
    if (kind == PathKind::Absent || kind == PathKind::Regular)
        return true;
    what = kind == PathKind::Unknown ? systemErrorText(error) : QString::fromLatin1(pathKindName(kind));
    return false;
}

// Positions and sizes are kept well inside int, whatever the desktop.
constexpr int kCoordinateLimit = 1 << 20;

} // namespace

WindowSettings::WindowSettings(QObject *parent) : WindowSettings(userFile(), parent) {}

WindowSettings::WindowSettings(const QString &fileName, QObject *parent) : QObject(parent), path(fileName)
{
    load();
}

void WindowSettings::load()
{
    // These keys are also the whole list save() accepts, so a new choice needs its default here as
    // well as its lines in the reading and writing.
    choices = {{QStringLiteral("panelMode"), true},
               {QStringLiteral("signalSize"), 20.0},
               {QStringLiteral("highContrast"), false},
               {QStringLiteral("mapPalette"), 0},
               {QStringLiteral("scope"), 0},
               {QStringLiteral("stationFilter"), QString()},
               {QStringLiteral("trainQuery"), QString()},
               {QStringLiteral("trainLocation"), 0},
               {QStringLiteral("trainMotion"), 0},
               {QStringLiteral("trainTable"), false},
               {QStringLiteral("trainSort"), -1},
               {QStringLiteral("trainSortDescending"), false},
               {QStringLiteral("legendShown"), false}};
    QString what;
    if (!usableFile(path, what)) {
        qCWarning(lcSettings).noquote() << "Settings file" << path << "is" << what
                                        << "and not a regular file: defaults used, and it is neither read nor written";
        return;
    }
    // A missing file also opens without an error, so its absence is noted apart; an empty one is
    // present and fails on its format instead.
    const bool present = QFileInfo::exists(path);
    QSettings file(path, QSettings::IniFormat);
    Reader read{file};
    bool broken = file.status() != QSettings::NoError;
    if (present && !broken) {
        // A missing or unreadable format gives 0. With kFormat at 1, a 2 marks the file as another
        // version's, and its values are still read below.
        const int format = read.integer(QStringLiteral("format"), 0, 0, 1 << 30);
        if (format <= 0)
            broken = true; // not a file of ours
        else
            otherVersion = format != kFormat;
    }
    if (present && !broken) {
        file.beginGroup(QStringLiteral("view"));
        choices[QStringLiteral("panelMode")] = read.flag(QStringLiteral("panelMode"), true);
        choices[QStringLiteral("signalSize")] =
            read.number(QStringLiteral("signalSize"), 20, MapItem::kMinSignalSize, MapItem::kMaxSignalSize);
        choices[QStringLiteral("highContrast")] = read.flag(QStringLiteral("highContrast"), false);
        choices[QStringLiteral("mapPalette")] =
            read.integer(QStringLiteral("mapPalette"), 0, 0, MapPalette::kKindCount - 1);
        choices[QStringLiteral("legendShown")] = read.flag(QStringLiteral("legendShown"), false);
        // The selection's scope needs a selection, which is not kept.
        choices[QStringLiteral("scope")] = read.integer(QStringLiteral("scope"), 0, 0, 2);
        const QString station = read.text(QStringLiteral("stationFilter"), 16);
        // The text must survive being parsed as an id and formatted again, letter case aside;
        // otherwise the choice keeps its default.
        if (!station.isEmpty() && formatId(parseId(station)) != station.toUpper())
            read.unusable = true;
        else
            choices[QStringLiteral("stationFilter")] = station.toUpper();
        file.endGroup();

        file.beginGroup(QStringLiteral("trains"));
        choices[QStringLiteral("trainQuery")] = read.text(QStringLiteral("query"), 200);
        choices[QStringLiteral("trainLocation")] = read.integer(QStringLiteral("location"), 0, 0, 2);
        choices[QStringLiteral("trainMotion")] = read.integer(QStringLiteral("motion"), 0, 0, 3);
        choices[QStringLiteral("trainTable")] = read.flag(QStringLiteral("table"), false);
        choices[QStringLiteral("trainSort")] = read.integer(QStringLiteral("sort"), -1, -1, 4);
        choices[QStringLiteral("trainSortDescending")] = read.flag(QStringLiteral("sortDescending"), false);
        file.endGroup();

        if (file.childGroups().contains(QStringLiteral("window"))) {
            file.beginGroup(QStringLiteral("window"));
            // The fallback of -1 lies outside the accepted range, so the test below sees a missing
            // or refused size and drops the whole place, while x and y may fall back to 0.
            const int width = read.integer(QStringLiteral("width"), -1, 1, kCoordinateLimit);
            const int height = read.integer(QStringLiteral("height"), -1, 1, kCoordinateLimit);
            const int x = read.integer(QStringLiteral("x"), 0, -kCoordinateLimit, kCoordinateLimit);
            const int y = read.integer(QStringLiteral("y"), 0, -kCoordinateLimit, kCoordinateLimit);
            if (width > 0 && height > 0)
                windowPlace = {{QStringLiteral("x"), x},
                               {QStringLiteral("y"), y},
                               {QStringLiteral("width"), width},
                               {QStringLiteral("height"), height},
                               {QStringLiteral("screen"), read.text(QStringLiteral("screen"), 200)},
                               {QStringLiteral("maximized"), read.flag(QStringLiteral("maximized"), false)}};
            file.endGroup();
        }
        if (file.childGroups().contains(QStringLiteral("camera"))) {
            file.beginGroup(QStringLiteral("camera"));
            const double largest = 1e300;
            // The reader accepts finite numbers only, so NAN stands for a value missing or
            // refused. One such value drops the whole camera, since its centre and scales are
            // restored together.
            const double centerX = read.number(QStringLiteral("centerX"), NAN, -largest, largest);
            const double centerY = read.number(QStringLiteral("centerY"), NAN, -largest, largest);
            const double scale = read.number(QStringLiteral("viewScale"), NAN, 1e-300, largest);
            const double fitted = read.number(QStringLiteral("fittedScale"), NAN, 1e-300, largest);
            // Unlike the window's place, a camera with a key missing marks the file as holding
            // unusable values.
            if (std::isfinite(centerX) && std::isfinite(centerY) && std::isfinite(scale) && std::isfinite(fitted))
                cameraPlace = {{QStringLiteral("centerX"), centerX},
                               {QStringLiteral("centerY"), centerY},
                               {QStringLiteral("viewScale"), scale},
                               {QStringLiteral("fittedScale"), fitted}};
            else
                read.unusable = true;
            file.endGroup();
        }
    }

    if (!present) {
        // First start: the file is made with the defaults, without a window or camera group.
        replaced = write({}, {});
        return;
    }
    if (!broken && !read.unusable)
        return;
    // The file cannot also be broken here, so only single unusable values lead to this; rewriting
    // could replace values the other version understands.
    if (otherVersion) {
        qCWarning(lcSettings).noquote() << "Settings file" << path << "of another version holds values this one cannot"
                                        << "use: defaults used for them, and the file is left as it is";
        return;
    }
    qCWarning(lcSettings).noquote() << "Settings file" << path
                                    << (broken ? "cannot be read: defaults used" : "holds unusable values: defaults used for them")
                                    << "and the file is written again";
    // What could be read stays; the rest is written with its default.
    replaced = write(windowPlace, cameraPlace);
}

// Writes all choices, and the two places unless empty. An empty one adds no group, which in a
// merged file leaves that file's own group standing.
bool WindowSettings::write(const QVariantMap &window, const QVariantMap &camera)
{
    QString what;
    // Asked again, since the path may have come to name something else since load().
    if (!usableFile(path, what)) {
        qCWarning(lcSettings).noquote() << "Settings file" << path << "is" << what << "and cannot be written";
        return false;
    }
    const QFileInfo info(path);
    // A file QSettings could not parse would be merged into, not replaced: it goes first. One of
    // another version is merged into: what this version does not know stays.
    if (!otherVersion && info.exists() && !QFile::remove(path))
        qCWarning(lcSettings).noquote() << "Settings file" << path << "cannot be removed";
    QDir().mkpath(info.absolutePath());
    QSettings file(path, QSettings::IniFormat);
    if (!otherVersion) {
        // load() may still hold a QSettings on this path, and objects on one path share their
        // values in memory, so removing the file alone does not forget the old keys.
        file.clear();
        // Not renewed in a merged file, whose own number must keep marking it as another version's
        // at the next load.
        file.setValue(QStringLiteral("format"), kFormat);
    }
    file.beginGroup(QStringLiteral("view"));
    // The conversions fix the type of what save() was given, so that the text written is one
    // Reader takes: a boolean becomes true or false.
    file.setValue(QStringLiteral("panelMode"), choices.value(QStringLiteral("panelMode")).toBool());
    file.setValue(QStringLiteral("signalSize"), choices.value(QStringLiteral("signalSize")).toDouble());
    file.setValue(QStringLiteral("highContrast"), choices.value(QStringLiteral("highContrast")).toBool());
    file.setValue(QStringLiteral("mapPalette"), choices.value(QStringLiteral("mapPalette")).toInt());
    file.setValue(QStringLiteral("legendShown"), choices.value(QStringLiteral("legendShown")).toBool());
    file.setValue(QStringLiteral("scope"), choices.value(QStringLiteral("scope")).toInt());
    file.setValue(QStringLiteral("stationFilter"), choices.value(QStringLiteral("stationFilter")).toString());
    file.endGroup();
    file.beginGroup(QStringLiteral("trains"));
    file.setValue(QStringLiteral("query"), choices.value(QStringLiteral("trainQuery")).toString());
    file.setValue(QStringLiteral("location"), choices.value(QStringLiteral("trainLocation")).toInt());
    file.setValue(QStringLiteral("motion"), choices.value(QStringLiteral("trainMotion")).toInt());
    file.setValue(QStringLiteral("table"), choices.value(QStringLiteral("trainTable")).toBool());
    file.setValue(QStringLiteral("sort"), choices.value(QStringLiteral("trainSort")).toInt());
    file.setValue(QStringLiteral("sortDescending"), choices.value(QStringLiteral("trainSortDescending")).toBool());
    file.endGroup();
    if (!window.isEmpty()) {
        file.beginGroup(QStringLiteral("window"));
        for (auto it = window.cbegin(); it != window.cend(); ++it)
            file.setValue(it.key(), it.value());
        file.endGroup();
    }
    // Seventeen significant digits tell any two doubles apart: 0.1 is written as
    // 0.10000000000000001 and reads back as the same number.
    if (!camera.isEmpty()) {
        file.beginGroup(QStringLiteral("camera"));
        // Full precision: the camera comes back exactly where it was.
        for (auto it = camera.cbegin(); it != camera.cend(); ++it)
            file.setValue(it.key(), QString::number(it.value().toDouble(), 'g', 17));
        file.endGroup();
    }
    // Values are flushed to the file here; before this, the status would not show a failed write.
    file.sync();
    if (file.status() != QSettings::NoError) {
        qCWarning(lcSettings).noquote() << "Settings file" << path << "cannot be written";
        return false;
    }
    return true;
}

// Returns the saved rectangle when enough of its top is visible, else the same size centred on the
// preferred screen. A 1000 by 700 window at (1900, 100) shows 20 pixels of width on a 1920 by 1080
// screen, under the 120 needed, so it moves to (460, 190).
QRect WindowSettings::placeOnScreens(const QRect &saved, const QList<QRect> &screens, int preferred)
{
    if (screens.isEmpty())
        return saved;
    // The top of the window, where it is grabbed to be moved, must be reachable on some screen.
    const QRect grip(saved.x(), saved.y(), saved.width(), std::min(saved.height(), 40));
    for (const QRect &area : screens) {
        const QRect shared = grip.intersected(area);
        if (shared.width() >= std::min(120, saved.width()) && shared.height() >= std::min(20, grip.height()))
            return saved;
    }
    const QRect area = screens.value(preferred >= 0 && preferred < screens.size() ? preferred : 0);
    // A window larger than the area starts at its top left corner, not at a negative offset, so
    // its top stays reachable.
    const int x = area.x() + std::max(0, (area.width() - saved.width()) / 2);
    const int y = area.y() + std::max(0, (area.height() - saved.height()) / 2);
    return {x, y, saved.width(), saved.height()};
}

void WindowSettings::restoreWindow(QQuickWindow *window) const
{
    if (!window || windowPlace.isEmpty())
        return;
    const QList<QScreen *> screens = QGuiApplication::screens();
    QList<QRect> areas;
    // indexOf() gives -1 without a primary screen, raised here to the first one.
    int preferred = std::max(0, int(screens.indexOf(QGuiApplication::primaryScreen())));
    for (int i = 0; i < screens.size(); ++i) {
        areas << screens[i]->availableGeometry();
        // The saved screen's name takes precedence over the primary screen, which remains the
        // choice when that screen is gone.
        if (screens[i]->name() == windowPlace.value(QStringLiteral("screen")).toString())
            preferred = i;
    }
    QSize size(windowPlace.value(QStringLiteral("width")).toInt(), windowPlace.value(QStringLiteral("height")).toInt());
    // The minimum is applied again after the bounding below, so it wins on an area smaller than
    // it. With a minimum of 800 by 600, a saved 3000 by 500 becomes 3000 by 600 and, on a 1920 by
    // 1080 area, 1920 by 600.
    size = size.expandedTo(window->minimumSize());
    // A window larger than its screen is brought within it, down to its minimum.
    if (!areas.isEmpty())
        size = size.boundedTo(areas[preferred].size()).expandedTo(window->minimumSize());
    const QRect place = placeOnScreens(
        QRect(QPoint(windowPlace.value(QStringLiteral("x")).toInt(), windowPlace.value(QStringLiteral("y")).toInt()),
              size),
        areas, preferred);
    // The screen that shows most of the window's top is its screen.
    int shown = preferred;
    int largest = 0;
    const QRect grip(place.topLeft(), QSize(place.width(), std::min(place.height(), 40)));
    for (int i = 0; i < areas.size(); ++i) {
        const QRect shared = grip.intersected(areas[i]);
        if (!shared.isEmpty() && shared.width() * shared.height() > largest) {
            largest = shared.width() * shared.height();
            shown = i;
        }
    }
    if (!screens.isEmpty())
        window->setScreen(screens[shown]);
    // Maximising comes last, so that the size and position set before it are what the window
    // returns to.
    window->resize(place.size());
    // save() stores the frame's corner with the inner size, the pair set here; mixing them up
    // would shift the window by its borders at each start.
    window->setFramePosition(place.topLeft());
    if (windowPlace.value(QStringLiteral("maximized")).toBool())
        window->setVisibility(QWindow::Maximized);
}

// False tells the caller that nothing was set: the item is no MapItem, or no camera was kept.
bool WindowSettings::restoreCamera(QQuickItem *map) const
{
    auto *item = qobject_cast<MapItem *>(map);
    if (!item || cameraPlace.isEmpty())
        return false;
    MapCamera camera;
    camera.centerX = cameraPlace.value(QStringLiteral("centerX")).toDouble();
    camera.centerY = cameraPlace.value(QStringLiteral("centerY")).toDouble();
    camera.viewScale = cameraPlace.value(QStringLiteral("viewScale")).toDouble();
    camera.fittedScale = cameraPlace.value(QStringLiteral("fittedScale")).toDouble();
    // save() takes only a fitted camera, so this lets the restored one be kept again.
    camera.fitted = true;
    item->setCamera(camera);
    return true;
}

bool WindowSettings::save(QQuickWindow *window, QQuickItem *map, const QVariantMap &values)
{
    // Unknown keys are passed over, and the values are not checked here: the bounds apply when the
    // file is next loaded.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        if (choices.contains(it.key()))
            choices[it.key()] = it.value();
    // The selection's scope is not kept (see load).
    if (choices.value(QStringLiteral("scope")).toInt() == 3)
        choices[QStringLiteral("scope")] = 0;

    // Starts from the place known so far: without a window it is written back unchanged, and a
    // maximised window that has one changes only its screen and state.
    QVariantMap place = windowPlace;
    if (window) {
        const bool maximized = window->visibility() == QWindow::Maximized || window->visibility() == QWindow::FullScreen;
        // A maximised window keeps the place it had before.
        if (!maximized || place.isEmpty()) {
            const QRect frame = window->frameGeometry();
            place = {{QStringLiteral("x"), frame.x()},
                     {QStringLiteral("y"), frame.y()},
                     {QStringLiteral("width"), window->width()},
                     {QStringLiteral("height"), window->height()}};
        }
        place[QStringLiteral("screen")] = window->screen() ? window->screen()->name() : QString();
        place[QStringLiteral("maximized")] = maximized;
        windowPlace = place;
    }
    // A camera not yet fitted leaves the last kept one in place, so closing early does not lose
    // it.
    if (auto *item = qobject_cast<MapItem *>(map); item && item->camera().fitted) {
        const MapCamera &camera = item->camera();
        cameraPlace = {{QStringLiteral("centerX"), camera.centerX},
                       {QStringLiteral("centerY"), camera.centerY},
                       {QStringLiteral("viewScale"), camera.viewScale},
                       {QStringLiteral("fittedScale"), camera.fittedScale}};
    }
    return write(windowPlace, cameraPlace);
}

} // namespace tarvo
