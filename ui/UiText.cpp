/*
 * Shows message boxes over the main window. CmainDlg::messageBoxAnswer, when set, answers first
 * and no box opens. Otherwise a box runs at once in its own event loop, except that UiMessageBox
 * posts a plain OK box to the event loop while laterDepth is above zero.
 */
#include "ui/UiText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "ui/MainDlg.h"

namespace {

// A count and not a flag, so that the end of a nested MessageBoxesLater leaves the outer one in
// force.
int laterDepth = 0;

int showBox(QMessageBox::Icon icon, const QString &title, const QString &text, QMessageBox::StandardButtons buttons)
{
    // On the heap: the box goes with the main window when that is deleted
    // while the box is open ("/exit" from another start).
    const QPointer<QMessageBox> box = new QMessageBox(icon, title, text, buttons, theMainDlg);
    const int result = box->exec();
    // Null if the main window took the box with it; deleting null does nothing.
    delete box.data();
    return result;
}

int showBox(const QString &text, bool retryCancel)
{
    return showBox(retryCancel ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("ZUNTA Teb"), text,
                   retryCancel ? (QMessageBox::Retry | QMessageBox::Cancel) : QMessageBox::Ok);
}

} // namespace

int UiMessageBox(const QString &text, bool retryCancel)
{
    if (CmainDlg::messageBoxAnswer)
        return CmainDlg::messageBoxAnswer(text);
    if (laterDepth > 0 && !retryCancel) {
        // If the context is deleted first, the pending box is dropped with it.
        QObject *context = theMainDlg ? static_cast<QObject *>(theMainDlg) : QCoreApplication::instance();
        QTimer::singleShot(0, context, [text] {
            // Nothing to tell once the program is ending.
            if (!theMainDlg || !theMainDlg->windowDestroyed())
                showBox(text, false);
        });
        return QMessageBox::Ok;
    }
    return showBox(text, retryCancel);
}

int UiQuestionBox(const QString &title, const QString &text)
{
    if (CmainDlg::messageBoxAnswer)
        return CmainDlg::messageBoxAnswer(text);
    // The caller needs the answer, so laterDepth is not consulted.
    return showBox(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
}

void UiInformationBox(const QString &title, const QString &text)
{
    if (CmainDlg::messageBoxAnswer) {
        CmainDlg::messageBoxAnswer(text);
        return;
    }
    showBox(QMessageBox::Information, title, text, QMessageBox::Ok);
}

MessageBoxesLater::MessageBoxesLater()
{
    ++laterDepth;
}

MessageBoxesLater::~MessageBoxesLater()
{
    --laterDepth;
}
