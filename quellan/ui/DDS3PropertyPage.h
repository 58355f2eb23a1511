// The page of the DDS3 drives: no electronics test and no trace retrieval.
#pragma once

#include "ui/DDSFamilyPropertyPage.h"

class CDDS3PropertyPage : public CDDSFamilyPropertyPage {
    Q_OBJECT
public:
    CDDS3PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);

protected:
    bool RetrieveCommand(std::string& command) override;
};
