/*
 * Lays what a systemd credential, an environment variable or the installation file supplies over
 * the defaults already in the settings struct. load() builds one InstallationSource and hands it
 * each key with the field to fill; a field whose key is absent stays as it was. Plain text goes in
 * unchecked, while numbers, the locale and protected passwords are checked, and a bad one ends the
 * load with InvalidSettingError. The source refers to the credentials inside the struct being
 * filled, so these must be set before the first password is read. Relative file paths are resolved
 * last.
 */
#include "app/settings/InstallationSettings.h"

#include "app/settings/IniFile.h"

#include <QDir>
#include <QRegularExpression>

namespace veltrano {

namespace {

// Reads one key, the environment first.
class InstallationSource {
public:
    InstallationSource(
        const QString &filePath, const QProcessEnvironment &environment, const ServiceCredentials &credentials)
        : m_file(filePath)
        , m_environment(environment)
        , m_credentials(credentials)
    {
    }

    QString environmentName(const QString &key) const { return QStringLiteral("VELTRANO_") + key.toUpper(); }

    struct Value {
        QString text;
        QString origin; // where the value came from, for messages
    };

    // Decides the precedence for the keys read here: a variable that is set hides the file, which
    // is then not consulted. IniFile holds just the path, so nothing is cached between keys, and
    // its ReadError passes through load() untranslated.
    std::optional<Value> read(const QString &key) const
    {
        const QString variable = environmentName(key);
        // Asks contains() because value() gives an empty text both for an unset variable and for
        // one set to nothing, and the latter must still override the file.
        if (m_environment.contains(variable))
            return Value { m_environment.value(variable), QStringLiteral("A variável de ambiente ") + variable };
        if (const auto value = m_file.readValue(InstallationSettings::sectionName(), key))
            return Value { *value, u'"' + key + QStringLiteral("\" em ") + m_file.path() };
        return std::nullopt;
    }

    // A key that is present but empty still replaces the default: VELTRANO_DBCHARSET set to
    // nothing leaves dbCharset empty, not "WIN1252".
    void readText(const QString &key, QString &target) const
    {
        if (const auto value = read(key))
            target = value->text;
    }

    // The credential first, then the environment and the file; sources learns which one it was.
    void readPassword(
        const QString &key, const ProtectedPassword &passwords, QString &target, QMap<QString, QString> &sources) const
    {
        // A credential is taken as it is, without reveal(), and ends the search. One that fails to
        // read stops the load instead of falling back to the environment or the file, which could
        // hold a different password.
        try {
            if (const auto credential = m_credentials.read(key)) {
                target = *credential;
                sources[key] = m_credentials.sourceDescription(key);
                return;
            }
        } catch (const ServiceCredentials::CredentialError &error) {
            throw InstallationSettings::InvalidSettingError(error.message());
        }
        const auto value = read(key);
        if (!value) {
            // No password is not an error here: target keeps its empty default and the source is
            // recorded as undefined.
            sources[key] = QStringLiteral("não definida");
            return;
        }
        sources[key] = passwordSource(key, *value);
        try {
            // Plain and protected values both go through reveal(). Its error does not know the
            // key, so the origin is put in front to show which setting to correct.
            target = passwords.reveal(value->text);
        } catch (const ProtectedPassword::RevealError &error) {
            throw InstallationSettings::InvalidSettingError(value->origin + QStringLiteral(": ") + error.message());
        }
    }

    void readRegional(const QString &key, RegionalSettings &target) const
    {
        const auto value = read(key);
        if (!value)
            return;
        const std::optional<RegionalSettings> regional = RegionalSettings::forName(value->text);
        // The two texts are given to one arg() call, which replaces both at once; a "%1" inside
        // the value is therefore shown as typed.
        if (!regional)
            throw InstallationSettings::InvalidSettingError(
                QStringLiteral("%1: \"%2\" não é um local conhecido; use um nome como pt_BR ou en_US")
                    .arg(value->origin, value->text));
        target = *regional;
    }

    void readSeconds(const QString &key, int &target) const
    {
        // readWholeNumber() works on qint64, so the int goes through a copy that starts with the
        // current default; with the key absent that default comes back unchanged. The maximum,
        // 86400, fits an int.
        qint64 seconds = target;
        readWholeNumber(key, 1, InstallationSettings::maxTimeoutSeconds, QStringLiteral("segundos"), seconds);
        target = int(seconds);
    }

    // A whole number from minimum to maximum; unit names what it counts, for the message.
    void readWholeNumber(const QString &key, qint64 minimum, qint64 maximum, const QString &unit, qint64 &target) const
    {
        const auto value = read(key);
        if (!value)
            return;
        bool isNumber = false;
        const qint64 number = value->text.toLongLong(&isNumber);
        // isNumber is false for an empty text, for trailing letters and for a number beyond
        // qint64, so a key that is present but empty is refused and does not mean the default. For
        // "ConnectTimeout", "0" parses but falls below the minimum of 1 and is refused too.
        if (!isNumber || number < minimum || number > maximum)
            throw InstallationSettings::InvalidSettingError(
                QStringLiteral("%1 deve ser um número inteiro de %2, de %3 a %4, e não \"%5\"")
                    .arg(value->origin, unit)
                    .arg(minimum)
                    .arg(maximum)
                    .arg(value->text));
        target = number;
    }

private:
    // Describes a password's origin and form without including its text. It has to test the
    // environment before the file, as read() does, or it would name the wrong source.
    QString passwordSource(const QString &key, const Value &value) const
    {
        const QString form = ProtectedPassword::isProtected(value.text) ? QStringLiteral("forma protegida")
                                                                        : QStringLiteral("em claro");
        const QString variable = environmentName(key);
        if (m_environment.contains(variable))
            return QStringLiteral("variável de ambiente %1, %2").arg(variable, form);
        return QStringLiteral("\"%1\" em %2, %3").arg(key, QDir::toNativeSeparators(m_file.path()), form);
    }

    IniFile m_file;
    // References, not copies: both objects must outlive this source. In load() they are the
    // caller's environment and the credentials member of the settings being filled.
    const QProcessEnvironment &m_environment;
    const ServiceCredentials &m_credentials;
};

} // namespace

InstallationSettings InstallationSettings::load(
    const QString &programFolder, const ProtectedPassword &passwords, const QProcessEnvironment &environment)
{
    const QDir folder(programFolder);
    InstallationSettings settings;
    settings.credentials = ServiceCredentials::fromEnvironment(environment);
    const InstallationSource source(folder.absoluteFilePath(fileName()), environment, settings.credentials);
    source.readText(QStringLiteral("DbUser"), settings.dbUser);
    source.readPassword(QStringLiteral("DbPassword"), passwords, settings.dbPassword, settings.passwordSources);
    source.readText(QStringLiteral("DbCharset"), settings.dbCharset);
    source.readText(QStringLiteral("FallbackEmail"), settings.fallbackEmail);
    source.readPassword(
        QStringLiteral("FallbackPassword"), passwords, settings.fallbackPassword, settings.passwordSources);
    source.readText(QStringLiteral("DefaultBaseUrl"), settings.defaultBaseUrl);
    source.readText(QStringLiteral("DefaultEmail"), settings.defaultEmail);
    source.readPassword(
        QStringLiteral("DefaultPassword"), passwords, settings.defaultPassword, settings.passwordSources);
    source.readText(QStringLiteral("Cpf"), settings.merchantDocumentPreset);
    source.readSeconds(QStringLiteral("ConnectTimeout"), settings.connectTimeoutSeconds);
    source.readSeconds(QStringLiteral("RequestTimeout"), settings.requestTimeoutSeconds);
    source.readText(QStringLiteral("CaFile"), settings.caFile);
    source.readText(QStringLiteral("MetricsFile"), settings.metricsFile);
    // Starts at 0 so that an absent key leaves plain HTTP off; "1" turns it on, and "2" or an
    // empty value throws.
    qint64 plainHttp = 0;
    source.readWholeNumber(QStringLiteral("PermitirHttp"), 0, 1, QStringLiteral("0 ou 1"), plainHttp);
    settings.plainHttpPermitted = plainHttp == 1;
    source.readText(QStringLiteral("Proxy"), settings.proxy);
    source.readText(QStringLiteral("NoProxy"), settings.noProxy);
    source.readWholeNumber(
        QStringLiteral("LogMaxBytes"), 1, maxLogBytes, QStringLiteral("bytes"), settings.logMaxBytes);
    // The int limits take the same detour through qint64 as the time-outs; logMaxBytes is already
    // a qint64 and is filled directly.
    qint64 generations = settings.logGenerations;
    source.readWholeNumber(
        QStringLiteral("LogGenerations"), 0, maxLogGenerations, QStringLiteral("arquivos"), generations);
    settings.logGenerations = int(generations);
    qint64 maxInDoubt = settings.maxAdditionsInDoubt;
    source.readWholeNumber(
        QStringLiteral("MaxAditivosEmDuvida"), 1, maxAdditionsInDoubtLimit, QStringLiteral("aditivos"), maxInDoubt);
    settings.maxAdditionsInDoubt = int(maxInDoubt);
    source.readRegional(QStringLiteral("Regional"), settings.regional);
    source.readText(QStringLiteral("Console"), settings.consoleAddress);
    // IniFile drops blanks around values, but an environment variable arrives with them. A value
    // of blanks alone becomes empty, which turns the console off, whereas an absent key keeps the
    // default address.
    settings.consoleAddress = settings.consoleAddress.trimmed();
    source.readText(QStringLiteral("ConsoleCertFile"), settings.consoleCertFile);
    source.readText(QStringLiteral("ConsoleKeyFile"), settings.consoleKeyFile);
    source.readText(QStringLiteral("MailServer"), settings.mailServer);
    // Trimming matters for more than the address itself: MailSettings::configured() tests for an
    // empty server, so one made of blanks would count as configured.
    settings.mailServer = settings.mailServer.trimmed();
    source.readText(QStringLiteral("MailFrom"), settings.mailFrom);
    settings.mailFrom = settings.mailFrom.trimmed();
    QString mailTo;
    source.readText(QStringLiteral("MailTo"), mailTo);
    for (const QString &address : mailTo.split(QRegularExpression(QStringLiteral("[,;]")), Qt::SkipEmptyParts)) {
        if (!address.trimmed().isEmpty())
            settings.mailTo << address.trimmed();
    }
    source.readText(QStringLiteral("MailUser"), settings.mailUser);
    source.readPassword(QStringLiteral("MailPassword"), passwords, settings.mailPassword, settings.passwordSources);
    // Must follow the reads of these four keys. An absolute path keeps its place and a relative
    // one is joined to the program's folder: with /opt/app, "tls/../ca.pem" becomes
    // /opt/app/ca.pem.
    for (QString *path :
        { &settings.caFile, &settings.metricsFile, &settings.consoleCertFile, &settings.consoleKeyFile }) {
        // An empty path means the feature is not set; resolving it would yield the program's
        // folder and make it look set.
        if (!path->isEmpty())
            *path = QDir::cleanPath(folder.absoluteFilePath(*path));
    }
    return settings;
}

} // namespace veltrano
