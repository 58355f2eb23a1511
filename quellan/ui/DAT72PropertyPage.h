// The page of the DAT 72 drives.
#pragma once

#include "ui/DDSFamilyPropertyPage.h"

class CDAT72PropertyPage : public CDDSFamilyPropertyPage {
    Q_OBJECT
public:
    CDAT72PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);
};
