/*
 * Exercises how InstallationSettings gathers its values from systemd credential files, VELTRANO_
 * environment variables and the installation file, in that order of precedence for passwords. The
 * fixture gives each test an empty folder, a key path for protected passwords and an environment
 * built by hand, which is passed to load in place of the process's own. Tests write the INI file
 * or set variables, call load or loadError, and compare fields by key through fieldOf or search
 * the error text. Tests that load more than once replace the file in between, so each result
 * depends on the content written last.
 */
#include "app/settings/InstallationSettings.h"

#include "util/TempDir.h"
#include "util/Utf8Text.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using veltrano::InstallationSettings;
using veltrano::ProtectedPassword;
using veltrano::RegionalSettings;

namespace {

using testutil::s;

// Every field by its key, so that tables can name them.
QString fieldOf(const InstallationSettings &settings, const QString &key)
{
    // The timeouts are turned into text so that one table can hold every kind of value. Cpf is the
    // key whose field has quite another name, merchantDocumentPreset.
    const std::pair<const char *, QString> fields[] = {
        { "DbUser", settings.dbUser },
        { "DbPassword", settings.dbPassword },
        { "DbCharset", settings.dbCharset },
        { "FallbackEmail", settings.fallbackEmail },
        { "FallbackPassword", settings.fallbackPassword },
        { "DefaultBaseUrl", settings.defaultBaseUrl },
        { "DefaultEmail", settings.defaultEmail },
        { "DefaultPassword", settings.defaultPassword },
        { "Cpf", settings.merchantDocumentPreset },
        { "ConnectTimeout", QString::number(settings.connectTimeoutSeconds) },
        { "RequestTimeout", QString::number(settings.requestTimeoutSeconds) },
        { "CaFile", settings.caFile },
    };
    for (const auto &[name, value] : fields)
        if (key == s(name))
            return value;
    // A mistyped key must fail the test by itself; the empty string returned after it could
    // otherwise match an expected empty value.
    ADD_FAILURE() << "no field " << key.toStdString();
    return QString();
}

class InstallationSettingsTest : public ::testing::Test {
protected:
    // Must be declared before passwords, whose initializer asks it for the path of the key file:
    // members are set up in the order of their declaration.
    testutil::TempDir dir;
    // The key file would lie in the folder under test. Neither building this object nor loading
    // without a settings file may create it, as the first test checks.
    ProtectedPassword passwords { dir.file(QStringLiteral("secret.key")) };
    // Holds no variables, so load is given neither a VELTRANO_ value nor a CREDENTIALS_DIRECTORY.
    QProcessEnvironment noVariables;

    QString installFile() const { return dir.file(QStringLiteral("Veltrano.install.ini")); }
    InstallationSettings load(const QProcessEnvironment &environment) const
    {
        return InstallationSettings::load(dir.path(), passwords, environment);
    }
    std::string loadError(const QProcessEnvironment &environment) const
    {
        // Only InvalidSettingError becomes text. The "no error" below contains none of the message
        // parts that the tests look for, so a load that wrongly succeeds is noticed.
        try {
            load(environment);
        } catch (const InstallationSettings::InvalidSettingError &error) {
            return error.what();
        }
        return "no error";
    }
};

} // namespace

TEST_F(InstallationSettingsTest, MissingFileGivesDefaultsAndIsNotCreated)
{
    const InstallationSettings settings = load(noVariables);
    // An absent file is no error. The database user, the character set and the two timeouts have
    // defaults of their own; all other keys come out empty.
    const std::pair<const char *, const char *> expected[] = {
        { "DbUser", "SYSDBA" },
        { "DbPassword", "" },
        { "DbCharset", "WIN1252" },
        { "FallbackEmail", "" },
        { "FallbackPassword", "" },
        { "DefaultBaseUrl", "" },
        { "DefaultEmail", "" },
        { "DefaultPassword", "" },
        { "Cpf", "" },
        { "ConnectTimeout", "15" },
        { "RequestTimeout", "120" },
        { "CaFile", "" },
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(fieldOf(settings, s(key)), s(value)) << key;
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "neither the installation file nor a key file is made";
}

TEST_F(InstallationSettingsTest, ReadsEveryKeyAndRevealsProtectedPasswords)
{
    // Protected with the same object that load receives, since a password protected under another
    // key is refused.
    const QString protectedDb = passwords.protect(QStringLiteral("masterkey-da-instala\u00e7\u00e3o"));
    // DbUser also stands under [Geral], where it must be ignored. Section and key names are
    // matched without regard to case, and blanks around a number are dropped, so "RequestTimeout=
    // 300 " gives 300. Two passwords are protected and one is in clear text, and both forms must
    // be accepted side by side.
    testutil::writeFileBytes(installFile(),
        "[Geral]\r\nDbUser=not this section\r\n"
        "[instalacao]\r\n"
        "dbuser = LEDORA\r\n"
        "DbPassword="
            + protectedDb.toLatin1()
            + "\r\n"
              "DbCharset=ISO8859_1\r\n"
              "FallbackEmail=cedente@example.com\r\n"
              "FallbackPassword=plain-fallback\r\n"
              "DefaultBaseUrl=https://plataforma.example/api/v1/\r\n"
              "DefaultEmail=agente@example.com\r\n"
              "DefaultPassword="
            + passwords.protect(QStringLiteral("login")).toLatin1()
            + "\r\n"
              "Cpf=123.456.789-09\r\n"
              "ConnectTimeout=5\r\n"
              "RequestTimeout= 300 \r\n"
              "CaFile=certs/ca.pem\r\n");
    const InstallationSettings settings = load(noVariables);
    // A relative CaFile is resolved against the folder given to load and not against the current
    // folder, hence the absolute path expected in the last entry.
    const std::pair<const char *, QString> expected[] = {
        { "DbUser", s("LEDORA") },
        { "DbPassword", s("masterkey-da-instala\u00e7\u00e3o") },
        { "DbCharset", s("ISO8859_1") },
        { "FallbackEmail", s("cedente@example.com") },
        { "FallbackPassword", s("plain-fallback") },
        { "DefaultBaseUrl", s("https://plataforma.example/api/v1/") },
        { "DefaultEmail", s("agente@example.com") },
        { "DefaultPassword", s("login") },
        { "Cpf", s("123.456.789-09") },
        { "ConnectTimeout", s("5") },
        { "RequestTimeout", s("300") },
        { "CaFile", QDir(dir.path()).absoluteFilePath(QStringLiteral("certs/ca.pem")) },
    };
    for (const auto &[key, value] : expected)
        EXPECT_EQ(fieldOf(settings, s(key)), value) << key;
}

TEST_F(InstallationSettingsTest, RegionalPinsTheFormsOfALocaleElseTheSystemsApply)
{
    // Without the key the system's forms apply. They differ between machines, so the expected text
    // is computed and not written out.
    EXPECT_EQ(load(noVariables).regional.description(), RegionalSettings::fromSystem().description());
    testutil::writeFileBytes(installFile(), "[Instalacao]\r\nRegional=pt_BR\r\n");
    const RegionalSettings pinned = load(noVariables).regional;
    // The description names the source of the forms as well as the forms, so it also shows that
    // the key, and not the system, decided.
    EXPECT_EQ(pinned.description(), s("pt_BR (chave \"Regional\"): decimal \",\", milhar \".\", data \"/\""));
    testutil::writeFileBytes(installFile(), "[Instalacao]\r\nRegional=en_US\r\n");
    // A second locale with another decimal sign, a point where pt_BR has a comma, rules out a
    // result that is pt_BR whatever the key says.
    EXPECT_EQ(load(noVariables).regional.decimalSeparator, QLatin1Char('.'));
}

TEST_F(InstallationSettingsTest, EnvironmentVariablesOverrideEachKey)
{
    // Sets five of the twelve keys, so variables are tried both against a value in the file and
    // where the file has none.
    testutil::writeFileBytes(installFile(),
        "[Instalacao]\r\nDbUser=FROMFILE\r\nDbPassword=file-password\r\nCpf=111\r\n"
        "ConnectTimeout=7\r\nCaFile=/etc/file-ca.pem\r\n");
    const std::pair<const char *, QString> cases[] = {
        { "DbUser", s("ENVUSER") },
        { "DbPassword", s("env-db-password") },
        { "DbCharset", s("UTF8") },
        { "FallbackEmail", s("fallback@example.com") },
        { "FallbackPassword", s("env-fallback") },
        { "DefaultBaseUrl", s("https://127.0.0.1:8443/api/v1/") },
        { "DefaultEmail", s("env@example.com") },
        { "DefaultPassword", s("env-login") },
        { "Cpf", s("") }, // set to nothing still takes the file's value's place
        { "ConnectTimeout", s("3") },
        { "RequestTimeout", s("45") },
        { "CaFile", s("/etc/env-ca.pem") },
    };
    for (const auto &[key, value] : cases) {
        SCOPED_TRACE(key);
        // Built anew in each pass with a single variable, so a value cannot come from an earlier
        // case.
        QProcessEnvironment environment;
        // True for the three password keys, whose value goes in protected. The name of the
        // variable is the prefix and the key in capitals: ConnectTimeout becomes
        // VELTRANO_CONNECTTIMEOUT.
        const bool isPassword = s(key).endsWith(QStringLiteral("Password"));
        // Passwords may come protected through the environment too.
        environment.insert(
            QStringLiteral("VELTRANO_") + s(key).toUpper(), isPassword ? passwords.protect(value) : value);
        const InstallationSettings settings = load(environment);
        // Compared with the clear text, so a password that was put in protected must have been
        // revealed on the way.
        EXPECT_EQ(fieldOf(settings, s(key)), value);
        // The other keys keep the file's values.
        if (s(key) != QStringLiteral("DbUser")) {
            EXPECT_EQ(settings.dbUser, QStringLiteral("FROMFILE"));
        } else {
            // In this pass DbUser itself is overridden, so another key from the file has to show
            // that the rest is kept.
            EXPECT_EQ(settings.merchantDocumentPreset, QStringLiteral("111"));
        }
    }
}

TEST_F(InstallationSettingsTest, ValuesTheInstallationMustCorrectAreRefused)
{
    // Well formed, but protected under a second key file, so the fixture's key cannot reveal it.
    // This is a different case from "enc1:garbage", which no key made.
    const QString foreign = ProtectedPassword(dir.file(QStringLiteral("other.key"))).protect(QStringLiteral("x"));
    struct Case {
        const char *variable;
        QString value;
        const char *messagePart;
    };
    // The values 0 and 86401 lie just outside the range of 1 to 86400 seconds on either side. The
    // messages must name the variable, as that is what the reader has to correct.
    const Case cases[] = {
        { "VELTRANO_CONNECTTIMEOUT", s("abc"), "VELTRANO_CONNECTTIMEOUT deve ser um número inteiro de segundos" },
        { "VELTRANO_CONNECTTIMEOUT", s("0"), "de 1 a 86400, e não \"0\"" },
        { "VELTRANO_REQUESTTIMEOUT", s("-5"), "VELTRANO_REQUESTTIMEOUT deve ser" },
        { "VELTRANO_REQUESTTIMEOUT", s("86401"), "VELTRANO_REQUESTTIMEOUT deve ser" },
        { "VELTRANO_DBPASSWORD", foreign, "VELTRANO_DBPASSWORD: Não foi possível ler uma senha guardada" },
        { "VELTRANO_DEFAULTPASSWORD", s("enc1:garbage"), "Digite a senha de novo e salve-a." },
        { "VELTRANO_REGIONAL", s("pt_XX_nenhum"),
            "VELTRANO_REGIONAL: \"pt_XX_nenhum\" n\u00e3o \u00e9 um local conhecido" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.variable);
        QProcessEnvironment environment;
        environment.insert(s(c.variable), c.value);
        const std::string message = loadError(environment);
        EXPECT_NE(message.find(c.messagePart), std::string::npos) << message;
    }

    // A value in the file is named by its key and file.
    testutil::writeFileBytes(installFile(), "[Instalacao]\r\nFallbackPassword=" + foreign.toLatin1() + "\r\n");
    const std::string message = loadError(noVariables);
    // The environment is empty here, so the message must point to the key in quotes and to the
    // path of the file instead of to a variable.
    EXPECT_NE(message.find("\"FallbackPassword\" em " + installFile().toStdString() + ": "), std::string::npos)
        << message;
}

TEST_F(InstallationSettingsTest, SystemdCredentialsComeBeforeTheEnvironmentAndTheFile)
{
    // A folder apart from the installation folder, so a credential can be found only through
    // CREDENTIALS_DIRECTORY.
    testutil::TempDir credentials;
    testutil::writeFileBytes(installFile(),
        "[Instalacao]\r\nDbPassword=do-arquivo\r\nFallbackPassword="
            + passwords.protect(QStringLiteral("protegida")).toLatin1() + "\r\n");
    // Each source wins once: DbPassword is given in all three places and must come from the
    // credential, DefaultPassword is only in the environment, and FallbackPassword is only in the
    // file.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("CREDENTIALS_DIRECTORY"), credentials.path());
    environment.insert(QStringLiteral("VELTRANO_DBPASSWORD"), QStringLiteral("do-ambiente"));
    environment.insert(QStringLiteral("VELTRANO_DEFAULTPASSWORD"), QStringLiteral("do-ambiente"));

    // What systemd puts in the file: the password as it was given, most often with a line feed at its end.
    const std::pair<QByteArray, QString> contents[] = {
        { "da credencial\n", s("da credencial") },
        { "da credencial\r\n", s("da credencial") },
        { "sem fim de linha", s("sem fim de linha") },
        { " brancos mantidos \n\n", s(" brancos mantidos \n") },
        { "s\xc3\xaanha\n", s("s\u00eanha") },
    };
    for (const auto &[bytes, password] : contents) {
        SCOPED_TRACE(bytes.toStdString());
        testutil::writeFileBytes(credentials.file(QStringLiteral("DbPassword")), bytes);
        const InstallationSettings settings = load(environment);
        // Exactly one line end, LF or CR LF, is taken off the credential and nothing else: "
        // brancos mantidos \n\n" keeps its blanks and one line feed.
        EXPECT_EQ(settings.dbPassword, password);
        EXPECT_EQ(settings.fallbackPassword, s("protegida"));
        EXPECT_EQ(settings.defaultPassword, s("do-ambiente"));
        // The recorded source tells where a password came from and whether it was protected,
        // without the password itself.
        EXPECT_EQ(settings.passwordSources.value(s("DbPassword")),
            s("credencial do systemd ") + credentials.file(QStringLiteral("DbPassword")));
        EXPECT_EQ(settings.passwordSources.value(s("FallbackPassword")),
            s("\"FallbackPassword\" em %1, forma protegida").arg(installFile()));
        EXPECT_EQ(settings.passwordSources.value(s("DefaultPassword")),
            s("variável de ambiente VELTRANO_DEFAULTPASSWORD, em claro"));
    }
    // With no variables, DefaultPassword has no source left, since the file does not set it.
    EXPECT_EQ(load(noVariables).passwordSources.value(s("DefaultPassword")), s("não definida"));

    // A credential that is there but cannot be used stops the program with its file's name, never its content:
    // an empty one is no password.
    testutil::writeFileBytes(credentials.file(QStringLiteral("DbPassword")), "");
    // The whole message is compared, so an empty credential must raise an error and not fall
    // through to the variable that also holds a password.
    EXPECT_EQ(loadError(environment),
        s("A credencial do systemd %1 (CREDENTIALS_DIRECTORY) não pode ser usada: está vazia (uma senha vazia nunca "
          "é usada)")
            .arg(credentials.file(QStringLiteral("DbPassword")))
            .toStdString());
    // A folder in place of a second credential. It stays unmentioned while DbPassword is faulty
    // too, because the error for DbPassword comes first.
    QDir(credentials.path()).mkdir(QStringLiteral("FallbackPassword"));
    // The byte E3 followed by a plain letter is not valid UTF-8.
    testutil::writeFileBytes(credentials.file(QStringLiteral("DbPassword")), "n\xe3o utf-8\n");
    const std::string error = loadError(environment);
    EXPECT_NE(error.find(credentials.file(QStringLiteral("DbPassword")).toStdString()), std::string::npos) << error;
    EXPECT_NE(error.find("não está em UTF-8"), std::string::npos) << error;
    // With the faulty credential gone, DbPassword has its variable to come from, and the error is
    // now about the folder named FallbackPassword.
    QFile::remove(credentials.file(QStringLiteral("DbPassword")));
    EXPECT_EQ(loadError(environment),
        s("A credencial do systemd %1 (CREDENTIALS_DIRECTORY) não pode ser usada: não é um arquivo")
            .arg(credentials.file(QStringLiteral("FallbackPassword")))
            .toStdString());
}
