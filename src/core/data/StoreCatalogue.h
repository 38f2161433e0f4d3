#pragma once

#include <QString>

#include <memory>

class ManagedObjectModel;

// The store's model "FrameDesk1": every entity of the app with its attributes, defaults,
// relationships and delete rules, each made by its record class.
class StoreCatalogue {
  public:
    static inline const QString MODEL_NAME = QStringLiteral("FrameDesk1");
    // The store file in the Documents folder.
    static inline const QString STORE_FILE_NAME = QStringLiteral("FrameDesk1.sqlite");

    // The shared, finalized model (built once).
    static std::shared_ptr<const ManagedObjectModel> managedObjectModel();
    // A fresh, finalized model of its own.
    static std::shared_ptr<ManagedObjectModel> makeModel();
};
