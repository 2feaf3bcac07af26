#include "ui/Preview.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include "core/LangPack.h"
#include "engine/CallWindowCalls.h"
#include "engine/EngineState.h"
#include "settings/SettingsStore.h"
#include "ui/MainDlg.h"
#include "ui/UiText.h"

Preview *thePreview = nullptr;

Preview::Preview()
    : QWidget(theMainDlg, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    thePreview = this;
    setAttribute(Qt::WA_DeleteOnClose);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(UiText(QStringLiteral("Local Video")));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::Dark));
    setPalette(p);
    setGeometry(0, 0, 640, 480);
}

Preview::~Preview()
{
    if (thePreview == this)
        thePreview = nullptr;
}

void Preview::Start(int device)
{
    if (PreviewWindowOf(deviceId) != -1) {
        if (device == deviceId)
            return;
        StopDevicePreview(deviceId);
    }
    deviceId = device;
    void *native = nullptr;
    if (!StartDevicePreview(device, &native)) {
        // No camera or no video support: the window goes without a message.
        if (thePreview == this)
            thePreview = nullptr;
        deleteLater();
        return;
    }
    setFixedSize(320, 240);
    const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
    const int frameW = frameGeometry().width() - width();
    const int frameH = frameGeometry().height() - height();
    move(area.width() - (frameW + 320), frameH - 6);
    show();
    if (native) {
        if (QWindow *render = QWindow::fromWinId(reinterpret_cast<WId>(native))) {
            render->setParent(windowHandle());
            render->setPosition(0, 0);
        }
    }
}

void Preview::PostClose()
{
    QTimer::singleShot(0, this, &QWidget::close);
}

void Preview::closeEvent(QCloseEvent *e)
{
    if (thePreview == this)
        thePreview = nullptr;
    StopDevicePreview(deviceId);
    QWidget::closeEvent(e);
}

void ShowVideoPreview(int device)
{
    if (!thePreview)
        new Preview;
    thePreview->Start(device);
}
