// The page a drive gets, chosen by its family row.
#pragma once

class CDiagnosticPropertySheet;
class CTapePropertyPage;
class TapeDevice;

// The page of the device's family, or null for a family outside 1-10.
CTapePropertyPage* CreatePageForDevice(TapeDevice& device, CDiagnosticPropertySheet& sheet);
