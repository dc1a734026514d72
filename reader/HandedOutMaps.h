// The reader's hold on the replies it handed out, so that they are freed on its thread.
#pragma once

#include <QVariantMap>

#include <utility>

namespace tarvo {

// Keeps the last two values handed out. The receiver drops the value it held when it takes the
// next one; as long as this thread holds that value too, dropping it there costs one reference
// count, and the value is freed here instead, when the reply after next is kept: by then the
// receiver has long let it go.
template <typename Value>
class HandedOut
{
public:
    void keep(const Value &value)
    {
        values[0] = std::exchange(values[1], value); // the oldest is freed here when nobody else holds it
    }

    void clear()
    {
        values[0] = Value();
        values[1] = Value();
    }

private:
    Value values[2];
};

} // namespace tarvo
