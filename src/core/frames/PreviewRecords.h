#pragma once

#include "platform/foundation/Error.h"

#include <optional>

class ManagedObjectContext;

// What the store says of the frames' preview files, put right from the files themselves.
class PreviewRecords {
  public:
    PreviewRecords() = delete;

    // Frames of the context still flagged for previews whose two preview files are on disk are
    // recorded as having them (made by a job whose own save failed). Saves when one changed and
    // answers the save's error; `recorded` hears how many changed.
    static std::optional<Error> recordPreviewsFoundOnDisk(ManagedObjectContext* context,
                                                          int* recorded = nullptr);
};
