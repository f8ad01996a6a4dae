/* Compiled by the C compiler: the umbrella header and a few calls must work from C. */
#include "qzgui/qzgui.h"
#include <stdio.h>

int main(void)
{
    Rect r;
    guiSetRect(&r, 1, 2, 3, 4);
    if (r.top != 2 || r.left != 1 || r.bottom != 4 || r.right != 3) {
        fprintf(stderr, "guiSetRect from C gave a wrong rectangle\n");
        return 1;
    }
    if (libqzgui_version == NULL || libqzgui_build_date == NULL)
        return 1;
    return 0;
}
