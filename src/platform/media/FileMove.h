#pragma once

#include "platform/foundation/Error.h"

#include <QString>

// Moves a finished file (a rendered movie, a recording) into place without ever leaving a
// half-written file at `to`: a rename within one file system, else a copy to a temporary name
// beside `to`, flushed to disk and renamed. The source is flushed to disk before it gets its
// new name, so a crash cannot leave an empty file there. An existing `to` is never replaced.
// On failure `from` is untouched, `to` does not exist, and error (POSIX domain, errno code)
// says why.
bool moveFileAtomically(const QString& from, const QString& to, Error* error = nullptr);

// The same, but an existing `to` is replaced in the one rename that puts `from` in place, so `to`
// is always either the old file or the whole new one. On failure both are untouched.
bool replaceFileAtomically(const QString& from, const QString& to, Error* error = nullptr);
