/*
 * Runs the call window together with a real main window: text messages posted to the main window
 * end up in conversation tabs, the end of a call touches the dialer's number box, and the transfer
 * dialog is filled from the contacts file. The fixture makes the window, after which
 * theMessagesDlg points to the call window. Posted events are handled later by the event loop, so
 * their effects are waited for, while direct calls are checked at once. Files and settings the
 * window reads have to be ready before it is made.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTextBrowser>

#include "engine/WindowMessages.h"
#include "support/TestSupport.h"
#include "ui/Dialer.h"
#include "ui/MainDlgFixture.h"
#include "ui/MessagesDlg.h"

using namespace zt::test;

namespace {

TEST(MessagesDlgMainTest, IncomingMessageOpensTheSendersTabWithARemoteLine)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    ASSERT_NE(theMessagesDlg, nullptr);
    int sounds = 0;
    // Only sounds of kind 2 are counted; any other kind adds 0.
    MessagesDlg::hooks().playSound = [&](int kind) { sounds += kind == 2; };
    ASSERT_TRUE(PostToMainWindow(std::make_unique<TextMessageEvent>(
        UWM_PAGER, 0, QStringLiteral("\"Zoe\" <sip:zoe@example.com>"), QStringLiteral("are you there?"))));
    ASSERT_TRUE(waitFor([] { return theMessagesDlg->TabCount() == 1; }, 2000));
    MessagesTab *tab = theMessagesDlg->GetTabRecord(0);
    EXPECT_EQ(tab->number, QStringLiteral("zoe@example.com"));
    EXPECT_TRUE(theMessagesDlg->chat()->toPlainText().contains(QStringLiteral("Zoe: are you there?")))
        << theMessagesDlg->chat()->toPlainText().toStdString();
    EXPECT_EQ(sounds, 1);
    // The main window is hidden: the message is kept for its restore and the call window stays hidden.
    EXPECT_TRUE(window->showMessagesOnRestore);
    EXPECT_FALSE(theMessagesDlg->isVisible());

    // A failed delivery to the same party: a system line in the same tab.
    ASSERT_TRUE(PostToMainWindow(std::make_unique<TextMessageEvent>(
        UWM_PAGER_STATUS, 408, QStringLiteral("sip:zoe@example.com"), QStringLiteral("Request Timeout"))));
    // The status event has no display name and writes its address differently, yet it reduces to
    // the same key, so the tab found above is reused.
    ASSERT_TRUE(waitFor([&] { return tab->lastSystemLine == QStringLiteral("Request Timeout"); }, 2000));
    EXPECT_EQ(theMessagesDlg->TabCount(), 1);
}

// Runs the end of a call with and without a selection in the number box. Both rounds use the same
// number and call id; the second can attach the call again because the first end released it.
TEST(MessagesDlgMainTest, TheEndOfACallDeselectsTheDialersNumberAndLeavesItsText)
{
    MainDlgFixture f;
    auto window = f.makeWindow();
    ASSERT_NE(theMessagesDlg, nullptr);
    auto *dialer = qobject_cast<Dialer *>(window->page(0));
    ASSERT_TRUE(dialer);
    QLineEdit *edit = dialer->numberBox()->lineEdit();
    CallSnapshot call;
    call.valid = true;
    call.callId = 3;
    call.state = CALL_CONFIRMED;
    call.role = ROLE_PLACED;
    call.connectMs = 1500;
    for (const bool selected : {true, false}) {
        SCOPED_TRACE(selected);
        ASSERT_TRUE(theMessagesDlg->AddTab(QStringLiteral("sip:yan@example.com"), false, &call, nullptr, true));
        edit->setText(QStringLiteral("yan@example.com"));
        // Selects "yan", the first three characters, so that there is something to deselect.
        if (selected)
            edit->setSelection(0, 3);
        // A copy is ended so that call stays confirmed for the next round.
        CallSnapshot ended = call;
        ended.state = CALL_DISCONNECTED;
        ended.lastStatus = 200;
        theMessagesDlg->OnEndCall(ended, nullptr);
        EXPECT_FALSE(edit->hasSelectedText());
        EXPECT_EQ(edit->text(), QStringLiteral("yan@example.com"));
        EXPECT_TRUE(theMessagesDlg->chat()->toPlainText().endsWith(QStringLiteral("Call Ended")));
    }
}

} // namespace

#include <QComboBox>

#include "core/Contact.h"
#include "lists/Contacts.h"
#include "settings/SettingsStore.h"
#include "ui/Transfer.h"

namespace {

// Writes three contacts of which at most Ben is starred. The folder is made first because QFile
// doesn't create directories, and the file is flushed and closed when the function returns. A
// failed ASSERT here leaves only this function; the caller's check of the contact count stops the
// test.
void writeContacts(const QString &folder, bool starSecond)
{
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/Contacts.xml"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray star = starSecond ? "1" : "0";
    file.write("<?xml version=\"1.0\"?>\n<contacts>\n"
               "<contact name=\"Ann\" number=\"101\" starred=\"0\"/>\n"
               "<contact name=\"Ben\" number=\"102\" starred=\"" + star + "\"/>\n"
               "<contact name=\"Cid\" number=\"103\" starred=\"0\"/>\n"
               "</contacts>\n");
}

// If a contact is starred the list holds the starred ones alone, here Ben; if none is, it holds
// all three. Ben is preselected in both rounds.
TEST(MessagesDlgMainTest, TransferDialogListsStarredContactsOnlyAndPreselectsTheGivenOne)
{
    for (bool starred : {true, false}) {
        SCOPED_TRACE(starred);
        MainDlgFixture f;
        // Written before makeWindow so that the window finds the file when it loads its contacts.
        writeContacts(theSettings.dataFolder, starred);
        auto window = f.makeWindow();
        ASSERT_GE(window->contacts()->contactList().size(), 3u);
        const Contact &ben = *window->contacts()->contactList()[1];
        ShowTransferDialog(theMessagesDlg, 0, -1, &ben);
        Transfer *t = OpenTransferDialog();
        ASSERT_NE(t, nullptr);
        QStringList names;
        for (int i = 0; i < t->combo()->count(); ++i)
            names.append(t->combo()->itemText(i));
        const QStringList expected = starred ? QStringList{QStringLiteral("Ben")}
                                             : QStringList{QStringLiteral("Ann"), QStringLiteral("Ben"),
                                                           QStringLiteral("Cid")};
        EXPECT_EQ(names, expected);
        EXPECT_EQ(t->combo()->currentText(), QStringLiteral("Ben"));
        // Opening another closes the first.
        ShowTransferDialog(theMessagesDlg, 2, -1, nullptr);
        QCoreApplication::processEvents();
        // Only the pointer values are compared: t may already be deleted here and must not be
        // dereferenced.
        EXPECT_NE(OpenTransferDialog(), t);
        OpenTransferDialog()->close();
    }
}

} // namespace
