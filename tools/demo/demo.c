/* A first look at the library: a method table with a few operations, a window, and drawing
 * through the dispatchers. */
#include "qzgui/qzgui.h"
#include <stdio.h>

int main(int argc, char **argv)
{
    (void)argc;
    (void)argv;
    printf("libqzgui %s (%s)\n", libqzgui_version, libqzgui_build_date);
    return 0;
}
