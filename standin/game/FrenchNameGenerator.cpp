/*
 * Builds station names by joining a prefix, a base and a suffix drawn at random, and remembers
 * each name it hands out so that none is given twice. The draws come from a generator held by
 * reference: it must outlive this object, and each name taken moves on the sequence that its other
 * users see.
 */
#include "FrenchNameGenerator.h"

#include <array>

namespace standin {

namespace {

constexpr std::array kBases = {
    "Valmont",   "Beaurivage", "Montclair",  "Rochefort", "Aubervive",  "Champlevé",  "Clairefont", "Vauclerc",
    "Bellegarde", "Sénaret",   "Pontoise",   "Marveille", "Castelnau",  "Villeroy",   "Héricourt",  "Orvault",
    "Brémonde",  "Lussac",     "Fontenelle", "Chantereine", "Mirebeau", "Séverac",    "Gerbécourt", "Loudéac",
    "Ambrières", "Peyrolles",  "Cressonne",  "Vendôme",   "Aiguebelle", "Montreuil",  "Rouvray",    "Saulxures",
    "Quincé",    "Bréhal",     "Noirétable", "Ussel",     "Vézelise",   "Corbières",  "Thouaré",    "Forcalqueiret",
    "Lavaur",    "Épernon",    "Maubuisson", "Garancières", "Charolles", "Villedieu", "Plouaret",   "Arçonnay",
    "Morlanne",  "Seyssel",    "Tréguier",   "Bourgueil", "Malestroit", "Carhaix",    "Pézenas",    "Riom",
};
// The repeated empty strings are weights: five of the eleven entries add no prefix, and five of
// the twenty-two suffixes below are empty too.
constexpr std::array kPrefixes = {"", "", "", "", "", "Saint-", "Sainte-", "Le ", "La ", "Les ", "Notre-Dame-de-"};
constexpr std::array kSuffixes = {
    "",         "",          "",         "",           "",          "-sur-Loire", "-en-Brie",  "-les-Bains",
    " Ville",   "-la-Forêt", "-le-Haut", "-sur-Mer",   " Centre",   "-du-Lac",    "-l’Abbaye", "-en-Vexin",
    " Nord",    " Sud",      "-Gare",    "-sur-Saône", "-aux-Bois", "-le-Château",
};

} // namespace

FrenchNameGenerator::FrenchNameGenerator(DeterministicRandom &random)
    : random(random)
{
}

std::string FrenchNameGenerator::candidate()
{
    std::string name = kPrefixes[random.below(kPrefixes.size())];
    name += kBases[random.below(kBases.size())];
    name += kSuffixes[random.below(kSuffixes.size())];
    return name;
}

std::string FrenchNameGenerator::stationName()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = candidate();
        if (used.insert(name).second)
            return name;
    }
    // Crowded name space (huge networks): number the repeats.
    for (int number = 2;; ++number) {
        // Each retry draws a new candidate as well as a higher number, so "Riom 2" may be followed
        // by a try with "Lussac 3". The number does not count the uses of one name.
        std::string name = candidate() + " " + std::to_string(number);
        if (used.insert(name).second)
            return name;
    }
}

} // namespace standin
