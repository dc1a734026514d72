.pragma library

// Whether a train entry of the live data map passes the train list's search text and its
// location (0 all, 1 located, 2 not located) and motion (0 all, 1 moving, 2 stopped as
// measured, 3 speed not measured) boxes.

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
    if (location === 1 && !positioned)
        return false
    if (location === 2 && positioned)
        return false

    const measured = train.speedAvailable === true && train.speedDefaulted !== true
    const speed = Number(train.speed)
    if (motion === 1 && !(measured && speed > 0))
        return false
    if (motion === 2 && !(measured && speed === 0))
        return false
    if (motion === 3 && measured)
        return false
    return true
}
