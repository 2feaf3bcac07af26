#include "ui/MainPlacement.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Pulls a coordinate back so that a window of the given extent lies inside
// [low, high): beyond the far edge it goes to the far edge, else below the
// near edge to the near edge.
int Clamp(int value, int extent, int low, int high)
{
    if (value > high - extent)
        return high - extent;
    if (value < low)
        return low;
    return value;
}

} // namespace

int ScaleByDpi(int size, int dpi)
{
    // MulDiv: the product divided with rounding half away from zero.
    const long long p = static_cast<long long>(size) * dpi;
    const long long q = p >= 0 ? (p + 48) / 96 : -((-p + 48) / 96);
    return static_cast<int>(q);
}

ShortcutExtra ComputeShortcutExtra(bool enableShortcuts, bool shortcutsBottom, int count, int dpi)
{
    ShortcutExtra extra;
    if (!enableShortcuts)
        return extra;
    if (shortcutsBottom) {
        if (count > 0) {
            const int rows = count <= 4 ? 25 * count : ((count + 1) / 2 * 2) * 25 / 2;
            extra.height = ScaleByDpi(rows + 10, dpi);
        }
    } else {
        extra.width = ScaleByDpi(count <= 12 ? 140 : 200, dpi);
    }
    return extra;
}

MainPlacement ComputeMainPlacement(const MainPlacementInput &in)
{
    const QRect bounds = in.multiMonitor ? in.virtualScreen : in.workArea;
    // Exclusive right and bottom edges, as the screen rectangles are given.
    const int left = bounds.x(), top = bounds.y();
    const int right = bounds.x() + bounds.width(), bottom = bounds.y() + bounds.height();

    // No window is larger than the room it is placed in (a stored size can be anything).
    const int w = std::min(in.mainW > 0 ? in.mainW : in.currentOuterSize.width(), bounds.width());
    const int h = std::min(in.mainH > 0 ? in.mainH : in.currentOuterSize.height(), bounds.height());
    int x, y;
    if (in.mainX == 0 && in.mainY == 0) {
        // The work area's own corner, also where a panel on the left or at
        // the top moves it off the screen's origin.
        x = in.workArea.x() + in.workArea.width() - in.extraWidth - w;
        y = in.workArea.y() + in.workArea.height() - h;
    } else {
        x = Clamp(in.mainX, w, left, right);
        y = Clamp(in.mainY, h, top, bottom);
    }

    MainPlacement out;
    out.main = QRect(x, y, w, h);

    const int mw = std::min(in.messagesW > 0 ? in.messagesW : 550, bounds.width());
    const int mh = std::min(in.messagesH > 0 ? in.messagesH : h, bounds.height());
    int mx = in.messagesX, my = in.messagesY;
    if (mx == 0 && my == 0) {
        mx = x - mw;
        my = y;
        out.messagesPositionComputed = true;
        out.messagesX = mx;
        out.messagesY = my;
    }
    out.messages = QRect(Clamp(mx, mw, left, right), Clamp(my, mh, top, bottom), mw, mh);
    return out;
}
