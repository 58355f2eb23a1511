// The three header lines a page and an operation show for a device.
#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"

namespace {

// This matches the platform code 2 for Windows NT given in Describe's header comment.
constexpr int kPlatformNt = 2;
constexpr const char* kMakerName = "ORVANDEL";
constexpr int kMakerNameLength = 8;

// Builds the connection line. For SCSI on NT, port 1, bus 0, target 3, lun 0 give "SCSI Port: 1,
// Bus: 0, Target: 3, Lun: 0". On 9x the port is labelled as the adapter and no bus is shown.
TextBuffer ConnectionLine(const TapeDevice& device, int platform)
{
    TextBuffer line;
    // Records without a SCSI address carry USB_TARGET, so none of their numbers are shown.
    if (device.Target() == TapeDevice::USB_TARGET) {
        line.Assign("USB Device Connection");
        return line;
    }
    TextBuffer part;
    if (device.IsScsi()) {
        if (platform == kPlatformNt) {
            part.Format("SCSI Port: %d, ", device.Port());
            line.AppendBuffer(part);
            // The bus part is left in part and appended by the shared line after the branch.
            part.Format("Bus: %d, ", device.Bus());
        } else {
            part.Format("SCSI Adapter: %d, ", device.Port());
        }
        line.AppendBuffer(part);
        part.Format("Target: %d, ", device.Target());
        line.AppendBuffer(part);
        part.Format("Lun: %d", device.Lun());
        line.AppendBuffer(part);
        return line;
    }
    // For ATAPI/IDE the port is shown as the channel and the target as the configuration.
    part.Format("ATAPI/IDE Channel: %d, ", device.Port());
    line.AppendBuffer(part);
    part.Format("Configuration: %d", device.Target());
    line.AppendBuffer(part);
    return line;
}

// Keeps the first space of each run and drops the rest, so "A  B   C" becomes "A B C".
TextBuffer CollapseSpaces(const TextBuffer& text)
{
    TextBuffer result;
    for (int at = 0; at < text.Length(); ++at) {
        const char ch = text.CharAt(at);
        if (ch != ' ' || at == 0 || text.CharAt(at - 1) != ' ') {
            result.AppendChar(ch);
        }
    }
    return result;
}

// The maker's name is shown in capitals and set apart from the product.
TextBuffer SetMakerApart(const TextBuffer& line)
{
    TextBuffer upper = line;
    upper.ToUpper();
    // The search runs on the capitalised copy, so any casing of the maker name is found.
    const int at = upper.Find(kMakerName);
    if (at < 0) {
        return line;
    }
    // When the name is found, the whole returned line is in capitals. For a capitalised line
    // reading the maker name followed directly by "TX4", the result is the maker name, one space,
    // then "TX4".
    TextBuffer result = upper.Left(at);
    result.Append(kMakerName);
    result.Append(" ");
    result.AppendBuffer(upper.Substring(at + kMakerNameLength, -1));
    return result;
}

TextBuffer IdentityLine(const TapeDevice& device)
{
    TextBuffer identity = device.Identity();
    // Trimming before collapsing means leading and trailing runs vanish rather than shrinking to
    // one space.
    identity.Trim();
    TextBuffer line = CollapseSpaces(identity);
    line.Append(", Firmware: ");
    line.AppendBuffer(device.Revision());
    // Removes trailing spaces the revision text may carry, or that remain when it is empty.
    line.TrimRight();
    return SetMakerApart(line);
}

bool ShowsSerial(DriveFamily family) { return FamilyTraitsOf(family).showsSerial; }

}  // namespace

void TapeDevice::Describe(int platform, TextBuffer& connection, TextBuffer& identityLine,
                          TextBuffer& serialLine) const
{
    connection = ConnectionLine(*this, platform);
    identityLine = IdentityLine(*this);
    // The serial line is cleared first, so families that do not show a serial get an empty line
    // instead of a caller's old text.
    serialLine.Clear();
    if (ShowsSerial(family_)) {
        serialLine.Assign("Serial# ");
        serialLine.AppendBuffer(serial_);
    }
}
