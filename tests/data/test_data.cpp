// The engine layer on real files, the quoting of text values, the indicator
// record and the summing statement.

#include "data/absdatabase.h"
#include "data/account.h"
#include "data/accountsql.h"
#include "data/schema.h"
#include "testsupport.h"
#include "tracking/numberformat.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// Figures whose sums are known: March 2016, agencies A01..A03, levels N1
// (A01, A02) and N2 (A03), and N3 without agencies.
const char* kFigures = R"SQL(
INSERT INTO dim_niveau VALUES ('N1', 'Nord'), ('N2', 'Sud'), ('N3', 'Vide'), ('N''4', 'Quote');
INSERT INTO niveau_agence VALUES ('N1', 'A01'), ('N1', 'A02'), ('N2', 'A03'), ('N''4', 'A''04');
INSERT INTO data VALUES
  ('NB_RELANCES', 2016, 3, 'A01', 'U1', 'F1', 'D1', 2),
  ('NB_RELANCES', 2016, 3, 'A01', 'U2', 'F2', 'D2', 3.5),
  ('NB_RELANCES', 2016, 3, 'A02', 'U1', 'F1', 'D3', 10),
  ('NB_RELANCES', 2016, 3, 'A03', 'U3', 'F1', 'D4', 100),
  ('NB_RELANCES', 2016, 3, 'A''04', 'U''5', 'F''1', 'D5', 1000),
  ('NB_RELANCES', 2016, 3, '', 'U1', 'F1', 'D6', 7),
  ('NB_RELANCES', 2016, 4, 'A01', 'U1', 'F1', 'D7', 20000),
  ('NB_RELANCES', 2015, 3, 'A01', 'U1', 'F1', 'D8', 30000),
  ('MONTANT_FACTURE_HT', 2016, 3, 'A01', 'U1', 'F1', 'D1', 50000),
  ('MONTANT_DEVIS_VENTE_HT', 2016, 3, 'A01', 'U1', 'F1', 'D1', 1234.5);
)SQL";

std::string sumStatement(const char* tail) {
    return std::string("SELECT SUM(valeur) as somme FROM data WHERE code_account  = "
                       "'NB_RELANCES' AND period_year  = 2016 AND period_month = 3") +
           tail;
}

// The text of an engine error, or a failure when the statement goes through.
QString failureOf(const std::string& target, const std::string& statement, int busyTimeout = 5000,
                  bool write = false) {
    TABSDatabase db;
    db.DatabaseFileName = target;
    db.BusyTimeout = busyTimeout;
    try {
        const auto query = NewQuery(&db, statement);
        write ? query->ExecSQL() : query->Open();
    } catch (const EDatabaseError& error) {
        return QString::fromStdString(error.what());
    }
    return "(aucune erreur)";
}

} // namespace

class TestData : public QObject {
    Q_OBJECT
private slots:
    void quotingDoublesQuotesOnly();
    void serverUrisAndFilePaths();
    void queriesReadRowsInOrder();
    void statementsKeepTabsAndBlanks();
    void missingOrBrokenFilesAreReported();
    void lockedFileIsWaitedForThenReported();
    void engineErrorsInFrench();
    void serverErrorsInFrench();
    void serverRowsFollowTheLogin();
    void lostConnectionIsOpenedAgain();
    void sumsReadTheSameOverAnyColumnType();
    void serverOrdersNamesTheFrenchWay();
    void sampleFillsAServerAsAFile();
    void sampleCoversTwentyFiveMonthsInCents();
    void queriesLeftBehindGoWithTheirOwner();
    void readTransactionsKeepOneSnapshot();

    void accountRecordFlags();
    void sumStatementForEachFilter();
    void sumsOnKnownFigures();
};

void TestData::quotingDoublesQuotesOnly() {
    QCOMPARE(QuotedStr(""), std::string("''"));
    QCOMPARE(QuotedStr("A01"), std::string("'A01'"));
    QCOMPARE(QuotedStr("Villeneuve-d'Ascq"), std::string("'Villeneuve-d''Ascq'"));
    QCOMPARE(QuotedStr("x' OR code<>'"), std::string("'x'' OR code<>'''"));
    QCOMPARE(QuotedStr("''"), std::string("''''''"));
    QCOMPARE(QuotedStr("Île \"é\" ; --"), std::string("'Île \"é\" ; --'"));

    // The engine reads back exactly what was quoted.
    FixtureFile file;
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    for (const std::string value : {"Chef d'agence Sud-Est", "x' OR code<>'", "'", "Élodie"}) {
        const auto query = NewQuery(&db, "SELECT " + QuotedStr(value) + " as v");
        query->Open();
        QCOMPARE(query->FieldByName("v").AsAnsiString(), value);
    }
}

void TestData::serverUrisAndFilePaths() {
    for (const char* uri : {"postgresql://lecteur:secret@serveur:5433/quadrivel?sslmode=require",
                            "postgres:///quadrivel?host=/run/postgresql", "postgresql://"})
        QVERIFY2(IsServerUri(uri), uri);
    for (const char* path : {"//serveur/partage/quadrivel.db", "postgresql:/quadrivel.db",
                             "./postgresql://x", "POSTGRESQL://x", "quadrivel.db", ""})
        QVERIFY2(!IsServerUri(path), path);
    // No part of a password is ever shown: the password parameter goes, and
    // so does the whole user-info of a URI that does not parse both as a URL
    // and for libpq.
    const std::pair<const char*, const char*> shown[] = {
        {"postgresql://lecteur:s3cret@serveur:5433/quadrivel?sslmode=require",
         "postgresql://lecteur@serveur:5433/quadrivel?sslmode=require"},
        {"postgres:///quadrivel?user=u&password=s3cret&host=/tmp",
         "postgres:///quadrivel?user=u&host=/tmp"},
        {"postgresql://u@h/db?pass%77ord=s3cret&sslmode=require",
         "postgresql://u@h/db?sslmode=require"},
        {"postgresql://u:s3c%40ret@h/db", "postgresql://u@h/db"},
        {"postgresql://admin1:x@TopSecret99:abc@/quadrivel?host=/tmp",
         "postgresql:///quadrivel?host=/tmp"},
        {"postgresql://u:s3/cret@h/db", "postgresql://h/db"},
        {"postgresql://u:s3?cret@h/db", "postgresql://h/db"},
        {"postgresql://u:s3#cret@h/db", "postgresql://h/db"},
        {"postgresql:///db?password=s3&cret&host=/tmp", "postgresql:///db?host=/tmp"},
        {"postgresql:///db?host=/tmp&password=s3#cret", "postgresql:///db?host=/tmp"},
        {"postgresql://lecteur:s3cret@h1:5432,h2:5433/quadrivel"
         "?password=s3cret&target_session_attrs=read-write",
         "postgresql://h1:5432,h2:5433/quadrivel?target_session_attrs=read-write"},
        {"/srv/ventes#1.db", "/srv/ventes#1.db"},
    };
    TABSDatabase db;
    for (const auto& [name, display] : shown) {
        QVERIFY2(DisplayDatabaseName(name) == display, DisplayDatabaseName(name).c_str());
        db.DatabaseFileName = name;
        QCOMPARE(db.DisplayName(), std::string(display));
    }
    // The message about a URI that does not parse holds none of it either.
    const QString invalid =
        failureOf("postgresql://admin1:x@TopSecret99:abc@/quadrivel?host=/nulle/part", "SELECT 1");
    QVERIFY2(invalid.contains("postgresql:///quadrivel?host=/nulle/part"), qPrintable(invalid));
    for (const char* secret : {"TopSecret99", "abc", "x@"})
        QVERIFY2(!invalid.contains(secret), qPrintable(invalid));
    // A URI libpq refuses is refused before any connection, with its reason.
    db.DatabaseFileName = "postgresql://lecteur:s3cret@[::1/quadrivel";
    try {
        db.Connection();
        QFAIL("a URI that libpq refuses was opened");
    } catch (const EDatabaseError& error) {
        const QString message = QString::fromStdString(error.what());
        QVERIFY2(message.startsWith("L'adresse du serveur « postgresql://[::1/quadrivel » "
                                    "n'est pas valide : "),
                 error.what());
        QVERIFY(message.contains("IPv6"));
    }
}

void TestData::queriesReadRowsInOrder() {
    FixtureFile file(R"SQL(
        INSERT INTO dim_agence VALUES ('A2', 'Lyon'), ('A1', 'Amiens'), ('A3', 'Évry');
    )SQL");
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    StatementRecorder trace(&db);
    QVERIFY(!db.Connected());

    auto query = NewQuery(&db, "SELECT code, libelle FROM dim_agence ORDER BY code DESC");
    QCOMPARE(query->DatabaseName, std::string("quadrivel"));
    query->Open();
    QVERIFY(db.Connected()); // opened by the first statement
    QCOMPARE(query->RecordCount(), 3);
    std::vector<std::string> rows;
    while (!query->Eof()) {
        rows.push_back(query->FieldByName("code").AsAnsiString() + "=" +
                       query->FieldByName("LIBELLE").AsAnsiString());
        query->Next();
    }
    QCOMPARE(rows, (std::vector<std::string>{"A3=Évry", "A2=Lyon", "A1=Amiens"}));
    query->Close();
    QVERIFY(query->Eof());
    QCOMPARE(trace.statements,
             std::vector<std::string>{"SELECT code, libelle FROM dim_agence ORDER BY code DESC"});

    // A sum over no row is one NULL row: it reads as 0 and as the empty text.
    query = NewQuery(&db, "SELECT SUM(valeur) as somme FROM data");
    query->Open();
    QCOMPARE(query->RecordCount(), 1);
    QVERIFY(!query->Eof());
    QCOMPARE(query->FieldByName("somme").AsFloat(), 0.0);
    QCOMPARE(query->FieldByName("somme").AsAnsiString(), std::string());
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, query->FieldByName("absent"));

    // Every kind of value, on rows of several columns, as text and as number;
    // the same read whole or forward.
    const bool server = FixtureFile::OnServer();
    for (const bool forward : {false, true}) {
        query = NewQuery(&db, std::string("SELECT 42 AS n, 2.5 AS r, 'Île' AS t, NULL AS z,"
                                          " '12.5' AS s") +
                                  (server ? ", DATE '2026-12-10' AS d" : "") +
                                  " UNION ALL SELECT -7, 0.125, '', NULL, 'x'" +
                                  (server ? ", DATE '2027-01-31'" : ""));
        if (forward) {
            query->OpenForward();
        } else {
            query->Open();
            QCOMPARE(query->RecordCount(), 2);
        }
        std::vector<std::string> texts;
        std::vector<double> numbers;
        while (!query->Eof()) {
            for (const char* column : {"n", "r", "t", "z", "s", "d"}) {
                if (std::string(column) == "d" && !server)
                    continue;
                texts.push_back(query->FieldByName(column).AsAnsiString());
                numbers.push_back(query->FieldByName(column).AsFloat());
            }
            query->Next();
        }
        std::vector<std::string> expectedTexts{"42", "2.5", "Île", "", "12.5"};
        if (server)
            expectedTexts.push_back("2026-12-10");
        for (const char* text : {"-7", "0.125", "", "", "x"})
            expectedTexts.push_back(text);
        if (server)
            expectedTexts.push_back("2027-01-31");
        QCOMPARE(texts, expectedTexts);
        std::vector<double> expectedNumbers{42, 2.5, 0, 0, 12.5};
        if (server)
            expectedNumbers.push_back(0);
        for (const double number : {-7.0, 0.125, 0.0, 0.0, 0.0})
            expectedNumbers.push_back(number);
        if (server)
            expectedNumbers.push_back(0);
        QCOMPARE(numbers, expectedNumbers);
    }

    // Read forward, a list lets other statements run between its rows, and
    // a row that fails stops it with the engine's error: on a file at that
    // row, on a server (which sends the rows whole) at once.
    query = NewQuery(&db, "SELECT code FROM dim_agence ORDER BY code");
    query->OpenForward();
    std::vector<std::string> codes;
    while (!query->Eof()) {
        const auto label = NewQuery(&db, "SELECT libelle FROM dim_agence WHERE code = " +
                                             QuotedStr(query->FieldByName("code").AsAnsiString()));
        label->Open();
        codes.push_back(query->FieldByName("code").AsAnsiString() + "=" +
                        label->FieldByName("libelle").AsAnsiString());
        query->Next();
    }
    QCOMPARE(codes, (std::vector<std::string>{"A1=Amiens", "A2=Lyon", "A3=Évry"}));
    query = NewQuery(&db, "SELECT abs(v) AS a FROM (SELECT 1 AS v UNION ALL"
                          " SELECT -9223372036854775807 - 1) AS t");
    if (server) {
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, query->OpenForward());
    } else {
        query->OpenForward();
        QCOMPARE(query->FieldByName("a").AsFloat(), 1.0);
        try {
            query->Next();
            QFAIL("the row that overflows was read");
        } catch (const EDatabaseError& error) {
            QVERIFY2(QString(error.what()).contains("integer overflow"), error.what());
        }
        QVERIFY(query->Eof());
    }

    // No row at all.
    query = NewQuery(&db, "SELECT code FROM dim_agence WHERE code = 'zz'");
    query->Open();
    QVERIFY(query->Eof());
    QCOMPARE(query->RecordCount(), 0);

    // Writes run at once, nothing to commit: another connection sees them.
    NewQuery(&db, "INSERT INTO dim_niveau ( code , libelle ) values ('A1','x' )")->ExecSQL();
    QCOMPARE(file.Rows("SELECT code, libelle FROM dim_niveau"), std::vector<std::string>{"A1|x"});
}

void TestData::statementsKeepTabsAndBlanks() {
    FixtureFile file(kFigures);
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    StatementRecorder trace(&db);
    const std::string text = "SELECT distinct  d.dim_utilisateur as code"
                             " FROM data d"
                             " WHERE d.dim_agence = 'A01'"
                             " AND d.period_year \t= 2016"
                             " AND d.period_month\t= 3"
                             " ORDER BY d.dim_utilisateur ASC";
    const auto query = NewQuery(&db, text);
    query->Open();
    QCOMPARE(trace.statements, std::vector<std::string>{text});
    QCOMPARE(query->RecordCount(), 2);
    QCOMPARE(query->FieldByName("code").AsAnsiString(), std::string("U1"));
}

void TestData::missingOrBrokenFilesAreReported() {
    if (FixtureFile::OnServer()) {
        // A missing table, a rejected statement.
        FixtureFile fixture;
        QVERIFY2(failureOf(fixture.Path(), "SELECT x FROM absente").contains("does not exist"),
                 "missing table");
        QVERIFY(failureOf(fixture.Path(), "SELEC code FROM dim_niveau").contains("syntax error"));
        return;
    }
    QTemporaryDir dir;
    // A path that names no file, with '#' and '?' that a URI would cut.
    for (const QString name : {"absente.db", "base#1.db", "quoi?.db"}) {
        const QString path = dir.path() + "/" + name;
        TABSDatabase db;
        db.DatabaseFileName = path.toStdString();
        try {
            NewQuery(&db, "SELECT code FROM dim_niveau")->Open();
            QFAIL("a missing file must be reported");
        } catch (const EDatabaseError& error) {
            QVERIFY2(QString::fromStdString(error.what()).contains(path), error.what());
            QVERIFY(QString::fromStdString(error.what()).contains("n'existe pas"));
        }
        QVERIFY(!db.Connected());
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // The same names, existing: opened as they are, nothing else created.
    for (const QString name : {"base#1.db", "quoi?.db", "espace é.db"}) {
        const QString path = dir.path() + "/" + name;
        QVERIFY(QFile::copy(QString::fromStdString(FixtureFile(kFigures).Path()), path));
        TABSDatabase db;
        db.DatabaseFileName = path.toStdString();
        const auto query = NewQuery(&db, "SELECT count(*) as n FROM niveau_agence");
        query->Open();
        QCOMPARE(query->FieldByName("n").AsFloat(), 4.0);
    }
    // A path beginning with "//" names the same file: opened, not read as a
    // host name, nothing created.
    {
        TABSDatabase db;
        db.DatabaseFileName = ("/" + dir.path() + "/base#1.db").toStdString();
        const auto query = NewQuery(&db, "SELECT count(*) as n FROM niveau_agence");
        try {
            query->Open();
        } catch (const EDatabaseError& error) {
            QFAIL(error.what());
        }
        QCOMPARE(query->FieldByName("n").AsFloat(), 4.0);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);

    // Not a database; a missing table; a rejected statement.
    const QString junk = dir.path() + "/texte.db";
    {
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    FixtureFile fixture;
    const std::pair<std::string, std::string> failures[] = {
        {junk.toStdString(), "not a database"},
        {fixture.Path(), "no such table"},
        {fixture.Path(), "syntax error"},
    };
    const char* statements[] = {"SELECT code FROM dim_niveau", "SELECT x FROM absente",
                                "SELEC code FROM dim_niveau"};
    for (int i = 0; i < 3; ++i) {
        TABSDatabase db;
        db.DatabaseFileName = failures[i].first;
        try {
            NewQuery(&db, statements[i])->Open();
            QFAIL("the engine must reject this");
        } catch (const EDatabaseError& error) {
            QVERIFY2(std::string(error.what()).find(failures[i].second) != std::string::npos,
                     error.what());
        }
    }
}

void TestData::lockedFileIsWaitedForThenReported() {
    FixtureFile file(kFigures);
    // The wait the caller sets is the one the engine uses.
    for (const int timeout : {200, 5000, 20000}) {
        TABSDatabase db;
        db.DatabaseFileName = file.Path();
        db.BusyTimeout = timeout;
        const auto query = NewQuery(&db, FixtureFile::OnServer() ? "SELECT "
                                                                   "current_setting('lock_"
                                                                   "timeout') as timeout"
                                                                 : "PRAGMA busy_timeout");
        query->Open();
        QCOMPARE(query->FieldByName("timeout").AsAnsiString(),
                 FixtureFile::OnServer() ? (timeout < 1000 ? std::to_string(timeout) + "ms"
                                                           : std::to_string(timeout / 1000) + "s")
                                         : std::to_string(timeout));
    }
    WriteLock other(file);
    QVERIFY(other.Held());

    // Another program holds the lock longer than we wait: reported in French,
    // with the engine's words.
    const QString error = failureOf(file.Path(), "DELETE FROM niveau_agence", 200, true);
    QVERIFY2(error.startsWith(FixtureFile::OnServer() ? "Les tables sont verrouillées par un "
                                                        "autre programme"
                                                      : "La base de données est verrouillée par "
                                                        "un autre programme"),
             qPrintable(error));
    QVERIFY2(error.contains(FixtureFile::OnServer() ? "lock timeout" : "database is locked"),
             qPrintable(error));
    // Nothing of the statement's text with a caret under it.
    QVERIFY2(!error.contains("LINE ") && !error.contains('^'), qPrintable(error));

    // It lets go while we wait: the statement goes through.
    std::atomic<bool> released = false;
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        other.Release();
    });
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    db.BusyTimeout = 20000;
    NewQuery(&db, "DELETE FROM niveau_agence WHERE niveau = 'N2'")->ExecSQL();
    QVERIFY(released);
    holder.join();
    QCOMPARE(file.Rows("SELECT count(*) FROM niveau_agence"), std::vector<std::string>{"3"});
}

void TestData::engineErrorsInFrench() {
    if (FixtureFile::OnServer())
        return; // the server's cases: serverErrorsInFrench
    QTemporaryDir dir;
    const std::string missing = (dir.path() + "/absente.db").toStdString();
    QCOMPARE(failureOf(missing, "SELECT code FROM dim_niveau"),
             QString("Le fichier de base de données « %1 » n'existe pas.")
                 .arg(QString::fromStdString(missing)));

    const QString junk = dir.path() + "/texte.db";
    {
        QFile file(junk);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    QCOMPARE(failureOf(junk.toStdString(), "SELECT code FROM dim_niveau"),
             QString("Ce fichier n'est pas une base de données Quadrivel.\n"
                     "Message du moteur : file is not a database"));

    // A read-only file: the file's mode for an ordinary user; root writes any
    // file, so the engine's own read-only switch stands in for it there.
    FixtureFile fixture(kFigures);
    TABSDatabase db;
    db.DatabaseFileName = fixture.Path();
    if (geteuid() == 0)
        NewQuery(&db, "PRAGMA query_only = ON")->ExecSQL();
    else
        QVERIFY(
            QFile::setPermissions(QString::fromStdString(fixture.Path()), QFileDevice::ReadOwner));
    try {
        NewQuery(&db, "DELETE FROM niveau_agence")->ExecSQL();
        QFAIL("a read-only database must refuse a write");
    } catch (const EDatabaseError& error) {
        QCOMPARE(QString::fromStdString(error.what()),
                 QString("La base de données est en lecture seule : le fichier ou son dossier "
                         "ne peut pas être modifié.\nMessage du moteur : attempt to write a "
                         "readonly database"));
    }
    QCOMPARE(fixture.Rows("SELECT count(*) FROM niveau_agence"), std::vector<std::string>{"4"});
    // Figures are still read.
    const auto query = NewQuery(&db, "SELECT count(*) as n FROM data");
    query->Open();
    QCOMPARE(query->FieldByName("n").AsFloat(), 10.0);

    // A missing column; a file damaged past its first page; a file that
    // cannot grow.
    db.Close();
    FixtureFile other(kFigures);
    QCOMPARE(failureOf(other.Path(), "SELECT valeur FROM dim_niveau"),
             QString("Une colonne attendue est absente de la base de données.\n"
                     "Message du moteur : no such column: valeur"));
    const QString damaged = dir.path() + "/abimee.db";
    QVERIFY(QFile::copy(QString::fromStdString(other.Path()), damaged));
    {
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 4096);
        file.seek(4096);
        file.write(QByteArray(file.size() - 4096, 'x'));
    }
    QCOMPARE(failureOf(damaged.toStdString(), "SELECT code FROM dim_niveau"),
             QString("Le fichier de base de données est endommagé : il faut le remplacer par "
                     "une sauvegarde.\nMessage du moteur : database disk image is malformed"));
    {
        TABSDatabase full;
        full.DatabaseFileName = other.Path();
        NewQuery(&full, "PRAGMA max_page_count = 1")->ExecSQL();
        try {
            NewQuery(&full,
                     "INSERT INTO dim_agence VALUES ('A9', '" + std::string(20000, 'x') + "')")
                ->ExecSQL();
            QFAIL("a file that cannot grow must refuse a write");
        } catch (const EDatabaseError& error) {
            QCOMPARE(QString::fromStdString(error.what()),
                     QString("Le disque est plein : la base de données ne peut plus grandir. "
                             "Rien n'a été modifié.\nMessage du moteur : database or disk is "
                             "full"));
        }
    }

    // A file name that is not valid UTF-8 is opened as the system names it.
    const std::string latin1 = dir.path().toStdString() + "/caf\xe9.db";
    QVERIFY(QFile::copy(QString::fromStdString(other.Path()), dir.path() + "/copie.db"));
    QCOMPARE(::rename((dir.path() + "/copie.db").toUtf8().constData(), latin1.c_str()), 0);
    {
        TABSDatabase named;
        named.DatabaseFileName = latin1;
        const auto count = NewQuery(&named, "SELECT count(*) as n FROM niveau_agence");
        try {
            count->Open();
        } catch (const EDatabaseError& error) {
            QFAIL(error.what());
        }
        QCOMPARE(count->FieldByName("n").AsFloat(), 4.0);
    }
    // A statement of nothing but a comment is refused in words, not read as
    // the engine's misuse.
    try {
        NewQuery(&db, "-- rien")->Open();
        QFAIL("a statement of a comment alone must be refused");
    } catch (const EDatabaseError& error) {
        QCOMPARE(QString::fromStdString(error.what()),
                 QString("La requête ne contient aucune instruction."));
    }
}

void TestData::serverErrorsInFrench() {
    if (!FixtureFile::OnServer())
        return; // the file's cases: engineErrorsInFrench
    FixtureFile fixture(kFigures);
    const auto expect = [](const QString& error, const QString& french, const char* engine) {
        QVERIFY2(error.startsWith(french + "\nMessage du moteur : ") && error.contains(engine),
                 qPrintable(error));
    };
    const QString cannotOpen = "Impossible d'ouvrir la base de données « %1 » : ";

    // Nobody listens in this socket folder: reported at once.
    QTemporaryDir empty;
    const std::string unreachable = "postgresql:///quadrivel?host=" + empty.path().toStdString();
    expect(failureOf(unreachable, "SELECT 1"),
           cannotOpen.arg(QString::fromStdString(unreachable)) +
               "Le serveur de base de données est injoignable.",
           "No such file or directory");

    // A wrong password, never shown; PGPASSWORD is read as by every libpq
    // program.
    fixture.Exec("DROP ROLE IF EXISTS quadrivel_mdp_essai;"
                 "CREATE ROLE quadrivel_mdp_essai LOGIN PASSWORD 'b0n-secret'");
    const std::string wrong = fixture.UriAs("quadrivel_mdp_essai", "mauvais-secret");
    const QString refused = failureOf(wrong, "SELECT 1");
    expect(refused,
           cannotOpen.arg(QString::fromStdString(fixture.UriAs("quadrivel_mdp_essai"))) +
               "Le serveur a refusé l'identification : utilisateur ou mot de passe incorrect.",
           "password authentication failed");
    QVERIFY(!refused.contains("mauvais"));
    qputenv("PGPASSWORD", "b0n-secret");
    QCOMPARE(failureOf(fixture.UriAs("quadrivel_mdp_essai"), "SELECT 1"),
             QString("(aucune erreur)"));
    qunsetenv("PGPASSWORD");

    // Parameters libpq does not know or whose value it refuses: the server
    // was never asked.
    const QString badAddress = "L'adresse du serveur contient un paramètre inconnu ou une valeur "
                               "refusée : voyez les paramètres de connexion de libpq.";
    // A parameter libpq does not know is refused as the URI is read.
    const std::string unknown = fixture.Path() + "&foo=bar";
    const QString foo = failureOf(unknown, "SELECT 1");
    QVERIFY2(foo.startsWith("L'adresse du serveur « " + QString::fromStdString(unknown) +
                            " » n'est pas valide : ") &&
                 foo.contains("\"foo\""),
             qPrintable(foo));
    for (const auto& [param, engine] :
         {std::pair<std::string, const char*>{"&sslmode=toujours", "invalid sslmode value"},
          {"&connect_timeout=abc", "invalid integer value \"abc\""}}) {
        const std::string uri = fixture.Path() + param;
        expect(failureOf(uri, "SELECT 1"), cannotOpen.arg(QString::fromStdString(uri)) + badAddress,
               engine);
    }
    // A server that answers but refuses the encryption the URI asks for.
    {
        RefusingSslServer server;
        const std::string uri = "postgresql://postgres@127.0.0.1:" + std::to_string(server.port) +
                                "/postgres?sslmode=require";
        expect(failureOf(uri, "SELECT 1"),
               cannotOpen.arg(QString::fromStdString(uri)) +
                   "Le serveur refuse la connexion chiffrée (SSL) que l'adresse demande.",
               "server does not support SSL");
    }
    // A missing column.
    expect(failureOf(fixture.Path(), "SELECT valeur FROM dim_niveau"),
           "Une colonne attendue est absente de la base de données.",
           "column \"valeur\" does not exist");

    // A database that does not exist; a missing table.
    const std::string absent = fixture.UriAs("postgres") + "&dbname=absente";
    expect(failureOf(absent, "SELECT 1"),
           cannotOpen.arg(QString::fromStdString(absent)) +
               "La base de données demandée n'existe pas sur ce serveur.",
           "database \"absente\" does not exist");
    expect(failureOf(fixture.Path(), "SELECT code FROM absente"),
           "Une table attendue est absente de la base de données.",
           "relation \"absente\" does not exist");

    // A reader may read, not write; the administrator writes the two admin
    // tables only.
    fixture.MakeRoles();
    const std::string reader = fixture.UriAs("lecteur_essai");
    QCOMPARE(failureOf(reader, sumStatement("")), QString("(aucune erreur)"));
    expect(failureOf(reader, "DELETE FROM niveau_agence", 5000, true),
           "Le serveur refuse cette opération : ce compte n'en a pas le droit. Rien n'a été "
           "modifié.",
           "permission denied for table niveau_agence");
    const std::string admin = fixture.UriAs("admin_essai");
    QCOMPARE(failureOf(admin, "DELETE FROM niveau_agence WHERE niveau = 'N3'", 5000, true),
             QString("(aucune erreur)"));
    expect(failureOf(admin, "DELETE FROM data", 5000, true),
           "Le serveur refuse cette opération : ce compte n'en a pas le droit. Rien n'a été "
           "modifié.",
           "permission denied for table data");
    QCOMPARE(fixture.Rows("SELECT count(*) FROM niveau_agence"), std::vector<std::string>{"4"});
    QCOMPARE(fixture.Rows("SELECT count(*) FROM data"), std::vector<std::string>{"10"});

    // A server that reads backslashes in quoted text is refused.
    fixture.Exec("DROP ROLE IF EXISTS quadrivel_echappe;"
                 "CREATE ROLE quadrivel_echappe LOGIN;"
                 "ALTER ROLE quadrivel_echappe SET standard_conforming_strings = off");
    const QString off = failureOf(fixture.UriAs("quadrivel_echappe"), "SELECT 1");
    QVERIFY2(off.contains("standard_conforming_strings à « off » : Quadrivel refuse"),
             qPrintable(off));
}

void TestData::serverRowsFollowTheLogin() {
    if (!FixtureFile::OnServer())
        return; // a file has no roles: whoever reads it reads every figure
    FixtureFile fixture(kFigures);
    fixture.MakeRoles();
    fixture.Exec("DROP ROLE IF EXISTS lecteur_sud_essai;"
                 "CREATE ROLE lecteur_sud_essai LOGIN IN ROLE quadrivel_lecteur;"
                 "GRANT lecteur_sud_essai TO lecteur_essai");
    fixture.MapLogin("lecteur_essai", "N1");
    fixture.MapLogin("lecteur_sud_essai", "N2");
    fixture.MapLogin("admin_essai", "N3");
    const std::string counts = "SELECT (SELECT count(*) FROM data) || ' ' || "
                               "(SELECT coalesce(sum(valeur), 0) FROM data) || ' ' || "
                               "(SELECT count(*) FROM dim_niveau) || ' ' || "
                               "(SELECT count(*) FROM niveau_agence) || ' ' || "
                               "(SELECT count(*) FROM acces_utilisateur) || ' ' || "
                               "(SELECT count(*) FROM dim_agence) || ' ' || "
                               "(SELECT count(*) FROM dim_utilisateur)";
    using Texts = std::vector<std::string>;
    fixture.Exec("INSERT INTO dim_agence VALUES ('A01', 'Lille'), ('A03', 'Marseille');"
                 "INSERT INTO dim_utilisateur VALUES ('U1', 'Alice')");

    // N1's head reads N1, its two links, the seven rows of A01 and A02 and
    // its own mapping; the labels whole.
    QCOMPARE(fixture.RowsAs("lecteur_essai", counts), Texts{"7 101250 1 2 1 2 1"});
    QCOMPARE(fixture.RowsAs("lecteur_essai", "SELECT code FROM dim_niveau"), Texts{"N1"});
    QCOMPARE(fixture.RowsAs("lecteur_essai", "SELECT login, code FROM acces_utilisateur"),
             Texts{"lecteur_essai|N1"});
    // Another level's agency: none of its figures, whatever the statement.
    QCOMPARE(fixture.RowsAs("lecteur_essai", "SELECT count(*) FROM data WHERE dim_agence = 'A03'"
                                             " OR dim_agence IN (SELECT agence FROM niveau_agence"
                                             " WHERE niveau = 'N2')"),
             Texts{"0"});
    // SET ROLE to a role it belongs to, even one mapped elsewhere, widens
    // nothing: the rights follow the login.
    QCOMPARE(fixture.RowsAs("lecteur_essai", "SET ROLE lecteur_sud_essai; " + counts),
             Texts{"7 101250 1 2 1 2 1"});
    QCOMPARE(fixture.RowsAs("lecteur_essai", "SET ROLE quadrivel_lecteur; " + counts),
             Texts{"7 101250 1 2 1 2 1"});
    QCOMPARE(fixture.RowsAs("lecteur_sud_essai", counts), Texts{"1 100 1 1 1 2 1"});
    // It cannot change its mapping, nor add one.
    const auto refused = [&](const std::string& login, const std::string& sql) {
        try {
            fixture.RowsAs(login, sql);
        } catch (const std::runtime_error& error) {
            return std::string(error.what()).find("permission denied") != std::string::npos;
        }
        return false;
    };
    QVERIFY(refused("lecteur_essai", "UPDATE acces_utilisateur SET code = 'N2'"));
    QVERIFY(refused("lecteur_essai", "INSERT INTO acces_utilisateur VALUES ('x', 'N2')"));
    QVERIFY(refused("lecteur_essai", "DELETE FROM acces_utilisateur"));
    QCOMPARE(fixture.Rows("SELECT login, code FROM acces_utilisateur ORDER BY 1"),
             (Texts{"admin_essai|N3", "lecteur_essai|N1", "lecteur_sud_essai|N2"}));

    // Without a mapping: no figure, no level, no link.
    fixture.Exec("DELETE FROM acces_utilisateur WHERE login = 'lecteur_essai'");
    QCOMPARE(fixture.RowsAs("lecteur_essai", counts), Texts{"0 0 0 0 0 2 1"});

    // The administrator reads everything, its own mapping aside, and writes
    // the levels and their links.
    QCOMPARE(fixture.RowsAs("admin_essai", counts), Texts{"10 102357 4 4 2 2 1"});
    QCOMPARE(fixture.RowsAs("admin_essai", "INSERT INTO dim_niveau VALUES ('N5', 'Est');"
                                           "INSERT INTO niveau_agence VALUES ('N5', 'A03');"
                                           "DELETE FROM niveau_agence WHERE niveau = 'N2';" +
                                               counts),
             Texts{"10 102357 5 4 2 2 1"});
    QVERIFY(refused("admin_essai", "UPDATE acces_utilisateur SET code = 'N1'"));
    // The links now give A03 to N5: N2's head sees no figure any more.
    QCOMPARE(fixture.RowsAs("lecteur_sud_essai", counts), Texts{"0 0 1 0 1 2 1"});
    fixture.Exec("DROP ROLE lecteur_sud_essai");
}

void TestData::lostConnectionIsOpenedAgain() {
    if (!FixtureFile::OnServer())
        return; // a file has no connection to lose
    FixtureFile fixture(kFigures);
    TABSDatabase db;
    db.DatabaseFileName = fixture.Path();
    const auto count = [&] {
        try {
            const auto query = NewQuery(&db, "SELECT count(*) as n FROM niveau_agence");
            query->Open();
            return query->FieldByName("n").AsFloat();
        } catch (const EDatabaseError& error) {
            qWarning() << error.what();
            return -1.0;
        }
    };
    const auto restartServer = [] { RestartTestServer(); };
    const auto cutOff = [&] {
        fixture.Exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = "
                     "current_database() AND pid <> pg_backend_pid()");
    };
    QCOMPARE(count(), 4.0);

    // Between two reads: the next read connects again and goes through.
    cutOff();
    QCOMPARE(count(), 4.0);
    // The same when the next read is a refresh's read transaction, also after
    // the server itself was restarted.
    for (const bool restart : {false, true}) {
        restart ? restartServer() : cutOff();
        try {
            TABSTransaction read(&db, TABSDatabase::TransactionKind::Read);
            QCOMPARE(count(), 4.0);
            read.Commit();
        } catch (const EDatabaseError& error) {
            QFAIL(error.what());
        }
    }

    // In the middle of a write transaction: reported, nothing of it written,
    // and the next statement connects again.
    try {
        TABSTransaction transaction(&db, TABSDatabase::TransactionKind::Write,
                                    {"dim_niveau", "niveau_agence"});
        NewQuery(&db, "DELETE FROM niveau_agence WHERE niveau = 'N1'")->ExecSQL();
        cutOff();
        NewQuery(&db, "DELETE FROM dim_niveau WHERE code = 'N1'")->ExecSQL();
        transaction.Commit();
        QFAIL("a lost connection must be reported");
    } catch (const EDatabaseError& error) {
        QVERIFY2(QString(error.what()).startsWith("La connexion au serveur a été perdue."),
                 error.what());
        QVERIFY(QString(error.what()).contains("La connexion sera rétablie"));
    }
    QVERIFY(!db.InTransaction());
    QCOMPARE(fixture.Rows("SELECT count(*) FROM niveau_agence WHERE niveau = 'N1'"),
             std::vector<std::string>{"2"});
    QCOMPARE(count(), 4.0);
}

void TestData::sumsReadTheSameOverAnyColumnType() {
    // A database made by another tool may hold figures in any numeric type.
    FixtureFile fixture("CREATE TABLE chiffres (d DOUBLE PRECISION, i INTEGER, n NUMERIC(20,4));"
                        "INSERT INTO chiffres VALUES (1.25, 7, 1.2345), (-3.5, -12, -0.0045), "
                        "(1000000000000.5, 2000000000, 99999999999.99)");
    TABSDatabase db;
    db.DatabaseFileName = fixture.Path();
    const auto sum = [&](const char* column, const char* where = "") {
        const auto query =
            NewQuery(&db, std::string("SELECT SUM(") + column + ") as somme FROM chiffres" + where);
        query->Open();
        const TABSField field = query->FieldByName("somme");
        return std::make_pair(field.AsFloat(), field.AsAnsiString());
    };
    const auto [d, dText] = sum("d");
    QCOMPARE(d, 999999999998.25);
    QCOMPARE(FormatFixed(d), std::string("999999999998.25"));
    QCOMPARE(dText, std::string("999999999998.25"));
    const auto [i, iText] = sum("i");
    QCOMPARE(i, 1999999995.0);
    QCOMPARE(iText, std::string("1999999995"));
    const auto [n, nText] = sum("n");
    QCOMPARE(n, 100000000001.22);
    QCOMPARE(FormatFixed(n), std::string("100000000001.22"));
    const auto [negative, negativeText] = sum("n", " WHERE n < 0");
    QCOMPARE(negative, -0.0045);
    QCOMPARE(negativeText, std::string("-0.0045"));
    const auto [mixed, mixedText] = sum("n", " WHERE n < 2");
    QCOMPARE(mixed, 1.23);
    QCOMPARE(FormatFixed(mixed), std::string("1.23"));
}

void TestData::queriesLeftBehindGoWithTheirOwner() {
    FixtureFile file;
    QPointer<TABSQuery> left;
    {
        TABSDatabase db;
        db.DatabaseFileName = file.Path();
        left = new TABSQuery(&db);
        left->DatabaseName = db.DatabaseName;
        left->SQL.Add("SELECT * FROM absente");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, left->Open());
        QVERIFY(!left.isNull());

        // A query bound to another alias finds no database.
        TABSQuery stranger(&db);
        stranger.DatabaseName = "autre";
        stranger.SQL.Add("SELECT 1");
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, stranger.Open());
    }
    QVERIFY(left.isNull());
}

void TestData::readTransactionsKeepOneSnapshot() {
    FixtureFile file(kFigures);
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    StatementRecorder trace(&db);
    const auto count = [&] {
        const auto query = NewQuery(&db, "SELECT count(*) as n FROM niveau_agence");
        query->Open();
        return query->FieldByName("n").AsFloat();
    };
    {
        TABSTransaction read(&db, TABSDatabase::TransactionKind::Read);
        QCOMPARE(count(), 4.0);
        if (FixtureFile::OnServer()) {
            // Another program's figures, loaded meanwhile, wait for the next
            // refresh; a write is refused.
            file.Exec("INSERT INTO niveau_agence VALUES ('N3', 'A09')");
            QCOMPARE(count(), 4.0);
            QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                                     NewQuery(&db, "DELETE FROM niveau_agence")->ExecSQL());
        }
    }
    // The transaction's own statements change nothing and stay out of the
    // trace, which lists what was asked of the database.
    const std::string counting = "SELECT count(*) as n FROM niveau_agence";
    const std::vector<std::string> asked =
        FixtureFile::OnServer()
            ? std::vector<std::string>{counting, counting, "DELETE FROM niveau_agence"}
            : std::vector<std::string>{counting};
    QCOMPARE(trace.statements, asked);
    QVERIFY(!db.InTransaction());
    QCOMPARE(count(), FixtureFile::OnServer() ? 5.0 : 4.0);
}

void TestData::accountRecordFlags() {
    TAccount account;
    QVERIFY(!account.HasNiveau() && !account.HasAgence() && !account.HasUtilisateur() &&
            !account.HasFournisseur() && !account.HasDossier());
    QVERIFY(account.GetNiveau().empty() && account.GetAgence().empty() &&
            account.GetUtilisateur().empty() && account.GetFournisseur().empty() &&
            account.GetDossier().empty() && account.GetCodeAccount().empty());

    account.SetAgence("A01");
    QVERIFY(account.HasAgence());
    account.ClearAgence();
    QVERIFY(!account.HasAgence());
    QCOMPARE(account.GetAgence(), std::string());

    account.SetNiveau("N1");
    account.SetNiveau("N2");
    QCOMPARE(account.GetNiveau(), std::string("N2"));

    account.SetFournisseur("");
    QVERIFY(account.HasFournisseur());
    QCOMPARE(account.GetFournisseur(), std::string());

    account.SetPeriod(2016, 3);
    QCOMPARE(account.GetYear(), 2016);
    QCOMPARE(account.GetMonth(), 3);
    QVERIFY(!account.HasDossier());
}

void TestData::sumStatementForEachFilter() {
    TAccount account;
    TAccountSQL sql;
    sql.SetAccount(&account);
    account.SetPeriod(2016, 3);
    account.SetCodeAccount("NB_RELANCES");

    QCOMPARE(sql.BuildStatement(), sumStatement(""));

    // The level clause only with a code; the others on their flag alone.
    account.SetNiveau("");
    QCOMPARE(sql.BuildStatement(), sumStatement(""));
    account.SetNiveau("ABC");
    QCOMPARE(sql.BuildStatement(),
             sumStatement(" AND dim_agence  in  ( select distinct agence    from niveau_agence "
                          "   where niveau = 'ABC' )"));
    account.ClearNiveau();
    account.SetAgence("");
    QCOMPARE(sql.BuildStatement(), sumStatement(" AND dim_agence  = ''"));

    // Filters always in the order level, agency, user, supplier.
    account.SetFournisseur("F1");
    account.SetUtilisateur("U1");
    account.SetAgence("A01");
    account.SetNiveau("N1");
    QCOMPARE(sql.BuildStatement(),
             sumStatement(" AND dim_agence  in  ( select distinct agence    from niveau_agence "
                          "   where niveau = 'N1' ) AND dim_agence  = 'A01' AND dim_utilisateur "
                          " = 'U1' AND dim_fournisseur  = 'F1'"));

    // A quote inside a value is doubled, nothing else changes.
    account.ClearAgence();
    account.ClearFournisseur();
    account.SetNiveau("N'4");
    account.SetUtilisateur("x' OR code<>'");
    account.SetPeriod(2027, 1);
    account.SetCodeAccount("MONTANT_DEVIS_TVA");
    QCOMPARE(sql.BuildStatement(),
             std::string("SELECT SUM(valeur) as somme FROM data WHERE code_account  = "
                         "'MONTANT_DEVIS_TVA' AND period_year  = 2027 AND period_month = 1 AND "
                         "dim_agence  in  ( select distinct agence    from niveau_agence    where "
                         "niveau = 'N''4' ) AND dim_utilisateur  = 'x'' OR code<>'''"));
}

void TestData::sumsOnKnownFigures() {
    FixtureFile file(kFigures);
    TABSDatabase db;
    db.DatabaseFileName = file.Path();
    StatementRecorder trace(&db);
    TAccount account;
    TAccountSQL sql;
    sql.SetDatabase(&db);
    sql.SetAccount(&account);
    account.SetPeriod(2016, 3);
    account.SetCodeAccount("NB_RELANCES");

    QCOMPARE(sql.GetSomme(), 1122.5); // every agency, other codes and months left out
    QCOMPARE(trace.statements.back(), sumStatement(""));

    account.SetNiveau("N1");
    QCOMPARE(sql.GetSomme(), 15.5);
    account.SetNiveau("N3"); // a level without agencies
    QCOMPARE(sql.GetSomme(), 0.0);
    account.SetNiveau("N'4");
    QCOMPARE(sql.GetSomme(), 1000.0);

    account.SetNiveau("N1");
    account.SetAgence("A03"); // an agency outside the level
    QCOMPARE(sql.GetSomme(), 0.0);
    account.SetAgence("A01");
    QCOMPARE(sql.GetSomme(), 5.5);
    account.SetUtilisateur("U2");
    QCOMPARE(sql.GetSomme(), 3.5);
    account.ClearUtilisateur();
    account.SetFournisseur("F1");
    QCOMPARE(sql.GetSomme(), 2.0);

    account.ClearNiveau();
    account.ClearFournisseur();
    account.SetAgence(""); // only rows whose agency is the empty text
    QCOMPARE(sql.GetSomme(), 7.0);

    account.SetAgence("A'04");
    account.SetUtilisateur("U'5");
    account.SetFournisseur("F'1");
    QCOMPARE(sql.GetSomme(), 1000.0);

    account.ClearAgence();
    account.ClearFournisseur();
    account.SetUtilisateur("x' OR code<>'");
    QCOMPARE(sql.GetSomme(), 0.0);

    account.ClearUtilisateur();
    account.SetPeriod(2016, 5); // no figure at all that month
    QCOMPARE(sql.GetSomme(), 0.0);
    QCOMPARE(trace.statements.size(), std::size_t(12));
}

void TestData::serverOrdersNamesTheFrenchWay() {
    if (!FixtureFile::OnServer())
        return; // a file's order is the program's
    // The same statement on a database made as the README says, and on one
    // with the server's byte order.
    const char* levels = "INSERT INTO dim_niveau VALUES ('U1', 'Zèbre'), ('U2', 'Évry'), "
                         "('U3', 'école'), ('U4', 'Eaubonne'), ('U5', 'Ézy')";
    FixtureFile plain(levels);
    plain.Exec("DROP DATABASE IF EXISTS quadrivel_fr");
    plain.Exec("CREATE DATABASE quadrivel_fr TEMPLATE template0 LOCALE_PROVIDER icu "
               "ICU_LOCALE 'fr-FR' LOCALE 'C.UTF-8' ENCODING 'UTF8'");
    const auto ordered = [](const std::string& uri, const char* sql) {
        TABSDatabase db;
        db.DatabaseFileName = uri;
        if (sql)
            NewQuery(&db, sql)->ExecSQL();
        const auto query =
            NewQuery(&db, "SELECT code, libelle FROM dim_niveau ORDER BY libelle ASC");
        query->Open();
        QStringList names;
        for (; !query->Eof(); query->Next())
            names << QString::fromStdString(query->FieldByName("libelle").AsAnsiString());
        return names;
    };
    const std::string french = plain.UriAs("postgres") + "&dbname=quadrivel_fr";
    ordered(french, "CREATE TABLE dim_niveau (code VARCHAR(64) NOT NULL PRIMARY KEY, "
                    "libelle VARCHAR(255) NOT NULL)");
    QCOMPARE(ordered(french, levels), QStringList({"Eaubonne", "école", "Évry", "Ézy", "Zèbre"}));
    QCOMPARE(ordered(plain.Path(), nullptr),
             QStringList({"Eaubonne", "Zèbre", "Évry", "Ézy", "école"}));
    plain.Exec("DROP DATABASE quadrivel_fr WITH (FORCE)");
}

void TestData::sampleFillsAServerAsAFile() {
    if (!FixtureFile::OnServer())
        return; // the file alone has nothing to compare with
    QTemporaryDir dir;
    const QString file = dir.path() + "/echantillon.db";
    FixtureFile server("", false); // an empty database
    const QStringList options = {"--rows", "3000", "--seed", "11", "--month", "2026-05"};
    const auto sample = [&](const std::string& target) {
        return QProcess::execute(QUADRIVEL_SAMPLE_TOOL,
                                 QStringList{QString::fromStdString(target)} + options);
    };
    QCOMPARE(sample(file.toStdString()), 0);
    QCOMPARE(sample(server.Path()), 0);
    const char* tables[] = {
        "SELECT code, libelle FROM dim_utilisateur ORDER BY code",
        "SELECT code, libelle FROM dim_agence ORDER BY code",
        "SELECT code, libelle FROM dim_fournisseur ORDER BY code",
        "SELECT code, libelle FROM dim_niveau ORDER BY code",
        "SELECT niveau, agence FROM niveau_agence ORDER BY niveau, agence",
        "SELECT code_account, period_year, period_month, dim_agence, dim_utilisateur, "
        "dim_fournisseur, dim_dossier, CAST(round(valeur * 100) AS INTEGER) FROM data "
        "ORDER BY dim_dossier, code_account"};
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    for (const char* sql : tables) {
        std::vector<std::string> rows;
        sqlite3_stmt* stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i)
                row += (i > 0 ? "|" : "") +
                       std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
            rows.push_back(row);
        }
        sqlite3_finalize(stmt);
        QVERIFY2(!rows.empty(), sql);
        QVERIFY2(server.Rows(sql) == rows, sql);
    }
    sqlite3_close(db);

    // Every page of the figures is marked visible to every transaction once
    // the tool has ended, so that the sums read the indexes alone.
    const std::string pages = server
                                  .Rows("SELECT relallvisible || ' sur ' || relpages FROM "
                                        "pg_class WHERE oid = 'data'::regclass")
                                  .at(0);
    int marked = 0, all = 0;
    QCOMPARE(std::sscanf(pages.c_str(), "%d sur %d", &marked, &all), 2);
    QVERIFY2(all > 0 && marked * 100 >= all * 99, pages.c_str());

    // A database that already holds the tables is left as it is.
    QCOMPARE(sample(server.Path()), 1);
    QCOMPARE(server.Rows("SELECT count(*) FROM data"), std::vector<std::string>{"3000"});
}

void TestData::sampleCoversTwentyFiveMonthsInCents() {
    if (FixtureFile::OnServer())
        return; // the generator's figures are the same on both (above)
    QTemporaryDir dir;
    // In January and in March, the months before reach into earlier years.
    for (const auto& [month, first] :
         {std::pair<const char*, const char*>{"2026-01", "2024-01"}, {"2026-03", "2024-03"}}) {
        const QString file = dir.path() + "/echantillon-" + month + ".db";
        QCOMPARE(QProcess::execute(QUADRIVEL_SAMPLE_TOOL,
                                   {file, "--rows", "20000", "--seed", "3", "--month", month}),
                 0);
        TABSDatabase db;
        db.DatabaseFileName = file.toStdString();
        const auto months = NewQuery(&db, "SELECT DISTINCT period_year * 100 + period_month as m "
                                          "FROM data ORDER BY m");
        months->Open();
        QStringList seen;
        for (; !months->Eof(); months->Next())
            seen << QString::number(months->FieldByName("m").AsFloat(), 'f', 0);
        QCOMPARE(seen.size(), 25);
        QCOMPARE(seen.first(), QString(first).remove('-'));
        QCOMPARE(seen.last(), QString(month).remove('-'));
        for (int i = 1; i < seen.size(); ++i) {
            const int previous = seen[i - 1].toInt();
            QCOMPARE(seen[i].toInt(), previous % 100 == 12 ? previous + 89 : previous + 1);
        }

        // Amounts to the cent; the VAT is the rounded 20 % of each amount.
        const auto count = [&](const std::string& sql) {
            const auto query = NewQuery(&db, sql);
            query->Open();
            return query->FieldByName("n").AsFloat();
        };
        QCOMPARE(count("SELECT count(*) as n FROM data WHERE code_account IN "
                       "('MONTANT_DEVIS_VENTE_HT', 'MONTANT_DEVIS_TVA', 'MARGE_DEVIS_VENTE_HT') "
                       "AND abs(valeur * 100 - round(valeur * 100)) > 0.000001"),
                 0.0);
        const std::string pairs = " FROM data h, data t WHERE t.dim_dossier = h.dim_dossier AND "
                                  "h.code_account = 'MONTANT_DEVIS_VENTE_HT' AND "
                                  "t.code_account = 'MONTANT_DEVIS_TVA'";
        QVERIFY(count("SELECT count(*) as n" + pairs) > 2000);
        QCOMPARE(count("SELECT count(*) as n" + pairs +
                       " AND abs(t.valeur - round(h.valeur * 0.2, 2)) > 0.000001"),
                 0.0);
    }
}

QTEST_MAIN(TestData)
#include "test_data.moc"
