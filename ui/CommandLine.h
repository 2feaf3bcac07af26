#pragma once

#include <functional>

#include <QString>

class CmainDlg;

// Command texts from the program's own command line, a second instance's
// (copy-data identifier 1), a queued copy-data text (identifier 2) and the
// links "tel:", "sip:", "callto:", "dialpad:", "dial:" and "velx:".
//
// A text that came with a link scheme is what a browser or any web page can
// hand us, so it never switches the active account nor sets a password:
// "/account:" and "/password:" act only when written without a scheme.
//
// User-interface thread.

// What the commands ask of the call window and the dialer. Each may be empty
// while its window is not there; the command then does nothing.
struct CommandLineActions
{
    std::function<void()> hold;                           // toggle hold of the current call
    std::function<void(const QString &number)> transfer;  // blind transfer of the current call
    std::function<void(const QString &digits)> dtmf;      // DTMF on the current call
    // The dialer's microphone and speaker commands: "micmute", "micunmute",
    // "speakmute", "speakunmute", "micmuteclick", "speakmuteclick", "micup",
    // "micdown", "speakup", "speakdown".
    std::function<void(const QString &command)> dialerControl;
    std::function<void(const QString &number, const QString &text)> sendMessage;
    std::function<void(const QString &number)> addDialed;
    // An audio call (no video, number transformed, no name).
    std::function<void(const QString &number)> placeCall;
};
CommandLineActions &commandLineActions();

// The entry point; always false (the copy-data answer for identifier 1 is 0).
bool RunCommandLine(CmainDlg &window, const QString &text);
// Links and switches. viaLink: the text came after "velx:".
void RunUrlOrSwitch(CmainDlg &window, const QString &text, bool viaLink = false);
// A call or, with a blank and a text after the number, an instant message.
void CallOrMessageFromCommand(const QString &text);

// Points the main window's command hooks at the functions above.
void InstallCommandLine(CmainDlg &window);
