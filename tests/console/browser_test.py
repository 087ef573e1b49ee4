#!/usr/bin/python3
"""The operator's console in a real browser: Debian's chromium, headless, driven through chromium-driver.

Runs the built program with --headless on a demo database against the stand-in platform, whose first
"titles/add" is taken and its answer lost, so that the first cycle leaves an addition in doubt. Then, as an
operator would: a wrong password, a login, a form without its token, the answer "on the platform" with the
platform's identifier (the next cycle writes it back: checked in the database row), a manual job, and every page
at 1280x800 and at 800 px wide. Screenshots go to <build>/console-screenshots.

usage: browser_test.py BUILD_DIR
"""

import http.client
import json
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

BUILD = os.path.abspath(sys.argv[1])
PROGRAM = os.path.join(BUILD, "src/program/veltrano")
SIM = os.path.join(BUILD, "tools/platform-sim/veltrano-platform-sim")
DEMODB = os.path.join(BUILD, "db/veltrano-demodb")
SHOTS = os.path.join(BUILD, "console-screenshots")
EMAIL, PASSWORD = "agent@example.com", "s3cret pass"
OPERATOR, OPERATOR_PASSWORD = "ana.souza", "senha do console 1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.5)
    raise AssertionError("timed out waiting for " + what)


def check(condition, text):
    if not condition:
        raise AssertionError(text)


class World:
    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="veltrano-console-")
        self.database = os.path.join(self.home, "ledora.fdb")
        subprocess.run([DEMODB, "create", self.database], check=True, stdout=subprocess.DEVNULL)
        self.journal = os.path.join(self.home, "journal.jsonl")
        faults = os.path.join(self.home, "faults.json")
        with open(faults, "w") as f:
            json.dump({"rules": [{"resource": "titles/add", "nth": 1, "after_processing": True, "drop": True}]}, f)
        self.sim = subprocess.Popen([SIM, "--port", "0", "--login", EMAIL + ":" + PASSWORD, "--journal",
                                     self.journal, "--faults", faults, "--parent-pid", str(os.getpid())],
                                    stdout=subprocess.PIPE, text=True)
        line = self.sim.stdout.readline()
        platform_port = int(re.search(r"listening on (\d+)", line).group(1))
        self.port = free_port()
        self.url = "http://127.0.0.1:%d" % self.port
        with open(os.path.join(self.home, "Veltrano.ini"), "w", newline="") as f:
            f.write("[Geral]\r\nBaseUrl=http://127.0.0.1:%d/api/v1/\r\nEmailAut=%s\r\nPassAut=%s\r\n"
                    "HostLedora=\r\nBancoLedora=%s\r\n" % (platform_port, EMAIL, PASSWORD, self.database))
        self.install("Console=127.0.0.1:%d\r\n" % self.port)
        self.agent = None

    def install(self, console_lines):
        with open(os.path.join(self.home, "Veltrano.install.ini"), "w", newline="") as f:
            f.write("[Instalacao]\r\nConnectTimeout=3\r\nRequestTimeout=5\r\nCpf=12345678000199\r\n" + console_lines)

    def program(self, *arguments, stdin=None):
        return subprocess.run([PROGRAM, "--home", self.home] + list(arguments), input=stdin, text=True,
                              capture_output=True, timeout=120)

    def start_agent(self):
        self.agent_log = open(os.path.join(self.home, "agent.out"), "w")
        self.agent = subprocess.Popen([PROGRAM, "--headless", "--home", self.home], stdout=self.agent_log,
                                      stderr=subprocess.STDOUT)

        def listening():
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return True
            except OSError:
                return False
        wait_for("the console to listen", listening, 60)

    def stop_agent(self):
        if self.agent and self.agent.poll() is None:
            self.agent.send_signal(signal.SIGTERM)
            self.agent.wait(timeout=120)
        check(self.agent.returncode == 0, "the agent ended with %s" % self.agent.returncode)

    def platform_identifier_of_lost_answer(self):
        with open(self.journal) as f:
            for line in f:
                entry = json.loads(line)
                if entry.get("resource") == "titles/add" and entry.get("outcome") == "dropped":
                    return json.loads(entry["platform_answer"])["UUID"]
        return None

    def row(self, key):
        bordero, addition, merchant, area = key.split("/")
        sql = ("set heading off;\nselect atualizado_web, uuid from aditivos where cod_bordero = %s and aditivo = %s "
               "and codigo_cedente = %s and area = %s;\n" % (bordero, addition, merchant, area))
        out = subprocess.run(["isql-fb", "-user", "SYSDBA", "-q", self.database], input=sql, text=True,
                             capture_output=True, timeout=60, check=True).stdout
        return out.split()

    def close(self):
        if self.agent and self.agent.poll() is None:
            self.agent.kill()
        self.sim.kill()
        shutil.rmtree(self.home, ignore_errors=True)


def check_limits(world):
    """A body or a header block past the console's limits is refused before any page runs."""
    connection = http.client.HTTPConnection("127.0.0.1", world.port, timeout=30)
    connection.request("POST", "/entrar", body=b"a=" + b"x" * (100 * 1024),
                       headers={"Content-Type": "application/x-www-form-urlencoded"})
    answer = connection.getresponse()
    answer.read()
    check(answer.status == 413, "a 100 KiB body got %d" % answer.status)
    connection.close()
    connection = http.client.HTTPConnection("127.0.0.1", world.port, timeout=30)
    connection.putrequest("GET", "/entrar")
    for i in range(150):
        connection.putheader("X-Extra-%d" % i, "1")
    connection.endheaders()
    answer = connection.getresponse()
    answer.read()
    check(answer.status == 431, "150 headers got %d" % answer.status)
    connection.close()


def check_https(world):
    """Off loopback only with a certificate, and then HTTPS only, with a Secure cookie."""
    world.install("Console=0.0.0.0:%d\r\n" % world.port)
    refused = world.program("--check")
    check("só é servido por HTTPS" in refused.stdout, "--check took a console off loopback without TLS: "
          + refused.stdout)
    cert, key = os.path.join(world.home, "console.pem"), os.path.join(world.home, "console.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    world.install("Console=0.0.0.0:%d\r\nConsoleCertFile=console.pem\r\nConsoleKeyFile=console.key\r\n"
                  % world.port)
    world.start_agent()
    context = ssl.create_default_context(cafile=cert)
    connection = http.client.HTTPSConnection("127.0.0.1", world.port, context=context, timeout=30)
    connection.request("GET", "/entrar")
    answer = connection.getresponse()
    answer.read()
    cookie = answer.getheader("Set-Cookie") or ""
    check(answer.status == 200 and "Secure" in cookie and "HttpOnly" in cookie,
          "HTTPS: %d, cookie %s" % (answer.status, cookie))
    connection.close()
    plain = http.client.HTTPConnection("127.0.0.1", world.port, timeout=10)
    try:
        plain.request("GET", "/entrar")
        status = plain.getresponse().status
    except (OSError, http.client.HTTPException):
        status = None
    check(status is None, "plain HTTP was answered on the HTTPS console: %s" % status)
    world.stop_agent()


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--window-size=1280,800"]:
        options.add_argument(argument)
    options.add_argument("--user-data-dir=" + tempfile.mkdtemp(prefix="veltrano-chromium-"))
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox does not run as root
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def shoot(driver, name):
    os.makedirs(SHOTS, exist_ok=True)
    for width, height in ((1280, 800), (800, 1000)):
        driver.set_window_size(width, height)
        driver.save_screenshot(os.path.join(SHOTS, "%s-%d.png" % (name, width)))
        # Nothing of the page may stand out past the window at either width.
        overflow = driver.execute_script(
            "return document.documentElement.scrollWidth - document.documentElement.clientWidth;")
        check(overflow <= 0, "%s is %d px wider than a %d px window" % (name, overflow, width))
    driver.set_window_size(1280, 800)


def text(driver):
    return driver.find_element(By.TAG_NAME, "body").text


def says(driver, words, seconds=15):
    """Whether the page shows the words within the time (a click returns before the next page is there)."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if words in text(driver):
                return True
        except Exception:  # the page is being replaced
            pass
        time.sleep(0.2)
    return False


def main():
    world = World()
    driver = None
    try:
        # No account: the console says how to make one, and nothing else.
        world.start_agent()
        check_limits(world)
        driver = browser()
        driver.get(world.url + "/")
        check("--console-user" in text(driver), "the page without accounts does not say how to make one")
        check(not driver.find_elements(By.ID, "senha"), "the page without accounts asks for a password")
        shoot(driver, "sem-conta")

        made = world.program("--console-user", OPERATOR, stdin=OPERATOR_PASSWORD + "\n")
        check(made.returncode == 0, "--console-user failed: " + made.stderr)
        check(OPERATOR_PASSWORD not in made.stderr, "--console-user showed the password")
        other = world.program("--console-user", "visitante", stdin="outra senha 1\n")
        check(other.returncode == 0, "--console-user visitante failed: " + other.stderr)
        removed = world.program("--console-user", "visitante", "--remove")
        again = world.program("--console-user", "visitante", "--remove")
        check(removed.returncode == 0 and again.returncode == 1, "--remove: %d, then %d: %s"
              % (removed.returncode, again.returncode, again.stderr))
        mode = os.stat(os.path.join(world.home, "console", "contas")).st_mode & 0o777
        check(mode == 0o600, "the accounts file has mode %o" % mode)

        # A wrong password, then the right one.
        driver.get(world.url + "/")
        check(driver.current_url.endswith("/entrar"), "no redirect to the login: " + driver.current_url)
        driver.find_element(By.ID, "nome").send_keys(OPERATOR)
        driver.find_element(By.ID, "senha").send_keys("senha errada")
        driver.find_element(By.ID, "entrar").click()
        check(says(driver, "Nome ou senha errados"), "a wrong password was not refused: " + text(driver))
        shoot(driver, "entrar-senha-errada")
        driver.find_element(By.ID, "nome").send_keys(OPERATOR)
        driver.find_element(By.ID, "senha").send_keys(OPERATOR_PASSWORD)
        driver.find_element(By.ID, "entrar").click()
        check(says(driver, "Pendências no banco de dados"), "the login did not lead to the state page")
        cookie = driver.get_cookie("veltrano_sessao")
        check(cookie and cookie["httpOnly"] and cookie.get("sameSite") == "Strict",
              "the session cookie is not HttpOnly and SameSite=Strict: %s" % cookie)
        shoot(driver, "estado")

        # A form without its token is refused, and changes nothing.
        driver.execute_script(
            "document.querySelector('form[action=\"/automatico\"] input[name=token]').remove();")
        driver.find_element(By.CSS_SELECTOR, "form[action='/automatico'] button").click()
        check(says(driver, "Formulário recusado"), "a form without its token was taken")
        driver.get(world.url + "/")
        check(driver.find_element(By.ID, "automatico").text == "ligado", "a refused form changed the switch")

        # The first cycle leaves an addition in doubt: answer it with the platform's identifier.
        def doubt():
            driver.get(world.url + "/duvidas")
            return driver.find_elements(By.CSS_SELECTOR, "section.duvida")
        section = wait_for("an addition in doubt", doubt, 90)[0]
        key = section.get_attribute("id")[len("aditivo-"):].replace("-", "/")
        check("Documento enviado" in section.text, "the document that was sent is not shown")
        shoot(driver, "duvidas")
        # "Send again" asks first, and says what it does; going back changes nothing.
        section.find_element(By.XPATH, ".//button[contains(., 'enviar de novo')]").click()
        check(says(driver, "O próximo ciclo envia o documento outra vez"), "no confirmation before sending again")
        shoot(driver, "duvidas-confirmar")
        driver.find_element(By.LINK_TEXT, "Não, voltar").click()
        section = wait_for("the addition still in doubt", doubt, 30)[0]
        check(section.find_element(By.CSS_SELECTOR, ".estado").text == "em dúvida", "going back changed the record")
        identifier = world.platform_identifier_of_lost_answer()
        check(identifier, "the platform's journal has no lost answer")
        section.find_element(By.NAME, "uuid").send_keys(identifier.upper())
        section.find_element(By.XPATH, ".//button[contains(., 'Já está na plataforma')]").click()
        check(says(driver, "marcado como recebido pela plataforma com o UUID " + identifier),
              "the answer was not taken: " + text(driver))
        check(driver.find_element(By.CSS_SELECTOR, "section.duvida .estado").text == "na plataforma",
              "the record is not 'na plataforma'")

        # The next cycle writes it back and the doubt is gone.
        wait_for("the next cycle to write the addition back", lambda: not doubt(), 90)

        driver.get(world.url + "/trabalhos")
        shoot(driver, "trabalhos")

        # A manual job: the switch off, then the operations list.
        driver.get(world.url + "/")
        driver.find_element(By.CSS_SELECTOR, "form[action='/automatico'] button").click()
        check(says(driver, "Ligar"), "the switch did not turn off")
        check(driver.find_element(By.ID, "automatico").text == "desligado", "the switch did not turn off")
        def idle():
            driver.get(world.url + "/trabalhos")
            return driver.find_element(By.ID, "emAndamento").text == "nenhum processo"
        wait_for("the engine to be idle", idle, 60)
        driver.find_element(By.XPATH, "//button[.='Operações']").click()
        check(says(driver, "Operações iniciado"), "the operations job did not start: " + text(driver))

        def operations_shown():
            driver.get(world.url + "/trabalhos")
            shown = driver.find_elements(By.ID, "json")
            return shown and shown[0].text.lstrip().startswith("[") and identifier in shown[0].text
        wait_for("the list of operations", operations_shown, 60)
        shoot(driver, "trabalhos-operacoes")

        # --check on demand: its lines, the console's address and the mails among them.
        driver.get(world.url + "/")
        driver.find_element(By.XPATH, "//button[.='Verificar agora']").click()
        check(says(driver, "Verificação:", 120), "no --check on the state page")
        check("Console do operador: ok" in text(driver) and "E-mails ao operador: ok" in text(driver)
              and "nenhum e-mail é enviado" in text(driver), "--check does not name the console and the mails: "
              + text(driver))

        # A manual cycle (an automatic one waits a while after a doubt): it exports what is pending.
        wait_for("the engine to be idle", idle, 60)
        driver.find_element(By.XPATH, "//button[.='Atualizar Aditivos']").click()
        check(says(driver, "Atualizar Aditivos iniciado"), "the manual cycle did not start: " + text(driver))
        wait_for("the manual cycle to end", idle, 120)
        check("Total de Aditivos Novos:" in driver.find_element(By.ID, "servicos").text,
              "the manual cycle's service log is not on the page")

        # What was sent: the archive files of the cycles, searchable.
        driver.get(world.url + "/enviados")
        rows = driver.find_elements(By.CSS_SELECTOR, "#enviados tr")[1:]
        check(rows, "no archive file on the page of what was sent")
        first = rows[0].find_elements(By.TAG_NAME, "td")[1].text
        number = re.match(r"Aditivo-(\d+)-", first).group(1)
        shoot(driver, "enviados")
        driver.get(world.url + "/enviados?q=Aditivo-" + number + "-")
        found = [r.find_elements(By.TAG_NAME, "td")[1].text for r in driver.find_elements(By.CSS_SELECTOR, "#enviados tr")[1:]]
        check(found and all(name.startswith("Aditivo-" + number + "-") for name in found), "search by addition: %s" % found)
        driver.get(world.url + "/enviados?q=nada-assim")
        check(len(driver.find_elements(By.CSS_SELECTOR, "#enviados tr")) == 1, "a search for nothing found files")

        driver.get(world.url + "/registros")
        shoot(driver, "registros")
        driver.get(world.url + "/registros")
        check("Console: o operador %s (127.0.0.1) entrou no console" % OPERATOR in text(driver),
              "the operator's login is not in the persistent log")
        check("respondeu que o aditivo %s já está na plataforma" % key in text(driver),
              "the operator's answer is not in the persistent log")

        # A removed account's session ends at its next request (another account stays: the login is asked for).
        check(world.program("--console-user", "outra.pessoa", stdin="senha da outra 1\n").returncode == 0,
              "--console-user outra.pessoa failed")
        check(world.program("--console-user", OPERATOR, "--remove").returncode == 0, "--remove failed")
        driver.get(world.url + "/")
        check(driver.current_url.endswith("/entrar"), "a removed account kept its session: " + driver.current_url)

        driver.quit()
        driver = None
        world.stop_agent()
        row = world.row(key)
        check(row == ["S", identifier], "the database row of %s is %s" % (key, row))
        check_https(world)
        print("console in the browser: every step passed; screenshots in " + SHOTS)
    finally:
        if driver:
            driver.quit()
        world.close()


if __name__ == "__main__":
    main()
