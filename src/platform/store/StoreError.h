#pragma once

#include "platform/foundation/Error.h"

// Error codes of the object store, in the Cocoa error domain (the numbers the app's error
// handling already knows for its store).
namespace StoreError {
constexpr int ValidationMissingMandatoryProperty = 1570;
constexpr int ValidationRelationshipDeniedDelete = 1600;
constexpr int FileReadCorruptFile = 259;
constexpr int FileWriteOutOfSpace = 640;
constexpr int ReferentialIntegrity = 133000; // the object does not exist (any more)
constexpr int MergeConflict = 133020;        // changed or removed by another context meanwhile
constexpr int InvalidType = 134000;          // not a store of this kind
constexpr int IncompatibleSchema = 134020;
constexpr int SaveFailed = 134030;
constexpr int CoreData = 134060; // bad request: unknown key, wrong value type...
constexpr int OpenFailed = 134080;
constexpr int IncompatibleVersion = 134100;
constexpr int MigrationFailed = 134110;
constexpr int SQLite = 134180;

inline Error make(int code, const QString& description) {
    return Error(ErrorDomain::Cocoa, code, description);
}

inline void set(Error* out, int code, const QString& description) {
    if (out != nullptr)
        *out = make(code, description);
}
} // namespace StoreError
