/*
 * Turns the outcome of saves, journal writes, recovery and data-file writes into translated
 * messages for the operator. Each function chooses its text from the status or fields it is given,
 * and the Filled helpers put in paths and counts and convert the result to std::string. Nothing is
 * kept between calls, so the caller decides when a text is shown; where a function can return an
 * empty string, that means there is nothing to tell.
 */
#include "log_messages.h"

#include <QCoreApplication>

namespace loadpanel::log {

namespace {

// Texts in the language in use; the arguments (paths, counts) go in as they are, in one pass.
std::string Filled(const QString& text) {
    return text.toStdString();
}
// One arg() call does not search what it has just put in, so a path that contains "%1" comes out
// unchanged.
std::string Filled(const QString& text, const std::string& a) {
    return text.arg(QString::fromStdString(a)).toStdString();
}
// The three values go in together. Chained arg() calls would search the text already filled in,
// and a path holding "%2" would be altered by the next call.
std::string Filled(const QString& text, const std::string& a, const std::string& b, const std::string& c) {
    return text.arg(QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c)).toStdString();
}

} // namespace

std::string SaveProblemText(const SaveResult& result) {
    switch (result.status) {
    case SaveStatus::Saved:
        return {};
    case SaveStatus::SavedToFallback:
        return Filled(QCoreApplication::translate("loadpanel::log", "记录文件无法保存到程序目录，已另存为：\n%1"),
                      result.path);
    case SaveStatus::Failed: {
        std::string text =
            result.journalPath.empty()
                ? Filled(QCoreApplication::translate("loadpanel::log", "记录文件保存失败！"))
                : Filled(QCoreApplication::translate("loadpanel::log", "记录文件保存失败！读数保留在：\n%1"),
                         result.journalPath);
        // Added below the main message only when some readings are in no file. With a journal kept
        // and 3 rows lost, the operator sees the journal's path and then the count 3.
        if (result.rowsLost > 0) {
            text += Filled(QCoreApplication::translate("loadpanel::log", "\n%1 条读数未能写入任何文件，已丢失。"),
                           std::to_string(result.rowsLost));
        }
        return text;
    }
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new status has no text.
    return {};
}

std::string JournalNoticeText(JournalNotice notice, const std::string& journalPath) {
    switch (notice) {
    case JournalNotice::None:
        return {};
    case JournalNotice::NotCreated:
        return Filled(QCoreApplication::translate(
            "loadpanel::log",
            "无法创建日志文件！读数只保存在内存中，程序意外退出或断电时将丢失。每次读数时会重试创建。"));
    case JournalNotice::WritesFailing:
        return Filled(
            QCoreApplication::translate(
                "loadpanel::log", "日志文件写入失败（磁盘已满？）！未写入的读数暂存在内存中，每次读数时会重试：\n%1"),
            journalPath);
    case JournalNotice::WritesWorkAgain:
        return Filled(QCoreApplication::translate("loadpanel::log", "日志文件恢复写入，暂存的读数已全部写入：\n%1"),
                      journalPath);
    }
    return {};
}

// Builds two lists in one pass and puts a heading before each that is not empty. Every entry
// begins with a newline, so two workbooks a and b give "\na\nb" and start on the line below the
// heading.
std::string RecoveredText(const std::vector<RecoveredJournal>& journals) {
    std::string recovered;
    std::string failed;
    for (const RecoveredJournal& journal : journals) {
        // A journal with an error goes to the failed list only; its workbooks and altered rows are
        // not mentioned.
        if (!journal.error.empty()) {
            failed += "\n" + journal.journal;
            continue;
        }
        for (const std::string& workbook : journal.workbooks) {
            recovered += "\n" + workbook;
        }
        // This note and the next one refer to the workbooks just listed, so they must be appended
        // after them and before the next journal's.
        if (journal.besideShorterWorkbook) {
            recovered += Filled(QCoreApplication::translate(
                "loadpanel::log", "\n（同名工作簿已存在且记录较少，未覆盖，另存为上面的文件）"));
        }
        if (journal.altered > 0) {
            recovered += Filled(QCoreApplication::translate(
                                    "loadpanel::log", "\n共 %1 行，其中 %2 行已损坏，未能原样恢复；原日志保留为：\n%3"),
                                std::to_string(journal.rows), std::to_string(journal.altered),
                                journal.keptAs.empty() ? journal.journal : journal.keptAs);
        }
    }
    std::string text;
    if (!recovered.empty()) {
        text = Filled(QCoreApplication::translate("loadpanel::log", "上次未保存的记录已恢复为：%1"), recovered);
    }
    if (!failed.empty()) {
        // The newline separates the two parts only when the recovered part is there.
        text += (text.empty() ? "" : "\n") +
                Filled(QCoreApplication::translate("loadpanel::log",
                                                   "以下日志暂时无法恢复（磁盘已满？），已保留，下次启动时重试：%1"),
                       failed);
    }
    return text;
}

std::string DataFileProblemText(const std::string& path, const std::string& reason) {
    // Both values go in with one two-argument arg(), the reason as %1 and the path as %2, the
    // reverse of the parameter order.
    return Filled(QCoreApplication::translate("loadpanel::log", "数据文件无法写入（%1），工作簿照常记录：\n%2")
                      .arg(QString::fromStdString(reason), QString::fromStdString(path)));
}

std::string DataFileWritesFailingText(const std::string& path) {
    return Filled(
        QCoreApplication::translate("loadpanel::log",
                                    "数据文件写入失败（磁盘已满？）！未写入的读数暂存在内存中，每次读数时会重试：\n%1"),
        path);
}

std::string DataFileWritesAgainText(const std::string& path) {
    return Filled(QCoreApplication::translate("loadpanel::log", "数据文件恢复写入，暂存的读数已全部写入：\n%1"), path);
}

std::string DataFileRowsLostText(const std::string& path) {
    return Filled(
        QCoreApplication::translate("loadpanel::log", "数据文件的最后几条读数未能写入，已丢失（工作簿中仍有）：\n%1"),
        path);
}

} // namespace loadpanel::log
