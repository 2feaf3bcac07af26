#pragma once

#include <QIcon>
#include <QString>

struct Contact;

// What the call-log and contacts pages ask of the main window, the call/chat
// window, the dial-string helpers and the settings. This default reads the
// settings store and the language pack and leaves window actions undone; the
// main window installs one that acts (tests install their own).
class ListsHost
{
public:
    virtual ~ListsHost() = default;

    // Calls and messages (the main window).
    virtual void PlaceCall(const QString &number, bool video, const QString &name, bool dialUnchanged)
    {
        (void)number, (void)video, (void)name, (void)dialUnchanged;
    }
    virtual void OpenMessagesTab(const QString &number, const QString &name, bool dialUnchanged)
    {
        (void)number, (void)name, (void)dialUnchanged;
    }
    virtual void PickupCall(const QString &number) { (void)number; }
    virtual void SelectTab(int index) { (void)index; }
    virtual void HideMainWindow() {}
    // Active calls of the call/chat window, ringing incoming calls not counted.
    virtual int CountActiveCalls() { return 0; }
    // Whether the current tab of the call/chat window has a call.
    virtual bool CurrentTabHasCall() { return false; }
    virtual void ShowTransferDialog(const Contact &contact) { (void)contact; }
    // Restarts the main window's delayed settings save.
    virtual void RestartSaveTimer() {}

    // Questions and notices; tests answer them.
    virtual bool AskYesNo(const QString &text, const QString &title);
    virtual void ShowMessage(const QString &text);

    // The SIP address a number dials: with transform the dialling prefix and
    // the dial plan are applied, without it the number is used unchanged.
    virtual QString PrepareDialString(const QString &number, bool transform);
    // The user part of a SIP address, or its host when it has none.
    virtual QString UserOrHost(const QString &address);
    // The number a call log shows for a SIP address.
    virtual QString CallNumber(const QString &address);

    // Settings the pages read.
    virtual QString DefaultAction();
    virtual bool SingleMode();
    virtual bool DisableMessaging();
    virtual bool DisableVideo();
    // enableFeatureCodeCP on and featureCodeCP not empty.
    virtual bool FeatureCodePickupEnabled();
    // callsWidth0..4 and contactsWidth0..2.
    virtual int ColumnWidth(const QString &key);
    virtual void SetColumnWidth(const QString &key, int width);
    // Texts shown to the user pass through the language pack.
    virtual QString Translate(const QString &text);
    // The main window's presence images 0..14, and the four call-type icons.
    virtual QIcon PresenceIcon(int index) { (void)index; return QIcon(); }
    virtual QIcon CallTypeIcon(int type);
    // The save dialogs of the exports and the open dialog of the import: the
    // chosen path (empty on Cancel) and, for a save, whether XML was chosen.
    virtual QString ChooseSaveFile(const QString &defaultName, bool *xml);
    virtual QString ChooseCsvToOpen();
    // The folder of "Contacts.xml".
    virtual QString DataFolder();
};

ListsHost &listsHost();
// Installs the host (nullptr: back to the default); not owned.
void SetListsHost(ListsHost *host);
