/*
 * Pairs a section and a row, ordered by section first, so {0, 9} sorts before {1, 0}; a default
 * one holds -1 twice and is not valid.
 */
#pragma once

#include <QHashFunctions>
#include <QMetaType>

// A row of a sectioned list.
struct IndexPath {
    int section = -1;
    int row = -1;

    constexpr IndexPath() = default;
    constexpr IndexPath(int section, int row) : section(section), row(row) {}
    constexpr bool isValid() const { return section >= 0 && row >= 0; }
    constexpr auto operator<=>(const IndexPath&) const = default;
};

inline size_t qHash(const IndexPath& p, size_t seed = 0) {
    return qHashMulti(seed, p.section, p.row);
}

Q_DECLARE_METATYPE(IndexPath)
