// What the DAT 72, DDS4 and DDS3 pages share: the compression list and the
// log page and trace retrieval.
#pragma once

#include "ui/TapePropertyPage.h"

class CDDSFamilyPropertyPage : public CTapePropertyPage {
    Q_OBJECT
public:
    using CTapePropertyPage::CTapePropertyPage;

protected:
    // DAT 72 and DDS4 share one set of modes and choices; DDS3 has the same
    // without the electronics test and trace retrieval.
    static const PageTraits& Dds4Traits();
    static const PageTraits& Dds3Traits();

    void InitLists() override;
    bool RetrieveCommand(std::string& command) override;
    std::vector<std::string> ApplyCommands() override;
};
