/*
 * Gives tests a temporary folder and whole-file reads and writes that report a failed open to
 * GoogleTest.
 */
#include "util/TempDir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace testutil {

TempDir::TempDir()
{
    EXPECT_TRUE(m_dir.isValid()) << "cannot create a temporary folder: " << m_dir.errorString().toStdString();
}

QByteArray readFileBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << "cannot read " << path.toStdString();
    return f.readAll();
}

void writeFileBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // ASSERT_TRUE returns from this function on failure, so the write below is not tried.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << "cannot write " << path.toStdString();
    f.write(bytes);
}

} // namespace testutil
