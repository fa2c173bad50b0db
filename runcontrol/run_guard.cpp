/*
 * Decides what the operator may do while a run holds the module. Hold stores the run's ending
 * function, whose presence is itself the held state, and Release clears it; both signal the change
 * through heldChanged. Enabled and Permit consult RuleWhileRunning while the guard is held.
 */
#include "run_guard.h"

#include <QtGlobal>

namespace loadpanel::runcontrol {

WhileRunning RuleWhileRunning(OperatorCommand command) {
    // No default label, so the compiler can warn when a new command lacks a rule.
    switch (command) {
    case OperatorCommand::kOutput:
    case OperatorCommand::kAcquisition:
        return WhileRunning::kEndsRun;
    case OperatorCommand::kPort:
    case OperatorCommand::kHostBaud:
    case OperatorCommand::kRead:
    case OperatorCommand::kWritePresets:
    case OperatorCommand::kEditPresets:
    case OperatorCommand::kClearCounters:
    case OperatorCommand::kAddress:
    case OperatorCommand::kSlaveId:
    case OperatorCommand::kRecord:
        return WhileRunning::kDisabled;
    }
    qFatal("RuleWhileRunning: unknown command %d", static_cast<int>(command));
}

void RunGuard::Hold(Ender end) {
    if (Held() || !end) {
        qFatal("RunGuard::Hold: the module is held already, or no way to end the run");
    }
    end_ = std::move(end);
    emit heldChanged(true);
}

void RunGuard::Release() {
    // A second Release does nothing and signals nothing.
    if (Held()) {
        end_ = nullptr;
        emit heldChanged(false);
    }
}

bool RunGuard::Enabled(OperatorCommand command) const {
    return !Held() || RuleWhileRunning(command) == WhileRunning::kEndsRun;
}

bool RunGuard::Permit(OperatorCommand command, const std::function<bool(const QString&)>& ask) {
    if (!Held()) {
        return true;
    }
    // Held() is checked again because the run may end by itself while the question is open.
    if (RuleWhileRunning(command) == WhileRunning::kEndsRun && ask(Question()) && Held()) {
        const Ender end = end_; // the end may release the guard on its way
        end();
    }
    return false;
}

QString RunGuard::Question() {
    return tr("测试正在进行。是否结束测试？输出将关闭，记录与报告将写出。");
}

} // namespace loadpanel::runcontrol
