#pragma once

#include <QString>

#include <cstdint>

// The app's identity values and service credentials. They are chosen when the app is built (the
// FRAMEDESK_* cache variables of CMake, see CMakeLists.txt beside this file) and never written in
// the source. Unset credentials are empty; unset addresses are neutral placeholders.
class BuildSettings {
  public:
    BuildSettings() = delete;

    // Credentials of the analytics service. Never log them.
    static QString analyticsAppId();
    static QString analyticsApiKey();
    static QString analyticsProjectId();
    // The TikTok share's client key. Never log it.
    static QString tikTokClientKey();

    // The app's numeric store id (0 when unset) and the prefix of store links.
    static std::uint64_t appStoreId();
    static QString appStoreLinkPrefix();
    // The base of the app's universal links.
    static QString universalLinkBaseURL();
    // The maker's web site (no trailing slash).
    static QString webSiteURL();
    // The maker's help page about importing photos from other services.
    static QString importHelpURL();
    // The maker's mailing-list subscription page.
    static QString mailingListURL();
    // Where users write to.
    static QString contactEmail();
    static QString bugReportEmail();
    static QString featureRequestEmail();
};
