// The completion list of the find field: what NetworkSearch finds in the live data map for the
// typed text. The search runs on a thread of its own against the map shared with the window, so
// that typing stays smooth on any network; only the newest text's answer is shown.
#pragma once

#include "FindWorker.h"
#include "LiveDataView.h"
#include "NetworkSearch.h"
#include "SourceLink.h"

#include <QAbstractListModel>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

namespace tarvo {

class FindModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarvo::LiveDataView *source READ source WRITE setSource NOTIFY sourceChanged FINAL)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged FINAL)
    // While set, a new live map searches again (at most once a second): new trains appear.
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged FINAL)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged FINAL)
    // The answer shown is that of the current text.
    Q_PROPERTY(bool ready READ isReady NOTIFY readyChanged FINAL)

public:
    enum Role { KindRole = Qt::UserRole + 1, IdRole, LabelRole, DetailRole, TrackRole };
    Q_ENUM(Role)

    // Hits listed at most.
    static constexpr int kLimit = 40;

    explicit FindModel(QObject *parent = nullptr);
    ~FindModel() override;

    LiveDataView *source() const { return sourceLink.get(); }
    void setSource(LiveDataView *source);
    QString query() const { return text; }
    void setQuery(const QString &query);
    bool isActive() const { return active; }
    void setActive(bool active);
    bool isReady() const { return ready; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The hit of a row as the window acts on it, brought up to date from the current map: kind,
    // id, label, track (a train's current one), positioned, and a station's x, y and extent.
    // Empty for a row that does not exist.
    Q_INVOKABLE QVariantMap entry(int row) const;

signals:
    void sourceChanged();
    void queryChanged();
    void activeChanged();
    void countChanged();
    void readyChanged();

private:
    void search();
    void onAnswered();
    void onFound(quint64 generation, const std::vector<tarvo::NetworkSearch::Hit> &found);
    void onSourceChanged();
    void setReady(bool value);

    SourceLink<LiveDataView> sourceLink;
    QString text;
    bool active = false;
    bool ready = true;
    bool searchedSinceUpdate = true;
    std::vector<NetworkSearch::Hit> hits;
    // The newest request: older answers are dropped.
    quint64 newest = 0;
    QTimer refresh;
    // The searches run on its thread.
    std::unique_ptr<FindWorker> worker = std::make_unique<FindWorker>();
};

} // namespace tarvo
