/*
 * A constant table indexed by the Aspect value, with describe() as a range-checked lookup into it.
 * The returned reference and the texts it points to have static storage, so callers may keep them.
 */
#include "SignalIndicationCatalog.h"

#include <array>

namespace standin {

namespace {

// Rows must stay in the order of the Aspect enum, since the position is the key: AspectCarre has
// the value 3 and finds the fourth row, native state 4. A forgotten last row would still compile
// and leave null text pointers. The two blink phases share a state text and differ in detail and
// image.
constexpr std::array<AspectDescription, AspectCount> kAspects = {{
    {1, "VL", "Voie libre", "signal-01-voie-libre.png", SignalHead::Lights},
    {2, "A", "Avertissement", "signal-02-avertissement.png", SignalHead::Lights},
    {3, "S", "Sémaphore", "signal-03-semaphore.png", SignalHead::Lights},
    {4, "C", "Carré", "signal-04-carre.png", SignalHead::Lights},
    {5, "R", "Ralentissement 30", "signal-05-ralentissement.png", SignalHead::Lights},
    {6, "RR", "Rappel de ralentissement 30", "signal-06-rappel-ralentissement.png", SignalHead::Lights},
    {7, "M", "Manœuvre", "signal-07-manoeuvre.png", SignalHead::Lights},
    {8, "ÉT", "Signal éteint", "signal-08-eteint.png", SignalHead::Lights},
    {9, "Acli", "Avertissement clignotant · allumé", "signal-09-clignotant-allume.png", SignalHead::Lights},
    {10, "Acli", "Avertissement clignotant · éteint", "signal-10-clignotant-eteint.png", SignalHead::Lights},
    {11, "BAL", "Balise active", "signal-11-balise-active.png", SignalHead::Balise},
    {12, "BAL", "Balise au repos", "signal-12-balise-repos.png", SignalHead::Balise},
    {13, "PK", "Repère kilométrique", "signal-13-repere.png", SignalHead::Marker},
    {14, "INT", "Accès interdit", "signal-14-interdiction.png", SignalHead::NoEntry},
    {15, "AQ", "Arrêt à quai · train en gare", "signal-15-arret-quai.png", SignalHead::Lights},
    {16, "DQ", "Départ autorisé", "signal-16-depart-quai.png", SignalHead::Lights},
    {-1, "?", "État non documenté", "signal-m1-indetermine.png", SignalHead::Lights},
}};

} // namespace

const AspectDescription &SignalIndicationCatalog::describe(Aspect aspect)
{
    // A value of AspectCount or above, possible through a cast, gets the row of the indeterminate
    // state.
    return kAspects[aspect < AspectCount ? aspect : AspectIndetermine];
}

} // namespace standin
