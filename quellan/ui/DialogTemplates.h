// The dialog templates of the diagnostic pages, as data.
#pragma once

#include "ui/DialogTemplate.h"

namespace ControlId {
// Control ids that the family pages look up through Button, Progress, DropDown and the data
// exchange. Several are also written as bare numbers in FamilyPages.cpp: the mode tables use 1003,
// 1005, 1006, 1008, 1009 and 1010, and kTestControls lists others. A changed value here must be
// changed there too.
constexpr int kTestSize = 1001;
constexpr int kOptionsGroup = 1002;
constexpr int kRetrieveRadio = 1003;
constexpr int kWriteLabel = 1004;
constexpr int kTestsRadio = 1005;
constexpr int kUpgradeRadio = 1006;
constexpr int kReadLabel = 1007;
constexpr int kSettingsRadio = 1008;
constexpr int kManualRadio = 1009;
constexpr int kElectronicRadio = 1010;
constexpr int kTestSizeLabel = 1011;
constexpr int kMbLabel = 1012;
constexpr int kWriteBar = 1013;
constexpr int kReadBar = 1014;
constexpr int kOperationsGroup = 1015;
constexpr int kTestsGroup = 1016;
constexpr int kManualGroup = 1019;
constexpr int kRetensionButton = 1020;
constexpr int kSaveButton = 1021;
constexpr int kRetensionCheck = 1022;
constexpr int kParkButton = 1023;
constexpr int kUnparkButton = 1024;
constexpr int kReadWriteTest = 1025;
constexpr int kCompressionTest = 1026;
constexpr int kElectronicsTest = 1027;
constexpr int kPerformTestsLabel = 1030;
constexpr int kUpgradeButton = 1034;
constexpr int kUpgradeGroup = 1037;
constexpr int kFirmwareFile = 1038;
constexpr int kSaveToFile = 1039;
constexpr int kClearButton = 1040;
constexpr int kLogPagesCheck = 1041;
constexpr int kCartridgeMemoryCheck = 1042;
constexpr int kEepromCheck = 1043;
constexpr int kTraceCheck = 1044;
constexpr int kRetrieveGroup = 1045;
constexpr int kRetrieveButton = 1046;
constexpr int kSaveToLabel = 1047;
// Filled by RefreshHeader with the connection text and the identity text, on two lines.
constexpr int kHeader = 1050;
constexpr int kSettingsGroup = 1051;
constexpr int kCompressionList = 1052;
constexpr int kCompressionControlList = 1053;
constexpr int kSpeedList = 1054;
constexpr int kAutoLoadList = 1056;
constexpr int kApplyButton = 1057;
// Each page wraps this list in a QtLogList, and the engine writes command output into it.
constexpr int kLogList = 1071;
constexpr int kTravan40Electronics = 1075;
constexpr int kLoaderSaveButton = 1076;
constexpr int kNoScannerLabel = 1077;
constexpr int kBrowseFirmware = 1078;
// The loader page shows or hides this label by scanner presence. The loader traits have no
// firmware filter, so the firmware browse handler is never connected for that id there.
constexpr int kScannerLabel = 1078;  // the loader page's own control with this id
constexpr int kBrowseSaveTo = 1086;
constexpr int kLoaderOperationsGroup = 1083;
}  // namespace ControlId

// Each function returns the template that a PageTraits record names first. Dds4Dialog serves both
// the DDS4 page and the DAT 72 page.
const DialogTemplate& LtoDialog();        // 107
const DialogTemplate& TravanDialog();     // 132
const DialogTemplate& Dds4Dialog();       // 133, also DAT 72
const DialogTemplate& Dds3Dialog();       // 134
const DialogTemplate& Travan40Dialog();   // 138
const DialogTemplate& LoaderDialog();     // 139
