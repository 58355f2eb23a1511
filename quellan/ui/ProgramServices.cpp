#include "ui/ProgramServices.h"

#include <QApplication>

#include "platform/clock.h"

void DesktopBeeper::Beep(unsigned frequencyHz, unsigned durationMs)
{
    (void)frequencyHz;  // the desktop bell has one pitch
    QApplication::beep();
    platform::clock().sleepMs(durationMs);
}
