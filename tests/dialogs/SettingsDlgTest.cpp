// The settings dialog on a temporary ini file with the real engine: what it
// shows, what Save stores and applies (the engine restarted on the new port
// and codec order, the account registered again), what Cancel leaves alone,
// the autostart entry, the server lists the library cannot take, the entry
// points, and the two small dialogs that save at once.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUdpSocket>

#include "dialogs/AAOptionsDlg.h"
#include "dialogs/CodecLists.h"
#include "dialogs/FeatureCodesDlg.h"
#include "dialogs/OptionsPlacement.h"
#include "dialogs/SettingsDlg.h"
#include "engine/EngineState.h"
#include "engine/SipEngine.h"
#include "engine/SoundPlayer.h"
#include "platform/Autostart.h"
#include "settings/IniFile.h"
#include "support/PeerProcess.h"
#include "ui/MainDlgCalls.h"
#include "ui/MainDlgFixture.h"

using namespace zt::test;
using D = SettingsDlg;

namespace {

// Prepares the settings in the constructor but leaves the window to start(), so a test can change
// theSettings in between and have the engine and the dialog begin with those values.
struct SettingsFixture : MainDlgFixture
{
    std::unique_ptr<CmainDlg> window;
    QStringList messages;
    int answer = QMessageBox::Ok;

    SettingsFixture()
    {
        // An active account without a server: the engine stays off the
        // well-known ports and nothing registers.
        theSettings.sourcePort = freeUdpPort();
        // Switched off before the engine starts, so that the account written below is the one in
        // use.
        theSettings.enableLocalAccount = false;
        theSettings.updatesInterval = QStringLiteral("never");
        writeAccount(1, QStringLiteral("Test"), QStringLiteral("alice"), QStringLiteral("127.0.0.1"));
        theSettings.accountId = 1;
        // Setting accountId loads nothing by itself; the engine and the window work with
        // theSettings.account.
        theSettings.ReadAccount(1, theSettings.account);
    }
    // The dialog goes first, then the window, and the message hook last because it refers to this
    // fixture's messages. Tests may leave the dialog open; if there is none, the delete does
    // nothing.
    ~SettingsFixture()
    {
        delete settingsDialog();
        window.reset();
        CmainDlg::messageBoxAnswer = {};
    }

    // The hook is in place before AfterCreate, since starting the engine can already raise a
    // message, for instance about a name server that is refused.
    void start()
    {
        window = makeWindow();
        CmainDlg::messageBoxAnswer = [this](const QString &text) {
            messages << text;
            return answer;
        };
        window->AfterCreate();
    }

    // Takes the path of the menu command. If the dialog is already open, the same one comes back.
    SettingsDlg *open()
    {
        window->OnCommand(CBaseDialog::ID_SETTINGS);
        return settingsDialog();
    }

    // Save, then wait until the apply handler has run.
    static bool save(SettingsDlg *d)
    {
        // The dialog may be deleted while the wait is running; the QPointer then turns null, where
        // a plain pointer would dangle.
        QPointer<SettingsDlg> applied = d;
        qobject_cast<QPushButton *>(d->GetDlgItem(D::IDC_SAVE))->click();
        // Done means that the dialog is deleted, or that it is hidden, no longer the current one,
        // and the engine runs again. A refused save keeps the dialog open, so this returns false
        // after ten seconds.
        return waitFor([&] { return !applied || (settingsDialog() != d && !applied->isVisible() && engineState().sipStarted); }, 10000);
    }

    // The Settings section as the file on disk holds it.
    static QString stored(const char16_t *key)
    {
        // A separate IniFile reads the file itself, so a value that was changed in memory but
        // never written does not pass.
        IniFile ini(theSettings.iniFile);
        ini.reload();
        return ini.readString(u"Settings", QStringView(key));
    }
};

// A wrong id or type is reported with the id, but null is still returned, and the callers use the
// result without a check.
template <typename T>
T *Item(SettingsDlg *d, int id)
{
    auto *w = qobject_cast<T *>(d->GetDlgItem(id));
    EXPECT_TRUE(w) << id;
    return w;
}

// The order is kept from top to bottom, because in the list of enabled codecs it is the order of
// preference.
QStringList Items(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// The whole name has to match exactly one row. The assertion leaves only this helper, so the
// calling test goes on after a failure.
void Select(QListWidget *list, const QString &name)
{
    const auto found = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    list->setCurrentItem(found.first());
}

// Asks the library for the port in use, which can differ from the stored setting until the engine
// has restarted. 0 stands for no usable transport.
int UdpPort()
{
    pjsua_transport_info info;
    if (pjsua_transport_get_info(engineState().udpTransportId.load(), &info) != PJ_SUCCESS)
        return 0;
    return pj_sockaddr_get_port(&info.local_addr);
}

// True when sipp, sending from a port of its own, finishes its scenario successfully within 15
// seconds. This shows that the engine answers on the port, not merely that it holds it.
bool OptionsAnswered(quint16 port)
{
    SippPeer sipp;
    return sipp.run(QStringLiteral("options_uac.xml"), freeUdpPort(), port) && sipp.waitForExit(15000)
           && sipp.exitCode() == 0;
}

// Kamailio with digest authentication on a free port of 127.0.0.1.
struct Registrar
{
    QProcess process;
    // Chosen when the object is made, so the account can be given the address of the registrar.
    quint16 port = freeUdpPort();
    // Collects the output read so far. Reading takes it out of the process, so a count over the
    // latest piece alone would lose earlier lines.
    QString log;

    bool start(const QString &runDir)
    {
        // Kamailio is told by -E to log to the error stream; merging the channels makes those
        // lines arrive where saved() reads them.
        process.setProcessChannelMode(QProcess::MergedChannels);
        QDir().mkpath(runDir);
        process.setWorkingDirectory(runDir);
        process.start(kamailioProgram(),
                      {QStringLiteral("-f"), testDataFile(QStringLiteral("kamailio-registrar.cfg")), QStringLiteral("-l"),
                       QStringLiteral("udp:127.0.0.1:%1").arg(port), QStringLiteral("-D"), QStringLiteral("-E"),
                       QStringLiteral("-m"), QStringLiteral("32"), QStringLiteral("-M"), QStringLiteral("8"),
                       QStringLiteral("-Y"), runDir});
        // A started process is not yet a listening one. The probe tries to bind the same port:
        // success means nobody holds it yet, and the probe gives it back at the end of each round;
        // failure means that Kamailio has taken it.
        return process.waitForStarted(5000) && waitFor([&] {
                   QUdpSocket probe;
                   return !probe.bind(QHostAddress::LocalHost, port);
               }, 10000);
    }
    // Counts over the whole run, so callers compare with an earlier count. A removal adds a line
    // just as a registration does.
    int saved()
    {
        log += QString::fromUtf8(process.readAll());
        return int(log.count(QStringLiteral("registrar: saved sip:alice@127.0.0.1")));
    }
    ~Registrar()
    {
        // A polite stop first; the kill is for a process that has not ended after five seconds.
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
};

} // namespace

// Changes the port in the dialog and watches from the registrar's side that the account is taken
// out and registered anew. It needs a real registrar with digest authentication, and is skipped
// where Kamailio is not installed.
TEST(SettingsDlgTest, SaveRegistersTheAccountAgain)
{
    if (kamailioProgram().isEmpty())
        GTEST_SKIP() << "no kamailio";
    SettingsFixture f;
    Registrar registrar;
    ASSERT_TRUE(registrar.start(f.home.file(QStringLiteral("kamailio"))));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(registrar.port);
    SipAccount a;
    a.label = QStringLiteral("Work");
    a.username = QStringLiteral("alice");
    a.domain = server;
    a.server = server;
    a.password = QStringLiteral("zt-secret");
    a.storeCredentials = true;
    // Replaces the account written by the fixture. This and the reload have to come before
    // start(), which registers with whatever is loaded by then.
    theSettings.WriteAccount(1, a);
    theSettings.ReadAccount(1, theSettings.account);
    f.start();
    ASSERT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString() << registrar.log.toStdString();
    // The window can show "Online" before the registrar's log line has been read, so the line is
    // awaited separately.
    ASSERT_TRUE(waitFor([&] { return registrar.saved() >= 1; }, 5000));
    // The baseline for the restart: with 1 line so far the later check waits for 3, one for the
    // removal and one for the new registration.
    const int registrations = registrar.saved();

    SettingsDlg *d = f.open();
    ASSERT_TRUE(d);
    const quint16 newPort = freeUdpPort();
    Item<QLineEdit>(d, D::IDC_SOURCE_PORT)->setText(QString::number(newPort));
    // Returns after the engine is up again, so the port can be read straight away.
    ASSERT_TRUE(SettingsFixture::save(d));
    EXPECT_EQ(UdpPort(), newPort);
    // Removed at the stop, registered again after the start.
    EXPECT_TRUE(waitFor([&] { return registrar.saved() >= registrations + 2; }, 10000)) << registrar.log.toStdString();
    EXPECT_TRUE(waitFor([&] { return f.window->statusText() == QStringLiteral("Online"); }, 10000))
        << f.window->statusText().toStdString();
}

// Changes one control of each kind, then follows the values from the file to the running engine
// and into the offer of a real call.
TEST(SettingsDlgTest, SaveStoresEachKindOfControlAndRestartsTheEngineWithIt)
{
    SettingsFixture f;
    // The account's domain is a peer that takes one call and refuses it.
    SippPeer peer;
    const quint16 peerPort = freeUdpPort();
    ASSERT_TRUE(peer.run(QStringLiteral("invite_busy_uas.xml"), peerPort, 0));
    // The port of the peer is part of the domain, so a call to plain "bob" ends up there.
    SettingsFixture::writeAccount(1, QStringLiteral("Test"), QStringLiteral("alice"),
                                  QStringLiteral("127.0.0.1:%1").arg(peerPort));
    theSettings.ReadAccount(1, theSettings.account);
    // This and the following settings start from values other than those chosen in the dialog, so
    // a stored value proves that the control was read.
    theSettings.singleMode = true;
    theSettings.audioCodecs = QStringLiteral("PCMA/8000/1 PCMU/8000/1");
    theSettings.recordingFormat = QString();
    theSettings.DTMFMethod = 0;
    theSettings.autoAnswer = QString();
    f.start();
    ASSERT_TRUE(engineState().sipStarted);

    SettingsDlg *d = f.open();
    ASSERT_TRUE(d);
    QListWidget *enabled = Item<QListWidget>(d, D::IDC_ENABLED_CODECS);
    QListWidget *available = Item<QListWidget>(d, D::IDC_AVAILABLE_CODECS);
    // The enabled list follows the order of the stored text, and a codec appears in one of the two
    // lists, not in both.
    EXPECT_EQ(Items(enabled), QStringList({QStringLiteral("G.711 A-law"), QStringLiteral("G.711 u-law")}));
    EXPECT_TRUE(Items(available).contains(QStringLiteral("G.722 16 kHz")));
    EXPECT_FALSE(Items(available).contains(QStringLiteral("G.711 A-law")));
    EXPECT_EQ(Item<QComboBox>(d, D::IDC_SPEAKER)->itemText(0), QStringLiteral("Default"));

    const quint16 newPort = freeUdpPort();
    Item<QCheckBox>(d, D::IDC_SINGLE_MODE)->setChecked(false);
    Item<QLineEdit>(d, D::IDC_SOURCE_PORT)->setText(QString::number(newPort));
    // List positions: 2 is stored as the DTMF method 2, and as "header" for the automatic answer
    // below.
    Item<QComboBox>(d, D::IDC_DTMF_METHOD)->setCurrentIndex(2);
    Item<QRadioButton>(d, D::IDC_WAV)->setChecked(true);
    Item<QComboBox>(d, D::IDC_AUTO_ANSWER)->setCurrentIndex(2);
    // u-law up, G.722 in by the Space key, at the end.
    Select(enabled, QStringLiteral("G.711 u-law"));
    // -1 moves the selected codec up one row: A-law, u-law becomes u-law, A-law. The selection
    // goes along with it, so the second call acts on the same codec, now at the top.
    d->MoveEnabledCodec(-1);
    d->MoveEnabledCodec(-1); // already first: stays
    Select(available, QStringLiteral("G.722 16 kHz"));
    // The key goes to the list that holds the selection; the codec must leave it and join the end
    // of the other.
    QTest::keyClick(available, Qt::Key_Space);
    EXPECT_EQ(Items(enabled), QStringList({QStringLiteral("G.711 u-law"), QStringLiteral("G.711 A-law"),
                                           QStringLiteral("G.722 16 kHz")}));
    EXPECT_FALSE(Items(available).contains(QStringLiteral("G.722 16 kHz")));

    ASSERT_TRUE(SettingsFixture::save(d));
    EXPECT_EQ(SettingsFixture::stored(u"singleMode"), QStringLiteral("0"));
    EXPECT_EQ(SettingsFixture::stored(u"sourcePort"), QString::number(newPort));
    EXPECT_EQ(SettingsFixture::stored(u"DTMFMethod"), QStringLiteral("2"));
    EXPECT_EQ(SettingsFixture::stored(u"recordingFormat"), QStringLiteral("wav"));
    EXPECT_EQ(SettingsFixture::stored(u"autoAnswer"), QStringLiteral("header"));
    // The names shown in the list are turned back into the codec ids of the library, in the order
    // of the rows.
    EXPECT_EQ(SettingsFixture::stored(u"audioCodecs"), QStringLiteral("PCMU/8000/1 PCMA/8000/1 G722/16000/1"));

    // The engine runs again, on the new port.
    ASSERT_TRUE(engineState().sipStarted);
    EXPECT_EQ(UdpPort(), newPort);
    EXPECT_TRUE(OptionsAnswered(newPort));

    // A new call offers the codecs in the new order: u-law, A-law, G.722.
    ASSERT_TRUE(f.window->PlaceCall(QStringLiteral("bob"), false, false));
    // The peer ends after refusing the call, and by then the whole INVITE is in its message
    // record.
    ASSERT_TRUE(peer.waitForExit(15000)) << peer.output().toStdString();
    const QRegularExpressionMatch offer =
        QRegularExpression(QStringLiteral("m=audio \\d+ RTP/AVP ([0-9 ]+)")).match(peer.messages());
    ASSERT_TRUE(offer.hasMatch()) << peer.messages().toStdString();
    // These are the fixed RTP payload numbers: 0 is u-law, 8 A-law and 9 G.722. The closing blank
    // keeps the 9 from being the start of a longer number.
    EXPECT_TRUE(offer.captured(1).startsWith(QStringLiteral("0 8 9 "))) << offer.captured(1).toStdString();
}

// Makes the same edits for each way out and checks four places where they could leak: the file,
// the dialog, the value in memory and the running engine.
TEST(SettingsDlgTest, CancelEscAndTheCloseBoxStoreNothing)
{
    for (const char *way : {"cancel", "esc", "close"}) {
        SettingsFixture f;
        f.start();
        const int port = UdpPort();
        // The whole file is compared byte for byte, so a change to a key this test does not know
        // about is caught as well.
        const QByteArray before = readFile(theSettings.iniFile);
        SettingsDlg *d = f.open();
        ASSERT_TRUE(d);
        QPointer<SettingsDlg> alive = d;
        Item<QCheckBox>(d, D::IDC_SINGLE_MODE)->setChecked(!theSettings.singleMode);
        // If this were applied, the engine would be restarted and its port would no longer be the
        // one noted above.
        Item<QLineEdit>(d, D::IDC_SOURCE_PORT)->setText(QStringLiteral("1"));
        // Differs from the level of 100 that is expected to remain in memory.
        Item<QSlider>(d, D::IDC_RING_VOLUME)->setValue(7);
        if (QByteArray(way) == "cancel")
            Item<QPushButton>(d, D::IDC_CANCEL)->click();
        else if (QByteArray(way) == "esc")
            QTest::keyClick(Item<QLineEdit>(d, D::IDC_SOURCE_PORT), Qt::Key_Escape);
        else
            d->close();
        EXPECT_TRUE(waitFor([&] { return settingsDialog() == nullptr; }, 3000)) << way;
        EXPECT_TRUE(!alive || !alive->isVisible()) << way;
        EXPECT_EQ(readFile(theSettings.iniFile), before) << way;
        EXPECT_EQ(theSettings.volumeRing, 100) << way;
        EXPECT_EQ(UdpPort(), port) << way << ": the engine was not restarted";
    }
}

// Follows stored texts to list positions and back through an untouched save. Texts without an
// entry of their own come back as the empty default.
TEST(SettingsDlgTest, ChoicesAndServerSwitchesAsStoredAndSaved)
{
    struct Case
    {
        const char *autoAnswer;
        const char *updates;
        // An unknown "bogus" selects entry 0 of the automatic answer. For updates both the empty
        // text and "always" select entry 1, and the save writes an empty text for either.
        int autoAnswerItem, updatesItem;
        const char *autoAnswerSaved, *updatesSaved;
    } const cases[] = {
        {"header", "monthly", 2, 2, "header", "monthly"},
        {"bogus", "", 0, 1, "", ""},
        {"all", "always", 3, 1, "all", ""},
        {"button", "never", 1, 4, "button", "never"},
    };
    for (const Case &c : cases) {
        SettingsFixture f;
        theSettings.autoAnswer = QString::fromLatin1(c.autoAnswer);
        theSettings.updatesInterval = QString::fromLatin1(c.updates);
        // DNS SRV starts switched on with a server and STUN switched off, so the edits below
        // exercise both directions.
        theSettings.dnsSrv = true;
        theSettings.dnsSrvNs = QStringLiteral("127.0.0.1");
        theSettings.enableSTUN = false;
        f.start();
        SettingsDlg *d = f.open();
        ASSERT_TRUE(d);
        EXPECT_EQ(Item<QComboBox>(d, D::IDC_AUTO_ANSWER)->currentIndex(), c.autoAnswerItem) << c.autoAnswer;
        EXPECT_EQ(Item<QComboBox>(d, D::IDC_UPDATES)->currentIndex(), c.updatesItem) << c.updates;
        // The name server cleared with DNS SRV left on; STUN checked fills in a server.
        Item<QLineEdit>(d, D::IDC_NAMESERVER)->setText(QStringLiteral("  "));
        // Checking the box puts a server into the empty field. That text is removed again below to
        // reach the case of a switch without a server.
        Item<QCheckBox>(d, D::IDC_STUN_ON)->setChecked(true);
        EXPECT_FALSE(Item<QLineEdit>(d, D::IDC_STUN)->text().isEmpty());
        Item<QLineEdit>(d, D::IDC_STUN)->setText(QString());
        ASSERT_TRUE(SettingsFixture::save(d));
        EXPECT_EQ(SettingsFixture::stored(u"autoAnswer"), QString::fromLatin1(c.autoAnswerSaved));
        EXPECT_EQ(SettingsFixture::stored(u"updatesInterval"), QString::fromLatin1(c.updatesSaved));
        // A switch whose server field is empty, or holds nothing but blanks, is saved as off.
        // Otherwise the engine would start with a feature that has no server to use.
        EXPECT_EQ(SettingsFixture::stored(u"dnsSrv"), QStringLiteral("0"));
        EXPECT_EQ(SettingsFixture::stored(u"dnsSrvNs"), QString());
        EXPECT_EQ(SettingsFixture::stored(u"enableSTUN"), QStringLiteral("0"));
    }
}

TEST(SettingsDlgTest, EveryCodecSurvivesASaveAndNamesCompareWhole)
{
    SettingsFixture f;
    // One display name begins with the other's.
    theSettings.audioCodecs = QStringLiteral("L16/44100/2 L16/44100/1 PCMA/8000/1");
    // Needed for the message about stereo, which depends on both echo cancellation and a stereo
    // codec being enabled.
    theSettings.EC = true;
    f.start();
    SettingsDlg *d = f.open();
    ASSERT_TRUE(d);
    QListWidget *enabled = Item<QListWidget>(d, D::IDC_ENABLED_CODECS);
    QListWidget *available = Item<QListWidget>(d, D::IDC_AVAILABLE_CODECS);
    EXPECT_EQ(Items(enabled), QStringList({QStringLiteral("LPCM 44 kHz Stereo"), QStringLiteral("LPCM 44 kHz"),
                                           QStringLiteral("G.711 A-law")}));
    // Everything else in, through the arrow; the list keeps a selection.
    available->setCurrentRow(0);
    // Each click moves the selected codec, so the loop ends only if a selection remains after
    // every move. The arrow towards the enabled list is the last child of the arrow widget.
    while (available->count() > 0)
        qobject_cast<QToolButton *>(d->GetDlgItem(D::IDC_CODEC_ARROWS)->children().last())->click();
    const int listed = enabled->count();
    // Equal counts mean that no codec was lost or listed twice while it was moved.
    EXPECT_EQ(listed, f.window->codecNames.size());
    ASSERT_TRUE(SettingsFixture::save(d));
    // Split at the blanks, since the stored text is one line of codec ids.
    const QStringList saved = SettingsFixture::stored(u"audioCodecs").split(u' ');
    EXPECT_EQ(saved.size(), listed);
    for (const auto &[id, name] : std::as_const(f.window->codecNames))
        EXPECT_TRUE(saved.contains(id)) << id.toStdString();
    // Stereo with echo cancellation on is said to become mono.
    EXPECT_EQ(f.messages, QStringList{QStringLiteral("Echo Canceler enabled. Stereo will be converted to Mono.")});

    // Opened and saved again untouched: the same text.
    d = f.open();
    ASSERT_TRUE(d);
    EXPECT_EQ(Item<QListWidget>(d, D::IDC_ENABLED_CODECS)->count(), listed);
    // After every codec was enabled, a reopened dialog has nothing left to offer.
    EXPECT_EQ(Item<QListWidget>(d, D::IDC_AVAILABLE_CODECS)->count(), 0);
    ASSERT_TRUE(SettingsFixture::save(d));
    // Comparing the lists checks the order too, so loading and saving must not rearrange anything.
    EXPECT_EQ(SettingsFixture::stored(u"audioCodecs").split(u' '), saved);
}

// Tests the conversions without a window or an engine: codecs and priorities go in, the two lists
// of names come out, and names go back to ids.
TEST(SettingsDlgTest, CodecListsFromTheEngineAndBack)
{
    // The sequence matters: codecs that are not enabled are listed in the order of this table,
    // whatever order the engine reports.
    const CodecNameList names = {{QStringLiteral("opus/48000/2"), QStringLiteral("Opus 24 kHz")},
                                 {QStringLiteral("PCMA/8000/1"), QStringLiteral("G.711 A-law")},
                                 {QStringLiteral("PCMU/8000/1"), QStringLiteral("G.711 u-law")},
                                 {QStringLiteral("L16/8000/1"), QStringLiteral("LPCM 8 kHz")},
                                 {QStringLiteral("L16/8000/2"), QStringLiteral("LPCM 8 kHz Stereo")},
                                 {QStringLiteral("GSM/8000/1"), QStringLiteral("GSM 8 kHz")}};
    // Id and priority, where 0 means switched off. X-NONAME has no entry in the name table, and is
    // left out of both lists although its priority is above 0.
    const QList<AudioCodecInfo> engine = {{QStringLiteral("L16/8000/2"), 128}, {QStringLiteral("PCMU/8000/1"), 127},
                                          {QStringLiteral("L16/8000/1"), 126}, {QStringLiteral("X-NONAME/8000/1"), 125},
                                          {QStringLiteral("GSM/8000/1"), 0},   {QStringLiteral("PCMA/8000/1"), 0},
                                          {QStringLiteral("opus/48000/2"), 0}};
    struct Case
    {
        const char *audioCodecs;
        // In the first case the three named codecs with a priority are enabled in priority order,
        // 128, 127, 126. The remaining names, Opus, A-law and GSM, are available.
        QStringList enabled, available;
    } const cases[] = {
        {"L16/8000/2 PCMU/8000/1 L16/8000/1",
         {QStringLiteral("LPCM 8 kHz Stereo"), QStringLiteral("G.711 u-law"), QStringLiteral("LPCM 8 kHz")},
         {QStringLiteral("Opus 24 kHz"), QStringLiteral("G.711 A-law"), QStringLiteral("GSM 8 kHz")}},
        // Empty: only the default list's codecs count as enabled.
        {"",
         {QStringLiteral("G.711 u-law")},
         {QStringLiteral("Opus 24 kHz"), QStringLiteral("G.711 A-law"), QStringLiteral("LPCM 8 kHz"),
          QStringLiteral("LPCM 8 kHz Stereo"), QStringLiteral("GSM 8 kHz")}},
    };
    for (const Case &c : cases) {
        const CodecListContent content = FillCodecLists(engine, names, QString::fromLatin1(c.audioCodecs));
        EXPECT_EQ(content.enabled, c.enabled) << c.audioCodecs;
        EXPECT_EQ(content.available, c.available) << c.audioCodecs;
    }
    // The result keeps the order of the names given, and a name that is not in the table is
    // dropped instead of leaving a gap.
    EXPECT_EQ(AudioCodecsFromNames({QStringLiteral("LPCM 8 kHz"), QStringLiteral("nameless"),
                                    QStringLiteral("LPCM 8 kHz Stereo")},
                                   names),
              QStringLiteral("L16/8000/1 L16/8000/2"));
    // Two linear PCM channels together with echo cancellation give the warning; the next line
    // shows that the same codecs without it do not.
    EXPECT_TRUE(StereoConvertedToMono(QStringLiteral("PCMA/8000/1 L16/44100/2"), true));
    EXPECT_FALSE(StereoConvertedToMono(QStringLiteral("PCMA/8000/1 L16/44100/2"), false));
    // Opus is always announced with two channels, so the /2 in its id does not make it a stereo
    // codec here.
    EXPECT_FALSE(StereoConvertedToMono(QStringLiteral("opus/48000/2 PCMA/8000/1"), true));
}

TEST(SettingsDlgTest, RunAtSystemStartupWritesAndRemovesTheAutostartEntry)
{
    SettingsFixture f;
    f.start();
    const QString entry = zt::platform::AutostartEntryPath();
    // The order matters: the first round creates the entry that the second one removes.
    for (const bool on : {true, false}) {
        SettingsDlg *d = f.open();
        ASSERT_TRUE(d);
        QCheckBox *box = Item<QCheckBox>(d, D::IDC_RUN_AT_STARTUP);
        // The box shows the state left by the round before: unchecked at first, checked once the
        // entry exists.
        EXPECT_EQ(box->isChecked(), !on);
        box->setChecked(on);
        ASSERT_TRUE(SettingsFixture::save(d));
        EXPECT_EQ(QFileInfo::exists(entry), on);
        // A file in the right place is not enough; while switched on, the entry must start this
        // very program.
        EXPECT_EQ(zt::platform::AutostartEntryStartsProgram(theSettings.exeFile), on);
    }
}

TEST(SettingsDlgTest, ServerEntriesTheLibraryCannotTakeAreRefused)
{
    struct Case
    {
        // The switch and its text field belong together.
        int check, edit;
        const char *text;
        bool accepted;
    } const cases[] = {
        {D::IDC_DNS_SRV, D::IDC_NAMESERVER, "dns.example", false},
        {D::IDC_DNS_SRV, D::IDC_NAMESERVER, "127.0.0.1:53", false},
        {D::IDC_DNS_SRV, D::IDC_NAMESERVER, "127.0.0.1; junk", false},
        {D::IDC_STUN_ON, D::IDC_STUN, "stun host", false},
        {D::IDC_STUN_ON, D::IDC_STUN, "stun.example:99999", false},
        {D::IDC_DNS_SRV, D::IDC_NAMESERVER, "127.0.0.1; ::1", true},
        {D::IDC_STUN_ON, D::IDC_STUN, "stun.example:3478; [::1]:3478", true},
    };
    for (const Case &c : cases) {
        SettingsFixture f;
        f.start();
        const int port = UdpPort();
        SettingsDlg *d = f.open();
        ASSERT_TRUE(d);
        // The switch is turned on before the text is entered, since checking STUN fills an empty
        // field by itself.
        Item<QCheckBox>(d, c.check)->setChecked(true);
        Item<QLineEdit>(d, c.edit)->setText(QString::fromLatin1(c.text));
        if (c.accepted) {
            ASSERT_TRUE(SettingsFixture::save(d)) << c.text;
            EXPECT_TRUE(f.messages.isEmpty()) << c.text;
            EXPECT_TRUE(engineState().sipStarted) << c.text;
            continue;
        }
        // Clicked directly, because the helper would wait ten seconds for a dialog that is meant
        // to stay open.
        Item<QPushButton>(d, D::IDC_SAVE)->click();
        ASSERT_EQ(f.messages.size(), 1) << c.text;
        EXPECT_TRUE(f.messages.first().endsWith(QString::fromLatin1(c.text).split(u';').last().trimmed()))
            << f.messages.first().toStdString();
        // Still open, nothing stopped.
        EXPECT_EQ(settingsDialog(), d) << c.text;
        EXPECT_TRUE(d->isVisible()) << c.text;
        // The same port shows that the check came before the engine was touched.
        EXPECT_EQ(UdpPort(), port) << c.text;
    }
}

// The dialog refuses such entries, but the file can still hold them. The engine then has to start
// with the remaining servers and report the others.
TEST(SettingsDlgTest, NameServersInTheFileTheLibraryCannotTakeAreLeftOutOnce)
{
    SettingsFixture f;
    theSettings.dnsSrv = true;
    theSettings.dnsSrvNs = QStringLiteral("dns.example; 127.0.0.1");
    f.start();
    ASSERT_TRUE(engineState().sipStarted);
    EXPECT_EQ(SipEngine::instance().refusedNameServers(), QStringList{QStringLiteral("dns.example")});
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages.first().endsWith(QStringLiteral("dns.example"))) << f.messages.first().toStdString();
    // A restart with the same value says nothing new.
    SettingsDlg *d = f.open();
    ASSERT_TRUE(d);
    // The dialog itself refuses the entry, so the file's value stays as it is.
    d->close();
    f.window->StopSipStack();
    f.window->StartSipStack();
    EXPECT_TRUE(engineState().sipStarted);
    // Still the message from the first start: an unchanged list is not reported a second time.
    EXPECT_EQ(f.messages.size(), 1);
}

TEST(SettingsDlgTest, MenuCtrlPAndTheFailedStartOpenTheDialog)
{
    SettingsFixture f;
    f.start();
    f.window->show();
    ASSERT_TRUE(f.window->hooks().openSettings) << "the main window leaves the settings hook empty";

    // The real menu, its Settings item chosen with the keyboard.
    bool chosen = false;
    // Set up before the menu is opened, because MainMenu returns only after the menu has closed.
    // The timer fires inside the menu's own event loop.
    QTimer::singleShot(50, f.window.get(), [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // The item is found by its command number, so the test does not depend on the text or
        // position of the item.
        for (QAction *a : menu->actions())
            if (a->data().toInt() == CBaseDialog::ID_SETTINGS) {
                menu->setActiveAction(a);
                chosen = true;
            }
        // Escape closes a menu without the item, so the test fails at the assertion below instead
        // of hanging.
        QTest::keyClick(menu, chosen ? Qt::Key_Return : Qt::Key_Escape);
    });
    f.window->MainMenu(true);
    ASSERT_TRUE(chosen);
    ASSERT_TRUE(waitFor([] { return settingsDialog() != nullptr; }, 2000));
    SettingsDlg *first = settingsDialog();
    EXPECT_TRUE(first->isVisible());
    // A second request brings the same dialog forward.
    QTest::keyClick(f.window.get(), Qt::Key_P, Qt::ControlModifier);
    // Lets the second request be handled before the dialogs are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(settingsDialog(), first);
    first->close();
    ASSERT_TRUE(waitFor([] { return settingsDialog() == nullptr; }, 2000));

    QTest::keyClick(f.window.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return settingsDialog() != nullptr; }, 2000)) << "Ctrl+P";
    settingsDialog()->close();
    ASSERT_TRUE(waitFor([] { return settingsDialog() == nullptr; }, 2000));

    // An engine that cannot start (no socket for its name-server resolver
    // can be opened while it tries): Cancel in the question opens the dialog.
    f.window->StopSipStack();
    // The test asks for Cancel before the failed start, as the question appears inside
    // StartSipStack.
    f.answer = QMessageBox::Cancel;
    theSettings.dnsSrv = true;
    theSettings.dnsSrvNs = QStringLiteral("127.0.0.1");
    {
        // The old limit is kept, because the lowered one would starve the rest of the test
        // program.
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
        // A limit of n allows descriptor numbers below n. Set to the count of those open now, it
        // leaves no free number for a new socket. The System filter is needed to count sockets and
        // pipes as well. The hard limit is unchanged, so the soft one can be raised again.
        const rlimit none{rlim_t(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size()),
                          saved.rlim_max};
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
        f.window->StartSipStack();
        // Put back before any check runs, so that reporting a failure or opening the dialog's
        // files is not affected.
        setrlimit(RLIMIT_NOFILE, &saved);
    }
    EXPECT_FALSE(engineState().sipStarted);
    EXPECT_TRUE(f.messages.contains(QStringLiteral("Unable to initialize network sockets.")));
    EXPECT_NE(settingsDialog(), nullptr);
}

// Releasing the slider plays the tone at the chosen level, but the level itself belongs to Save.
// Cancel has to stop the sound and leave 80 in place.
TEST(SettingsDlgTest, RingVolumePreviewPlaysAndCancelKeepsTheStoredLevel)
{
    SettingsFixture f;
    // One second of silence beside the program, as its ring tone.
    QByteArray wav("RIFF");
    // 8000 samples of two bytes each, which is one second at the rate written below.
    const quint32 dataBytes = 16000;
    // WAV numbers are stored with the lowest byte first; shifting makes that independent of the
    // machine.
    auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    auto le16 = [&](quint16 v) { wav.append(char(v & 0xff)); wav.append(char(v >> 8)); };
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header and 16000 of data give 16036.
    le32(36 + dataBytes);
    wav += "WAVEfmt ";
    // A 16-byte format chunk: PCM, one channel, 8000 samples and 16000 bytes per second, 2 bytes
    // per sample frame, 16 bits.
    le32(16); le16(1); le16(1); le32(8000); le32(16000); le16(2); le16(16);
    wav += "data";
    le32(dataBytes);
    wav += QByteArray(int(dataBytes), '\0');
    f.home.write(QStringLiteral("app/ringtone.wav"), wav);
    theSettings.volumeRing = 80;
    f.start();
    SettingsDlg *d = f.open();
    ASSERT_TRUE(d);
    Item<QSlider>(d, D::IDC_RING_VOLUME)->setValue(30);
    // Setting the value from code releases no slider, so the handler is called directly.
    d->OnRingVolumeReleased();
    EXPECT_EQ(CallControlUi::instance().lastSoundKind(), SOUND_FILE_ONCE);
    EXPECT_TRUE(WavePlayerActive());
    // The preview must not touch the stored level, or a later Cancel would have nothing to return
    // to.
    EXPECT_EQ(theSettings.volumeRing, 80);
    Item<QPushButton>(d, D::IDC_CANCEL)->click();
    EXPECT_FALSE(WavePlayerActive());
    EXPECT_EQ(theSettings.volumeRing, 80);
}

// Only a file directly in the program folder is shortened to its name. One in a subfolder keeps
// its full path, since the bare name would not lead to it.
TEST(SettingsDlgTest, RingtoneInTheProgramFolderIsStoredByName)
{
    const QString exeFolder = QStringLiteral("/opt/zunta-teb");
    EXPECT_EQ(RingtoneTextForFile(QStringLiteral("/opt/zunta-teb/bell.wav"), exeFolder), QStringLiteral("bell.wav"));
    EXPECT_EQ(RingtoneTextForFile(QStringLiteral("/opt/zunta-teb/sounds/bell.wav"), exeFolder),
              QStringLiteral("/opt/zunta-teb/sounds/bell.wav"));
    EXPECT_EQ(RingtoneTextForFile(QStringLiteral("/home/u/bell.wav"), exeFolder), QStringLiteral("/home/u/bell.wav"));
}

// The two option dialogs write to the file when they are accepted, whatever happens to the
// settings dialog afterwards. Its own Save must not put older values back over theirs.
TEST(SettingsDlgTest, OptionDialogsSaveAtOnceAndOpenOnce)
{
    SettingsFixture f;
    f.start();
    SettingsDlg *d = f.open();
    ASSERT_TRUE(d);
    d->OpenAutoAnswerOptions();
    AAOptionsDlg *options = d->autoAnswerOptions();
    ASSERT_TRUE(options);
    // A second request while the dialog is open must return the same one, and the child count
    // shows that no other was created behind it.
    d->OpenAutoAnswerOptions();
    EXPECT_EQ(d->autoAnswerOptions(), options);
    EXPECT_EQ(d->findChildren<AAOptionsDlg *>().size(), 1);
    // The number at the start is kept and the unit after it ignored, so 7 is stored.
    qobject_cast<QLineEdit *>(options->GetDlgItem(AAOptionsDlg::IDC_DELAY))->setText(QStringLiteral("7 s"));
    // Blanks at the ends are removed, but the one inside "3 4" stays.
    qobject_cast<QLineEdit *>(options->GetDlgItem(AAOptionsDlg::IDC_NUMBER))->setText(QStringLiteral("  12; 3 4  "));
    qobject_cast<QComboBox *>(options->GetDlgItem(AAOptionsDlg::IDC_CALLS))->setCurrentIndex(1);
    options->OnOK();
    // The pointer is awaited, not checked at once, because the dialog may go away only when the
    // event loop runs.
    EXPECT_TRUE(waitFor([&] { return d->autoAnswerOptions() == nullptr; }, 2000));
    EXPECT_EQ(SettingsFixture::stored(u"autoAnswerDelay"), QStringLiteral("7"));
    EXPECT_EQ(SettingsFixture::stored(u"autoAnswerNumber"), QStringLiteral("12; 3 4"));
    EXPECT_EQ(SettingsFixture::stored(u"autoAnswerCalls"), QStringLiteral("hold"));

    d->OpenFeatureCodes();
    FeatureCodesDlg *codes = d->featureCodes();
    ASSERT_TRUE(codes);
    EXPECT_EQ(qobject_cast<QLineEdit *>(codes->GetDlgItem(FeatureCodesDlg::IDC_PICKUP))->text(), QStringLiteral("**"));
    qobject_cast<QLineEdit *>(codes->GetDlgItem(FeatureCodesDlg::IDC_PICKUP))->setText(QStringLiteral("*8"));
    qobject_cast<QCheckBox *>(codes->GetDlgItem(FeatureCodesDlg::IDC_BLIND_ON))->setChecked(true);
    // Return pressed in a text field accepts the dialog, so no button has to be clicked.
    QTest::keyClick(codes->GetDlgItem(FeatureCodesDlg::IDC_ATTENDED), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return d->featureCodes() == nullptr; }, 2000));
    EXPECT_EQ(SettingsFixture::stored(u"featureCodeCP"), QStringLiteral("*8"));
    EXPECT_EQ(SettingsFixture::stored(u"enableFeatureCodeBT"), QStringLiteral("1"));

    // The settings dialog cancelled, then opened and saved: the values stay.
    Item<QPushButton>(d, D::IDC_CANCEL)->click();
    EXPECT_EQ(SettingsFixture::stored(u"featureCodeCP"), QStringLiteral("*8"));
    // Wait until the old dialog is gone; otherwise open() could hand back the one that is closing.
    ASSERT_TRUE(waitFor([] { return settingsDialog() == nullptr; }, 2000));
    d = f.open();
    ASSERT_TRUE(SettingsFixture::save(d));
    EXPECT_EQ(SettingsFixture::stored(u"featureCodeCP"), QStringLiteral("*8"));
    EXPECT_EQ(SettingsFixture::stored(u"autoAnswerCalls"), QStringLiteral("hold"));

    // Cancel of an option dialog stores nothing.
    d = f.open();
    d->OpenAutoAnswerOptions();
    options = d->autoAnswerOptions();
    qobject_cast<QLineEdit *>(options->GetDlgItem(AAOptionsDlg::IDC_DELAY))->setText(QStringLiteral("99"));
    QTest::keyClick(options->GetDlgItem(AAOptionsDlg::IDC_DELAY), Qt::Key_Escape);
    EXPECT_TRUE(waitFor([&] { return d->autoAnswerOptions() == nullptr; }, 2000));
    // 99 was typed but never accepted, so the 7 from the first round is still in memory.
    EXPECT_EQ(theSettings.autoAnswerDelay, 7);
}

// Checks the placement rule with plain numbers: to the left of the mouse and a little below it,
// then pushed back inside the screen.
TEST(SettingsDlgTest, OptionDialogsOpenBesideTheMouseAndStayOnTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    struct Case
    {
        QPoint mouse;
        int dpi;
        // At 96 dpi the dialog starts 250 left of the mouse and 10 below: 400, 300 gives 150, 310.
        // At 144 dpi this becomes 375 and 15, so 600, 300 gives 225, 315. In the third case 750 is
        // too low for a height of 100, and 768 - 100 = 668 is used.
        QPoint expected;
    } const cases[] = {
        {{400, 300}, 96, {150, 310}},
        {{100, 300}, 96, {0, 310}},     // would open left of the screen
        {{900, 740}, 96, {650, 668}},   // would reach below it
        {{600, 300}, 144, {225, 315}},  // distances grow with the resolution
    };
    for (const Case &c : cases)
        EXPECT_EQ(OptionsDialogPosition(c.mouse, QSize(200, 100), screen, c.dpi), c.expected) << c.mouse.x();
    // A second screen to the right: kept on that one.
    EXPECT_EQ(OptionsDialogPosition({1100, 300}, QSize(200, 100), QRect(1024, 0, 800, 600), 96), QPoint(1024, 310));
}
