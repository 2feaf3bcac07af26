#pragma once

#include "dialogs/OptionsDialog.h"

class SettingsDlg;

// The feature codes beside the settings dialog: the dial prefixes of call
// pickup, blind transfer and attended transfer with their switches. OK
// stores and saves them at once; Cancel, Esc and the close box store nothing.
class FeatureCodesDlg final : public OptionsDialog
{
    Q_OBJECT

public:
    enum ControlId : int {
        IDC_PICKUP = 1000, IDC_PICKUP_ON = 1001, IDC_BLIND = 1002, IDC_BLIND_ON = 1003, IDC_ATTENDED = 1004,
        IDC_ATTENDED_ON = 1005,
    };

    explicit FeatureCodesDlg(SettingsDlg *parent);
    Q_DISABLE_COPY_MOVE(FeatureCodesDlg)

    void OnOK() override;
};
