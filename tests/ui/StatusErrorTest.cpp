#include "ui/StatusError.h"

#include <gtest/gtest.h>

#include "engine/PjText.h"
#include "ui/MainDlg.h"

TEST(StatusError, ShowsTheStatusTextInAMessageBox)
{
    QStringList shown;
    CmainDlg::messageBoxAnswer = [&](const QString &text) {
        shown << text;
        return 0;
    };
    // The engine is not running here, so every status reads the same.
    ShowStatusError(PJSIP_EINVALIDURI);
    CmainDlg::messageBoxAnswer = nullptr;
    EXPECT_EQ(shown, QStringList{QStringLiteral("Softphone is not initialized. Check your settings.")});
}
