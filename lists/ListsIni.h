#pragma once

#include <optional>

#include <QString>

// What the call log and the legacy contacts migration need of the settings
// ini file: single keys of a section, and removing a whole section. Values
// are seen through the stored format's 256-character read buffer, so at most
// 255 characters of a value come back.
class ListsIni
{
public:
    virtual ~ListsIni() = default;
    // The value, or nothing when the key is missing.
    virtual std::optional<QString> Read(const QString &section, const QString &key) = 0;
    // False when the file could not be written (the stored value stays as it was).
    virtual bool Write(const QString &section, const QString &key, const QString &value) = 0;
    virtual bool RemoveSection(const QString &section) = 0;
};

// The ini the pages use; the settings store's file unless a test set another.
ListsIni &listsIni();
// Replaces it (nullptr: back to the settings store's file); not owned.
void SetListsIni(ListsIni *ini);
