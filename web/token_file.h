#pragma once
// The server's token: 32 random bytes as hex, in a file only the user can read, made at the first start and
// renewed on request. The terminal names the file, never the token, which would land in a service's journal.

#include <QByteArray>
#include <QString>

namespace loadpanel::web {

// $XDG_STATE_HOME/loadpanel/token, or ~/.local/state/loadpanel/token.
QString DefaultTokenPath();

struct TokenFile {
    QString path;
    QByteArray token; // empty when it could not be had: `problem` says why
    QString problem;
    bool made = false; // written by this call
};

// Reads the token at `path`, or writes a new one there (and its folder, 0700) when there is none or `renew`.
// A file others may read is refused, not used.
TokenFile LoadToken(const QString& path, bool renew);

// The same in time whatever the texts are.
bool SameToken(const QByteArray& a, const QByteArray& b);

} // namespace loadpanel::web
