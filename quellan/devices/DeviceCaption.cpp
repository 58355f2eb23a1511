/*
 * Builds the text on a device's property-sheet tab from its family traits. Families flagged for it
 * get the caption followed by the serial number. Other families get the plain caption, or for
 * non-SCSI devices the IDE caption when the family defines one.
 */
#include "devices/DeviceCaption.h"

#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"

namespace {

// The serial number, or one space when the drive could not tell it.
TextBuffer SerialPart(const TapeDevice& device)
{
    TextBuffer serial = device.Serial();
    // The test runs on a lowered, right-trimmed copy so that a real serial keeps its own case and
    // spacing.
    TextBuffer probe = serial;
    probe.ToLower();
    probe.TrimRight();
    // For example, "Unavailable  " lowers and trims to "unavailable", so the tab gets the prefix
    // followed by a single space.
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
    const DriveFamilyTraits& traits = FamilyTraitsOf(device.Family());
    if (traits.captionWithSerial) {
        return WithSerial(traits.caption, device);
    }
    // The IDE caption is chosen only when the family sets one and the device is not SCSI.
    // Otherwise the general caption is used.
    return TextBuffer(traits.captionOnIde != nullptr && !device.IsScsi() ? traits.captionOnIde : traits.caption);
}
