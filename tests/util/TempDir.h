#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testutil {

// A fresh folder that is removed when the test ends; fails the test when it cannot be made.
class TempDir {
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

QByteArray readFileBytes(const QString &path);
void writeFileBytes(const QString &path, const QByteArray &bytes);

} // namespace testutil
