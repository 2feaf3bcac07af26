#include "ui/StatusError.h"

#include "engine/PjText.h"
#include "ui/UiText.h"

void ShowStatusError(pj_status_t status)
{
    UiMessageBox(StatusText(status));
}
