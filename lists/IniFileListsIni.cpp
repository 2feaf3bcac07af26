#include "lists/IniFileListsIni.h"

#include "settings/IniFile.h"

std::optional<QString> IniFileListsIni::Read(const QString &section, const QString &key)
{
    if (!m_ini.hasKey(section, key))
        return std::nullopt;
    return m_ini.readString(section, key, QString(), IniFile::kDefaultBuffer);
}

bool IniFileListsIni::Write(const QString &section, const QString &key, const QString &value)
{
    m_ini.writeString(section, key, value);
    return m_ini.flush();
}

bool IniFileListsIni::RemoveSection(const QString &section)
{
    m_ini.deleteSection(section);
    return m_ini.flush();
}
