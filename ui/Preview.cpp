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
#include "ui/FramePlacement.h"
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
    // At the top right of the primary screen, the frame's height less 6 px
    // from the top, and the whole window, title bar included, on the screen
    // and clear of its panels; worked out again with the window's own frame
    // once it has one.
    QScreen *primary = QGuiApplication::primaryScreen();
    const QRect area = primary ? primary->availableGeometry() : QRect(0, 0, 1024, 768);
    const QSize client = size();
    PlaceWindowFrame(
        this,
        [area, client](const QSize &frame) {
            const QSize outer = client + frame;
            return QRect(QPoint(area.left() + area.width() - outer.width(), frame.height() - 6), outer);
        },
        area, true);
    show();
    if (native) {
        if (QWindow *render = QWindow::fromWinId(reinterpret_cast<WId>(native))) {
            render->setParent(windowHandle());
            render->setPosition(0, 0);
            // The library draws through a connection of its own: it must
            // find the window reparented before it maps it.
            QGuiApplication::sync();
        }
    }
    // The picture fills the window at any scale.
    const qreal ratio = devicePixelRatioF();
    ShowDevicePreview(device, qRound(width() * ratio), qRound(height() * ratio));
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
