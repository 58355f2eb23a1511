// The page of the DDS4 drives.
#pragma once

#include "ui/DDSFamilyPropertyPage.h"

class CDDS4PropertyPage : public CDDSFamilyPropertyPage {
    Q_OBJECT
public:
    CDDS4PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);
};
