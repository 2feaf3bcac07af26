// The transfer dialog as the user sees it: the number box above the keypad,
// showing what is typed. Drawn by this test process on the test display and
// checked on a screenshot of the screen.
#include <gtest/gtest.h>

#include <climits>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "DesktopSupport.h"
#include "ui/Transfer.h"

using namespace zt::test;

namespace {

// Share of the image's pixels in its most common colour: near 1 for an empty
// box, far less with other controls drawn over it.
double plainShare(const QImage &image)
{
    QHash<QRgb, int> counts;
    int best = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, ++counts[image.pixel(x, y)]);
    return image.isNull() ? 0.0 : double(best) / (image.width() * image.height());
}

} // namespace

TEST(TransferDialogTest, NumberBoxLiesAboveTheKeypadAndShowsWhatIsTyped)
{
    TempHome home;
    // A steady caret: only the typed text may change the box's pixels.
    QApplication::setCursorFlashTime(0);
    auto *dialog = new Transfer(nullptr);
    dialog->SetAction(3, -1);
    dialog->show();
    const auto window = desktop().waitForWindow(QStringLiteral("Call Transfer"), QCoreApplication::applicationPid(),
                                                [](const XSession::Window &w) { return w.viewable; }, 10000);
    ASSERT_TRUE(window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    QLineEdit *edit = dialog->combo()->lineEdit();
    ASSERT_NE(edit, nullptr);
    const QRect box = screenRect(edit);
    int keypadTop = INT_MAX;
    QRect keypad;
    for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
        if (b->text().size() != 1 || !b->isVisible())
            continue;
        keypadTop = std::min(keypadTop, screenRect(b).top());
        keypad |= screenRect(b);
    }
    ASSERT_NE(keypadTop, INT_MAX);
    EXPECT_LE(box.bottom(), keypadTop) << "number box ends at " << box.bottom() << ", keypad starts at " << keypadTop;
    EXPECT_TRUE(window->client.contains(box));

    // What is typed shows in the box: its pixels change, not keys over it.
    const QImage before = desktop().grab(box);
    EXPECT_GT(plainShare(before), 0.8) << "something is drawn over the empty number box";
    ASSERT_TRUE(desktop().keyTo(window->id, QStringLiteral("5 5 5 1 2 3 4")));
    ASSERT_TRUE(waitFor([&] { return edit->text() == QStringLiteral("5551234"); }, 5000)) << edit->text().toStdString();
    QImage after;
    EXPECT_TRUE(waitFor(
        [&] {
            after = desktop().grab(box);
            return differingPixels(before, after) > box.height();
        },
        5000))
        << "the typed number is not visible in the number box";
    keepScreenshot(desktop().grab(window->outer()), QStringLiteral("transfer-dialog"));

    // Its drop-down list opens right under the box, not over the keypad's middle.
    dialog->combo()->addItem(QStringLiteral("Alice"));
    dialog->combo()->showPopup();
    QWidget *list = dialog->combo()->view()->window();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); }, 5000));
    EXPECT_LE(std::abs(screenRect(list).top() - screenRect(dialog->combo()).bottom()), 4 * desktop().dpi() / 96);
    dialog->combo()->hidePopup();
    delete dialog;
}
