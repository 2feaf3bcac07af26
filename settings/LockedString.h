#pragma once

#include <QByteArray>
#include <QLatin1String>
#include <QString>
#include <QStringView>

// A string setting that may be read from any thread while the user-interface
// thread changes it.
//
// Settings are written on the user-interface thread and read by the SIP
// library's callback threads as well. A QString object is not safe to copy
// while another thread assigns it, so every assignment and every read of a
// LockedString copies the value under one process-wide lock, held only for
// that copy (a reference-count increment). A reader gets the old or the new
// value, never a half-written one. Integer and flag settings are plain words
// written only on the user-interface thread.
//
// Read it by converting to QString (implicit), with value(), or through the
// few read-only shortcuts below; anything else: call value() first.
class LockedString final
{
public:
    LockedString() = default;
    LockedString(const QString &text); // NOLINT: implicit on purpose
    LockedString(const LockedString &other);
    LockedString &operator=(const LockedString &other);
    LockedString &operator=(const QString &text);
    ~LockedString() = default;

    QString value() const;
    operator QString() const { return value(); } // NOLINT: implicit on purpose

    bool isEmpty() const { return value().isEmpty(); }
    qsizetype size() const { return value().size(); }
    qsizetype length() const { return value().size(); }
    QByteArray toUtf8() const { return value().toUtf8(); }
    std::string toStdString() const { return value().toStdString(); }
    void clear() { *this = QString(); }

    friend bool operator==(const LockedString &a, const LockedString &b) { return a.value() == b.value(); }
    friend bool operator==(const LockedString &a, const QString &b) { return a.value() == b; }
    friend bool operator==(const LockedString &a, QStringView b) { return QStringView(a.value()) == b; }
    friend bool operator==(const LockedString &a, QLatin1String b) { return a.value() == b; }
    friend bool operator==(const LockedString &a, const char16_t *b) { return a.value() == QStringView(b); }

private:
    QString m_value;
};
