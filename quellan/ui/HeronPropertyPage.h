// The page of the LTO drives: tests, retrieval, settings lists, upgrade and
// the manual commands.
#pragma once

#include "ui/TapePropertyPage.h"

class CHeronPropertyPage : public CTapePropertyPage {
    Q_OBJECT
public:
    CHeronPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet);

protected:
    void InitLists() override;
    bool RetrieveCommand(std::string& command) override;
    std::vector<std::string> ApplyCommands() override;
};
