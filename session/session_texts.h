#pragma once

#include <QtGlobal>

namespace loadpanel::session {

// The operator's texts the session raises, byte for byte: the source texts, shown through ModuleSession::tr.
constexpr const char* kBadParameter = QT_TRANSLATE_NOOP("loadpanel::session::ModuleSession", "参数设置错误！");
constexpr const char* kAddressNotSet = QT_TRANSLATE_NOOP("loadpanel::session::ModuleSession", "模块地址未设置！");
constexpr const char* kOpenPortFirst = QT_TRANSLATE_NOOP("loadpanel::session::ModuleSession", "请先打开串口！");
constexpr const char* kReplyGood = QT_TRANSLATE_NOOP("loadpanel::session::ModuleSession", "通讯数据正常！");
constexpr const char* kReplyBad = QT_TRANSLATE_NOOP("loadpanel::session::ModuleSession", "通讯数据错误！");

} // namespace loadpanel::session
