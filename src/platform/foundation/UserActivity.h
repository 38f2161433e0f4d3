#pragma once

#include <QString>
#include <QUrl>

// An activity continued in the app, in the manner of the phone's user activities: a universal
// link arrives as one whose web page address is the link.
struct UserActivity {
    QString activityType;
    // Empty when the activity has none.
    QUrl webpageURL;
};
