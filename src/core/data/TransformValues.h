/*
 * Gives typed access to the six numbers of one stored transform, each kept under its own key by
 * Record. The keys must match the attributes StoreCatalogue declares, where a and d start at 1 and
 * the rest at 0.
 */
#pragma once

#include "core/data/Record.h"

class ImageOverlayAttributes;

// One affine transform of an alignment guide; a new record reads back as the identity.
class TransformValues : public Record {
  public:
    static inline const QString ENTITY = QStringLiteral("TransformValues");

    // Each number is set on its own, so replacing a transform takes six calls.
    double a() const { return doubleValue(QStringLiteral("a")); }
    void setA(double v) { setValue(QStringLiteral("a"), v); }
    double b() const { return doubleValue(QStringLiteral("b")); }
    void setB(double v) { setValue(QStringLiteral("b"), v); }
    double c() const { return doubleValue(QStringLiteral("c")); }
    void setC(double v) { setValue(QStringLiteral("c"), v); }
    double d() const { return doubleValue(QStringLiteral("d")); }
    void setD(double v) { setValue(QStringLiteral("d"), v); }
    double tx() const { return doubleValue(QStringLiteral("tx")); }
    void setTx(double v) { setValue(QStringLiteral("tx"), v); }
    double ty() const { return doubleValue(QStringLiteral("ty")); }
    void setTy(double v) { setValue(QStringLiteral("ty"), v); }

    // The owning overlay: deleting it deletes this record too, but not the other way round.
    ImageOverlayAttributes* imageOverlayAttributes() const;
};
