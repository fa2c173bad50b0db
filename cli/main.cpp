// loadctl: the load modules from the shell, for scripts, CI rigs and several modules on one bus. This program holds
// the commands that need no workbook or capacity test; loadctl-full (full_main.cpp) runs those.
#include "loadctl_main.h"

int main(int argc, char** argv) {
    return loadpanel::cli::LoadctlMain(argc, argv, {});
}
