// The page of the LTO loaders: the electronics test and log pages.
#pragma once

#include "ui/TapePropertyPage.h"

class CLoaderPropertyPage : public CTapePropertyPage {
    Q_OBJECT
public:
    CLoaderPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);

protected:
    void InitLists() override;
    bool RetrieveCommand(std::string& command) override;
};
