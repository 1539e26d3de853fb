// The menu entry's start-up: where its settings come from, when it opens the
// main window at once, and the "Ouvrir une base" dialog that asks otherwise.

#include "app/ficheouvrirbase.h"
#include "app/ficheprincipale.h"
#include "app/launcher.h"
#include "app/startup.h"
#include "data/absdatabase.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The user's and the organisation's settings folders, made for one case.
class SettingsFolders {
public:
    SettingsFolders() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/user");
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, dir.path() + "/org");
    }
    // Writes a settings file as an administrator would, by hand.
    void Write(const QString& scope, const QByteArray& text) const {
        QDir().mkpath(dir.path() + "/" + scope + "/quadrivel");
        QFile file(Path(scope));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QString Path(const QString& scope) const {
        return dir.path() + "/" + scope + "/quadrivel/quadrivel.conf";
    }
    QByteArray Read(const QString& scope) const {
        QFile file(Path(scope));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir dir;
};

// Answers every "Ouvrir une base" dialog that comes up while it lives: answer
// runs on it and may open the base; a dialog still open afterwards is
// cancelled, as a user closing it would.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::function<void(TFicheOuvrirBase&)> answer = {}) {
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            auto* dialog = qobject_cast<TFicheOuvrirBase*>(QApplication::activeModalWidget());
            if (!dialog || dialog->Activating())
                return;
            ++shown;
            if (answer)
                answer(*dialog);
            if (dialog->isVisible())
                dialog->reject();
        });
        timer.start(5);
    }
    int shown = 0;

private:
    QTimer timer;
};

// Types a database into the dialog: a file, or a server's address.
void typeDatabase(TFicheOuvrirBase& dialog, const std::string& database) {
    if (IsServerUri(database)) {
        dialog.rbServeur->setChecked(true);
        dialog.edtServeur->setText(QString::fromStdString(database));
    } else {
        dialog.rbFichier->setChecked(true);
        dialog.edtFichier->setText(QString::fromStdString(database));
    }
}

// What the main window was run with by RunStart, if it ran.
struct MainRun {
    bool ran = false;
    bool admin = false;
    std::string userCode;
    std::string database;
    bool connected = false;
    bool hasIcon = false;
};

MainRun runStart() {
    MainRun run;
    RunStart([&](TFichePrincipale& window) {
        run.ran = true;
        run.admin = window.IsAdmin();
        run.userCode = window.GetUserCode();
        run.database = window.ABSDatabase1->DatabaseFileName;
        run.connected = window.ABSDatabase1->Connected();
        ShowForm(window);
        run.hasIcon = !window.windowIcon().availableSizes().isEmpty();
    });
    return run;
}

// A database that names no existing one, on the fixture's engine.
std::string missingDatabase(const FixtureFile& fixture) {
    if (!FixtureFile::OnServer())
        return fixture.Folder().toStdString() + "/absente.db";
    QUrl url(QString::fromStdString(fixture.Path()));
    url.setPath(QStringLiteral("/quadrivel_base_absente"));
    return url.toString().toStdString();
}

const char* const kUsers = "INSERT INTO dim_utilisateur (code, libelle) VALUES ('U042', 'Durand');"
                           "INSERT INTO dim_utilisateur (code, libelle) VALUES ('U007', 'Martin');"
                           "INSERT INTO dim_niveau (code, libelle) VALUES ('CHEF9', 'Secteur Est')";

} // namespace

class TestStart : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { PrepareApplication(*qApp); }
    void settingsOfUserOverOrganisation();
    void savedChoiceHoldsNoPassword();
    void goodSettingsOpenMainWindowAtOnce();
    void refusedSettingsAskAndRemember();
    void cancelledDialogEndsWithoutWindow();
    void dialogPrefillAndRefusals();
    void programIconInEverySize();
};

void TestStart::settingsOfUserOverOrganisation() {
    {
        SettingsFolders folders;
        const StartChoice none = ReadStartChoice();
        QVERIFY(none.database.empty() && none.userCode.empty());
    }
    {
        SettingsFolders folders;
        folders.Write("org", "[General]\ndatabase=/srv/ventes.db\nuser=KOVAR\n");
        const StartChoice org = ReadStartChoice();
        QCOMPARE(org.database, std::string("/srv/ventes.db"));
        QCOMPARE(org.userCode, std::string("KOVAR"));
    }
    {
        // Each value of the user's file wins; what it lacks comes from the
        // organisation's.
        SettingsFolders folders;
        folders.Write("org", "[General]\ndatabase=/srv/ventes.db\nuser=KOVAR\n");
        folders.Write("user", "[General]\ndatabase=/home/u/ventes à jour.db\n");
        const StartChoice mixed = ReadStartChoice();
        QCOMPARE(mixed.database, std::string("/home/u/ventes à jour.db"));
        QCOMPARE(mixed.userCode, std::string("KOVAR"));
    }
    {
        SettingsFolders folders;
        folders.Write("org", "[General]\ndatabase=/srv/ventes.db\nuser=KOVAR\n");
        folders.Write("user", "[General]\nuser=U042\n");
        const StartChoice mixed = ReadStartChoice();
        QCOMPARE(mixed.database, std::string("/srv/ventes.db"));
        QCOMPARE(mixed.userCode, std::string("U042"));
    }
}

void TestStart::savedChoiceHoldsNoPassword() {
    SettingsFolders folders;
    folders.Write("org", "[General]\ndatabase=/srv/ventes.db\nuser=KOVAR\n");
    SaveStartChoice({"postgresql://mdupont:secret1@serveur.exemple.fr/quadrivel"
                     "?password=secret2&sslmode=require",
                     "U042"});
    const QByteArray saved = folders.Read("user");
    QVERIFY2(!saved.contains("secret"), saved.constData());
    const StartChoice read = ReadStartChoice();
    QCOMPARE(read.database,
             std::string("postgresql://mdupont@serveur.exemple.fr/quadrivel?sslmode=require"));
    QCOMPARE(read.userCode, std::string("U042"));
    // The organisation's file is never written.
    QCOMPARE(folders.Read("org"), QByteArray("[General]\ndatabase=/srv/ventes.db\nuser=KOVAR\n"));
}

void TestStart::goodSettingsOpenMainWindowAtOnce() {
    FixtureFile fixture(kUsers);
    struct Case {
        QByteArray user;
        bool admin;
        std::string userCode;
    };
    // The administrator, a user, the head of a level who is no user.
    for (const Case& c :
         {Case{"KOVAR", true, ""}, Case{"U042", false, "U042"}, Case{"CHEF9", false, "CHEF9"}}) {
        SettingsFolders folders;
        folders.Write("org", "[General]\ndatabase=" + QByteArray::fromStdString(fixture.Path()) +
                                 "\nuser=" + c.user + "\n");
        DialogAnswerer answerer;
        MessageRecorder recorder;
        const MainRun run = runStart();
        QCOMPARE(answerer.shown, 0);
        QVERIFY(recorder.messages.empty());
        QVERIFY(run.ran);
        QCOMPARE(run.admin, c.admin);
        QCOMPARE(run.userCode, c.userCode);
        QCOMPARE(run.database, fixture.Path());
        QVERIFY(run.connected);
        QVERIFY(run.hasIcon);
        // Settings that opened are the organisation's: nothing is copied.
        QVERIFY(!QFile::exists(folders.Path("user")));
    }
}

void TestStart::refusedSettingsAskAndRemember() {
    FixtureFile fixture(kUsers);
    QTemporaryDir junkDir;
    const std::string junk = (junkDir.path() + "/pas-une-base.db").toStdString();
    {
        QFile file(QString::fromStdString(junk));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    struct Case {
        std::string database;
        std::string user;
        QString problem; // a part of what the dialog says
    };
    std::vector<Case> cases = {
        {missingDatabase(fixture), "U042", "n'existe pas"},
        {fixture.Path(), "ZZZ",
         "Le code utilisateur « ZZZ » n'est ni un utilisateur ni un chef de secteur"},
        {fixture.Path(), "kovar", "Le code utilisateur « kovar » n'est ni"},
        {"", "U042", "Aucune base n'est encore choisie"},
    };
    if (!FixtureFile::OnServer())
        cases.push_back({junk, "U042", "n'est pas une base de données"});
    for (const Case& c : cases) {
        SettingsFolders folders;
        folders.Write("org", "[General]\ndatabase=" + QByteArray::fromStdString(c.database) +
                                 "\nuser=" + QByteArray::fromStdString(c.user) + "\n");
        QString shownProblem;
        StartChoice prefilled;
        QString secondProblem;
        DialogAnswerer answerer([&](TFicheOuvrirBase& dialog) {
            shownProblem = dialog.lblProbleme->text();
            prefilled = dialog.Choice();
            // A wrong code first: the dialog stays and says why.
            typeDatabase(dialog, fixture.Path());
            dialog.edtCode->setText("INCONNU");
            QTest::mouseClick(dialog.btnOuvrir, Qt::LeftButton);
            QVERIFY(dialog.isVisible());
            secondProblem = dialog.lblProbleme->text();
            dialog.edtCode->setText("U007");
            QTest::mouseClick(dialog.btnOuvrir, Qt::LeftButton);
        });
        const MainRun run = runStart();
        QCOMPARE(answerer.shown, 1);
        QVERIFY2(shownProblem.contains(c.problem), qPrintable(shownProblem));
        QVERIFY(!shownProblem.isEmpty());
        QCOMPARE(prefilled.database, c.database);
        QCOMPARE(prefilled.userCode, c.user);
        QVERIFY2(secondProblem.contains("« INCONNU » n'est ni un utilisateur"),
                 qPrintable(secondProblem));
        QVERIFY(run.ran);
        QVERIFY(!run.admin);
        QCOMPARE(run.userCode, std::string("U007"));
        QCOMPARE(run.database, fixture.Path());
        QVERIFY(run.connected);
        // Remembered for this user, and used at the next start.
        const StartChoice saved = ReadStartChoice();
        QCOMPARE(saved.database, WithoutPassword(fixture.Path()));
        QCOMPARE(saved.userCode, std::string("U007"));
        QVERIFY(folders.Read("org").contains(QByteArray::fromStdString(c.database)));
    }
}

void TestStart::cancelledDialogEndsWithoutWindow() {
    SettingsFolders folders;
    DialogAnswerer answerer; // cancels
    const MainRun run = runStart();
    QCOMPARE(answerer.shown, 1);
    QVERIFY(!run.ran);
    QVERIFY(!QFile::exists(folders.Path("user")));
}

void TestStart::dialogPrefillAndRefusals() {
    TFicheOuvrirBase dialog;
    int tries = 0;
    std::string answer = "Le serveur ne répond pas.";
    StartChoice tried;
    dialog.OnOpen = [&](const StartChoice& choice) {
        ++tries;
        tried = choice;
        return answer;
    };
    ShowForm(dialog);

    // A server's address with a password: the address is shown without it,
    // the password only in the masked field.
    dialog.SetChoice({"postgresql://mdupont:s%C3%A9cret@serveur.exemple.fr/quadrivel", "U042"});
    QVERIFY(dialog.rbServeur->isChecked());
    QVERIFY(!dialog.edtFichier->isEnabled());
    QCOMPARE(dialog.edtServeur->text(),
             QString("postgresql://mdupont@serveur.exemple.fr/quadrivel"));
    QCOMPARE(dialog.edtMotDePasse->text(), QString("sécret"));
    QCOMPARE(dialog.edtMotDePasse->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.edtCode->text(), QString("U042"));

    dialog.SetChoice({"/srv/ventes.db", "KOVAR"});
    QVERIFY(dialog.rbFichier->isChecked());
    QCOMPARE(dialog.edtFichier->text(), QString("/srv/ventes.db"));
    QVERIFY(!dialog.edtServeur->isEnabled());

    // Empty fields are refused in the dialog, without trying to open.
    struct Refusal {
        bool server;
        QString database;
        QString code;
        QString says;
    };
    for (const Refusal& r :
         {Refusal{false, "  ", "U042", "Choisissez le fichier de la base de données."},
          Refusal{true, "", "U042", "Indiquez l'adresse du serveur"},
          Refusal{false, "/srv/ventes.db", " ", "Saisissez votre code utilisateur."}}) {
        (r.server ? dialog.rbServeur : dialog.rbFichier)->setChecked(true);
        (r.server ? dialog.edtServeur : dialog.edtFichier)->setText(r.database);
        dialog.edtCode->setText(r.code);
        QTest::mouseClick(dialog.btnOuvrir, Qt::LeftButton);
        QVERIFY2(dialog.lblProbleme->text().startsWith(r.says),
                 qPrintable(dialog.lblProbleme->text()));
        QCOMPARE(tries, 0);
        QVERIFY(dialog.isVisible());
    }

    // A server written as host/base, with a password typed: tried as a URI
    // carrying it; a refusal is shown and the dialog stays.
    dialog.rbServeur->setChecked(true);
    dialog.edtServeur->setText(" serveur.exemple.fr/quadrivel?sslmode=require ");
    dialog.edtMotDePasse->setText("a&b=c");
    dialog.edtCode->setText(" U042 ");
    QTest::mouseClick(dialog.btnOuvrir, Qt::LeftButton);
    QCOMPARE(tries, 1);
    QCOMPARE(tried.database, std::string("postgresql://serveur.exemple.fr/"
                                         "quadrivel?sslmode=require&password=a%26b%3Dc"));
    QCOMPARE(tried.userCode, std::string("U042"));
    QCOMPARE(dialog.lblProbleme->text(), QString("Le serveur ne répond pas."));
    QVERIFY(dialog.isVisible());
    QCOMPARE(WithoutPassword(tried.database),
             std::string("postgresql://serveur.exemple.fr/quadrivel?sslmode=require"));

    // Opened: the dialog closes as accepted.
    answer.clear();
    QTest::mouseClick(dialog.btnOuvrir, Qt::LeftButton);
    QCOMPARE(tries, 2);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestStart::programIconInEverySize() {
    const QIcon icon = ProgramIcon();
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QVERIFY(icon.availableSizes().contains(QSize(size, size)));
        const QImage image = icon.pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        // Drawn, not blank: the plate's corner is transparent, its centre not.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) > 200);
    }
    QCOMPARE(QApplication::windowIcon().cacheKey() == 0, false);
}

QTEST_MAIN(TestStart)
#include "test_start.moc"
