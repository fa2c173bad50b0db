/*
 * Gives each end cause a fixed word and a text for people, finds the cause again from its word,
 * and tells whether a cause ends the whole program or just a step. Word and text come from two
 * parallel switches, while the lookup and the program test rely on the numeric order of the enum.
 * A new cause therefore needs a case in both switches and the right place in that order.
 */
#include "program_end.h"

#include "texts.h"

namespace loadpanel::capacity {

// EndCauseOfWord compares against these words, so they must stay distinct; changing one means that
// text holding the old word no longer resolves.
const char* EndCauseWord(EndCause cause) {
    switch (cause) {
    case EndCause::kNone:
        return "";
    case EndCause::kVoltageBelow:
        return "voltage_below";
    case EndCause::kVoltageAbove:
        return "voltage_above";
    case EndCause::kCurrentBelow:
        return "current_below";
    case EndCause::kTime:
        return "time";
    case EndCause::kCapacity:
        return "capacity";
    case EndCause::kEnergy:
        return "energy";
    // Kept apart from trip_uvlo: this one ends a step, the other the program, although
    // StopReasonOfEnd maps both to the same reason.
    case EndCause::kCutoff:
        return "cutoff";
    case EndCause::kDvdt:
        return "dvdt";
    case EndCause::kPulsesDone:
        return "pulses_done";
    case EndCause::kOperatorNext:
        return "operator_next";
    case EndCause::kCompleted:
        return "completed";
    case EndCause::kTripUvlo:
        return "trip_uvlo";
    case EndCause::kTripOpp:
        return "trip_opp";
    case EndCause::kTripOtp:
        return "trip_otp";
    case EndCause::kOutputOff:
        return "output_off";
    case EndCause::kSafetyVoltage:
        return "safety_voltage";
    case EndCause::kSafetyTemperature:
        return "safety_temperature";
    case EndCause::kSafetyTime:
        return "safety_time";
    case EndCause::kStopped:
        return "stopped";
    }
    return "";
}

bool EndCauseOfWord(const std::string& word, EndCause& cause) {
    // Tries the values from kNone to kStopped in turn, so a cause declared outside that range is
    // not found. The empty word matches kNone and counts as found; for an unknown word `cause`
    // keeps its value.
    for (int i = static_cast<int>(EndCause::kNone); i <= static_cast<int>(EndCause::kStopped); ++i) {
        if (word == EndCauseWord(static_cast<EndCause>(i))) {
            cause = static_cast<EndCause>(i);
            return true;
        }
    }
    return false;
}

// The strings pass through LOADPANEL_TEXT under one shared context. The safety limits have wording
// of their own, so that a reader can tell them from a step's voltage or time condition.
const char* EndCauseText(EndCause cause) {
    switch (cause) {
    case EndCause::kNone:
        return "";
    case EndCause::kVoltageBelow:
        return LOADPANEL_TEXT("loadpanel::capacity", "电压到达下限");
    case EndCause::kVoltageAbove:
        return LOADPANEL_TEXT("loadpanel::capacity", "电压到达上限");
    case EndCause::kCurrentBelow:
        return LOADPANEL_TEXT("loadpanel::capacity", "电流降到设定值");
    case EndCause::kTime:
        return LOADPANEL_TEXT("loadpanel::capacity", "时间到达设定值");
    case EndCause::kCapacity:
        return LOADPANEL_TEXT("loadpanel::capacity", "容量到达设定值");
    case EndCause::kEnergy:
        return LOADPANEL_TEXT("loadpanel::capacity", "能量到达设定值");
    case EndCause::kCutoff:
        return LOADPANEL_TEXT("loadpanel::capacity", "模块截止电压 (UVLO)");
    case EndCause::kDvdt:
        return LOADPANEL_TEXT("loadpanel::capacity", "电压变化率到达设定值");
    case EndCause::kPulsesDone:
        return LOADPANEL_TEXT("loadpanel::capacity", "脉冲完成");
    case EndCause::kOperatorNext:
        return LOADPANEL_TEXT("loadpanel::capacity", "操作员继续");
    case EndCause::kCompleted:
        return LOADPANEL_TEXT("loadpanel::capacity", "放电程序完成");
    case EndCause::kTripUvlo:
        return LOADPANEL_TEXT("loadpanel::capacity", "模块欠压保护 (UVLO)");
    case EndCause::kTripOpp:
        return LOADPANEL_TEXT("loadpanel::capacity", "模块过功率保护 (OPP)");
    case EndCause::kTripOtp:
        return LOADPANEL_TEXT("loadpanel::capacity", "模块过温保护 (OTP)");
    case EndCause::kOutputOff:
        return LOADPANEL_TEXT("loadpanel::capacity", "输出被关闭");
    case EndCause::kSafetyVoltage:
        return LOADPANEL_TEXT("loadpanel::capacity", "安全限值：电压过低");
    case EndCause::kSafetyTemperature:
        return LOADPANEL_TEXT("loadpanel::capacity", "安全限值：温度过高");
    case EndCause::kSafetyTime:
        return LOADPANEL_TEXT("loadpanel::capacity", "安全限值：时间到");
    case EndCause::kStopped:
        return LOADPANEL_TEXT("loadpanel::capacity", "被停止");
    }
    return "";
}

bool EndsProgram(EndCause cause) {
    // Depends on the declaration order: kCompleted and the causes after it end the program, those
    // before it only a step. A step cause declared after kCompleted would be taken for the end of
    // the program.
    return cause >= EndCause::kCompleted;
}

} // namespace loadpanel::capacity
