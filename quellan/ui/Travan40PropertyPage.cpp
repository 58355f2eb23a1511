/*
 * Builds the Travan 40 page from one static traits table: five modes, with the two test modes
 * splitting the tests panel between the tests and the electronics button. It also sets a default
 * test size of 5, a firmware filter that enables the upgrade controls, and Log Pages as the only
 * retrieve choice.
 */
#include "ui/Travan40PropertyPage.h"

#include "ui/DialogTemplates.h"

namespace Id = ControlId;

namespace {

const PageTraits& Travan40Traits()
{
    static const PageTraits traits{
        Travan40Dialog(),
        {{1005, Panel::Tests, TestsRule::AllButElectronics},
         {1010, Panel::Tests, TestsRule::ElectronicsOnly},
         {1003, Panel::Retrieve, TestsRule::None},
         {1009, Panel::Manual, TestsRule::None},
         {1006, Panel::Upgrade, TestsRule::None}},
        "5",
        Id::kTravan40Electronics,
        "Firmware Files (*.dfi)|*.dfi||",
        Id::kSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

}  // namespace

CTravan40PropertyPage::CTravan40PropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(Travan40Traits(), device, sheet)
{
}
