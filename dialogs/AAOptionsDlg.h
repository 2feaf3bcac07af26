#pragma once

#include "dialogs/OptionsDialog.h"

class SettingsDlg;

// The auto-answer options beside the settings dialog: delay, caller-number
// patterns and what happens while other calls are active. OK stores and
// saves them at once; Cancel, Esc and the close box store nothing.
class AAOptionsDlg final : public OptionsDialog
{
    Q_OBJECT

public:
    enum ControlId : int { IDC_DELAY = 1000, IDC_NUMBER = 1001, IDC_CALLS = 1002 };

    explicit AAOptionsDlg(SettingsDlg *parent);
    Q_DISABLE_COPY_MOVE(AAOptionsDlg)

    void OnOK() override;
};

// The "Active Calls" values and labels, in the order of the list.
const QStringList &AutoAnswerCallsValues();
const QStringList &AutoAnswerCallsLabels();
