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
constexpr qint64 kLargestSummary = 16 * 1024 * 1024;

} // namespace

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
    std::sort(files.begin(), files.end());
    ImportOutcome outcome;
    int done = 0;
    for (const QString& path : files) {
        QFile file(path);
        const std::string shown = path.toStdString();
        if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestSummary) {
            outcome.refused.push_back(shown + ": cannot be read" +
                                      (file.size() > kLargestSummary ? std::string(" (too large)") : std::string()));
            continue;
        }
        const QByteArray text = file.readAll();
        std::string why;
        auto result = ResultFromSummary(text.toStdString(), why);
        if (!result) {
            outcome.refused.push_back(shown + ": " + why);
            continue;
        }
        result->summaryPath = QFileInfo(path).absoluteFilePath().toStdString();
        result->summarySha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().toStdString();
        const QString data =
            path.left(path.size() - static_cast<int>(qstrlen(kSummarySuffix))) + QLatin1String(kDataSuffix);
        if (QFileInfo::exists(data)) {
            result->dataPath = QFileInfo(data).absoluteFilePath().toStdString();
            result->dataSha256 = FileSha256(data.toStdString());
        }
        result->key = !result->dataSha256.empty() ? "data:" + result->dataSha256 : "summary:" + result->summarySha256;
        if (options.ambientC && !result->ambientC) {
            result->ambientC = options.ambientC;
        }
        bool added = false;
        if (!library.AddResult(*result, added, why)) {
            error = shown + ": " + why;
            return std::nullopt;
        }
        ++(added ? outcome.added : outcome.alreadyThere);
        if (progress) {
            progress(++done, static_cast<int>(files.size()));
        }
    }
    return outcome;
}

} // namespace loadpanel::cells
