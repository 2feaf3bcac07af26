#pragma once

#include <optional>

#include <QByteArray>
#include <QString>

// The update notice: where it is asked for and what its answer offers. Pure
// functions (the request and the question are the main window's).

// What a notice offers: the download address and the release notes.
struct UpdateOffer
{
    QString url;
    QString notes;

    bool operator==(const UpdateOffer &) const = default;
};

// The notice's answer: the download address on line 1, the version on line 2
// (ended by a line feed), release notes after it. An offer only for status
// 200, a version newer than running and an https address on a host under
// makerDomain (a sub-domain; the bare domain does not count).
std::optional<UpdateOffer> ParseUpdateAnswer(quint32 status, const QByteArray &body, const QString &running,
                                             const QString &makerDomain);

// Dotted versions of two to four decimal parts of 0..255 ("3.22" is 3.22.0.0).
// nothing when the text is no such version.
std::optional<quint32> VersionNumber(const QString &version);

// The address of the notice with this version and the product name; the
// server is the build's unless a test set another.
QString UpdateDescriptionUrl();
QString UpdateServer();
void SetUpdateServer(const QString &server);
// The build's maker's domain, without a leading dot.
QString MakerDomain();
