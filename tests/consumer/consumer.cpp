// A C++ host's view: host errors arrive as exceptions.
#include <qzgui/qzgui.h>

#include <cstdio>

int main()
{
    try {
        nyErrMsgTxt("from the consumer");
    } catch (const qzgui::HostError &e) {
        std::printf("C++ consumer caught: %s\n", e.what());
        return 0;
    }
    return 1;
}
