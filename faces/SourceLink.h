// The `source` property of the objects that follow the live data: the source object, the
// connection to its `changed` signal, and the notification and first refresh when it changes.
#pragma once

#include <QObject>
#include <QPointer>

namespace tarvo {

template <typename Source>
class SourceLink
{
public:
    Source *get() const { return current; }

    // Follows `source` (null: none): `owner`'s `refresh` runs on each of its `changed` signals.
    // When it is another source than before, emits `owner`'s `sourceChanged`, then runs `start`
    // once (`refresh` when none is given).
    template <typename Owner>
    void follow(Source *source, Owner *owner, void (Owner::*sourceChanged)(), void (Owner::*refresh)(),
                void (Owner::*start)() = nullptr)
    {
        if (source == current)
            return;
        QObject::disconnect(connection);
        current = source;
        if (source)
            connection = QObject::connect(source, &Source::changed, owner, refresh);
        emit(owner->*sourceChanged)();
        (owner->*(start ? start : refresh))();
    }

private:
    QPointer<Source> current;
    QMetaObject::Connection connection;
};

} // namespace tarvo
