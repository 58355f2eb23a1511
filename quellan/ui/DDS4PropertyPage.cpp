/*
 * A DDS family page built from the DDS4 traits.
 */
#include "ui/DDS4PropertyPage.h"

CDDS4PropertyPage::CDDS4PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CDDSFamilyPropertyPage(Dds4Traits(), device, sheet)
{
}
