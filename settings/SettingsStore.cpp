/*
 * Moves values between the fields and one in-memory ini copy through the table kKeys, whose rows
 * say how a key is read, written and defaulted; accounts have their own code because their
 * passwords are converted on the way. Loading runs in a fixed order (paths, file moves,
 * PrepareIniFile, the Settings keys, the accounts), since each step uses what the one before left.
 * Writers change the copy first and flush afterwards. A failed save goes through FlushAndReport to
 * ReportProblem, which tells the user once per cause or queues the text until a reporter is set.
 */
#include "SettingsStore.h"

#include <utility>

#include "platform/AppFolders.h"
#include "platform/Autostart.h"
#include "settings/IniFile.h"
#include "settings/PasswordProtection.h"
#include "settings/SettingsLog.h"
#include "settings/TextCodec.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <array>
#include <variant>

// Construction touches no file. Until Load has run, the fields hold the initial values of the
// class, not the defaults of kKeys: singleMode is false here but true after loading an ini file
// without that key.
SettingsStore theSettings;
qint64 startTime = 0;
bool firstRun = false;

namespace {

const QString kSettings = QStringLiteral("Settings");

// The three flag modes differ on unusual text. "2" is true for Number and NotZero but false for
// IsOne; empty text is true for NotZero and false for IsOne, so the mode also decides what a
// missing key with an empty default means.
enum class Read : unsigned char {
    Text,       // the value as read
    Integer,    // leading decimal number
    Hundred,    // integer, 100 when the text is empty
    Number,     // flag: integer value not 0
    IsOne,      // flag: text exactly "1"
    NotZero,    // flag: text not exactly "0"
};
// A row's write mode must produce text that its read mode turns back into the same value, or a
// setting changes with each save and load.
enum class Write : unsigned char {
    Text,     // unchanged
    Quoted,   // between double quotes, so outer blanks survive
    OneZero,  // flag as "1" or "0"
    Decimal,  // "%d"
    Dtmf,     // "1", "2", "3", else "0"
};

using Member = std::variant<LockedString SettingsStore::*, int SettingsStore::*, bool SettingsStore::*>;

// One row ties a key to a field. The modes must fit the field's type: Text and Quoted need a
// LockedString, Integer, Hundred and Dtmf an int, the flag modes a bool, while Decimal takes an
// int or a bool. A wrong pair still compiles, but std::get then throws std::bad_variant_access at
// the first load or save.
struct Key
{
    const char16_t *name;
    Member member;
    Read read;
    Write write;
    // Null means the default is known only at run time; ReadSettingsKeys then uses its recording
    // folder, so a second row with null would get that folder too.
    const char16_t *defaultText;
    // Passed to readString with the key; audioCodecs asks for 512 instead of the default.
    int buffer = IniFile::kDefaultBuffer;
};

using S = SettingsStore;
// Section Settings in load and save order.
const Key kKeys[] = {
    {u"singleMode", &S::singleMode, Read::Number, Write::OneZero, u"1"},
    {u"ringingSound", &S::ringingSound, Read::Text, Write::Text, u""},
    {u"volumeRing", &S::volumeRing, Read::Hundred, Write::Decimal, u""},
    {u"audioRingDevice", &S::audioRingDevice, Read::Text, Write::Quoted, u""},
    {u"audioOutputDevice", &S::audioOutputDevice, Read::Text, Write::Quoted, u""},
    {u"audioInputDevice", &S::audioInputDevice, Read::Text, Write::Quoted, u""},
    {u"micAmplification", &S::micAmplification, Read::Number, Write::OneZero, u""},
    {u"swLevelAdjustment", &S::swLevelAdjustment, Read::Number, Write::OneZero, u""},
    {u"audioCodecs", &S::audioCodecs, Read::Text, Write::Text, u"PCMA/8000/1 PCMU/8000/1 G729/8000/1 opus/48000/2", 512},
    {u"VAD", &S::VAD, Read::Number, Write::OneZero, u""},
    {u"EC", &S::EC, Read::Number, Write::OneZero, u"1"},
    {u"forceCodec", &S::forceCodec, Read::Number, Write::OneZero, u""},
    {u"opusStereo", &S::opusStereo, Read::Number, Write::OneZero, u""},
    {u"disableMessaging", &S::disableMessaging, Read::Number, Write::OneZero, u""},
    {u"disableVideo", &S::disableVideo, Read::IsOne, Write::OneZero, u""},
    {u"videoCaptureDevice", &S::videoCaptureDevice, Read::Text, Write::Quoted, u""},
    {u"videoCodec", &S::videoCodec, Read::Text, Write::Text, u""},
    {u"videoH264", &S::videoH264, Read::NotZero, Write::OneZero, u""},
    {u"videoH263", &S::videoH263, Read::NotZero, Write::OneZero, u""},
    {u"videoVP8", &S::videoVP8, Read::NotZero, Write::OneZero, u""},
    {u"videoVP9", &S::videoVP9, Read::NotZero, Write::OneZero, u""},
    {u"videoBitrate", &S::videoBitrate, Read::Integer, Write::Decimal, u""},
    {u"rport", &S::rport, Read::NotZero, Write::OneZero, u""},
    {u"sourcePort", &S::sourcePort, Read::Integer, Write::Decimal, u""},
    {u"rtpPortMin", &S::rtpPortMin, Read::Integer, Write::Decimal, u""},
    {u"rtpPortMax", &S::rtpPortMax, Read::Integer, Write::Decimal, u""},
    {u"dnsSrvNs", &S::dnsSrvNs, Read::Text, Write::Text, u""},
    {u"dnsSrv", &S::dnsSrv, Read::IsOne, Write::OneZero, u""},
    {u"STUN", &S::STUN, Read::Text, Write::Text, u""},
    {u"enableSTUN", &S::enableSTUN, Read::IsOne, Write::OneZero, u""},
    {u"recordingPath", &S::recordingPath, Read::Text, Write::Text, nullptr}, // default set by Load
    {u"recordingFormat", &S::recordingFormat, Read::Text, Write::Text, u""},
    {u"autoRecording", &S::autoRecording, Read::Number, Write::OneZero, u""},
    {u"recordingButton", &S::recordingButton, Read::Number, Write::OneZero, u"1"},
    {u"buttonAC", &S::buttonAC, Read::Number, Write::OneZero, u"1"},
    {u"buttonCONF", &S::buttonCONF, Read::Number, Write::OneZero, u"1"},
    {u"DTMFMethod", &S::DTMFMethod, Read::Integer, Write::Dtmf, u""},
    {u"autoAnswer", &S::autoAnswer, Read::Text, Write::Text, u"button"},
    {u"autoAnswerDelay", &S::autoAnswerDelay, Read::Integer, Write::Decimal, u""},
    {u"autoAnswerNumber", &S::autoAnswerNumber, Read::Text, Write::Text, u""},
    {u"autoAnswerCalls", &S::autoAnswerCalls, Read::Text, Write::Text, u""},
    {u"forwarding", &S::forwarding, Read::Text, Write::Text, u""},
    {u"forwardingNumber", &S::forwardingNumber, Read::Text, Write::Text, u""},
    {u"forwardingDelay", &S::forwardingDelay, Read::Integer, Write::Decimal, u""},
    {u"featureCodeCP", &S::featureCodeCP, Read::Text, Write::Text, u"**"},
    {u"featureCodeBT", &S::featureCodeBT, Read::Text, Write::Text, u"##"},
    {u"featureCodeAT", &S::featureCodeAT, Read::Text, Write::Text, u"*2"},
    {u"enableFeatureCodeCP", &S::enableFeatureCodeCP, Read::Number, Write::OneZero, u"1"},
    {u"enableFeatureCodeBT", &S::enableFeatureCodeBT, Read::Number, Write::OneZero, u"0"},
    {u"enableFeatureCodeAT", &S::enableFeatureCodeAT, Read::Number, Write::OneZero, u"0"},
    {u"denyIncoming", &S::denyIncoming, Read::Text, Write::Text, u"button"},
    {u"usersDirectory", &S::usersDirectory, Read::Text, Write::Text, u""},
    {u"defaultAction", &S::defaultAction, Read::Text, Write::Text, u""},
    {u"enableMediaButtons", &S::enableMediaButtons, Read::Number, Write::OneZero, u""},
    {u"headsetSupport", &S::headsetSupport, Read::Number, Write::OneZero, u""},
    {u"localDTMF", &S::localDTMF, Read::Number, Write::OneZero, u"1"},
    {u"enableLog", &S::enableLog, Read::Number, Write::OneZero, u""},
    {u"bringToFrontOnIncoming", &S::bringToFrontOnIncoming, Read::Number, Write::OneZero, u"1"},
    {u"enableLocalAccount", &S::enableLocalAccount, Read::Number, Write::OneZero, u""},
    {u"randomAnswerBox", &S::randomAnswerBox, Read::Number, Write::OneZero, u""},
    {u"disableNameLookup", &S::disableNameLookup, Read::Number, Write::OneZero, u""},
    {u"callWaiting", &S::callWaiting, Read::Number, Write::OneZero, u"1"},
    {u"multiMonitor", &S::multiMonitor, Read::Number, Write::OneZero, u""},
    {u"networkChanges", &S::networkChanges, Read::Number, Write::OneZero, u"1"},
    {u"updatesInterval", &S::updatesInterval, Read::Text, Write::Text, u""},
    {u"checkUpdatesTime", &S::checkUpdatesTime, Read::Integer, Write::Decimal, u""},
    {u"noResize", &S::noResize, Read::IsOne, Write::Decimal, u""},
    {u"userAgent", &S::userAgent, Read::Text, Write::Text, u""},
    {u"autoHangUpTime", &S::autoHangUpTime, Read::Integer, Write::Decimal, u""},
    {u"maxConcurrentCalls", &S::maxConcurrentCalls, Read::Integer, Write::Decimal, u""},
    {u"noIgnoreCall", &S::noIgnoreCall, Read::IsOne, Write::OneZero, u""},
    {u"cmdOutgoingCall", &S::cmdOutgoingCall, Read::Text, Write::Quoted, u""},
    {u"cmdIncomingCall", &S::cmdIncomingCall, Read::Text, Write::Quoted, u""},
    {u"cmdCallRing", &S::cmdCallRing, Read::Text, Write::Quoted, u""},
    {u"cmdCallAnswer", &S::cmdCallAnswer, Read::Text, Write::Quoted, u""},
    {u"cmdCallAnswerVideo", &S::cmdCallAnswerVideo, Read::Text, Write::Quoted, u""},
    {u"cmdCallBusy", &S::cmdCallBusy, Read::Text, Write::Quoted, u""},
    {u"cmdCallStart", &S::cmdCallStart, Read::Text, Write::Quoted, u""},
    {u"cmdCallEnd", &S::cmdCallEnd, Read::Text, Write::Quoted, u""},
    {u"minimized", &S::minimized, Read::Number, Write::OneZero, u""},
    {u"portKnockerHost", &S::portKnockerHost, Read::Text, Write::Text, u""},
    {u"portKnockerPorts", &S::portKnockerPorts, Read::Text, Write::Text, u""},
    {u"mainX", &S::mainX, Read::Integer, Write::Decimal, u""},
    {u"mainY", &S::mainY, Read::Integer, Write::Decimal, u""},
    {u"mainW", &S::mainW, Read::Integer, Write::Decimal, u""},
    {u"mainH", &S::mainH, Read::Integer, Write::Decimal, u""},
    {u"messagesX", &S::messagesX, Read::Integer, Write::Decimal, u""},
    {u"messagesY", &S::messagesY, Read::Integer, Write::Decimal, u""},
    {u"messagesW", &S::messagesW, Read::Integer, Write::Decimal, u""},
    {u"messagesH", &S::messagesH, Read::Integer, Write::Decimal, u""},
    {u"ringinX", &S::ringinX, Read::Integer, Write::Decimal, u""},
    {u"ringinY", &S::ringinY, Read::Integer, Write::Decimal, u""},
    {u"callsWidth0", &S::callsWidth0, Read::Integer, Write::Decimal, u""},
    {u"callsWidth1", &S::callsWidth1, Read::Integer, Write::Decimal, u""},
    {u"callsWidth2", &S::callsWidth2, Read::Integer, Write::Decimal, u""},
    {u"callsWidth3", &S::callsWidth3, Read::Integer, Write::Decimal, u""},
    {u"callsWidth4", &S::callsWidth4, Read::Integer, Write::Decimal, u""},
    {u"callsWidth5", &S::callsWidth5, Read::Integer, Write::Decimal, u""},
    {u"contactsWidth0", &S::contactsWidth0, Read::Integer, Write::Decimal, u""},
    {u"contactsWidth1", &S::contactsWidth1, Read::Integer, Write::Decimal, u""},
    {u"contactsWidth2", &S::contactsWidth2, Read::Integer, Write::Decimal, u""},
    {u"volumeOutput", &S::volumeOutput, Read::Hundred, Write::Decimal, u""},
    {u"volumeInput", &S::volumeInput, Read::Hundred, Write::Decimal, u""},
    {u"activeTab", &S::activeTab, Read::Integer, Write::Decimal, u""},
    {u"FWD", &S::FWD, Read::Number, Write::OneZero, u""},
    {u"AA", &S::AA, Read::Number, Write::OneZero, u""},
    {u"AC", &S::AC, Read::Number, Write::OneZero, u""},
    {u"DND", &S::DND, Read::Number, Write::OneZero, u""},
    {u"alwaysOnTop", &S::alwaysOnTop, Read::Number, Write::Decimal, u""},
    {u"enableShortcuts", &S::enableShortcuts, Read::Number, Write::OneZero, u""},
    {u"shortcutsBottom", &S::shortcutsBottom, Read::Number, Write::OneZero, u""},
    {u"lastCallNumber", &S::lastCallNumber, Read::Text, Write::Text, u""},
    {u"lastCallHasVideo", &S::lastCallHasVideo, Read::IsOne, Write::OneZero, u""},
};

// Keys of older versions' single account in Settings, deleted after the
// migration in this order.
constexpr const char16_t *kLegacyAccountKeys[] = {
    u"server", u"proxy", u"SRTP", u"transport", u"publicAddr", u"publish", u"STUN", u"ICE",
    u"allowRewrite", u"domain", u"authID", u"username", u"passwordSize", u"password", u"id",
    u"displayName"};

// Buffer that ReadAccount passes for server, proxy, domain, username, password, authID and
// displayName; its other fields use 256.
constexpr int kLongField = 1041;

// Maps an account number to its ini section: 0 gives "Account0", the local account, and 3 gives
// "Account3". The special number -2 gives Settings itself, where the old single account was kept.
QString accountSection(int number)
{
    if (number == -2)
        return kSettings;
    return QStringLiteral("Account%1").arg(number);
}

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Compares folders first as text, then by what they are on disk, so "/opt/app/" matches "/opt/app"
// and a symbolic link matches its target.
bool sameFolder(const QString &a, const QString &b)
{
    // Two empty paths would compare equal below; an install record without a folder must not make
    // the program count as installed.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString ca = QDir::cleanPath(a);
    const QString cb = QDir::cleanPath(b);
    if (ca == cb)
        return true;
    const QString ra = QFileInfo(ca).canonicalFilePath();
    const QString rb = QFileInfo(cb).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so without this test two
    // different missing folders would be taken for the same one.
    return !ra.isEmpty() && ra == rb;
}

// An existing target wins and the old file then stays where it is, so repeating the call on each
// start does no harm. A failed move is logged and loading goes on.
void moveIfMissing(const QString &from, const QString &to)
{
    if (!QFileInfo::exists(to) && QFileInfo::exists(from)) {
        if (!QFile::rename(from, to))
            SettingsLog(QStringLiteral("cannot move %1 to %2").arg(from, to));
    }
}

} // namespace

SettingsStore::SettingsStore() = default;

// Looks the copy up by path, so iniFile must be set first. The method is const because it changes
// no field of the store, yet the caller may change the copy it gets.
IniFile &SettingsStore::ini() const
{
    return IniFile::shared(iniFile);
}

void SettingsStore::Load()
{
    QStringList args = QCoreApplication::arguments();
    if (!args.isEmpty())
        args.removeFirst();
    QString exe = QCoreApplication::applicationFilePath();
    // Fallback for Linux when Qt cannot name the executable: the link /proc/self/exe resolves to
    // the running file.
    if (exe.isEmpty())
        exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    Load(exe, args.join(u' '));
}

// Sets all paths before anything is read, since the ini copy is found through iniFile. The file
// moves must come before PrepareIniFile: that would create a new ini file, and moveIfMissing would
// then leave the user's old one behind.
void SettingsStore::Load(const QString &exePath, const QString &commandLine)
{
    namespace fs = zt::platform;
    startTime = QDateTime::currentSecsSinceEpoch();
    // Set again by PrepareIniFile when it creates the file; resetting it and accountId here keeps
    // a second Load from inheriting the results of the first.
    firstRun = false;
    accountId = 0;

    exeFile = exePath;
    const QFileInfo exeInfo(exeFile);
    exeFolder = exeInfo.absolutePath();
    QString base = exeInfo.fileName();
    // Only the last extension is cut: "phone.v2.bin" gives "phone.v2.ini" and "phone.v2_log.txt".
    // A name without a dot is used whole. A renamed executable therefore gets its own ini file.
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot >= 0)
        base.truncate(dot);
    const QString iniName = base + QStringLiteral(".ini");
    const QString logName = base + QStringLiteral("_log.txt");
    const QString product = QString::fromUtf16(kProductName);
    dataFolder.clear();
    localFolder.clear();
    roamingFolder = fs::RoamingAppDataFolder() + u'/' + product + u'/';
    localAppFolder = fs::LocalAppDataFolder() + u'/' + product + u'/';

    // Installed when the recorded install folder is this executable's folder.
    const fs::InstallRecord userRecord = fs::ReadInstallRecord(fs::UserInstallRecordPath(product));
    const fs::InstallRecord systemRecord = fs::ReadInstallRecord(fs::SystemInstallRecordPath());
    // Either record is enough, so a copy installed for one user and one installed for the whole
    // system both keep their data in the user's folders.
    m_installed = sameFolder(userRecord.folder, exeFolder) || sameFolder(systemRecord.folder, exeFolder);

    if (m_installed) {
        // The folders must exist before the moves below, which rename files into dataFolder.
        fs::MakePrivateFolder(roamingFolder);
        dataFolder = roamingFolder;
        fs::MakePrivateFolder(localAppFolder);
        localFolder = localAppFolder;
        logFile = localFolder + logName;
        // Brings an ini file and contacts found in the local folder over to the data folder, where
        // the rest of the program looks for them.
        moveIfMissing(localFolder + iniName, dataFolder + iniName);
        moveIfMissing(localFolder + QStringLiteral("Contacts.xml"), dataFolder + QStringLiteral("Contacts.xml"));
    } else {
        dataFolder = exeFolder + u'/';
        localFolder = dataFolder;
        logFile = localFolder + logName;
    }
    iniFile = dataFolder + iniName;
    // Takes over an ini file named after the product, "ZUNTA Teb.ini", when the executable has
    // another name. If the names are equal, source and target are the same path and nothing
    // happens.
    moveIfMissing(dataFolder + product + QStringLiteral(".ini"), iniFile);

    // Matches only when "/reset" is the whole command line. The paths are set by now and the moves
    // done, but the ini file is neither created nor read and the settings fields keep the values
    // they had.
    if (commandLine == u"/reset")
        return;

    // Decides firstRun, which the autostart step below depends on.
    PrepareIniFile();

    // Done only when an installed copy creates its ini file. Later starts leave the autostart
    // entry alone, so that a choice the user has made since is not undone.
    if (firstRun && m_installed) {
        int run = -1;
        if (userRecord.runAtSystemStartup)
            run = *userRecord.runAtSystemStartup;
        if (run == 0 && systemRecord.runAtSystemStartup)
            run = *systemRecord.runAtSystemStartup;
        if (!fs::SetAutostartEntry(run != 0, exeFile))
            SettingsLog(QStringLiteral("cannot set the autostart entry"));
    }

    ReadSettingsKeys();

    IniFile &file = ini();
    // Written only when it differs, so an ordinary start does not rewrite the file just for the
    // version.
    if (file.readString(kSettings, u"version") != QStringView(kVersion)) {
        file.writeString(kSettings, u"version", kVersion);
        file.flush();
    }

    // Must follow ReadSettingsKeys, because the choice depends on enableLocalAccount, and because
    // the migration deletes the old keys from Settings. One of them, STUN, is also a present
    // setting: its field is filled by then and the next Save writes it back.
    ChooseActiveAccount();
    // The result is not needed: number 0 is valid even without a section, and its fields then get
    // their defaults.
    ReadAccount(0, localAccount);
}

// Leaves the in-memory copy in one of four states: the file's own bytes, 8-bit text converted to
// UTF-16, a new file with only a section header, or a copy kept off disk because the file could
// not be opened.
void SettingsStore::PrepareIniFile()
{
    const QFileInfo info(iniFile);
    IniFile &file = ini();
    // The copy is shared by path and may still carry the mark from an earlier Load during which
    // the file was unreadable.
    file.setKeptOffDisk(false);
    // An empty file counts as missing: it is filled with the header below and the start counts as
    // a first run.
    if (info.exists() && info.size() != 0) {
        QFile f(iniFile);
        if (!f.open(QIODevice::ReadOnly)) {
            // Left alone: a write would replace the user's accounts, call log
            // and shortcuts with the defaults. This run keeps its settings in
            // memory only.
            const QString reason = f.errorString();
            file.reload();
            file.setKeptOffDisk(true);
            ReportProblem(QStringLiteral("read"),
                          QStringLiteral("The settings file %1 cannot be read (%2). ZUNTA Teb runs on its default "
                                         "settings and does not keep changes to them until the file can be read.")
                              .arg(iniFile, reason));
            return;
        }
        const QByteArray content = f.readAll();
        f.close();
        // FF FE is the UTF-16 little-endian byte order mark. The uchar casts matter: where char is
        // signed, the byte FF is -1 and would not equal 0xFF, so every UTF-16 file would be
        // converted again as if it were 8-bit text.
        if (content.size() >= 2 && !(uchar(content[0]) == 0xFF && uchar(content[1]) == 0xFE)) {
            // 8-bit text (by hand or by an old version): in the program's
            // format from now on, written whole in its place.
            QByteArray converted("\xFF\xFE", 2);
            const QString text = DecodeEightBitFile(content);
            // size() counts UTF-16 units of two bytes each, while append() wants bytes: 10 units
            // become 20 bytes. The units are copied in the machine's byte order, which has to be
            // little-endian to agree with the mark.
            converted.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
            file.setBytes(converted);
            file.flush();
        } else {
            // Already in the program's format, so it is taken as it is and nothing is flushed.
            file.setBytes(content, false);
        }
        return;
    }
    firstRun = true;
    // The new file is the mark and "[Settings]", 2 + 20 = 22 bytes. Being no longer empty, it
    // makes the next start an ordinary one.
    QByteArray fresh("\xFF\xFE", 2);
    const QString header = QStringLiteral("[Settings]");
    fresh.append(reinterpret_cast<const char *>(header.utf16()), header.size() * 2);
    file.setBytes(fresh);
    file.flush();
}

// Runs the table once and stores each text in the form its row asks for. Besides the file it needs
// m_installed, so Load must have decided that before.
void SettingsStore::ReadSettingsKeys()
{
    const IniFile &file = ini();
    // An installed copy records to the desktop; a portable one gets a relative path, which names
    // no fixed folder by itself.
    const QString recordingDefault = m_installed
                                         ? zt::platform::DesktopFolder() + QStringLiteral("/Recordings")
                                         : QStringLiteral("Recordings");
    for (const Key &k : kKeys) {
        const QString def = k.defaultText ? QString::fromUtf16(k.defaultText) : recordingDefault;
        const QString text = file.readString(kSettings, k.name, def, k.buffer);
        switch (k.read) {
        case Read::Text:
            this->*std::get<LockedString SettingsStore::*>(k.member) = text;
            break;
        case Read::Integer:
            this->*std::get<int SettingsStore::*>(k.member) = IniFile::parseInt(text);
            break;
        case Read::Hundred:
            // Tells a missing volume from a silent one: empty text gives 100, while a stored "0"
            // stays 0.
            this->*std::get<int SettingsStore::*>(k.member) = text.isEmpty() ? 100 : IniFile::parseInt(text);
            break;
        case Read::Number:
            this->*std::get<bool SettingsStore::*>(k.member) = IniFile::parseInt(text) != 0;
            break;
        case Read::IsOne:
            this->*std::get<bool SettingsStore::*>(k.member) = text == u"1";
            break;
        case Read::NotZero:
            this->*std::get<bool SettingsStore::*>(k.member) = text != u"0";
            break;
        }
    }
}

// Changes only the in-memory copy; Save flushes once after the last key instead of writing the
// file for each one.
void SettingsStore::WriteSettingsKeys()
{
    IniFile &file = ini();
    for (const Key &k : kKeys) {
        QString text;
        switch (k.write) {
        case Write::Text:
            text = this->*std::get<LockedString SettingsStore::*>(k.member);
            break;
        case Write::Quoted:
            text = u'"' + (this->*std::get<LockedString SettingsStore::*>(k.member)).value() + u'"';
            break;
        case Write::OneZero:
            text = flagText(this->*std::get<bool SettingsStore::*>(k.member));
            break;
        case Write::Decimal:
            // Some Decimal rows, such as alwaysOnTop, hold a bool. The type has to be asked first,
            // since std::get<int> on such a row would throw.
            if (std::holds_alternative<bool SettingsStore::*>(k.member))
                text = flagText(this->*std::get<bool SettingsStore::*>(k.member));
            else
                text = QString::number(this->*std::get<int SettingsStore::*>(k.member));
            break;
        case Write::Dtmf: {
            const int v = this->*std::get<int SettingsStore::*>(k.member);
            // Only the file gets the corrected value: a field holding 7 is stored as "0", but
            // stays 7 in memory until the next load.
            text = QString::number(v >= 1 && v <= 3 ? v : 0);
            break;
        }
        }
        file.writeString(kSettings, k.name, text);
    }
}

void SettingsStore::Save()
{
    // Before Load there is no path, and the fields are not the user's settings yet.
    if (iniFile.isEmpty())
        return;
    IniFile &file = ini();
    // accountId has no row in kKeys, because ChooseActiveAccount reads it by rules of its own.
    file.writeInt(kSettings, u"accountId", accountId);
    WriteSettingsKeys();
    FlushAndReport(QStringLiteral("the settings"));
}

void SettingsStore::FlushAndReport(const QString &what)
{
    IniFile &file = ini();
    // A file kept off disk was reported at the load; a failed write keeps the
    // changes in memory, for the next save.
    if (file.flush() || file.keptOffDisk())
        return;
    // The cause joins what was saved with the error text, so repeated saves failing alike are told
    // once, while a different error, or the same one for an account, is told again.
    ReportProblem(what + u' ' + file.lastError(),
                  QStringLiteral("Unable to save %1 to %2: %3").arg(what, iniFile, file.lastError()));
}

// Every call is logged, but the user hears of a cause only once, either at once or when a reporter
// is set.
void SettingsStore::ReportProblem(const QString &cause, const QString &text)
{
    SettingsLog(text);
    if (m_toldCauses.contains(cause))
        return;
    // Recorded before the reporter runs: if showing the message leads to another save that fails
    // the same way, that call ends at the test above instead of reporting again.
    m_toldCauses.insert(cause);
    if (m_reporter)
        m_reporter(text);
    else
        m_waitingProblems.append(text);
}

void SettingsStore::SetProblemReporter(ProblemReporter reporter)
{
    m_reporter = std::move(reporter);
    if (!m_reporter)
        return;
    // The list is emptied before the first call, so a problem reported while these are being shown
    // neither changes the list under the loop nor gets an old text told twice.
    const QStringList waiting = std::exchange(m_waitingProblems, {});
    for (const QString &text : waiting)
        m_reporter(text);
}

// Turns the stored accountId into one that can be used, with 0 for no account. ReadAccount fills
// the fields of account even when it returns false, so accountId, not those fields, tells whether
// an account is active.
void SettingsStore::ChooseActiveAccount()
{
    IniFile &file = ini();
    const QString text = file.readString(kSettings, u"accountId");
    // No accountId means that none was ever saved: a new file or one from an older version. The
    // old keys are tried, and after a successful migration the number is stored at once so that
    // the next start goes straight to account 1.
    if (text.isEmpty()) {
        if (ReadAccount(-2, account)) {
            accountId = 1;
            file.writeString(kSettings, u"accountId", u"1");
            file.flush();
        }
        return;
    }
    accountId = IniFile::parseInt(text);
    if (accountId == 0) {
        // With the local account enabled, 0 is the user's choice and stays. Otherwise account 1 is
        // tried, and 0 comes back if its section is missing or has no domain.
        if (!enableLocalAccount) {
            accountId = 1;
            if (!ReadAccount(1, account))
                accountId = 0;
        }
    } else if (accountId > 0) {
        // A stored 3 without a usable section "Account3" becomes 0 in memory; the file keeps the 3
        // until the next Save.
        if (!ReadAccount(accountId, account))
            accountId = 0;
    } else {
        // A negative number (only a hand edit gives one) means no account.
        accountId = 0;
    }
}

// Fills every field, with defaults where keys are missing, then settles the password and last
// decides validity. It is not a pure read: it may store a password in protected form, and for -2
// it moves the old account to section Account1.
bool SettingsStore::ReadAccount(int number, SipAccount &a)
{
    IniFile &file = ini();
    const QString section = accountSection(number);
    const bool exists = file.sectionExists(section);
    auto text = [&](QStringView key, int buffer, const QString &def = {}) {
        return file.readString(section, key, def, buffer);
    };
    a.label = text(u"label", 256, number == 0 ? QStringLiteral("Local (call by IP address)") : QString());
    a.server = text(u"server", kLongField);
    a.proxy = text(u"proxy", kLongField);
    a.domain = text(u"domain", kLongField);
    a.username = text(u"username", kLongField);
    // Held back from the account until it is known whether this is protected or plain text.
    QString password = text(u"password", kLongField);
    a.authID = text(u"authID", kLongField);
    a.displayName = text(u"displayName", kLongField);
    a.dialingPrefix = text(u"dialingPrefix", 256);
    a.dialPlan = text(u"dialPlan", 256);
    a.hideCID = text(u"hideCID", 256) == u"1";
    a.voicemailNumber = text(u"voicemailNumber", 256);
    a.srtp = text(u"SRTP", 256);
    a.transport = text(u"transport", 256, QStringLiteral("udp"));
    a.publicAddr = text(u"publicAddr", 256);
    // Zero and negative values fall back to 300, and 1 to 10 become 10, so 5 gives 10 and 11 stays
    // 11.
    int refresh = IniFile::parseInt(text(u"registerRefresh", 256, QStringLiteral("300")));
    if (refresh <= 0)
        refresh = 300;
    else if (refresh <= 10)
        refresh = 10;
    a.registerRefresh = refresh;
    // Zero and negative values give 15 and 1 is raised to 2; anything from 2 up is kept.
    int keepAlive = IniFile::parseInt(text(u"keepAlive", 256, QStringLiteral("15")));
    if (keepAlive <= 0)
        keepAlive = 15;
    else if (keepAlive == 1)
        keepAlive = 2;
    a.keepAlive = keepAlive;
    a.publish = text(u"publish", 256) == u"1";
    a.allowRewrite = text(u"allowRewrite", 256) == u"1";
    a.ice = text(u"ICE", 256) == u"1";
    a.disableSessionTimer = text(u"disableSessionTimer", 256) == u"1";

    // Cleared first, because the caller may reuse an object that still holds such text from
    // another account, which WriteAccount would then store here.
    a.undecryptedPassword = QString();
    bool changed = false;
    if (!password.isEmpty()) {
        // UnprotectPassword works in place, so it gets a copy; the branches below still need the
        // text as it stood in the file.
        QString clear = password;
        if (UnprotectPassword(clear)) {
            a.password = clear;
        } else if (HasProtectedForm(password)) {
            // Protected, but not with this build's key: kept in the file as it
            // is; the account has no password until the user gives one.
            a.password = QString();
            a.undecryptedPassword = password;
            SettingsLog(QStringLiteral("the stored password of %1 cannot be decrypted; it is kept unchanged").arg(section));
        } else {
            // Written in the clear (by hand): stored protected from now on.
            a.password = password;
            const QString stored = ProtectPassword(password);
            if (!stored.isEmpty()) {
                file.writeString(section, u"password", stored);
                changed = true;
            } else {
                SettingsLog(QStringLiteral("cannot protect the password of %1").arg(section));
            }
        }
    } else {
        a.password = QString();
    }
    // Not a key of its own. WriteAccount blanks the user name when this is false, so the next read
    // arrives at false again.
    a.storeCredentials = !a.username.isEmpty();

    bool valid = false;
    if (number == 0) {
        valid = true;
    } else if (number == -2) {
        // The old values are in the account object by now. The list includes "password", so a
        // protected text written to Settings just above goes as well.
        for (const char16_t *key : kLegacyAccountKeys)
            file.deleteKey(kSettings, key);
        changed = true;
        if (exists && !a.domain.isEmpty()) {
            // Carries everything to section Account1, including a password that could not be
            // decrypted, which travels in undecryptedPassword.
            WriteAccount(1, a);
            valid = true;
        }
    } else {
        // A section without a domain is treated as no account.
        valid = exists && !a.domain.isEmpty();
    }
    if (changed)
        file.flush();
    return valid;
}

// Builds the section name itself, so -2 does not lead to Settings here as it does in ReadAccount.
// Writes all keys into the copy and flushes once; accountId is not changed, so making the account
// active is up to the caller.
void SettingsStore::WriteAccount(int number, const SipAccount &a)
{
    IniFile &file = ini();
    const QString section = QStringLiteral("Account%1").arg(number);
    auto put = [&](QStringView key, const QString &value) { file.writeString(section, key, value); };
    put(u"label", a.label);
    put(u"server", a.server);
    put(u"proxy", a.proxy);
    put(u"domain", a.domain);
    if (a.storeCredentials) {
        put(u"username", a.username);
        const QString password = a.password;
        // With no new password, the stored text that could not be decrypted is written back. If
        // there is none either, the key becomes empty. A password the user enters later takes the
        // other branch and replaces it.
        if (password.isEmpty()) {
            // An undecryptable stored text stays; nothing else is stored.
            put(u"password", a.undecryptedPassword);
        } else {
            const QString stored = ProtectPassword(password);
            // An empty result means protection failed; skipping the write keeps the old stored
            // text instead of wiping it.
            if (!stored.isEmpty())
                put(u"password", stored);
            else
                SettingsLog(QStringLiteral("cannot protect the password of %1; the stored one is kept").arg(section));
        }
    } else {
        // Empty values overwrite what an earlier save stored, so switching off storeCredentials
        // also removes the old name and password from the section.
        put(u"username", QString());
        put(u"password", QString());
    }
    put(u"authID", a.authID);
    put(u"displayName", a.displayName);
    put(u"dialingPrefix", a.dialingPrefix);
    put(u"dialPlan", a.dialPlan);
    put(u"hideCID", flagText(a.hideCID));
    put(u"voicemailNumber", a.voicemailNumber);
    put(u"transport", a.transport);
    put(u"publicAddr", a.publicAddr);
    put(u"SRTP", a.srtp);
    put(u"registerRefresh", QString::number(a.registerRefresh));
    put(u"keepAlive", QString::number(a.keepAlive));
    put(u"publish", flagText(a.publish));
    put(u"ICE", flagText(a.ice));
    put(u"allowRewrite", flagText(a.allowRewrite));
    put(u"disableSessionTimer", flagText(a.disableSessionTimer));
    FlushAndReport(QStringLiteral("the account"));
}

// Other accounts keep their numbers, and accountId and the loaded account stay as they are. If the
// erased one was active and its number is still stored, the next load finds no section and falls
// back to 0.
void SettingsStore::EraseAccountSection(int number)
{
    IniFile &file = ini();
    file.deleteSection(QStringLiteral("Account%1").arg(number));
    FlushAndReport(QStringLiteral("the account"));
}
