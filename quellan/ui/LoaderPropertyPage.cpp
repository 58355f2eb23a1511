/*
 * The page for loaders builds itself from a static trait table that has no file filter. InitLists
 * shows exactly one of two labels, chosen by whether the device has a barcode scanner.
 * RetrieveCommand yields at most the log pages command.
 */
#include "ui/LoaderPropertyPage.h"

#include "devices/TapeDevice.h"
#include "ui/DialogTemplates.h"

namespace Id = ControlId;

namespace {

const PageTraits& LoaderTraits()
{
    static const PageTraits traits{
        LoaderDialog(),
        {{1010, Panel::Tests, TestsRule::ElectronicsOnly},
         {1003, Panel::Retrieve, TestsRule::None},
         {1006, Panel::Never, TestsRule::None}},
        nullptr,
        Id::kElectronicsTest,
        nullptr,
        Id::kLoaderSaveButton,
        {Id::kLogPagesCheck},
    };
    return traits;
}

}  // namespace

CLoaderPropertyPage::CLoaderPropertyPage(TapeDevice& device, CDiagnosticPropertySheet& sheet)
    : CTapePropertyPage(LoaderTraits(), device, sheet)
{
}

void CLoaderPropertyPage::InitLists()
{
    const bool scanner = device_.HasBarcodeScanner();
    ShowControl(Id::kScannerLabel, scanner);
    ShowControl(Id::kNoScannerLabel, !scanner);
}

bool CLoaderPropertyPage::RetrieveCommand(std::string& command)
{
    // Never fails: an unchecked box gives an empty command, which means nothing to retrieve.
    command = IsChecked(Id::kLogPagesCheck) ? "logpages;" + D() + ";" : std::string();
    return true;
}
