#include "BenchSupport.h"

#include "core/data/Project.h"
#include "core/data/StoreCatalogue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QDir>
#include <QProcess>
#include <QUuid>

#include <algorithm>
#include <cstdio>

namespace benchsupport {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::unique_ptr<ManagedObjectContext> openFrameStore(const QString& folder) {
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(StoreCatalogue::managedObjectModel());
    Error error;
    if (!coordinator->addPersistentStore(QDir(folder).filePath(QStringLiteral("FrameDesk1.sqlite")), &error)) {
        std::fprintf(stderr, "store: %s\n", qPrintable(error.description));
        return nullptr;
    }
    Project::setBaseBathForFileStorage(QDir(folder).filePath(QStringLiteral("allprojectfiles")));
    return std::make_unique<ManagedObjectContext>(coordinator);
}

Project* newProject(ManagedObjectContext& context, int number) {
    auto* project = context.insertNewObject<Project>(Project::ENTITY);
    project->setName(QStringLiteral("bench %1").arg(number));
    project->setUniqueID(QUuid::createUuid().toString(QUuid::WithoutBraces));
    project->setContext(&context);
    context.save();
    return project;
}

namespace {

bool runVips(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("vipsthumbnail"), arguments);
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "vipsthumbnail failed: %s\n", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

bool vipsPreviews(const QStringList& files, const QString& folder, QSize size) {
    return runVips(QStringList{QStringLiteral("-s"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                               QStringLiteral("-o"), folder + QStringLiteral("/%s_preview.jpg[Q=90]")} +
                   files);
}

bool vipsThumbnails(const QStringList& files, const QString& folder, int side) {
    return runVips(QStringList{QStringLiteral("-s"), QStringLiteral("%1x%1").arg(side), QStringLiteral("-m"),
                               QStringLiteral("centre"), QStringLiteral("-o"),
                               folder + QStringLiteral("/%s_thumbnail.jpg[Q=90]")} +
                   files);
}

} // namespace benchsupport
