#include "lists/IniFileListsIni.h"

#include "lists/ListsHost.h"
#include "settings/IniFile.h"

std::optional<QString> IniFileListsIni::Read(const QString &section, const QString &key)
{
    return m_ini.readValue(section, key, IniFile::kDefaultBuffer);
}

bool IniFileListsIni::Write(const QString &section, const QString &key, const QString &value)
{
    // The call log changes several times a call: the settings' delayed save
    // writes it with everything else, instead of a whole file per change.
    m_ini.writeString(section, key, value);
    listsHost().RestartSaveTimer();
    return true;
}

bool IniFileListsIni::RemoveSection(const QString &section)
{
    m_ini.deleteSection(section);
    return m_ini.flush();
}
