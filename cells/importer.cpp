/*
 * Reads test summaries from disk, completes them with paths, hashes and the caller's options, and
 * stores them through Library::AddResult. The single-file and the folder import share ImportOne.
 * Its Refusal tells the folder import whether a failure concerns one file, which is noted and
 * passed over, or the library, which ends the run.
 */
#include "importer.h"

#include "summary_record.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace loadpanel::cells {

namespace {

constexpr const char* kSummarySuffix = ".summary.json";
constexpr const char* kDataSuffix = ".data.csv";
// The summary is read into memory whole, so a larger file is turned away first.
constexpr qint64 kLargestSummary = 16 * 1024 * 1024;

enum class Refusal { kNone, kFile, kLibrary };

bool ImportOne(Library& library, const QString& path, const ImportOptions& options, bool& added, Refusal& refusal,
               std::string& why) {
    added = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestSummary) {
        refusal = Refusal::kFile;
        why = "cannot be read" + (file.size() > kLargestSummary ? std::string(" (too large)") : std::string());
        return false;
    }
    const QByteArray text = file.readAll();
    auto result = ResultFromSummary(text.toStdString(), why);
    if (!result) {
        refusal = Refusal::kFile;
        return false;
    }
    // Stored as an absolute path, so it still holds for a program started in another folder.
    result->summaryPath = QFileInfo(path).absoluteFilePath().toStdString();
    // Hashes the very bytes that were parsed, not a second reading of the file.
    result->summarySha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString();
    // "a/x.summary.json" gives "a/x.data.csv". For a path without the suffix the cut is
    // meaningless, and the test below then ignores it.
    const QString data =
        path.left(path.size() - static_cast<int>(qstrlen(kSummarySuffix))) + QLatin1String(kDataSuffix);
    if (path.endsWith(QLatin1String(kSummarySuffix)) && QFileInfo::exists(data)) {
        result->dataPath = QFileInfo(data).absoluteFilePath().toStdString();
        result->dataSha256 = FileSha256(data.toStdString());
    }
    // The hashes must be set before this. A data file that is absent or unreadable has an empty
    // hash, so the summary's is used; the prefix keeps the two kinds of key apart.
    result->key = !result->dataSha256.empty() ? "data:" + result->dataSha256 : "summary:" + result->summarySha256;
    // The options only fill gaps: what the summary says wins. Interrupted is the exception, as
    // either side can set it.
    if (options.ambientC && !result->ambientC) {
        result->ambientC = options.ambientC;
    }
    result->interrupted = result->interrupted || options.interrupted;
    if (result->bench.empty()) {
        result->bench = options.bench;
    }
    if (!result->moduleAddress) {
        result->moduleAddress = options.moduleAddress;
    }
    if (!library.AddResult(*result, added, why)) {
        refusal = Refusal::kLibrary;
        return false;
    }
    return true;
}

} // namespace

bool ImportSummaryFile(Library& library, const std::string& path, const ImportOptions& options, bool& added,
                       std::string& error) {
    Refusal refusal = Refusal::kNone;
    std::string why;
    if (!ImportOne(library, QString::fromStdString(path), options, added, refusal, why)) {
        error = path + ": " + why;
        return false;
    }
    return true;
}

// Hashes straight from the open file, so a long recording need not be loaded whole.
std::string FileSha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
        return {};
    }
    return hash.result().toHex().toStdString();
}

std::optional<ImportOutcome> ImportFolder(Library& library, const std::string& folder, const ImportOptions& options,
                                          const std::function<void(int done, int total)>& progress,
                                          std::string& error) {
    const QString root = QString::fromStdString(folder);
    if (!QFileInfo(root).isDir()) {
        error = folder + " is not a folder";
        return std::nullopt;
    }
    std::vector<QString> files;
    QDirIterator it(root, {QStringLiteral("*") + QLatin1String(kSummarySuffix)}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.push_back(it.next());
    }
    // The iterator promises no order. Sorted, the first of two files with the same key is the one
    // stored, and the later one counts as already there.
    std::sort(files.begin(), files.end());
    ImportOutcome outcome;
    int done = 0;
    for (const QString& path : files) {
        const std::string shown = path.toStdString();
        std::string why;
        Refusal refusal = Refusal::kNone;
        bool added = false;
        if (!ImportOne(library, path, options, added, refusal, why)) {
            // Results stored before this point stay, as AddResult commits each by itself; a
            // repeated import counts them as already there.
            if (refusal == Refusal::kLibrary) {
                error = shown + ": " + why;
                return std::nullopt;
            }
            outcome.refused.push_back(shown + ": " + why);
            continue;
        }
        ++(added ? outcome.added : outcome.alreadyThere);
        if (progress) {
            progress(++done, static_cast<int>(files.size()));
        }
    }
    return outcome;
}

} // namespace loadpanel::cells
