/*
 * Keeps the stop reasons, their stable words and their Chinese source texts in one constant table,
 * and answers lookups by scanning it. Going from a reason to its word or text passes through
 * RowOf; going back from a word compares strings. The returned pointers are to constant strings
 * that last as long as the program, so callers may keep them and must not free them.
 */
#include "stop_reason.h"

#include "texts.h"

#include <cstring>

namespace loadpanel::capacity {

namespace {

struct ReasonRow {
    StopReason reason;
    const char* word;
    const char* text;
};

// A new reason needs a row here, or it reads as kNone in both directions. kNone must stay first,
// because RowOf falls back to the first row.
constexpr ReasonRow kReasons[] = {
    {StopReason::kNone, "", LOADPANEL_TEXT("loadpanel::capacity", "测试进行中")},
    {StopReason::kOperator, "operator", LOADPANEL_TEXT("loadpanel::capacity", "手动停止")},
    {StopReason::kTripUvlo, "trip_uvlo", LOADPANEL_TEXT("loadpanel::capacity", "模块欠压保护 (UVLO)")},
    {StopReason::kTripOpp, "trip_opp", LOADPANEL_TEXT("loadpanel::capacity", "模块过功率保护 (OPP)")},
    {StopReason::kTripOtp, "trip_otp", LOADPANEL_TEXT("loadpanel::capacity", "模块过温保护 (OTP)")},
    {StopReason::kOutputOff, "output_off", LOADPANEL_TEXT("loadpanel::capacity", "输出被关闭")},
    {StopReason::kCurrentCollapse, "current_collapse",
     LOADPANEL_TEXT("loadpanel::capacity", "电流降为零（电池保护板断开）")},
    {StopReason::kVoltage, "voltage", LOADPANEL_TEXT("loadpanel::capacity", "电压到达下限")},
    {StopReason::kTemperature, "temperature", LOADPANEL_TEXT("loadpanel::capacity", "温度到达上限")},
    {StopReason::kCapacity, "capacity", LOADPANEL_TEXT("loadpanel::capacity", "容量到达设定值")},
    {StopReason::kEnergy, "energy", LOADPANEL_TEXT("loadpanel::capacity", "能量到达设定值")},
    {StopReason::kDuration, "duration", LOADPANEL_TEXT("loadpanel::capacity", "时间到达设定值")},
    {StopReason::kLinkLost, "link_lost", LOADPANEL_TEXT("loadpanel::capacity", "通讯中断过久")},
    {StopReason::kInterrupted, "interrupted", LOADPANEL_TEXT("loadpanel::capacity", "测试中断（程序意外退出）")},
    {StopReason::kCompleted, "completed", LOADPANEL_TEXT("loadpanel::capacity", "放电程序完成")},
};

const ReasonRow& RowOf(StopReason reason) {
    for (const ReasonRow& row : kReasons) {
        if (row.reason == reason) {
            return row;
        }
    }
    return kReasons[0];
}

} // namespace

const char* StopReasonWord(StopReason reason) {
    return RowOf(reason).word;
}

const char* StopReasonText(StopReason reason) {
    return RowOf(reason).text;
}

StopReason StopReasonOfWord(const char* word) {
    for (const ReasonRow& row : kReasons) {
        // The match is exact, case included: "Voltage" finds nothing and gives kNone. An empty
        // word matches kNone's own row. The word must not be null.
        if (std::strcmp(row.word, word) == 0) {
            return row.reason;
        }
    }
    return StopReason::kNone;
}

} // namespace loadpanel::capacity
