/*
 * Turns one program step into short display strings: its setting, its end conditions and what
 * follows it. The functions keep no state; each reads the step it is given, and only the setting
 * text also needs the whole program, to find the number of a loop's target. Words go through the
 * "ProgramText" translation context, while symbols and units are built in place.
 */
#include "program_text.h"

#include "program_check.h"

#include <QCoreApplication>
#include <QStringList>

namespace loadpanel::console {

namespace {

// Each text is marked where it is written (QT_TRANSLATE_NOOP), so the translation tools find it.
QString Translated(const char* text) {
    return QCoreApplication::translate("ProgramText", text);
}

// Keeps trailing zeros, so 3 with three decimals reads "3.000"; QString::number without a format
// would give "3".
QString Number(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

// Amperes win when both forms are set; with neither set the text is "?", so an unfinished step can
// still be shown.
QString CurrentText(const capacity::Current& current) {
    if (current.amperes) {
        return Number(*current.amperes, 3) + QStringLiteral(" A");
    }
    if (current.cRate) {
        return QString::number(*current.cRate) + QStringLiteral(" C");
    }
    return QStringLiteral("?");
}

} // namespace

// No default case: a kind outside the list falls through to the empty string at the end.
QString StepSettingText(const capacity::Program& program, const capacity::ProgramStep& step) {
    using capacity::StepKind;
    switch (step.kind) {
    case StepKind::kCc:
        return CurrentText(step.current);
    case StepKind::kCp:
        return Number(step.powerW, 2) + QStringLiteral(" W");
    case StepKind::kCr:
        return Number(step.resistanceOhm, 3) + QStringLiteral(" Ω");
    case StepKind::kPulse:
        return QStringLiteral("I1 %1 → I2 %2 ×%3")
            .arg(CurrentText(step.pulse.i1), CurrentText(step.pulse.i2))
            .arg(step.pulse.pulses);
    case StepKind::kPrompt:
        return QString::fromStdString(step.text);
    case StepKind::kLoop: {
        // Step indexes count from 0 and the operator's numbers from 1, so a target at index 2 run
        // 3 times reads "→ 步骤 3 ×3". An id that matches no step is shown as written.
        const int to = capacity::StepIndexOf(program, step.to);
        const QString target = to >= 0 ? Translated(QT_TRANSLATE_NOOP("ProgramText", "步骤 %1")).arg(to + 1)
                                       : QString::fromStdString(step.to);
        QString text = QStringLiteral("→ %1 ×%2").arg(target).arg(step.times);
        if (step.stopBelowPct) {
            text += Translated(QT_TRANSLATE_NOOP("ProgramText", "，容量 < %1 % 停")).arg(*step.stopBelowPct);
        }
        return text;
    }
    case StepKind::kRest:
    case StepKind::kMonitor:
        return Translated(QT_TRANSLATE_NOOP("ProgramText", "输出关"));
    }
    return QString();
}

QString StepUntilText(const capacity::ProgramStep& step) {
    if (step.kind == capacity::StepKind::kLoop) {
        return QString();
    }
    const capacity::EndConditions& u = step.until;
    QStringList parts;
    if (u.voltageBelowV) {
        parts << QStringLiteral("V ≤ %1 V").arg(Number(*u.voltageBelowV, 3));
    }
    if (u.voltageAboveV) {
        parts << QStringLiteral("V ≥ %1 V").arg(Number(*u.voltageAboveV, 3));
    }
    if (u.currentBelowA) {
        parts << QStringLiteral("I ≤ %1 A").arg(Number(*u.currentBelowA, 3));
    }
    if (u.timeS) {
        parts << QStringLiteral("t ≥ %1 s").arg(QString::number(*u.timeS));
    }
    if (u.capacityAh) {
        parts << QStringLiteral("Q ≥ %1 Ah").arg(QString::number(*u.capacityAh));
    }
    if (u.energyWh) {
        parts << QStringLiteral("E ≥ %1 Wh").arg(QString::number(*u.energyWh));
    }
    if (u.dvdtBelowMvPerMin) {
        parts << QStringLiteral("|dV/dt| ≤ %1 mV/min").arg(QString::number(*u.dvdtBelowMvPerMin));
    }
    // The cutoff flag is shown only for the kinds that draw current; on a rest, monitor or prompt
    // step it is left out even when set.
    if (u.cutoff && step.kind != capacity::StepKind::kRest && step.kind != capacity::StepKind::kMonitor &&
        step.kind != capacity::StepKind::kPrompt) {
        parts << QStringLiteral("UVLO");
    }
    // Put in front of the limits, because a pulse step also ends when its pulses are done, with or
    // without any limit.
    if (step.kind == capacity::StepKind::kPulse) {
        parts.prepend(Translated(QT_TRANSLATE_NOOP("ProgramText", "脉冲完成")));
    }
    if (step.kind == capacity::StepKind::kPrompt || step.kind == capacity::StepKind::kMonitor) {
        parts << Translated(QT_TRANSLATE_NOOP("ProgramText", "操作员继续"));
    }
    return parts.join(QStringLiteral(", "));
}

// A loop's own next field is not consulted. For other kinds an empty next means the following
// step, "end" is a reserved word, and anything else is shown as the id itself, not as a step
// number.
QString StepNextText(const capacity::ProgramStep& step) {
    if (step.kind == capacity::StepKind::kLoop) {
        return Translated(QT_TRANSLATE_NOOP("ProgramText", "下一步"));
    }
    if (step.next.empty()) {
        return Translated(QT_TRANSLATE_NOOP("ProgramText", "下一步"));
    }
    if (step.next == "end") {
        return Translated(QT_TRANSLATE_NOOP("ProgramText", "结束"));
    }
    return QStringLiteral("→ ") + QString::fromStdString(step.next);
}

} // namespace loadpanel::console
