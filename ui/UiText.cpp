#include "ui/UiText.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include "ui/MainDlg.h"

namespace {

int laterDepth = 0;

int showBox(const QString &text, bool retryCancel)
{
    // On the heap: the box goes with the main window when that is deleted
    // while the box is open ("/exit" from another start).
    const QPointer<QMessageBox> box =
        new QMessageBox(retryCancel ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("ZUNTA Teb"),
                        text, retryCancel ? (QMessageBox::Retry | QMessageBox::Cancel) : QMessageBox::Ok, theMainDlg);
    const int result = box->exec();
    delete box.data();
    return result;
}

} // namespace

int UiMessageBox(const QString &text, bool retryCancel)
{
    if (CmainDlg::messageBoxAnswer)
        return CmainDlg::messageBoxAnswer(text);
    if (laterDepth > 0 && !retryCancel) {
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

MessageBoxesLater::MessageBoxesLater()
{
    ++laterDepth;
}

MessageBoxesLater::~MessageBoxesLater()
{
    --laterDepth;
}
