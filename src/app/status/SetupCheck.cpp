/*
 * Checks an installation step by step and prints a line for each step, so that an administrator
 * sees what would keep a cycle from working. SetupCheck::run loads the settings, reports on the
 * files, passwords, console, mail and memory protection, then tries the database, the platform's
 * login and the folders. Steps prints the results and remembers whether one failed, which gives
 * the exit code. Settings that cannot be loaded end the run at once, since the later steps need
 * them; other reported failures let the check go on. The secrets are handed to the scrubber right
 * after loading, because the messages of later failures pass through it.
 */
#include "app/status/SetupCheck.h"

#include "api/AccessToken.h"
#include "api/PlatformAddress.h"
#include "api/PlatformSession.h"
#include "api/RequestError.h"
#include "app/folder/HomeFolder.h"
#include "app/log/PersistentLog.h"
#include "app/log/SecretScrubber.h"
#include "app/settings/AgentSetup.h"
#include "app/settings/ConsoleAddress.h"
#include "app/settings/MailSettings.h"
#include "backoffice/BackofficeConnection.h"
#include "backoffice/DatabaseError.h"
#include "cycle/CycleStatementPlans.h"
#include "export/Addition.h"
#include "export/AdditionsInFlight.h"
#include "export/ArchiveFolder.h"
#include "export/PendingAdditions.h"
#include "text/Failure.h"
#include "text/SystemFiles.h"

#include <QDir>
#include <QFileInfo>

#include <sys/prctl.h>

namespace veltrano {

namespace {

// Prints the result of each step and keeps the overall verdict. Only fail sends its text through
// the scrubber; pass and note print what they are given, so their callers must not hand them a
// secret.
class Steps {
public:
    Steps(QTextStream &out, SecretScrubber &scrubber)
        : m_out(out)
        , m_scrubber(scrubber)
    {
    }
    void pass(const QString &step, const QString &detail = {})
    {
        m_out << step << ": ok" << (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')'))
              << "\n";
        // Flushed after each line, so the administrator sees how far the check has come while a
        // slow step, such as the database or the login, is still running.
        m_out.flush();
    }
    void fail(const QString &step, const QString &reason)
    {
        // One line per step: the database's messages come in several.
        QString line = m_scrubber.scrub(reason);
        // The pair of carriage return and line feed goes first, so that it becomes one space; a
        // lone line feed is handled after it.
        line.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
        m_out << step << ": " << line << "\n";
        m_out.flush();
        // Once set it stays set: later steps that pass do not clear it.
        m_failed = true;
    }
    // A line of its own under a step that passed: something for the administrator, not a failure.
    void note(const QString &line)
    {
        // Leaves m_failed alone, so a note does not change the exit code.
        m_out << line << "\n";
        m_out.flush();
    }
    bool failed() const { return m_failed; }

private:
    QTextStream &m_out;
    // A reference, not a copy: run creates Steps before the settings are loaded, and the secrets
    // and the token registered later still apply to each failure printed after that.
    SecretScrubber &m_scrubber;
    bool m_failed = false;
};

// The keys the file (which is there) lacks in the section.
QStringList missingKeys(const QString &path, const QString &section, const QStringList &keys)
{
    // Keeps the order of the keys asked for, so the list shown to the administrator has that order
    // too. run also compares the size of the result with the number of keys to find a file that
    // has none of them.
    const IniFile file(path);
    QStringList missing;
    for (const QString &key : keys) {
        if (!file.readValue(section, key))
            missing << key;
    }
    return missing;
}

// Which of the keys a cycle reads the file lacks; "arquivo ausente" when there is no file.
QString settingsFileState(const QString &path, const QString &section, const QStringList &keys)
{
    // Neither a missing file nor a missing key is an error here, because default values apply; the
    // text only tells the administrator so. An empty result means that the keys asked for are
    // there.
    if (!QFileInfo::exists(path))
        return QStringLiteral("arquivo ausente: valem os valores padrão");
    const QStringList missing = missingKeys(path, section, keys);
    return missing.isEmpty() ? QString()
                             : QStringLiteral("sem %1: vale o valor padrão").arg(missing.join(QStringLiteral(", ")));
}

// Whether a cycle can write in the folder, found without making anything: a folder that is there must let this
// user write in it; a missing one is made by the first cycle, in the nearest folder above it that is there. The
// reason when it cannot, else what the administrator may want to know (empty when the folder is there).
struct FolderState {
    std::optional<QString> problem;
    QString detail;
};

// Tries the cases in order: the folder is there, something else has its name, or it is missing and
// the nearest existing folder above it decides.
FolderState folderState(const QString &folder)
{
    const QString shown = QDir::toNativeSeparators(folder);
    const auto notWritable = [](const QString &path) -> std::optional<QString> {
        if (HomeFolder::isWritableFolder(path))
            return std::nullopt;
        // errno is saved at once, because building the message makes further calls that may change
        // it before systemErrorText needs it.
        const int error = errno;
        return QStringLiteral("não é possível gravar em %1: %2")
            .arg(QDir::toNativeSeparators(path), systemErrorText(error));
    };
    const QFileInfo info(folder);
    if (info.isDir())
        return { notWritable(folder), {} };
    // exists follows a symbolic link and is false when the target is gone, so isSymLink is asked
    // as well: a dangling link also occupies the name.
    if (info.exists() || info.isSymLink())
        return { QStringLiteral("%1 existe e não é uma pasta").arg(shown), {} };
    QString existing = info.absolutePath();
    // Climbs until something exists. With only /srv there, the folder /srv/x/log starts at /srv/x
    // and stops at /srv. The second condition ends the loop at the root, whose parent is itself.
    while (!QFileInfo::exists(existing) && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    // What the climb found may be a file, and no folder can be made below one.
    if (!QFileInfo(existing).isDir())
        return { QStringLiteral("a pasta falta e não pode ser criada: %1 não é uma pasta")
                     .arg(QDir::toNativeSeparators(existing)),
            {} };
    if (const std::optional<QString> problem = notWritable(existing))
        return { QStringLiteral("a pasta falta e não pode ser criada: ") + *problem, {} };
    return { std::nullopt, QStringLiteral("a pasta ainda não existe e será criada no primeiro ciclo") };
}

// The environment's proxy variables are named only to say that they play no part.
QString proxyDescription(const HttpOptions &http)
{
    if (http.proxy.isEmpty())
        return QStringLiteral("nenhum (chave Proxy vazia; as variáveis de ambiente http_proxy, https_proxy e "
                              "ALL_PROXY não são usadas)");
    // Exceptions are mentioned only beside a proxy, since without one there is nothing to be
    // exempt from.
    const QString exceptions
        = http.noProxy.isEmpty() ? QString() : QStringLiteral(", exceto para %1 (chave NoProxy)").arg(http.noProxy);
    return QStringLiteral("%1 (chave Proxy)%2").arg(PlatformAddress::forPeople(http.proxy), exceptions);
}

} // namespace

int SetupCheck::run(const HomeFolder &home, QTextStream &out)
{
    out << home.description() << "\n";
    SecretScrubber scrubber;
    Steps steps(out, scrubber);

    // Declared outside the try block because the rest of the function reads it; the catch returns,
    // so nothing below sees a setup that was not loaded.
    AgentSetup setup;
    try {
        setup = AgentSetup::load(home.path);
    } catch (const std::exception &e) {
        steps.fail(QStringLiteral("Configurações"), messageOf(e));
        return 1;
    }
    // Must stay ahead of the steps below: a database or platform error may repeat a password, and
    // fail can only hide what the scrubber already knows.
    scrubber.setInstallationSecrets(setup.installation);
    scrubber.setSecret(QStringLiteral("PassAut"), setup.settings.platformPassword);

    const QString settingsPath = QDir(home.path).filePath(AppSettings::fileName());
    const QString installationPath = QDir(home.path).filePath(InstallationSettings::fileName());
    try {
        // Having none of these five keys fails the step, while having some of them passes with the
        // missing ones listed. A file that holds only BaseUrl therefore passes, and its line names
        // the other four.
        const QStringList cycleKeys { QStringLiteral("BaseUrl"), QStringLiteral("EmailAut"), QStringLiteral("PassAut"),
            QStringLiteral("HostLedora"), QStringLiteral("BancoLedora") };
        const QString state = settingsFileState(settingsPath, AppSettings::sectionName(), cycleKeys);
        // A file that is there but gives a cycle nothing (another section's name, a file of another program)
        // would have the program run on defaults as if it were configured.
        if (QFileInfo::exists(settingsPath)
            && missingKeys(settingsPath, AppSettings::sectionName(), cycleKeys).size() == cycleKeys.size())
            steps.fail(QDir::toNativeSeparators(settingsPath),
                QStringLiteral("o arquivo não tem nenhuma das chaves que o ciclo lê (%1) na seção [%2]: confira o "
                               "nome da seção e o conteúdo do arquivo")
                    .arg(cycleKeys.join(QStringLiteral(", ")), AppSettings::sectionName()));
        else if (!setup.settings.platformPasswordError.isEmpty() && !setup.settings.platformPasswordInKeyring)
            steps.fail(QDir::toNativeSeparators(settingsPath), setup.settings.platformPasswordError);
        else
            steps.pass(QDir::toNativeSeparators(settingsPath), state);
        // Reached whichever way the settings file's step ended, unless reading threw; in that case
        // the catch below reports both files under one step. A missing DbPassword is shown in the
        // line and does not fail it.
        steps.pass(QDir::toNativeSeparators(installationPath),
            settingsFileState(installationPath, InstallationSettings::sectionName(), { QStringLiteral("DbPassword") }));
    } catch (const std::exception &e) {
        steps.fail(QStringLiteral("Configurações"), messageOf(e));
    }
    // Where each password came from, never its value: the administrator sees whether a credential of the
    // service, the keyring or a file was used.
    if (setup.settings.platformPasswordError.isEmpty())
        steps.pass(QStringLiteral("Senha PassAut"), setup.settings.platformPasswordSource);
    else if (setup.settings.platformPasswordInKeyring)
        steps.pass(QStringLiteral("Senha PassAut"),
            setup.settings.platformPasswordSource
                + QStringLiteral(": só a janela lê esta senha; o login com ela é conferido pela janela, e aqui só com "
                                 "a senha dada por uma credencial do systemd (LoadCredentialEncrypted=PassAut)"));
    else
        steps.fail(
            QStringLiteral("Senha PassAut"), setup.settings.platformPasswordSource + QStringLiteral(": não foi lida"));
    // These steps only tell where each password came from, and they pass whatever the source is.
    // With an empty source the line ends at ok, without parentheses.
    for (const QString &key : { QStringLiteral("DbPassword"), QStringLiteral("FallbackPassword"),
             QStringLiteral("DefaultPassword"), QStringLiteral("MailPassword") })
        steps.pass(QStringLiteral("Senha ") + key, setup.installation.passwordSources.value(key));
    steps.pass(QStringLiteral("Formas regionais"), setup.installation.regional.description());
    try {
        // Having no console is a valid choice and passes; only an address that ConsoleAddress
        // rejects with its Error fails the step.
        const std::optional<ConsoleAddress> console = ConsoleAddress::fromInstallation(setup.installation);
        steps.pass(QStringLiteral("Console do operador"),
            console ? console->url()
                    : QStringLiteral("nenhum: \"Console\" está vazio em %1").arg(InstallationSettings::fileName()));
    } catch (const ConsoleAddress::Error &e) {
        steps.fail(QStringLiteral("Console do operador"), e.message());
    }
    // Mail is optional, so a missing server passes. The settings are examined for a problem only
    // once a server is set, and no message is sent.
    const MailSettings mail = MailSettings::fromInstallation(setup.installation);
    if (!mail.configured())
        steps.pass(QStringLiteral("E-mails ao operador"),
            QStringLiteral("nenhum: \"MailServer\" não está definido em %1, e nenhum e-mail é enviado")
                .arg(InstallationSettings::fileName()));
    else if (const std::optional<QString> problem = mail.problem())
        steps.fail(QStringLiteral("E-mails ao operador"), *problem);
    else
        steps.pass(QStringLiteral("E-mails ao operador"),
            QStringLiteral("por %1 para %2 (o envio não é experimentado aqui)")
                .arg(mail.server, mail.to.join(QStringLiteral(", "))));
    // Only reads the process's flag, so it must have been cleared before this point for the step
    // to pass. Just 0 counts as protected; other values, and -1 for a failed call, are reported as
    // a failure.
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0)
        steps.pass(QStringLiteral("Cópia da memória"),
            QStringLiteral("desligada: o processo não gera core dump nem deixa outro processo ler a sua memória, "
                           "que guarda as senhas"));
    else
        steps.fail(QStringLiteral("Cópia da memória"),
            QStringLiteral("o processo pode gerar um core dump com as senhas em claro"));

    // Taken before the try block, so that success and failure carry the same label.
    const QString database = setup.database.connectionString();
    try {
        BackofficeConnection connection(setup.database);
        // Runs the selection of pending additions without a date filter, the same call as in
        // PendingWork::count, so the number shown here agrees with that count for the same data.
        const int count = selectPendingAdditions(connection, std::nullopt).size();
        // The write-back is prepared and not executed, so no addition is marked by this. If
        // preparing fails, the exception reaches the outer catch and the database step fails.
        prepareStatement(connection, additionWriteBack(AdditionKey(), QString()));
        steps.pass(QStringLiteral("Banco de dados ") + database,
            QStringLiteral("%1 aditivos pendentes; gravação do identificador preparada, não executada").arg(count));
        // This check and the next have their own catch for DatabaseError, so that a failure in one
        // is reported under its own name and the remaining database steps still run on the same
        // connection.
        try {
            const PlanReview review = reviewCycleStatementPlans(connection);
            // Warnings do not fail the step: full table reads make a cycle costly but do not stop
            // it. The text gives their number, and the notes below describe them one by one.
            steps.pass(QStringLiteral("Planos dos comandos do ciclo"),
                review.warnings.isEmpty()
                    ? QStringLiteral(
                        "%1 comandos preparados, não executados; nenhum lê inteira uma tabela de mais de %2 "
                        "linhas")
                          .arg(review.statements)
                          .arg(PlanReview::rowThreshold)
                    : QStringLiteral(
                        "%1 comandos preparados, não executados; %2 avisos abaixo: cada um custa ao "
                        "servidor do banco uma leitura da tabela inteira a cada ciclo, e some com o índice "
                        "indicado")
                          .arg(review.statements)
                          .arg(review.warnings.size()));
            for (const FullScanWarning &warning : review.warnings)
                steps.note(warning.text());
        } catch (const DatabaseError &e) {
            steps.fail(QStringLiteral("Planos dos comandos do ciclo"), e.message());
        }
        try {
            // The proof runs while the argument is being evaluated, before pass prints anything,
            // so an exception leaves only the failure line for this step.
            steps.pass(QStringLiteral("Marca de envio"), proveSendingMark(connection));
        } catch (const DatabaseError &e) {
            steps.fail(QStringLiteral("Marca de envio"), e.message());
        }
        const int marked = int(selectMarkedAdditions(connection).size());
        const QString inDoubt = QStringLiteral("%1 aditivo(s) marcado(s) em envio no banco de dados (em dúvida, ou "
                                               "sendo enviados agora); o limite, \"MaxAditivosEmDuvida\", é %2")
                                    .arg(marked)
                                    .arg(setup.installation.maxAdditionsInDoubt);
        // Reaching the limit is enough to suspend exports: with a limit of 3, two marked additions
        // give the plain text and three add the suspension. Both pass, because this is a state for
        // the operator to resolve and not an error in the setup.
        steps.pass(QStringLiteral("Aditivos em dúvida"),
            marked >= setup.installation.maxAdditionsInDoubt
                ? inDoubt + QStringLiteral(": exportação suspensa até o operador responder (veltrano --status)")
                : inDoubt);
    } catch (const std::exception &e) {
        // Also catches what the inner blocks let through. A failure in counting the marked
        // additions is thus printed under the database's label, after the line that said it was
        // ok.
        steps.fail(QStringLiteral("Banco de dados ") + database, messageOf(e));
    }

    // The error from reading the password travels with the login, so that checkMayTry can tell an
    // unreadable password from one that is merely empty.
    const PlatformLogin login { setup.settings.baseUrl, setup.settings.platformEmail, setup.settings.platformPassword,
        setup.settings.platformPasswordError };
    const QString platform = QStringLiteral("Plataforma ") + PlatformAddress::forPeople(login.baseUrl);
    steps.pass(QStringLiteral("Proxy"), proxyDescription(setup.http));
    try {
        // The proxy settings just described are the ones this session uses, so the login below
        // tests them as well.
        PlatformSession rest(setup.http);
        // A password that cannot be read here is never sent as an empty one.
        rest.loginRefusals.checkMayTry(login);
        const LoginAnswer reply = fetchAccessToken(rest, login, setup.installation.regional);
        const QString &token = reply.accessToken;
        // Registered before any result is printed, so that a later failure message cannot show the
        // token.
        scrubber.keepToken(token);
        // An answer without a token is split by its HTTP status, because the remedies differ: a
        // refusal of the credentials sends the administrator to EmailAut and PassAut, while other
        // statuses point to the platform. An answer with a token passes without a look at the
        // status.
        if (token.isEmpty() && LoginRefusals::refusesCredentials(reply.answer.statusCode))
            steps.fail(platform,
                QStringLiteral("auth/login recusou o login (HTTP %1): confira EmailAut e PassAut em %2")
                    .arg(reply.answer.statusCode)
                    .arg(QDir::toNativeSeparators(settingsPath)));
        else if (token.isEmpty())
            steps.fail(platform,
                QStringLiteral("auth/login respondeu HTTP %1 sem \"access_token\": a plataforma não está atendendo o "
                               "login (não é uma recusa da senha)")
                    .arg(reply.answer.statusCode));
        else
            steps.pass(platform, QStringLiteral("auth/login respondeu com um token"));
    } catch (const LoginRefused &e) {
        // With the password in the session's keyring this program cannot read it, so a login that
        // was not tried is expected here and passes, in line with the password's own step above.
        // Otherwise the refusal is a failure.
        if (setup.settings.platformPasswordInKeyring)
            steps.pass(platform, QStringLiteral("login não conferido: a senha PassAut está no chaveiro da sessão"));
        else
            steps.fail(platform, e.message());
    } catch (const RequestError &e) {
        steps.fail(platform, e.message());
    }

    // The paths come from the classes and functions that own these folders, apart from the home
    // folder, so a change of name there is followed here.
    const struct {
        QString name;
        QString folder;
    } folders[] = {
        { QStringLiteral("Pasta de arquivos"), archiveFolderPath(home.path) },
        { QStringLiteral("Pasta de registros de envio"), AdditionsInFlight(home.path).folder() },
        { QStringLiteral("Pasta do registro de eventos"), QDir(home.path).filePath(PersistentLog::folderName()) },
    };
    for (const auto &f : folders) {
        const QString step = f.name + QLatin1Char(' ') + QDir::toNativeSeparators(f.folder);
        const FolderState state = folderState(f.folder);
        // A missing folder that can be created passes, with that remark in parentheses; only a
        // problem fails the step.
        if (state.problem)
            steps.fail(step, *state.problem);
        else
            steps.pass(step, state.detail);
    }
    // One failed step is enough for 1, however many passed after it.
    return steps.failed() ? 1 : 0;
}

} // namespace veltrano
