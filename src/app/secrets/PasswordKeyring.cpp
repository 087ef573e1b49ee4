/*
 * Builds and parses the texts that tie a settings value to a keyring entry.
 */
#include "app/secrets/PasswordKeyring.h"

#include <QDir>

namespace veltrano {

namespace {

const QString kMarkerPrefix = QStringLiteral("keyring:");

} // namespace

QString PasswordKeyring::entryFor(const QString &key, const QString &programFolder)
{
    // Cleaning makes /srv/app/ and /srv/x/../app give the same entry; symbolic links are not
    // resolved.
    return key + u'@' + QDir::cleanPath(QDir(programFolder).absolutePath());
}

QString PasswordKeyring::markerFor(const QString &entry)
{
    return kMarkerPrefix + entry;
}

std::optional<QString> PasswordKeyring::entryOf(const QString &storedValue)
{
    // The bare prefix names no entry, so it does not count as a marker.
    if (!storedValue.startsWith(kMarkerPrefix) || storedValue.size() == kMarkerPrefix.size())
        return std::nullopt;
    return storedValue.mid(kMarkerPrefix.size());
}

} // namespace veltrano
