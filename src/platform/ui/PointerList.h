#pragma once

#include <QList>
#include <QPointer>

// Lists of guarded pointers: screens and bar items may be deleted while a list still names them.
template <class T> QList<T*> livePointers(const QList<QPointer<T>>& list) {
    QList<T*> out;
    for (const auto& p : list)
        if (p)
            out.append(p.data());
    return out;
}

template <class T> QList<QPointer<T>> guardedPointers(const QList<T*>& list) {
    QList<QPointer<T>> out;
    for (T* p : list)
        if (p)
            out.append(p);
    return out;
}
