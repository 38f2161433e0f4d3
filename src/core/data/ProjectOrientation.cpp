// The orientation a project shows: stored, or decided by its first frame while set to Auto.
#include "core/data/Model.h"
#include "core/data/Project.h"
#include "core/data/Snapshot.h"

namespace {
QString describe(int orientation) {
    return Project::getInfoForOrientationSettingFor(orientation)
        .value(QStringLiteral("description"))
        .toString();
}
} // namespace

int Project::getAutomaticDeterminationOfProjectOrientation() const {
    // The ordered list is needed because the first frame decides; Project::snapshots() comes
    // without an order. The const_cast is there because the model takes a non-const Project.
    const QList<Snapshot*> frames =
        Model::sharedModel()->getCurrentSnapshotsOrderedForProject(const_cast<Project*>(this));
    if (frames.isEmpty())
        return Undetermined;
    return orientationForFrameSize(frames.first()->getOriginalWidthAndHeightTakingRotationIntoAccount());
}

int Project::getEffectiveProjectOrientationEnum() const {
    const int stored = projectOrientation();
    if (stored != Auto)
        return stored;
    // Undetermined never leaves this method: with Auto stored and no frames, the automatic result
    // is Undetermined and the caller gets Auto back.
    const int automatic = getAutomaticDeterminationOfProjectOrientation();
    return automatic != Undetermined ? automatic : Auto;
}

QString Project::getEffectiveDynamicOrientationDescription() const {
    return describe(getEffectiveProjectOrientationEnum());
}

QString Project::getOrientationDescription() const {
    const int stored = projectOrientation();
    if (stored != Auto)
        return describe(stored);
    // Auto coming back here means that no frame has settled the orientation, so the plain Auto
    // text is shown. Otherwise both texts are joined, the decided one in parentheses.
    const int effective = getEffectiveProjectOrientationEnum();
    if (effective != Auto)
        return QStringLiteral("%1 (%2)").arg(describe(Auto), describe(effective));
    return describe(Auto);
}
