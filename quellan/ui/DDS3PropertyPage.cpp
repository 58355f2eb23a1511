/*
 * Builds a DDS family page from the DDS3 traits; retrieval bypasses the family's handling and uses
 * the base tape page's.
 */
#include "ui/DDS3PropertyPage.h"

CDDS3PropertyPage::CDDS3PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CDDSFamilyPropertyPage(Dds3Traits(), device, sheet)
{
}

bool CDDS3PropertyPage::RetrieveCommand(std::string& command) { return CTapePropertyPage::RetrieveCommand(command); }
