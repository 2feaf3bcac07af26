/*
 * Shows a status as text through UiMessageBox, whose rules on deferral apply.
 */
#include "ui/StatusError.h"

#include "engine/PjText.h"
#include "ui/UiText.h"

void ShowStatusError(int status)
{
    UiMessageBox(StatusText(status));
}
