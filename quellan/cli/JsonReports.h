// quellan-cli's --json documents: list, run and health, each one JSON object
// whose shape docs/schema/quellan-cli-*.json describes. They are built from
// the same records as the text output, so the two always agree.
#pragma once

#include <string>
#include <vector>

#include "app/OutputChannel.h"
#include "cli/DriveDirectory.h"
#include "cli/HealthReport.h"

std::string ListJson(const DriveDirectory& directory);

struct RunRecord {
    const ListedDrive* drive = nullptr;
    std::string command;
    std::vector<std::string> lines;  // the transcript, as the text output prints it
    std::string verdict;             // "passed", "failed", "invalid", "cancelled", "not run"
    std::vector<OperationFigure> figures;
    const char* interruptedBy = nullptr;  // the signal's name; null when not interrupted
    bool outputLost = false;
    int exitStatus = 0;
};

std::string RunJson(const RunRecord& run);

std::string HealthJson(const std::vector<DriveHealthReport>& reports, int exitStatus);
