// The page of the other Travan drives: tests, log pages and the manual
// commands, no upgrade.
#pragma once

#include "ui/TapePropertyPage.h"

class CTravanPropertyPage : public CTapePropertyPage {
    Q_OBJECT
public:
    CTravanPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);

protected:
    void AfterModeSelected() override;
};
