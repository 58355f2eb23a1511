/*
 * Built on the DDS family page with the DDS4 traits, as the DDS4 page is.
 */
#include "ui/DAT72PropertyPage.h"

CDAT72PropertyPage::CDAT72PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CDDSFamilyPropertyPage(Dds4Traits(), device, sheet)
{
}
