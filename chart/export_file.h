#pragma once
// Writing an exported picture: into a new file beside the target (created by us, never through a link), synced,
// then renamed over the name the operator chose, so a crash leaves the old file or the new one, never half.

#include <QByteArray>
#include <QString>

namespace loadpanel::chart {

// Empty on success, else the reason.
QString WriteExport(const QString& path, const QByteArray& bytes);

// Qt's SVG writer puts a line that touches a break (a NaN point) in as a polyline with "nan" in its points;
// such a line draws nothing, so it is left out and the file stays valid.
QByteArray WithoutBreakLines(const QByteArray& svg);

} // namespace loadpanel::chart
