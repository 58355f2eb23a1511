/*
 * Maps a device to the page class of its family row. The family's traits pick a FamilyPage value,
 * and each value builds one page class on the heap, handing it the device and the sheet.
 */
#include "ui/CreatePageForDevice.h"

#include "devices/TapeDevice.h"
#include "family/FamilyTraits.h"
#include "ui/DAT72PropertyPage.h"
#include "ui/DDS3PropertyPage.h"
#include "ui/DDS4PropertyPage.h"
#include "ui/HeronPropertyPage.h"
#include "ui/LoaderPropertyPage.h"
#include "ui/Travan40PropertyPage.h"
#include "ui/TravanPropertyPage.h"

CTapePropertyPage* CreatePageForDevice(TapeDevice& device, CDiagnosticPropertySheet& sheet)
{
    // FamilyPage::None, and any value no case lists, leaves the switch and yields nullptr, which
    // AddPageForDevice treats as no page.
    switch (FamilyTraitsOf(device.Family()).page) {
    case FamilyPage::Travan: return new CTravanPropertyPage(device, sheet);
    case FamilyPage::Travan40: return new CTravan40PropertyPage(device, sheet);
    case FamilyPage::Dds3: return new CDDS3PropertyPage(device, sheet);
    case FamilyPage::Dds4: return new CDDS4PropertyPage(device, sheet);
    case FamilyPage::Dat72: return new CDAT72PropertyPage(device, sheet);
    case FamilyPage::Lto: return new CHeronPropertyPage(device, sheet);
    case FamilyPage::Loader: return new CLoaderPropertyPage(device, sheet);
    case FamilyPage::None: break;
    }
    return nullptr;
}
