#pragma once

#include <QWidget>

// The local camera preview: a small always-on-top window that takes in the
// SIP library's render window of one capture device. At most one exists
// (thePreview); it deletes itself when closed. User-interface thread.
class Preview final : public QWidget
{
    Q_OBJECT

public:
    Preview();
    ~Preview() override;
    Q_DISABLE_COPY_MOVE(Preview)

    // Shows the preview of a device; a failed start closes the window.
    void Start(int device);
    // Asks the window to close once the event loop runs again.
    void PostClose();
    int deviceId = -1;

protected:
    void closeEvent(QCloseEvent *e) override;
};

extern Preview *thePreview;

// CmainDlg::ShowVideoPreview: the configured camera's preview, in a new
// window when none is open.
void ShowVideoPreview(int device = -1);
