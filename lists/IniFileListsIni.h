#pragma once

#include "lists/ListsIni.h"

class IniFile;

// The lists' sections in an ini file of the stored format; each change is
// written to disk at once.
class IniFileListsIni final : public ListsIni
{
public:
    explicit IniFileListsIni(IniFile &ini) : m_ini(ini) {}

    std::optional<QString> Read(const QString &section, const QString &key) override;
    bool Write(const QString &section, const QString &key, const QString &value) override;
    bool RemoveSection(const QString &section) override;

private:
    IniFile &m_ini;
};
