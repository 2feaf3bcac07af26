#include "ui/UiText.h"

#include <QMessageBox>

#include "ui/MainDlg.h"

int UiMessageBox(const QString &text, bool retryCancel)
{
    if (CmainDlg::messageBoxAnswer)
        return CmainDlg::messageBoxAnswer(text);
    QMessageBox box(retryCancel ? QMessageBox::Warning : QMessageBox::Information, QStringLiteral("ZUNTA Teb"), text,
                    retryCancel ? (QMessageBox::Retry | QMessageBox::Cancel) : QMessageBox::Ok, theMainDlg);
    return box.exec();
}
