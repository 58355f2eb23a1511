/*
 * Builds the page for the other Travan drives from static traits: tests, retrieve and manual
 * modes, with no electronics button and no firmware filter. After each mode change it disables the
 * compression test when the device lacks compression.
 */
#include "ui/TravanPropertyPage.h"

#include "devices/TapeDevice.h"
#include "ui/DialogTemplates.h"

namespace Id = ControlId;

namespace {

const PageTraits& TravanTraits()
{
    static const PageTraits traits{
        TravanDialog(),
        {{1005, Panel::Tests, TestsRule::All},
         {1003, Panel::Retrieve, TestsRule::None},
         {1009, Panel::Manual, TestsRule::None}},
        "5",
        0,
        nullptr,
        Id::kSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

}  // namespace

CTravanPropertyPage::CTravanPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(TravanTraits(), device, sheet)
{
}

void CTravanPropertyPage::AfterModeSelected()
{
    if (!device_.HasCompression()) {
        EnableControl(Id::kCompressionTest, false);
    }
}
