// Emulated device sets and a profile that put every firmware state on the
// table, written into a test's scratch directory.
#pragma once

// Each state once (address in the comment: state).
inline const char* const states_device_set = R"(
[port 0]
driver = aic78xx
initiator-ids = 7

[unit 0:0:1:0]
personality = other-maker       # 1 Unrecognized

[unit 0:0:2:0]
personality = lto1              # 5 Current
claimed = Tape0

[unit 0:0:3:0]
personality = dds4              # 6 Newer

[unit 0:0:4:0]
personality = lto2              # 9 OutOfDate

[unit 0:0:5:0]
personality = travan20g         # 8 NeedsAlternate

[unit 0:0:6:0]
personality = travan8g          # 7 NeedsDOS

[unit 0:0:8:0]
personality = dat72             # 4 Ignored

[unit 0:0:9:0]
personality = dds3              # 2 Inaccessible
fault = inquiry busy times always

[unit 0:0:10:0]
personality = ltoloader         # 3 InUse
claimed = Changer0
in-use = yes

[port 1]
driver = atapi
bus-type = atapi
initiator-ids = 7

[unit 1:0:0:0]
personality = travan8g-atapi    # 6 Newer, no VPD pages
claimed = Tape1
)";

// The profile that pairs with states_device_set: devices00 to devices07 name its sections in the
// order a simulated run lists them. Each section's InquiryStd identifies a drive and brings its
// UpdateAlgorithm and AutoFileVersion. The tests show how the version picks a state. Lto1's 1250
// equals the drive's revision, giving Current (5). Dds4's 9000 is below the drive's 9028, giving
// Newer (6). Lto2's 1390 is above the drive's 1380, giving OutOfDate (9). Dat72 has no
// AutoFileVersion, and that drive ends up Ignored (4).
inline const char* const states_profile = R"([fimbrel]
magic=0x5400
devices00=Lto1
devices01=Dds4
devices02=Lto2
devices03=Travan20
devices04=Travan8
devices05=Dat72
devices06=Dds3
devices07=Loader

[Lto1]
InquiryStd=Tape:BELMARK ULTRIUM 31857   ????
UpdateAlgorithm=belmark_ultrium
AutoFileName=l1u.img
AutoFileVersion=1250

[Dds4]
InquiryStd=Tape:BELMARK QDK53 DDS4 DAT  ????
UpdateAlgorithm=belmark_dds4
AutoFileName=d4.bin
AutoFileVersion=9000

[Lto2]
InquiryStd=Tape:ORVANDELULTRIUM 2-SCSI  ????
UpdateAlgorithm=belmark_ultrium
AutoFileName=l2u.img
AutoFileVersion=1390

[Travan20]
InquiryStd=Tape:BELMARK HLK30000N       ????
UpdateAlgorithm=belmark_tr7
AutoFileVersion=7.10

[Travan8]
InquiryStd=Tape:BELMARK HLK5000?        ????
UpdateAlgorithm=belmark_travan
AutoFileName=t8.fls
AutoFileVersion=4.20

[Dat72]
InquiryStd=Tape:BELMARK DAT72 QDK73     ????
UpdateAlgorithm=belmark_dds4

[Dds3]
InquiryStd=Tape:BELMARK QDK52 DDS3 DAT  ????
VpdAscii=0x80:4:DS*
UpdateAlgorithm=belmark_dds3
AutoFileName=d3.bin
AutoFileVersion=7140

[Loader]
InquiryStd=Changer:BELMARK LTO VD573       ????
VpdAscii=0x80:4:LL*
UpdateAlgorithm=standard
AutoFileName=ld1.img
AutoFileVersion=0060
)";
