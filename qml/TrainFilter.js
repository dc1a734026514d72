.pragma library

// Whether a train entry of the live data map passes the train list's search text and its
// location and motion boxes (the values of LiveData.Location and LiveData.Motion).

// The keys of a train entry the filter reads, and the only ones the train list hands it: the
// list keeps a train's verdict while these keys keep their values.
const trainKeys = ["id", "name", "line", "positioned", "speedAvailable", "speedDefaulted", "speed"]

// LiveData.Location and LiveData.Motion, which a script library cannot import.
const Location = { AnyLocation: 0, Located: 1, NotLocated: 2 }
const Motion = { AnyMotion: 0, Moving: 1, Stopped: 2, SpeedUnmeasured: 3 }

function asText(value) {
    return value === undefined || value === null ? "" : String(value)
}

function matches(train, query, location, motion) {
    const needle = asText(query).trim().toLowerCase()
    if (needle !== "") {
        const found = [train.name, train.id, train.line].some(
            value => asText(value).toLowerCase().indexOf(needle) >= 0)
        if (!found)
            return false
    }

    const positioned = train.positioned === true
    if (location === Location.Located && !positioned)
        return false
    if (location === Location.NotLocated && positioned)
        return false

    // Measured: a speed available and not defaulted.
    const measured = train.speedAvailable === true && train.speedDefaulted !== true
    const speed = Number(train.speed)
    if (motion === Motion.Moving && !(measured && speed > 0))
        return false
    if (motion === Motion.Stopped && !(measured && speed === 0))
        return false
    if (motion === Motion.SpeedUnmeasured && measured)
        return false
    return true
}

// The train list reads the keys from the function it is given.
matches.trainKeys = trainKeys
