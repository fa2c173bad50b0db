#pragma once
// Writing an exported picture: into a new file beside the target (created by us, never through a link), synced,
// then renamed over the name the operator chose, so a crash leaves the old file or the new one, never half.

#include <QByteArray>
#include <QString>

namespace loadpanel::chart {

// Empty on success, else the reason.
QString WriteExport(const QString& path, const QByteArray& bytes);

// `path` with `.extension` appended unless it already ends so (in any case): "run" and "run.txt" become
// "run.png" and "run.txt.png" for a PNG, "run.PNG" stays.
QString WithExtension(const QString& path, const QString& extension);

// The name an export suggests, in `folder` (the home folder when empty): the log's name and the view,
// "cell_A_time.png"; characters a file name cannot hold become '_'; without a log name just the view.
QString SuggestedExportPath(const QString& folder, const QString& logName, const QString& view,
                            const QString& extension);

// Qt's SVG writer puts a line that touches a break (a NaN point) in as a polyline with "nan" in its points;
// such a line draws nothing, so it is left out and the file stays valid.
QByteArray WithoutBreakLines(const QByteArray& svg);

} // namespace loadpanel::chart
