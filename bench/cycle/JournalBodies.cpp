/*
 * Reads a journal line by line, one JSON object each, and collects the decoded bodies of the
 * wanted resource in the order of the file.
 */
#include "JournalBodies.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace veltrano::bench {

QList<QByteArray> journalBodies(const QString &journalPath, const QString &resource)
{
    QFile file(journalPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the journal " + journalPath.toStdString());
    QList<QByteArray> bodies;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (line.trimmed().isEmpty())
            continue;
        QJsonParseError error {};
        const QJsonObject entry = QJsonDocument::fromJson(line, &error).object();
        // Checked before the resource is compared, so a damaged line throws whichever resource it
        // belonged to, instead of quietly leaving a request out of the comparison.
        if (error.error != QJsonParseError::NoError || !entry.contains(QLatin1String("resource")))
            throw std::runtime_error("the journal " + journalPath.toStdString() + " has a line that is not an entry");
        if (entry.value(QLatin1String("resource")).toString() == resource)
            bodies.append(QByteArray::fromBase64(entry.value(QLatin1String("body_base64")).toString().toLatin1()));
    }
    return bodies;
}

} // namespace veltrano::bench
