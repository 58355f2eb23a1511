// The walk over adapters and devices that fills the device list, and the
// firmware-state decision made for each device it finds.
#pragma once

struct tapedev;

// Walks every adapter of the chosen buses (SE_ modes); the number of devices
// in the list, or -1 when the transport cannot be used (reported).
int scsienumerate(unsigned mode);
tapedev* scsienum_portdevice(unsigned mode, tapedev* dev);
// Matches one device with its profile section and decides its firmware state.
tapedev* scsienum_device(unsigned mode, tapedev* dev);
