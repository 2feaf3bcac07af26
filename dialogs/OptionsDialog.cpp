/*
 * Gives the small option dialogs their buttons, placement and way of closing. A derived
 * constructor creates its controls and then calls FinishLayout(), which translates only the
 * children that exist by then. OK ends in the derived OnOK(), while Cancel and Esc go through
 * reject() to close().
 */
#include "dialogs/OptionsDialog.h"

#include <QCloseEvent>
#include <QCursor>
#include <QPushButton>
#include <QTimer>

#include "core/LangPack.h"
#include "dialogs/OptionsPlacement.h"
#include "ui/DialogTemplate.h"
#include "ui/LangPackUi.h"

using namespace Qt::StringLiterals;

// The pointer position is kept from construction, so the second placement in showEvent() uses the
// same point even if the mouse has moved since.
OptionsDialog::OptionsDialog(QWidget *parent, const QString &title)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , m_mouse(QCursor::pos())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    if (rtlLayout)
        setLayoutDirection(Qt::RightToLeft);
    setWindowTitle(title);
}

QWidget *OptionsDialog::GetDlgItem(int id) const
{
    return DialogTemplate::FindControl(this, id);
}

void OptionsDialog::FinishLayout(DialogTemplate &t, int okX, int cancelX, int y)
{
    auto *ok = new QPushButton(u"OK"_s, this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &OptionsDialog::OnOK);
    t.Control(ok, IDC_OK, okX, y, 55, 16);
    auto *cancel = new QPushButton(u"Cancel"_s, this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &OptionsDialog::reject);
    t.Control(cancel, IDC_CANCEL, cancelX, y, 55, 16);
    t.Apply(this);
    setFixedSize(size());

    TranslateWindowText(this);
    TranslateChildren(this);
    PlaceOptionsDialog(this, m_mouse);
}

void OptionsDialog::accept()
{
    OnOK();
}

void OptionsDialog::reject()
{
    close();
}

void OptionsDialog::showEvent(QShowEvent *e)
{
    QDialog::showEvent(e);
    if (m_placed)
        return;
    m_placed = true;
    // Once the window manager has framed it, its whole frame is kept on the screen.
    QTimer::singleShot(0, this, [this] { PlaceOptionsDialog(this, m_mouse); });
}

// The base handler would call reject(), which closes again here. The signal goes out before the
// deferred deletion, so the owner can drop its pointer first.
void OptionsDialog::closeEvent(QCloseEvent *e)
{
    emit closing();
    e->accept();
}
