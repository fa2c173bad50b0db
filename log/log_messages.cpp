#include "log_messages.h"

namespace loadpanel::log {

std::string SaveProblemText(const SaveResult& result) {
    switch (result.status) {
    case SaveStatus::Saved:
        return {};
    case SaveStatus::SavedToFallback:
        return std::string("记录文件无法保存到程序目录，已另存为：\n") + result.path +
               (result.complete ? "" : "\n部分读数未能写入日志，已丢失。");
    case SaveStatus::Failed:
        return result.journalPath.empty() ? std::string("记录文件保存失败！")
                                          : "记录文件保存失败！读数保留在：\n" + result.journalPath;
    }
    return {};
}

std::string RecoveredText(const std::vector<std::string>& workbooks) {
    if (workbooks.empty()) {
        return {};
    }
    std::string text = "上次未保存的记录已恢复为：";
    for (const std::string& workbook : workbooks) {
        text += "\n" + workbook;
    }
    return text;
}

} // namespace loadpanel::log
