// loadctl-full: every loadctl command, with the capacity test and the workbook; loadctl hands it those it lacks.
#include "capacity_command.h"
#include "loadctl_main.h"
#include "program_command.h"
#include "recover_command.h"
#include "watch_workbook.h"

int main(int argc, char** argv) {
    using namespace loadpanel::cli;
    CommandParts parts;
    parts.startCapacity = StartCapacity;
    parts.startRecover = StartRecover;
    parts.openWorkbook = OpenWatchWorkbook;
    parts.startProgram = StartProgram;
    parts.checkProgram = CheckRunProgram;
    return LoadctlMain(argc, argv, parts);
}
