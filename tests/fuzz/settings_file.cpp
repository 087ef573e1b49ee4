// The settings-file reader over any file, and a write into it: the key written reads back as written, and no other
// key changes.

#include "FuzzInput.h"

#include "app/settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace {

const QString kSection = QStringLiteral("Geral");
const QString kKeys[] = { QStringLiteral("BaseUrl"), QStringLiteral("PassAut"), QStringLiteral("Ativarstatus"),
    QStringLiteral("HostLedora") };

// One folder for the whole run; each input is written over the same file.
const QString &filePath()
{
    static QTemporaryDir folder;
    static const QString path = QDir(folder.path()).filePath(QStringLiteral("Veltrano.ini"));
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = fuzzinput::bytesOf(data, size);
    veltrano::IniFile::textFormOf(bytes);
    std::optional<QString> before[std::size(kKeys)];
    for (size_t i = 0; i < std::size(kKeys); ++i)
        before[i] = veltrano::IniFile::valueIn(bytes, kSection, kKeys[i]);
    veltrano::IniFile::valueIn(bytes, QStringLiteral("Instalacao"), QStringLiteral("DbPassword"));

    QFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        fuzzinput::broken("the test file could not be written");
    file.close();
    veltrano::IniFile ini(filePath());
    const QString written = QStringLiteral("enc1:AbC+/=0");
    ini.writeString(kSection, QStringLiteral("PassAut"), written);
    if (ini.readValue(kSection, QStringLiteral("PassAut")) != written)
        fuzzinput::broken("the key written does not read back as written");
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (kKeys[i] != QLatin1String("PassAut") && ini.readValue(kSection, kKeys[i]) != before[i])
            fuzzinput::broken("a write changed another key");
    }
    return 0;
}
