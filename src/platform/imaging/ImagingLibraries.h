#pragma once

// Internal: one-time set-up of the image libraries (HEIF plugins, exiv2's log and HEIF support).
namespace imaginglibraries {
void ensureInitialized();
}
