#include "devices/DeviceCaption.h"

#include "devices/TapeDevice.h"

namespace {

// The serial number, or one space when the drive could not tell it.
TextBuffer SerialPart(const TapeDevice& device)
{
    TextBuffer serial = device.Serial();
    TextBuffer probe = serial;
    probe.ToLower();
    probe.TrimRight();
    if (probe.Equals("unavailable")) {
        serial.Assign(" ");
    }
    return serial;
}

TextBuffer WithSerial(const char* prefix, const TapeDevice& device)
{
    return TextBuffer::Concat(prefix, SerialPart(device));
}

}  // namespace

TextBuffer TabCaption(const TapeDevice& device)
{
    switch (device.Family()) {
    case DriveFamily::Lto1:
    case DriveFamily::Lto2: return WithSerial("LTO  ", device);
    case DriveFamily::Dat72: return WithSerial("DAT 72  ", device);
    case DriveFamily::Dds4: return WithSerial("DDS4 (DAT)  ", device);
    case DriveFamily::Dds3: return WithSerial("DDS3 (DAT)  ", device);
    case DriveFamily::LtoLoader:
    case DriveFamily::Lto2Loader: return WithSerial("LTO Loader  ", device);
    case DriveFamily::Travan40: return TextBuffer("Travan 40,  IDE/ATAPI  ");
    case DriveFamily::Travan8G:
    case DriveFamily::Travan20G: return TextBuffer(device.IsScsi() ? "Travan  SCSI " : "Travan  IDE/ATAPI ");
    case DriveFamily::None: break;
    }
    return TextBuffer();
}
