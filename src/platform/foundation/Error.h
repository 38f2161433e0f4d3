#pragma once

#include <QString>

// A failure as the app reports it: a domain, a numeric code and a description a person can read.
// Errors travel as values; nothing is thrown across subsystem borders.
struct Error {
    QString domain;
    int code = 0;
    QString description;

    Error() = default;
    Error(QString domain, int code, QString description)
        : domain(std::move(domain)), code(code), description(std::move(description)) {}

    QString localizedDescription() const { return description; }
    bool operator==(const Error&) const = default;
};

// The domains the app's own errors use.
namespace ErrorDomain {
inline const QString App = QStringLiteral("framedesk");
inline const QString Cocoa = QStringLiteral("NSCocoaErrorDomain");
inline const QString Share = QStringLiteral("com.ferrowgladden.quelp");
inline const QString TikTok = QStringLiteral("com.ferrow.error");
inline const QString Voice = QStringLiteral("com.myapp.error");
inline const QString Posix = QStringLiteral("NSPOSIXErrorDomain");
} // namespace ErrorDomain
