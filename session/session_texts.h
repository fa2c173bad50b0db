#pragma once

namespace loadpanel::session {

// The operator's texts the session raises, byte for byte.
constexpr const char* kBadParameter = "参数设置错误！";
constexpr const char* kAddressNotSet = "模块地址未设置！";
constexpr const char* kOpenPortFirst = "请先打开串口！";
constexpr const char* kReplyGood = "通讯数据正常！";
constexpr const char* kReplyBad = "通讯数据错误！";

} // namespace loadpanel::session
