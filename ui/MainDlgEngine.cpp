// The main window's engine start and stop: thin members over the engine.
#include "ui/MainDlg.h"

void CmainDlg::StartSipStack()
{
}

void CmainDlg::StopSipStack()
{
    KillTimer(IDT_IDLE_WATCH);
    KillTimer(IDT_CALL_STATUS);
}
