// The page of the Travan 40 drives.
#pragma once

#include "ui/TapePropertyPage.h"

class CTravan40PropertyPage : public CTapePropertyPage {
    Q_OBJECT
public:
    CTravan40PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);
};
