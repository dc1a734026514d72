import QtQuick
import QtTest
import TarvoTco

TestCase {
    name: "TrainFilter"

    function train(fields) {
        const entry = {
            id: "00000000000000A1", name: "IC 401", line: "ligne nord", positioned: true,
            speedAvailable: true, speedDefaulted: false, speed: 42.5, track: "0000000000000B01"
        }
        for (const key in fields)
            entry[key] = fields[key]
        for (const key in entry)
            if (entry[key] === undefined)
                delete entry[key]
        return entry
    }

    function test_matches_data() {
        return [
            { tag: "empty query passes", train: train({}), query: "", location: 0, motion: 0, expected: true },
            { tag: "white space only passes", train: train({}), query: "   ", location: 0, motion: 0, expected: true },
            { tag: "trimmed upper-case query found in line", train: train({}), query: "  NORD ", location: 0, motion: 0, expected: true },
            { tag: "query found in name", train: train({}), query: "ic 4", location: 0, motion: 0, expected: true },
            { tag: "query found in id", train: train({}), query: "a1", location: 0, motion: 0, expected: true },
            { tag: "query found nowhere", train: train({}), query: "sud", location: 0, motion: 0, expected: false },
            { tag: "no line, found by name", train: train({ line: undefined }), query: "401", location: 0, motion: 0, expected: true },
            { tag: "no line, found by id", train: train({ line: undefined }), query: "000A1", location: 0, motion: 0, expected: true },
            { tag: "no line, not found", train: train({ line: undefined }), query: "nord", location: 0, motion: 0, expected: false },
            { tag: "empty name, found by id", train: train({ name: "" }), query: "00a1", location: 0, motion: 0, expected: true },
            { tag: "location 1 positioned", train: train({}), query: "", location: 1, motion: 0, expected: true },
            { tag: "location 1 not positioned", train: train({ positioned: false }), query: "", location: 1, motion: 0, expected: false },
            { tag: "location 2 positioned", train: train({}), query: "", location: 2, motion: 0, expected: false },
            { tag: "location 2 not positioned", train: train({ positioned: false }), query: "", location: 2, motion: 0, expected: true },
            { tag: "location 2 without the key", train: train({ positioned: undefined }), query: "", location: 2, motion: 0, expected: true },
            { tag: "location 0 not positioned", train: train({ positioned: false }), query: "", location: 0, motion: 0, expected: true },
            { tag: "motion 1 moving", train: train({}), query: "", location: 0, motion: 1, expected: true },
            { tag: "motion 1 stopped", train: train({ speed: 0 }), query: "", location: 0, motion: 1, expected: false },
            { tag: "motion 1 defaulted", train: train({ speedDefaulted: true }), query: "", location: 0, motion: 1, expected: false },
            { tag: "motion 1 unavailable", train: train({ speedAvailable: false }), query: "", location: 0, motion: 1, expected: false },
            { tag: "motion 2 stopped", train: train({ speed: 0 }), query: "", location: 0, motion: 2, expected: true },
            { tag: "motion 2 moving", train: train({}), query: "", location: 0, motion: 2, expected: false },
            { tag: "motion 2 defaulted speed 0", train: train({ speed: 0, speedDefaulted: true }), query: "", location: 0, motion: 2, expected: false },
            { tag: "motion 3 defaulted speed 0", train: train({ speed: 0, speedDefaulted: true }), query: "", location: 0, motion: 3, expected: true },
            { tag: "motion 3 unavailable", train: train({ speedAvailable: false, speed: 0 }), query: "", location: 0, motion: 3, expected: true },
            { tag: "motion 3 measured", train: train({}), query: "", location: 0, motion: 3, expected: false },
            { tag: "motion 3 measured stop", train: train({ speed: 0 }), query: "", location: 0, motion: 3, expected: false },
            { tag: "all steps must pass", train: train({ speed: 0 }), query: "nord", location: 1, motion: 1, expected: false },
            { tag: "every step passes", train: train({ speed: 0 }), query: "nord", location: 1, motion: 2, expected: true },
        ]
    }

    function test_matches(data) {
        compare(TrainFilter.matches(data.train, data.query, data.location, data.motion), data.expected)
    }

    // The script's box values are the enums the C++ side declares.
    function test_boxValuesAreTheEnums() {
        compare(TrainFilter.Location.AnyLocation, LiveData.AnyLocation)
        compare(TrainFilter.Location.Located, LiveData.Located)
        compare(TrainFilter.Location.NotLocated, LiveData.NotLocated)
        compare(TrainFilter.Motion.AnyMotion, LiveData.AnyMotion)
        compare(TrainFilter.Motion.Moving, LiveData.Moving)
        compare(TrainFilter.Motion.Stopped, LiveData.Stopped)
        compare(TrainFilter.Motion.SpeedUnmeasured, LiveData.SpeedUnmeasured)
    }

    // The train list hands the filter only the keys it names: a train reduced to them gets the
    // same verdict in every case.
    function test_trainKeysAreAllTheFilterReads(data) {
        const reduced = {}
        for (const key of TrainFilter.matches.trainKeys)
            if (data.train[key] !== undefined)
                reduced[key] = data.train[key]
        compare(TrainFilter.matches(reduced, data.query, data.location, data.motion), data.expected)
    }
    function test_trainKeysAreAllTheFilterReads_data() {
        return test_matches_data()
    }
}
