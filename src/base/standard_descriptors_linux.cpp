// The standard descriptors on Linux, as StandardDescriptors.h says.
#include <fcntl.h>
#include <unistd.h>

#include "StandardDescriptors.h"

void OpenClosedStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) != -1) continue;
        // NOTE: open takes the lowest free descriptor: this one, the ones below it being open.
        const int opened = open("/dev/null", descriptor == 0 ? O_RDONLY : O_WRONLY);
        if (opened != descriptor && opened != -1) close(opened);
    }
}
