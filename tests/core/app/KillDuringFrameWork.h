#pragma once

// What an app left in its home, read from outside: the store's projects and frames with their
// files, and every folder that no row names.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace killtest {

struct FrameOnDisk {
    int orientation = 0;
    QDateTime dateCreated;
    int captureFormat = 0;
    bool mirrored = false;
    QByteArray original; // the original's bytes, from its file or kept in the store
};

struct ProjectOnDisk {
    QString name;
    QList<FrameOnDisk> frames; // in frame order
};

struct StoreOnDisk {
    QList<ProjectOnDisk> projects;
    // A store that fails its integrity check, a frame without a whole original, a frame said to
    // have its previews without them, a folder no row names.
    QStringList problems;

    const ProjectOnDisk* project(const QString& name) const;
};

StoreOnDisk readStoreOnDisk(const QString& home);

// The first count frames of copy against those of source: orientation, date, format, mirroring
// and the original's bytes.
QStringList sameFrames(const ProjectOnDisk& source, const ProjectOnDisk& copy, int count);

// Copies everything under from (hidden files too) into to.
bool copyTree(const QString& from, const QString& to);

} // namespace killtest
