#pragma once

#include "lists/ListsIni.h"

class IniFile;

// The lists' sections in an ini file of the stored format. A written key goes
// to disk with the host's delayed save (or any earlier save of the file); a
// removed section at once.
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
