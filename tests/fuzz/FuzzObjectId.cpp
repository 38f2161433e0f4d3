// The strict object-id parser that ids from the network and from old stores go through.
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStoreCoordinator.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

struct Store {
    QTemporaryDir folder;
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    QString validId;

    Store() {
        auto model = std::make_shared<ManagedObjectModel>(QStringLiteral("Fuzz"));
        model->addEntity(QStringLiteral("Project"))
            .addAttribute(QStringLiteral("name"), AttributeType::String);
        model->addEntity(QStringLiteral("Snapshot"))
            .addAttribute(QStringLiteral("name"), AttributeType::String);
        Error error;
        if (!model->finalize(&error))
            abort();
        coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        if (!coordinator->addPersistentStore(folder.filePath(QStringLiteral("fuzz.sqlite")), {}, &error)) {
            std::fprintf(stderr, "no store: %s\n", qPrintable(error.description));
            abort();
        }
    }
};

Store& store() {
    static Store* instance = new Store;
    return *instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Store& s = store();
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (const auto id = s.coordinator->managedObjectIDForURIRepresentation(text)) {
        // Whatever parses must print back to the very text it came from.
        if (id->URIRepresentation() != text)
            abort();
    }
    // The same text after this store's own prefix reaches the entity and row parts.
    const QString prefixed =
        QStringLiteral("x-coredata://") + s.coordinator->storeUUID() + QLatin1Char('/') + text;
    if (const auto id = s.coordinator->managedObjectIDForURIRepresentation(prefixed)) {
        if (id->URIRepresentation() != prefixed || id->isTemporaryID())
            abort();
    }
    return 0;
}
